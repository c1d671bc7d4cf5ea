#!/usr/bin/env bash
# A program built for the local socket (a unix: target) and a server with
# no TCP listener at all: setup proves the role's login over the
# administrator's own socket, which the program uses too, and finishes;
# the program then connects and runs an operation.
# Arguments: ADMIN PROGRAM TARGET, both built for the unix: target.
source "$(dirname "$0")/lib.sh"
admin_cluster_start -c "listen_addresses="
# The role logs in with its password on the socket, as the program does.
sed -i 's/^local\(\s\+\)all\(\s\+\)all\(\s\+\)trust/local all zekt4521 scram-sha-256\n&/' "$CLUSTER/data/pg_hba.conf"
sql postgres -c "SELECT pg_reload_conf()" >/dev/null
cd "$WORK" || exit 1
mkdir op
status=0
(cd op && as_admin timeout 60 "$ADMIN" setup --schema "$AUCTION_ROOT/sql/schema.sql" --auction Ruduo >../out 2>&1) ||
    status=$?
[ "$status" = 0 ] || { cat out; fail "setup for a unix: target: status $status"; }
expect_in out "login as zekt4521: works over the socket $CLUSTER port $CLUSTER_PORT, the password sent there only because it is the socket that the administrator reached"
expect_not_in out "not tried"
expect_not_in out "will not reach"
expect_not_in out "still to do: a pg_hba.conf line"
(cd op && printf '6\nNiekas\nNiekaitis\n0\n' | env -i PATH="$PATH" HOME="$WORK/home" "${SANITIZER_ENV[@]}" \
    PGHOST="$CLUSTER" PGPORT="$CLUSTER_PORT" timeout 20 "$PROGRAM" >../program.out 2>&1) ||
    { cat program.out; fail "the program failed"; }
expect_in program.out "Programa veikia! SQLCODE=0"
echo "ok: a unix: target's setup proves the login on the administrator's socket; the program connects"
