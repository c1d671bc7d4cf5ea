#!/usr/bin/env bash
# The role's password goes to the administrator's server only. The server
# listens on its Unix socket alone, and another local user listens on its
# port of localhost, asking every client for a cleartext password: root's
# setup over the socket sends that stranger nothing, makes everything as
# the role, says why the login was not tried and that the program will
# not reach this server. With the server on localhost too, the login is
# proven and the generic pg_hba.conf reminder is not printed.
# Run as root (the stranger is a user of its own); status 77 otherwise.
# Arguments: ADMIN PROGRAM TARGET LISTENER (tests/admin/recording_listener).
LISTENER=$(realpath "$4")
source "$(dirname "$0")/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the stranger must be another user than the server's, which only root can run"
    exit 77
fi
admin_cluster_start -c "listen_addresses="
cd "$WORK" || exit 1
mkdir op
chmod 755 "$WORK"
cp "$LISTENER" "$WORK/listener"
chmod 755 "$WORK/listener"
: >received
chmod 666 received
setpriv --reuid=nobody --regid=nogroup --clear-groups "$WORK/listener" "$CLUSTER_PORT" "$WORK/received" 60 127.0.0.1 ::1 >listener.out 2>&1 &
STARTED_PIDS+=("$!")
deadline=$((SECONDS + 20))
until grep -qx listening listener.out; do
    [ $SECONDS -lt $deadline ] || { cat listener.out; fail "the stranger did not listen within 20 s"; }
    sleep 0.05
done
# The stranger records what a client sends: a password given to it.
env -i PATH="$PATH" PGPASSWORD="probe$$" PGCONNECT_TIMEOUT=5 psql -X -h 127.0.0.1 -p "$CLUSTER_PORT" \
    -U someone -d postgres -c "SELECT 1" >/dev/null 2>&1 || true
deadline=$((SECONDS + 20))
until grep -qx -- "--- connection ended" received; do
    [ $SECONDS -lt $deadline ] || { cat listener.out; fail "the stranger recorded no connection within 20 s"; }
    sleep 0.05
done
expect_in received "probe$$"
: >received

# Setup meets the stranger on the first address of localhost here.
first_localhost=$(localhost_addresses | head -n 1)
status=0
(cd op && as_admin timeout 60 "$ADMIN" setup >../out 2>&1) || status=$?
cat out
[ "$status" = 3 ] || fail "setup beside a stranger: status $status, not 3"
password=$(head -n 1 op/password.txt)
[ -n "$password" ] || fail "setup wrote no password"
if grep -qaF -- "$password" received; then
    fail "the stranger received the password"
fi
expect_not_in received "zekt4521"
expect_in out "login as zekt4521: not tried, so that its password goes to no one but this server"
expect_in out "the listener on $first_localhost port $CLUSTER_PORT belongs to nobody, not to postgres, the server's owner"
expect_in out "the program will not reach this server"
expect_in out "WARNING: the program, which tries the addresses of localhost in turn, meets another user's listener there first and gives it its password: the listener on $first_localhost port $CLUSTER_PORT belongs to nobody"
expect_in out "schema zekt4521: made by the administrator as zekt4521 (SET ROLE)"
expect_in out "setup made everything, but zekt4521 has not logged in from here"
expect_not_in out "still to do: a pg_hba.conf line"
[ "$(sql "$DATABASE" -c "SELECT string_agg(DISTINCT tableowner, ',') FROM pg_tables WHERE schemaname = 'zekt4521'")" = zekt4521 ] ||
    fail "the tables made as the role do not belong to zekt4521"
echo "ok: the stranger on the server's port received no password"

# check, run by the operator as the program would be, judges the route as
# setup does: it sends the stranger nothing and says what the program
# would do.
: >received
status=0
(cd op && as_operator timeout 60 "$ADMIN" check >../check.out 2>&1) || status=$?
[ "$status" = 1 ] || { cat check.out; fail "check beside a stranger: status $status, not 1"; }
expect_in check.out "connection                           NOT TRIED: the listener on $first_localhost port $CLUSTER_PORT belongs to nobody, not to postgres"
expect_in check.out "verdict                              NOT READY: aukcionas would give its password to another user's listener"
status=0
(cd op && as_operator timeout 60 "$ADMIN" check --monitor >../check.out 2>&1) || status=$?
[ "$status" = 3 ] || { cat check.out; fail "check --monitor beside a stranger: status $status, not 3"; }
if grep -qaF -- "$password" received; then
    fail "check gave the stranger the password"
fi
expect_not_in received "zekt4521"
echo "ok: check beside the stranger sent it nothing"

# The server on localhost too, once the stranger has gone: a rerun proves
# the login on the server's own listener and ends with status 0.
kill "${STARTED_PIDS[-1]}"
wait "${STARTED_PIDS[-1]}" || true
reaped "${STARTED_PIDS[-1]}"
cluster_stop "$CLUSTER" fast
sed -i 's/ -c listen_addresses=$//' "$CLUSTER/options"
cluster_resume "$CLUSTER"
(cd op && as_admin timeout 60 "$ADMIN" setup >../out 2>&1) || { cat out; fail "the rerun on localhost failed"; }
expect_in out "login as zekt4521: works over TCP to"
expect_in out "belongs to postgres, the owner of the server whose socket the administrator reached"
expect_not_in out "still to do: a pg_hba.conf line"
expect_not_in out "will not reach"
# check logs in there too (without an auction it is not ready).
(cd op && as_operator timeout 60 "$ADMIN" check >../check.out 2>&1) || true
expect_in check.out "connection                           reached localhost port $CLUSTER_PORT"
echo "ok: with the server on localhost the login is proven on its own listener"
