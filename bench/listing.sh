# shellcheck shell=bash
# The listing part of bench/run, sourced by it with what it needs besides
# run's functions:
#   source bench/listing.sh BENCH_DIR PROGRAM WORK REPEATS SECTION_FILE
# The program's item listing against the floor (bench/floor.c) and psql at
# 1,000, 10,000 and 100,000 items, and the cost of a listed row directly
# and through pgbouncer on the server's host; writes the section "# Listing
# benchmark" of RESULTS.md to SECTION_FILE.
bench=$1 program=$2 work=$3 repeats=$4 section_file=$5
: "${database:?run names the database}"

query="select Daikto_id , Pavadinimas from zekt4521 . Daiktas"
# The psql binary itself: /usr/bin/psql is a Perl wrapper that picks it.
psql_bin="$(pg_bindir)/psql"

# run_TOOL [WRAPPER...]: one listing; a wrapper (time, valgrind) goes
# right before the tool.
run_program() { printf '4\nx\n0\n' | as_program "$@" "$program" >"$work/out/program.txt"; }
run_psql() {
    printf '' | as_client "$@" "$psql_bin" -X -q -v FETCH_COUNT=1 -c "$query" -o "$work/out/psql.txt"
}
# shellcheck disable=SC2120  # also called without a wrapper
run_floor() { printf '' | as_client "$@" "$work/floor" >"$work/out/floor.txt"; }
# Start-up: connect, the first prompt, choice 0; psql connecting and quitting.
start_program() { printf '0\n' | as_program "$@" "$program" >/dev/null; }
start_psql() { printf '' | as_client "$@" "$psql_bin" -X -q -c '\q'; }

# instructions RUNNER: what callgrind counts for one run ("Collected : N").
instructions() {
    "$1" valgrind --tool=callgrind --callgrind-out-file=/dev/null 2>"$work/out/callgrind.txt"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/out/callgrind.txt"
}

# times_of OUTPUT ROUNDS RUNNER...: each runner's wall time, interleaved
# ROUNDS times, appended to $work/out/OUTPUT-RUNNER.
times_of() {
    local output=$1 rounds=$2 runner start
    shift 2
    for runner in "$@"; do : >"$work/out/$output-$runner"; done
    for _ in $(seq 1 "$rounds"); do
        for runner in "$@"; do
            start=$(micros)
            "$runner"
            echo $(($(micros) - start)) >>"$work/out/$output-$runner"
        done
    done
}

# spread FILE: "median (min–max)" in milliseconds.
spread() {
    local median low high
    read -r median low high < <(summary <"$1")
    echo "$(ms "$median") ($(ms "$low")–$(ms "$high"))"
}
median_of() { summary <"$1" | cut -d ' ' -f 1; }

if [ "$repeats" -gt 0 ]; then
    read -r -a libpq_flags < <(pkg-config --cflags --libs libpq)
    gcc -O2 -o "$work/floor" "$bench/floor.c" "${libpq_flags[@]}"
    table="| N | program ms (min–max) | floor ms (min–max) | psql ms (min–max) | program/floor | program/psql | program peak RSS KiB |
|---|---|---|---|---|---|---|"
    declare -A insns
    for n in 1000 10000 100000; do
        load_tables "$n" "$n"
        times_of times "$repeats" run_program run_floor run_psql
        listed=$(grep -c 'Ąžuolinė skrynia nr. ' "$work/out/program.txt" || true)
        floor_rows=$(grep -c 'Ąžuolinė skrynia nr. ' "$work/out/floor.txt" || true)
        if [ "$listed" -ne "$n" ] || [ "$floor_rows" -ne "$n" ]; then
            echo "listed $listed and $floor_rows rows of $n" >&2
            exit 1
        fi
        p=$(median_of "$work/out/times-run_program")
        rss=$(run_program /usr/bin/time -f %M 2>&1 >/dev/null | tail -n 1)
        row="| $n | $(spread "$work/out/times-run_program") | $(spread "$work/out/times-run_floor") | $(spread "$work/out/times-run_psql") | $(ratio "$p" "$(median_of "$work/out/times-run_floor")") | $(ratio "$p" "$(median_of "$work/out/times-run_psql")") | $rss |"
        table+=$'\n'"$row"
        echo "$row"
        if [ "$n" -le 10000 ]; then
            for tool in program floor psql; do insns[$tool,$n]=$(instructions "run_$tool"); done
        fi
    done

    per_row() { echo $(((insns[$1,10000] - insns[$1,1000]) / 9000)); }
    insn_table="| | program | floor | psql |
