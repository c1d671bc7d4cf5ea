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

# run_paused OUT: the auctions' listing (renaming, with an ID that is not
# there), a pause of 2.5 seconds at the menu, then a registration.
run_paused() {
    cd op && { printf '5\n999\n'; sleep 2.5; printf '2\nJonas\nJonaitis\n0\n'; } |
        as_operator timeout 30 "$PROGRAM" >"../$1" 2>&1
}

# The two sessions pause side by side. A role's setting applies from a
# session's start, so the first one, started with the role's 0 and seen at
# work, keeps it when the role's setting is reset for the second.
run_paused survived.out &
survived=$!
STARTED_PIDS+=("$survived")
deadline=$((SECONDS + 20))
until grep -qF "Aukcionas su ID 999 neegzistuoja." survived.out 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the first session did not start within 20 s"
    sleep 0.05
done
sql postgres -c "ALTER ROLE zekt4521 RESET idle_in_transaction_session_timeout"
run_paused ended.out &
ended=$!
STARTED_PIDS+=("$ended")
wait "$survived" || fail "the program failed"
reaped "$survived"
wait "$ended" || fail "the program failed"
reaped "$ended"

expect_in survived.out "Aukcionas su ID 999 neegzistuoja."
expect_in survived.out "Naujas dalyvis užregistruotas sėkmingai."
expect_not_in survived.out "SQLCODE=-"
expect_in ended.out "Įvyko klaida registruojant naują dalyvį. SQLCODE=-400"
echo "the session survives a pause longer than the database's idle timeout"
