#!/usr/bin/env bash
# A database that ends idle transactions after one second, as managed
# servers set it: after aukcionas-admin setup the operator's session waits
# longer than that at the menu, with the read-only transaction of a listing
# open, and the next operation still works. Without the role's setting the
# same session fails, so the pause is long enough to matter.
source "$(dirname "$0")/lib.sh"
admin_cluster_start
cd "$WORK"
mkdir op
(cd op && as_admin "$ADMIN" setup --auction "Rudens aukcionas" >../out 2>&1) || { cat out; fail "setup failed"; }
sql postgres -c "ALTER DATABASE $DATABASE SET idle_in_transaction_session_timeout = '1s'"
[ "$(sql "$DATABASE" -c 'SHOW idle_in_transaction_session_timeout')" = 1s ] ||
    fail "the database's timeout does not apply"

# run_paused NAME WHILE_PAUSED: the auctions' listing (renaming, with an ID
# that is not there), a pause at the menu until the server shows what
# WHILE_PAUSED waits for, then a registration. The pause is measured by
# the server, from the moment the menu is back, so that a slow start does
# not shorten it.
run_paused() {
    live_start "$1" "$PROGRAM" "$WORK/op" PGPORT="$CLUSTER_PORT" "${SANITIZER_ENV[@]}"
    live_send "$1" $'5\n999\n'
    live_wait "$1" "Pasirinkite veiksmą: " 2 60
    "$2"
    live_send "$1" $'2\nJonas\nJonaitis\n0\n'
    live_end "$1" || fail "the program ended with status $?"
}

# session_count CONDITION: the operator's sessions that meet it.
session_count() {
    sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE usename = 'zekt4521' AND $1"
}

# Its listing's transaction open for twice the database's timeout.
idle_past_the_timeout() {
    local deadline=$((SECONDS + 60))
    until [ "$(session_count "state = 'idle in transaction' AND state_change < now() - interval '2 s'")" = 1 ]; do
        [ "$(session_count true)" = 1 ] || fail "the operator's session ended during the pause"
        [ $SECONDS -lt $deadline ] || fail "the operator's session was not idle in a transaction for 2 s"
        sleep 0.2
    done
}

# The server ends the session that waited longer than the timeout.
session_ended() {
    local deadline=$((SECONDS + 60))
    until [ "$(session_count true)" = 0 ]; do
        [ $SECONDS -lt $deadline ] || fail "the idle timeout did not end the operator's session"
        sleep 0.2
    done
}

run_paused survived idle_past_the_timeout
expect_in op/survived.out "Aukcionas su ID 999 neegzistuoja."
expect_in op/survived.out "Naujas dalyvis užregistruotas sėkmingai."
expect_not_in op/survived.out "SQLCODE=-"

sql postgres -c "ALTER ROLE zekt4521 RESET idle_in_transaction_session_timeout"
run_paused ended session_ended
expect_in op/ended.out "Įvyko klaida registruojant naują dalyvį. SQLCODE=-400"
echo "the session survives a pause longer than the database's idle timeout"
