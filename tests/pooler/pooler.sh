#!/usr/bin/env bash
# The program behind pgbouncer in transaction mode, run by the test as an
# ordinary process on a loopback port. Every operation works through it,
# and every dialogue is byte for byte what the same dialogue prints against
# the server directly. With a pool smaller than the operators who are
# mid-dialogue, the others wait, and after query_wait_timeout lose their
# session.
#
# pooler.sh PROGRAM ADMIN
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
source "$(dirname "$0")/../support/pooler.sh"
program=$(realpath "$1")
admin=$(realpath "$2")

pg=$WORK/pg
start_cluster "$pg" -c log_connections=on
server_port=$CLUSTER_PORT
folder=$(operator_folder operator "$pg" "$admin")
# The same tables and rows twice: the program reaches "aukcionas" directly,
# and through the pooler the server's "aukcionas_pooled", a copy.
cluster_psql "$pg" -d aukcionas -c "$SMALL_AUCTION_SQL"
cluster_psql "$pg" -d postgres -c "CREATE DATABASE aukcionas_pooled TEMPLATE aukcionas OWNER zekt4521"
secret=$(role_secret "$pg")

# pooler NAME POOL_SIZE [setting...]: pgbouncer in WORK/NAME in front of
# aukcionas_pooled, in transaction mode with a pool of POOL_SIZE.
pooler() {
    local name=$1 size=$2
    shift 2
    start_pooler "$WORK/$name" "$secret" "aukcionas = host=127.0.0.1 port=$server_port dbname=aukcionas_pooled" \
        "pool_mode = transaction" "default_pool_size = $size" "max_client_conn = 50" "$@"
}

pooler pooler 2

# --- every operation, directly and through the pooler
# The failure paths too: a missing item, an auction the database refuses
# (its transaction aborted and rolled back), a missing auction, a search
# and a report that find nothing, and then a registration that works.
printf '%s' "$SEVEN_OPERATIONS_INPUT" >"$WORK/seven.in"
printf '1\n9\n3\nKede\n50\n7\n4\n9\n5\n8\n6\nNiekas\nNiekaitis\n7\n5\n2\nAna\nAnaite\n0\n' >"$WORK/failures.in"
for dialogue in seven failures; do
    run_operator "$program" "$folder" "$WORK/$dialogue.in" "$WORK/$dialogue-direct.out" \
        PGPORT="$server_port" || fail "exit status $? ($dialogue, directly)"
    run_operator "$program" "$folder" "$WORK/$dialogue.in" "$WORK/$dialogue-pooled.out" \
        PGPORT="$POOLER_PORT" || fail "exit status $? ($dialogue, through the pooler)"
    cmp "$WORK/$dialogue-direct.out" "$WORK/$dialogue-pooled.out" ||
        fail "the $dialogue dialogue differs through the pooler:
$(diff "$WORK/$dialogue-direct.out" "$WORK/$dialogue-pooled.out")"
    echo "$dialogue dialogue: the same bytes directly and through the pooler"
done
check_seven_operations "$WORK/seven-pooled.out"
for text in "Įvyko klaida ieškant daikto. SQLCODE=100" "Įvyko klaida įdedant naują Daiktą. SQLCODE=-400" \
    "Daiktas su ID 9 neegzistuoja." "Aukcionas su ID 8 neegzistuoja." \
    "Dalyvis su vardu 'Niekas' ir pavardė 'Niekaitis' nerastas." \
    "Naujas dalyvis užregistruotas sėkmingai."; do
    expect_line "$WORK/failures-pooled.out" "$text"
done
for database in aukcionas aukcionas_pooled; do
    [ "$(query_on "$pg" "$database" "SELECT string_agg(Vardas, ' ' ORDER BY Dalyvio_id) FROM zekt4521.Dalyvis")" = "Ona Jonas Ana" ] ||
        fail "participants in $database"
    cluster_psql "$pg" -d "$database" -c "DELETE FROM zekt4521.Dalyvis WHERE Vardas = 'Ana'"
done
check_seven_operations_stored "$pg" aukcionas_pooled
grep -q "connection authorized: user=zekt4521 database=aukcionas_pooled" "$pg/server.log" ||
    fail "no session of the pooler on the server"
echo "every operation through the pooler in transaction mode"

# --- a pool of one server connection for two operators
# The first leaves a transaction open after a search, so it holds the one
# connection; the second's search waits for it, and after the pooler's
# query_wait_timeout the second operator's session is gone.
pooler small 1 "query_wait_timeout = 2"
live_start holder "$program" "$folder" PGPORT="$POOLER_PORT"
live_start waiter "$program" "$folder" PGPORT="$POOLER_PORT"
live_wait holder "Pasirinkite veiksmą: "
live_wait waiter "Pasirinkite veiksmą: "
live_send holder $'6\nJonas\nJonaitis\n'
live_wait holder "$(printf '%-15d %-30s %-30s' 2 Jonas Jonaitis)"
started=$SECONDS
live_send waiter $'6\nJonas\nJonaitis\n'
live_wait waiter "Pasirinkite veiksmą: " 2 20
waited=$((SECONDS - started))
expect_line "$folder/waiter.out" "Įvyko klaida ieškant dalyvio. SQLCODE=-400"
[ "$waited" -ge 1 ] || fail "the second operator did not wait (${waited}s)"
grep -q "query_wait_timeout" "$WORK/small/pgbouncer.log" || fail "no query_wait_timeout in the pooler's log"
# The session is lost for good: the next operation fails too.
live_send waiter $'7\n1\n'
live_wait waiter "Pasirinkite veiksmą: " 3
expect_line "$folder/waiter.out" "Įvyko klaida. SQLCODE=-400"
# The first operator's commit gives the connection back; it carries on.
live_send holder $'2\nPetras\nPetraitis\n'
live_wait holder "Naujas dalyvis užregistruotas sėkmingai."
live_send holder $'0\n'
live_send waiter $'0\n'
live_end holder || fail "the first operator's program ended with status $?"
live_end waiter || fail "the second operator's program ended with status $?"
echo "pool of one: the second operator waited ${waited}s, then every operation reported -400"
echo "pooler: all checks passed"
