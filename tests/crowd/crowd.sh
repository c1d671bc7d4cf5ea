#!/usr/bin/env bash
# A crowd of operators at once on one server, through pgbouncer set up for
# a house of that many as docs/pooling.md says (and, when asked, directly
# or through a pooler left at its defaults, for comparison): each
# operator a program of its own running a whole working session
# (operators_driver's crowd), every row that a program reported stored
# found once in the database as typed, no operator refused and no error.
# Prints each run's line of figures.
#
# crowd.sh PROGRAM DRIVER ADMIN
# AUCTION_CROWD gives the number of operators: by default 120, more than
# the 100 clients that pgbouncer takes unless told otherwise, so that a
# pooler set up without room for the house fails, on two cores as on many
# (bench/crowd.sh runs the full size). AUCTION_CROWD_PAUSE (1) is the
# longest pause, in seconds, before each choice. AUCTION_CROWD_MODES
# ("pooled") names the runs: "pooled", through the pooler as the docs set
# it up; "direct", to the server itself, whose figures the pooled run's
# are held against (bench/crowd.sh runs it); and "defaults", through a
# pooler with only the settings of a small house (pgbouncer's defaults for
# the rest), to see what they do to a crowd. AUCTION_CROWD_POOLERS sets how many pgbouncer processes
# share the port instead of the docs' rule.
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
source "$(dirname "$0")/../support/pooler.sh"
program=$(realpath "$1")
driver=$(realpath "$2")
admin=$(realpath "$3")
cores=$(nproc)
operators=${AUCTION_CROWD:-120}
pause=${AUCTION_CROWD_PAUSE:-1}
modes=${AUCTION_CROWD_MODES:-pooled}
seed=$(($(date +%s) % 1000000))
limit=$((60 + operators / 2))
echo "$operators operators on $cores cores, seed $seed"

# The driver holds two pipes for every program, and the pooler two
# sockets for every operator.
descriptors=$((4 * operators + 100))
[ "$(ulimit -Hn)" = unlimited ] || [ "$(ulimit -Hn)" -ge "$descriptors" ] ||
    { echo "SKIPPED: $descriptors descriptors needed, the hard limit is $(ulimit -Hn)"; exit 77; }
ulimit -Sn "$descriptors"

pg=$WORK/pg
start_cluster "$pg" -c fsync=off -c max_connections=$((operators + 10))
folder=$(operator_folder crowd "$pg" "$admin")
# 20 items that every operator bids on, one more of each operator's own.
fixture="INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Senienos');
INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina)
  SELECT 1, 'Daiktas ' || i, 100 * i FROM generate_series(1, 20 + $operators) i;
INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde)
  SELECT 'Dalyvis', 'Nr' || chr(96 + i) FROM generate_series(1, 12) i;"
cluster_psql "$pg" -d aukcionas -c "$fixture"
cluster_psql "$pg" -d postgres -c "CREATE DATABASE crowd_template TEMPLATE aukcionas OWNER zekt4521"
secret=$(role_secret "$pg")

failed_modes=()
for mode in $modes; do
    # Directly the program reaches the database it is built for; through a
    # pooler, a copy of it of that run's own, which the pooler names so.
    database=aukcionas
    if [ "$mode" != direct ]; then
        database=crowd_$mode
        cluster_psql "$pg" -d postgres -c "CREATE DATABASE $database TEMPLATE crowd_template OWNER zekt4521"
    fi
    case $mode in
        direct) port=$CLUSTER_PORT ;;
        pooled)
            start_house_pooler "$WORK/pooler-$mode" "$secret" "$pg" "$database" "$operators" "${AUCTION_CROWD_POOLERS:-}"
            port=$POOLER_PORT ;;
        defaults)
            start_pooler "$WORK/pooler-$mode" "$secret" \
                "aukcionas = host=127.0.0.1 port=$CLUSTER_PORT dbname=$database" \
                "pool_mode = transaction" "default_pool_size = $operators"
            POOLER_PIDS=("$POOLER_PID")
            port=$POOLER_PORT ;;
        *) fail "no such run: $mode" ;;
    esac
    status=0
    "$driver" "$program" "$folder" "$port" "host=$pg port=$CLUSTER_PORT user=postgres dbname=$database" \
        "$operators" 0 "$seed" "$limit" crowd "$mode" "$pause" >"$WORK/$mode.out" || status=$?
    grep -v '^ \|^outcomes' "$WORK/$mode.out" | head -n 40
    [ "$status" -eq 0 ] || failed_modes+=("$mode")
    if [ "$mode" != direct ]; then
        cpu=0
        for pid in "${POOLER_PIDS[@]}"; do
            cpu=$(awk -v sum="$cpu" -v more="$(pooler_cpu_seconds "$pid")" 'BEGIN { printf "%.1f", sum + more }')
        done
        echo "pooler: $cpu s of CPU in ${#POOLER_PIDS[@]} process(es); refused for max_client_conn: $(cat "$WORK/pooler-$mode"/{,*/}pgbouncer.log 2>/dev/null | grep -c 'closing because: no more connections allowed' || true)"
        for dir in "$WORK/pooler-$mode" "$WORK/pooler-$mode"/*/; do
            [ -f "$dir/pgbouncer.ini" ] && stop_pooler "$dir"
        done
    fi
done
[ ${#failed_modes[@]} -eq 0 ] || fail "the crowd failed: ${failed_modes[*]}"
echo "crowd: all checks passed"
