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
    (cd op && { printf '5\n999\n'; sleep 2.5; printf '2\nJonas\nJonaitis\n0\n'; } |
        as_operator "$PROGRAM" >"../$1" 2>&1) || fail "the program failed"
}

run_paused survived.out
expect_in survived.out "Aukcionas su ID 999 neegzistuoja."
expect_in survived.out "Naujas dalyvis užregistruotas sėkmingai."
expect_not_in survived.out "SQLCODE=-"

sql postgres -c "ALTER ROLE zekt4521 RESET idle_in_transaction_session_timeout"
run_paused ended.out
expect_in ended.out "Įvyko klaida registruojant naują dalyvį. SQLCODE=-400"
echo "the session survives a pause longer than the database's idle timeout"
