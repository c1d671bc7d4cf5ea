#!/usr/bin/env bash
# bench/check_monitor.sh [CHECKS [SECONDS_APART [ROWS]]]: aukcionas-admin
# check --monitor run CHECKS times (default 30), SECONDS_APART apart
# (default 2: a minute's schedule, compressed), beside four operators who
# register participants, enter items, rename auction 1, search and list
# bids without a pause, on tables of ROWS rows (default 300000); then the
# full check once, timed, while an operator renames auction 1 every 200 ms.
# Prints the figures: the verdicts seen, the operators' statements that
# took over 100 ms with and without the checks beside them, the identity
# values and ERROR lines the checks caused, and the operators' failures.
# Runs on a throwaway cluster in bench/work-monitor/.
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
source "$bench/../scripts/lib/common.sh"

checks=${1:-30}
apart=${2:-2}
rows=${3:-300000}
need_packages "${BUILD_PACKAGES[@]}" libpq-dev

build="$AUCTION_ROOT/build"
build_program "$build" >/dev/null
program="$build/aukcionas"
admin="$build/aukcionas-admin"

work="$bench/work-monitor"
cluster_stop "$work/pg" immediate 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work/run"
chmod 755 "$work"
operators=()
trap 'for pid in "${operators[@]}"; do kill "$pid" 2>/dev/null || true; done; cluster_stop "$work/pg" || true' EXIT
# Every statement logged with its session's application: the checks' own
# are told from the operators' by it; a statement over 100 ms says so.
cluster_start "$work/pg" -c log_line_prefix=%m/%p/%u/%a/ -c log_statement=all \
    -c log_min_duration_statement=100
database=$(target_database "$build")
cluster_setup "$work/pg" "$admin" "$work/run"
log="$work/pg/server.log"

cluster_psql "$work/pg" -d "$database" <<SQL
TRUNCATE zekt4521.Kainos_siulymai, zekt4521.Daiktas, zekt4521.Dalyvis, zekt4521.Aukcionas RESTART IDENTITY CASCADE;
INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Vilniaus senienos');
INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde)
    SELECT 'Jonas' || translate(g::text, '0123456789', 'abcdefghij'), 'Petraitis' FROM generate_series(1, $rows) g;
INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina)
    SELECT 1, 'Ąžuolinė skrynia nr. ' || g, g % 1000 FROM generate_series(1, $rows) g;
INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)
    SELECT g, g, 100, false FROM generate_series(1, $rows) g;
VACUUM ANALYZE;
CHECKPOINT;
SQL

as_run() { (cd "$work/run" && env -i HOME="$work/run" PGPORT="$CLUSTER_PORT" "$@"); }

# operator_input PHASE N ROUNDS: one operator's session, a round every
# 50 ms, each a registration, an item entry, a renaming, a search for the
# one just registered and the first participant's bids.
operator_input() {
    local round name
    for round in $(seq "$3"); do
        name="Ona$(echo "$1x$2x$round" | tr 0-9x a-jk)"
        printf '2\n%s\nOnaite\n3\nLaikrodis\n300\n1\n5\n1\nSenienos %s\n6\n%s\nOnaite\n7\n1\n' \
            "$name" "$round" "$name"
        sleep 0.05
    done
    printf '0\n'
}

# start_operators PHASE ROUNDS: four operators at once, in the background.
start_operators() {
    local n
    operators=()
    for n in 1 2 3 4; do
        operator_input "$1" "$n" "$2" | as_run "$program" >"$work/operator$1$n.out" 2>&1 &
        operators+=("$!")
    done
}
alive() {
    local pid
    for pid in "${operators[@]}"; do kill -0 "$pid" 2>/dev/null && return 0; done
    return 1
}
slow_statements() { grep -c '/zekt4521/aukcionas/LOG:  duration: ' "$log" || true; }

# The operators alone, as long as the checks will take, for the count of
# their slow statements without any check.
rounds=$((checks * apart * 20))
start_operators 1 "$rounds"
began=$SECONDS
slow_before=$(slow_statements)
while alive && [ $((SECONDS - began)) -lt $((checks * apart)) ]; do sleep 1; done
for pid in "${operators[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
alone=$(($(slow_statements) - slow_before))
alone_seconds=$((SECONDS - began))

# The same with check --monitor beside them.
start_operators 2 "$rounds"
log_from=$(wc -l <"$log")
slow_before=$(slow_statements)
: >"$work/verdicts"
took_most=0
for _ in $(seq "$checks"); do
    started=$(date +%s%N)
    status=0
    as_run "$admin" check --monitor >"$work/monitor.out" 2>&1 || status=$?
    took=$((($(date +%s%N) - started) / 1000000))
    [ "$took" -gt "$took_most" ] && took_most=$took
    echo "$status $(grep '^verdict' "$work/monitor.out")" >>"$work/verdicts"
    sleep "$apart"
done
beside_seconds=$((checks * apart))
alive || echo "note: the operators ended before the checks did"
beside=$(($(slow_statements) - slow_before))
for pid in "${operators[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
tail -n +"$((log_from + 1))" "$log" >"$work/beside.log"
admin_lines() { grep -E '/zekt4521/aukcionas-admin/' "$work/beside.log" || true; }
drawn=$(admin_lines | grep -ciE '(statement|execute [^:]*): *(insert|update|delete|select nextval)' || true)
errors=$(admin_lines | grep -c '/ERROR: ' || true)
failures=$(cat "$work"/operator2*.out | grep -c 'SQLCODE=-' || true)
operations=$(cat "$work"/operator2*.out | grep -c 'sėkmingai' || true)

echo "check --monitor, $checks times ${apart} s apart, beside four operators, tables of $rows rows:"
echo "  verdicts: $(sort "$work/verdicts" | uniq -c | sed 's/^ *//' | paste -sd ';')"
echo "  longest check --monitor: $took_most ms"
echo "  operators' statements over 100 ms: $beside in $beside_seconds s beside the checks, $alone in $alone_seconds s alone"
echo "  the checks' inserts, updates, deletes and nextval: $drawn; their ERROR lines: $errors"
echo "  operators' failures (SQLCODE) beside the checks: $failures, in $operations operations that said they succeeded"

# The full check once, while an operator renames auction 1 every 200 ms.
password=$(head -n 1 "$work/run/password.txt")
touch "$work/renaming"
(
    most=0
    while [ -e "$work/renaming" ]; do
        t0=$(date +%s%N)
        env -i PGPASSWORD="$password" psql -X -q -h localhost -p "$CLUSTER_PORT" -U zekt4521 -d "$database" \
            -c "UPDATE zekt4521.Aukcionas SET Pavadinimas = Pavadinimas WHERE Aukciono_id = 1" >/dev/null
        t=$((($(date +%s%N) - t0) / 1000000))
        [ "$t" -gt "$most" ] && most=$t
        sleep 0.2
    done
    echo "$most" >"$work/renaming.most"
) &
renamer=$!
sleep 1
started=$(date +%s%N)
as_run "$admin" check >"$work/check.out" 2>&1 || true
took=$((($(date +%s%N) - started) / 1000000))
sleep 0.5
rm "$work/renaming"
wait "$renamer"
echo "full check on tables of $rows rows: $took ms, $(grep '^verdict' "$work/check.out" | sed 's/  */ /g')"
echo "  $(grep '^identity values' "$work/check.out" | sed 's/  */ /g')"
echo "  an operator's renaming of auction 1 beside it: at most $(cat "$work/renaming.most") ms (a psql session each, its login included)"
