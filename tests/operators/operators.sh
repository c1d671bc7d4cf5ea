#!/usr/bin/env bash
# Several operators against one server. First two operators race to enter a
# winning bid for the same item, answering the last question at the same
# moment: both are told the bid was entered and both bids are stored; with
# the optional unique index on winning bids one of them is refused with
# SQLCODE=-403 instead. Then many programs at once, each a generated series
# of operations on a few shared items (operators_driver checks and counts
# them), and no deadlock in the server's log.
#
# operators.sh PROGRAM DRIVER ADMIN
# AUCTION_OPERATORS (30), AUCTION_OPERATIONS (100 each) and
# AUCTION_OPERATORS_SEED (a new one each run, printed) repeat or change a
# run. The transcripts of the last run are kept in operators-transcripts/
# in the folder the test runs in (AUCTION_OPERATORS_TRANSCRIPTS names
# another).
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
program=$(realpath "$1")
driver=$(realpath "$2")
admin=$(realpath "$3")
operators=${AUCTION_OPERATORS:-30}
operations=${AUCTION_OPERATIONS:-100}
transcripts=${AUCTION_OPERATORS_TRANSCRIPTS:-$PWD/operators-transcripts}
seed=${AUCTION_OPERATORS_SEED:-$(( $(date +%s) % 1000000 ))}

pg=$WORK/pg
start_cluster "$pg" -c fsync=off -c log_lock_waits=on -c deadlock_timeout=200ms
fixture="INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Senienos'), ('Menas');
INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina)
  SELECT 1 + i % 2, 'Daiktas ' || i, 100 * i FROM generate_series(1, 6) i;
INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde)
  SELECT 'Dalyvis', 'Nr' || chr(96 + i) FROM generate_series(1, 12) i;"
# The role and the database set up afresh, then the fixture.
fresh_database() {
    folder=$(operator_folder operators "$pg" "$admin")
    cluster_psql "$pg" -d aukcionas -c "$fixture"
}
fresh_database

# --- two operators, one item, the winning bid at the same moment
# race ITEM: both programs stop at the winning-bid question, then both get
# their answer at once.
race() {
    local item=$1 name
    for name in left right; do
        rm -f "$folder/$name.in"
        live_start "$name" "$program" "$folder" PGPORT="$CLUSTER_PORT"
    done
    live_send left "1"$'\n'"$item"$'\n5001\n1\n'
    live_send right "1"$'\n'"$item"$'\n5002\n2\n'
    for name in left right; do live_wait "$name" "(Taip/Ne): "; done
    live_send left $'Taip\n'
    live_send right $'Taip\n'
    for name in left right; do
        live_wait "$name" "Pasirinkite veiksmą: " 2
        live_send "$name" $'0\n'
        live_end "$name" || fail "$name ended with status $?"
    done
}
entered="Naujas kainos siūlymas sėkmingai įvestas."
cluster_psql "$pg" -d aukcionas -c "CREATE UNIQUE INDEX Kainos_siulymai_vienas_laimetojas
    ON zekt4521.Kainos_siulymai (Daikto_id) WHERE Yra_laimetojas"
race 1
both=$(cat "$folder/left.out" "$folder/right.out")
[ "$(count_lines <(echo "$both") "$entered")" -eq 1 ] || fail "not exactly one bid entered: $both"
[ "$(count_lines <(echo "$both") "Įvyko klaida įdedant naują kainos siūlymą. SQLCODE=-403")" -eq 1 ] ||
    fail "no -403 for the other operator: $both"
[ "$(query_on "$pg" aukcionas "SELECT count(*) FROM zekt4521.Kainos_siulymai WHERE Daikto_id = 1")" = 1 ] ||
    fail "item 1 has not exactly one bid"
echo "race with the unique index: one bid entered, the other operator sees SQLCODE=-403"
# The index is an option, not the default schema.
cluster_psql "$pg" -d aukcionas -c "DROP INDEX zekt4521.Kainos_siulymai_vienas_laimetojas"

race 2
for name in left right; do expect_line "$folder/$name.out" "$entered"; done
bids=$(query_on "$pg" aukcionas "SELECT string_agg(Dalyvio_id || '/' || Suma || '/' || Yra_laimetojas, ' ' ORDER BY Suma) FROM zekt4521.Kainos_siulymai WHERE Daikto_id = 2")
[ "$bids" = "1/5001/true 2/5002/true" ] || fail "winning bids for item 2: $bids"
[ "$(query_on "$pg" aukcionas "SELECT Yra_parduotas FROM zekt4521.Daiktas WHERE Daikto_id = 2")" = t ] ||
    fail "item 2 is not marked sold"
echo "race without the index: both operators told the bid was entered, both bids stored"

# --- many operators at once, on the default schema
fresh_database
log_start=$(stat -c %s "$pg/server.log")
status=0
"$driver" "$program" "$folder" "$CLUSTER_PORT" \
    "host=$pg port=$CLUSTER_PORT user=postgres dbname=aukcionas" \
    "$operators" "$operations" "$seed" 180 || status=$?
rm -rf "$transcripts"
mkdir -p "$transcripts"
cp "$folder"/operator-* "$transcripts"/ 2>/dev/null || true
echo "transcripts in $transcripts"
[ "$status" -eq 0 ] || fail "the operators' run (seed $seed)"
log=$(tail -c +"$((log_start + 1))" "$pg/server.log")
deadlocks=$(grep -c "deadlock detected" <<<"$log" || true)
waits=$(grep -c "still waiting for" <<<"$log" || true)
echo "lock waits longer than 200 ms: $waits; deadlocks: $deadlocks"
[ "$deadlocks" -eq 0 ] || fail "deadlocks in the server log (seed $seed)"
echo "operators: all checks passed"
