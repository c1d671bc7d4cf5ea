#!/usr/bin/env bash
# setup's schema file where zekt4521 cannot log in from here (the server on
# its Unix socket alone): the administrator's session loads it acting as
# the role, and no statement of the file gets out of the role, however it
# tries (RESET ROLE, SET ROLE, SET SESSION AUTHORIZATION, set_config, a DO
# block that builds the statement, a COMMIT that would end SET LOCAL ROLE):
# each such file is refused, everything the run made is taken back, and no
# role has become a superuser. A syntax error is named by its line. The program's own schema file still loads
# this way, its tables the role's.
source "$(dirname "$0")/lib.sh"
admin_cluster_start -c "listen_addresses="
cd "$WORK" || exit 1
mkdir op
empty=$(server_state)
escalate="ALTER ROLE zekt4521 SUPERUSER;"
# The line of a statement after the program's schema, as a syntax error
# there is named.
line=$(($(wc -l <"$AUCTION_ROOT/sql/schema.sql") + 1))
while IFS='|' read -r how refusal; do
    { cat "$AUCTION_ROOT/sql/schema.sql"; printf '%s\n' "$how"; } >escape.sql
    status=0
    (cd op && as_admin timeout 60 "$ADMIN" setup --schema ../escape.sql >../out 2>&1) || status=$?
    [ "$status" = 1 ] || { cat out; fail "a schema file that tries '$how': status $status, not 1"; }
    expect_in out "$refusal"
    expect_in out "removed the role zekt4521 that this run created"
    [ "$(sql postgres -c "SELECT count(*) FROM pg_roles WHERE rolsuper AND rolname <> 'postgres'")" = 0 ] ||
        fail "a schema file that tries '$how' made a superuser"
    [ "$(server_state)" = "$empty" ] || fail "a schema file that tries '$how' left something behind"
    [ ! -e op/password.txt ] || fail "a schema file that tries '$how' left password.txt"
done <<CASES
RESET ROLE; $escalate|cannot set parameter "role" within security-definer function
SET ROLE postgres; $escalate|cannot set parameter "role" within security-definer function
SET SESSION AUTHORIZATION postgres; $escalate|cannot set parameter "session_authorization" within security-definer function
SELECT set_config('role', 'none', false); $escalate|cannot set parameter "role" within security-definer function
DO \$\$BEGIN EXECUTE concat('RESET ', 'ROLE'); EXECUTE '$escalate'; END\$\$;|cannot set parameter "role" within security-definer function
COMMIT; $escalate|EXECUTE of transaction commands is not implemented
CREATE TABL escaped;|syntax error at or near "TABL" (line $line of the schema file)
CASES
echo "ok: no statement of the schema file gets out of the role"

status=0
(cd op && as_admin timeout 60 "$ADMIN" setup --schema "$AUCTION_ROOT/sql/schema.sql" >../out 2>&1) || status=$?
[ "$status" = 3 ] || { cat out; fail "setup on the socket alone: status $status, not 3"; }
expect_in out "login as zekt4521: not tried, so that its password goes to no one but this server"
expect_in out "schema zekt4521: made by the administrator as zekt4521 (SET ROLE)"
[ "$(sql "$DATABASE" -c "SELECT string_agg(DISTINCT tableowner, ',') FROM pg_tables WHERE schemaname = 'zekt4521'")" = zekt4521 ] ||
    fail "the tables made as the role do not belong to zekt4521"
echo "ok: the program's schema file loads as the role"
