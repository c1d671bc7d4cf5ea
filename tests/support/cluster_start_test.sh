#!/usr/bin/env bash
# The start of the clusters that the tests make for themselves: a port
# found free but taken by another server before this one binds it moves
# the cluster to another port, and the cluster's socket, on which its
# superuser logs in without a password, lets no other local user in.
set -euo pipefail
source "$(dirname "$0")/own_servers.sh"

start_cluster "$WORK/first" -c fsync=off
taken=$CLUSTER_PORT

# The second cluster is handed the first one's port as free, as happens
# when another server binds a port between the look and the bind: the
# look answers that port once, then looks as it always does.
eval "$(declare -f free_port | sed '1s/^free_port/look_for_free_port/')"
free_port() {
    if [ -e "$WORK/handed" ]; then
        look_for_free_port
    else
        touch "$WORK/handed"
        echo "$taken"
    fi
}
start_cluster "$WORK/second" -c fsync=off 2>"$WORK/second.err" ||
    { cat "$WORK/second.err" >&2; fail "the second cluster did not start after its first port was taken"; }
[ -e "$WORK/handed" ] || fail "the second cluster's start did not look for a port"
[ "$CLUSTER_PORT" != "$taken" ] || fail "the second cluster is on the first one's port"
grep -qF "port $taken taken meanwhile" "$WORK/second.err" ||
    { cat "$WORK/second.err" >&2; fail "the second cluster's start does not say that port $taken was taken"; }
[ "$(query_on "$WORK/first" postgres 'SHOW port')" = "$taken" ] || fail "the first cluster no longer answers on $taken"
[ "$(query_on "$WORK/second" postgres 'SHOW port')" = "$CLUSTER_PORT" ] ||
    fail "the second cluster does not answer on $CLUSTER_PORT"
echo "ok: a port taken meanwhile moved the second cluster from $taken to $CLUSTER_PORT"

# The socket is the cluster owner's alone (root passes anyway). Another
# user, when there is one to be, is turned away before any login.
socket=$WORK/first/.s.PGSQL.$taken
[ -S "$socket" ] || fail "no socket at $socket"
mode=$(stat -c %a "$socket")
[ "$mode" = 700 ] || fail "the cluster's socket has mode $mode, which lets other local users log in as its superuser"
if [ "$(id -u)" -eq 0 ]; then
    status=0
    (cd / && runuser -u nobody -- env -i PATH="$PATH" psql -X -At -h "$WORK/first" -p "$taken" -U postgres \
        -d postgres -c 'SELECT 1') >"$WORK/other-user.out" 2>&1 || status=$?
    [ "$status" != 0 ] || fail "another local user (nobody) logged in as the cluster's superuser"
    grep -q "Permission denied" "$WORK/other-user.out" ||
        { cat "$WORK/other-user.out" >&2; fail "another local user was not turned away by the socket's mode"; }
    echo "ok: the socket is mode 700, and another local user is turned away"
else
    echo "ok: the socket is mode 700 (not root: no other user to try it as)"
fi