|---|---|---|---|
| instructions per listed row (client side) | $(per_row program) | $(per_row floor) | $(per_row psql) |"

    # A row directly and through pgbouncer (transaction mode, as
    # docs/pooling.md sets it up): the program over loopback TCP, and the
    # floor over TCP and over the unix sockets, to the pooler and from it to
    # the server. Each path's per-row cost is its time for 10,000 rows less
    # its time for 1,000, over 9,000: connecting and quitting drop out.
    secret=$(role_secret "$work/pg")
    mkdir -p "$work/pooler-socket"
    [ "$(id -u)" -ne 0 ] || chown postgres "$work/pooler-socket"
    start_pooler "$work/pooler-tcp" "$secret" "$database = host=127.0.0.1 port=$CLUSTER_PORT dbname=$database" \
        "pool_mode = transaction" "default_pool_size = 4"
    tcp_pooler=$POOLER_PORT
    start_pooler "$work/pooler-unix" "$secret" "$database = host=$work/pg port=$CLUSTER_PORT dbname=$database" \
        "pool_mode = transaction" "default_pool_size = 4" "unix_socket_dir = $work/pooler-socket"
    unix_pooler=$POOLER_PORT
    # pooled_PATH: one listing by one tool along one path.
    direct_program() { run_program; }
    # shellcheck disable=SC2034  # as_program's
    pooled_program() { local program_env=(HOME="$work/run" PGPORT="$tcp_pooler"); run_program; }
    # shellcheck disable=SC2034  # as_program's
    pooled_program_unix_server() { local program_env=(HOME="$work/run" PGPORT="$unix_pooler"); run_program; }
    direct_floor() { run_floor; }
    # env keeps the last of two values of one name.
    direct_floor_unix() { local client_env=("${client_env[@]}" PGHOST="$work/pg"); run_floor; }
    pooled_floor() { local client_env=("${client_env[@]}" PGPORT="$tcp_pooler"); run_floor; }
    pooled_floor_unix() {
        local client_env=("${client_env[@]}" PGHOST="$work/pooler-socket" PGPORT="$unix_pooler")
        run_floor
    }
    paths=(direct_program pooled_program pooled_program_unix_server direct_floor direct_floor_unix
        pooled_floor pooled_floor_unix)
    for n in 1000 10000; do
        load_tables "$n" "$n"
        times_of "paths-$n" "$repeats" "${paths[@]}"
    done
    row_cost() {
        awk -v a="$(median_of "$work/out/paths-10000-$1")" -v b="$(median_of "$work/out/paths-1000-$1")" \
            'BEGIN { printf "%.1f", (a - b) / 9000 }'
    }
    pooled_table="| tool | directly, TCP | directly, unix socket | pgbouncer over TCP, to the server over TCP | pgbouncer over TCP, to the server over its unix socket | pgbouncer over its unix socket, to the server over its unix socket |
|---|---|---|---|---|---|
| the program | $(row_cost direct_program) | – | $(row_cost pooled_program) | $(row_cost pooled_program_unix_server) | – |
| the floor | $(row_cost direct_floor) | $(row_cost direct_floor_unix) | $(row_cost pooled_floor) | – | $(row_cost pooled_floor_unix) |"
    echo "$pooled_table"
    for dir in "$work/pooler-tcp" "$work/pooler-unix"; do stop_pooler "$dir"; done

    times_of start $((repeats * 3)) start_program start_psql
    start_table="| | program | psql |
|---|---|---|
| connect, first prompt, quit: ms (min–max) | $(spread "$work/out/start-start_program") | $(spread "$work/out/start-start_psql") |
| the same: instructions (client side) | $(instructions start_program) | $(instructions start_psql) |"

    report="# Listing benchmark

Measured by \`bench/run $repeats\` on $(date -u +%Y-%m-%d) at commit $(git -C "$bench" rev-parse --short HEAD 2>/dev/null || echo unknown), $(nproc) cores, $(psql --version | head -n 1),
server and clients on one machine over loopback TCP. Wall times are medians of $repeats
interleaved runs with the spread in brackets; every output goes to a file.

$table

$insn_table

A listed row, µs, one listing alone, directly and through pgbouncer 1.18 on the same host
(transaction mode); the program's target names a host, so it reaches the pooler over TCP:

$pooled_table

$start_table
"
else
    report=$(kept_section "# Listing benchmark")
fi
printf '%s\n' "${report%$'\n'}" >"$section_file"
