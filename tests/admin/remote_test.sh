#!/usr/bin/env bash
# A remote server as README describes it: the server's host and the
# administrator's machine are network namespaces of the test's own, joined
# by a veth pair (10.77.0.2 the administrator, 10.77.0.1 the server). The
# server has README's preconditions (listen_addresses, a pg_hba.conf line
# and a password for postgres) but no line for zekt4521: setup makes
# everything, keeps it, prints the exact pg_hba.conf line with the address
# the server saw and ends with status 3. With that line added, a rerun
# proves the login over the administrator's own route, changes nothing
# else and ends with 0; check is READY. A tool built for localhost names
# both servers and says the program will not reach this one.
# Needs network namespaces (root, and / a mount point for ip netns exec);
# where they cannot be made, status 77 with the reason.
# Arguments: ADMIN PROGRAM TARGET REMOTE_ADMIN (built for DATABASE@10.77.0.1).
REMOTE_ADMIN=$(realpath "$4")
source "$(dirname "$0")/lib.sh"
source "$AUCTION_ROOT/tests/support/namespaces_probe.sh"
unavailable=$(namespaces_unavailable --no-nft "nf-$$-probe" "a veth pair" "nfpa$$" type veth peer name "nfpb$$")
if [ -n "$unavailable" ]; then
    echo "SKIPPED: network namespaces cannot be made here ($unavailable); the remote server was not set up"
    exit 77
fi
source "$AUCTION_ROOT/tests/netfault/link.sh"
cd "$WORK" || exit 1
SERVER_ADDRESS=10.77.0.1
ADMIN_ADDRESS=10.77.0.2
make_namespace admin_ns admin
make_namespace server_ns server
# shellcheck disable=SC2154  # both made by make_namespace
make_link 1 "$admin_ns" "$ADMIN_ADDRESS" "$server_ns" "$SERVER_ADDRESS"
start_cluster_in "$server_ns" "$CLUSTER" "$SERVER_ADDRESS" -c log_connections=on
# README's preconditions, in its order: the server listens on its address
# (above), the administrator has a pg_hba.conf line and a password.
sql postgres -c "ALTER ROLE postgres PASSWORD 'admin-secret'"
allow_hba "$CLUSTER" "host all postgres $ADMIN_ADDRESS/32 scram-sha-256"
mkdir op

# remote_setup TOOL [setup options...]: the administrator's setup from the
# administrator's machine; sets status, its output in out.
remote_setup() {
    local tool=$1
    shift
    status=0
    (cd op && ip netns exec "$admin_ns" env -i PATH="$PATH" HOME="$WORK/home" "${SANITIZER_ENV[@]}" \
        PGHOST="$SERVER_ADDRESS" PGPORT="$CLUSTER_PORT" PGUSER=postgres PGPASSWORD=admin-secret \
        timeout 60 "$tool" setup --schema "$AUCTION_ROOT/sql/schema.sql" "$@" >../out 2>&1) || status=$?
}

remote_setup "$REMOTE_ADMIN" --auction "Rudens aukcionas"
[ "$status" = 3 ] || { cat out; fail "setup without zekt4521's pg_hba.conf line: status $status, not 3"; }
line="host $DATABASE zekt4521 $ADMIN_ADDRESS/32 scram-sha-256"
for expected in "connected as postgres to $SERVER_ADDRESS port $CLUSTER_PORT" \
    "role zekt4521: created, login with a password" "database $DATABASE: created, owned by zekt4521, in UTF8" \
    "login as zekt4521 over TCP to $SERVER_ADDRESS port $CLUSTER_PORT: refused by pg_hba.conf (" \
    "no pg_hba.conf entry for host \"$ADMIN_ADDRESS\", user \"zekt4521\"" \
    "schema zekt4521: created with its tables" \
    "schema zekt4521: made by the administrator as zekt4521 (SET ROLE), since zekt4521 did not log in" \
    'auction "Rudens aukcionas": created, ID 1' \
    "still to do: this line in pg_hba.conf" "  $line" \
    "setup made everything, but zekt4521 has not logged in from here"; do
    expect_in out "$expected"
done
expect_not_in out "will not reach"
expect_not_in out "still to do: a pg_hba.conf line that lets"
expect_not_in out "removed"
[ -f op/password.txt ] || fail "setup did not keep password.txt"
[ "$(sql "$DATABASE" -c "SELECT string_agg(DISTINCT tableowner, ',') FROM pg_tables WHERE schemaname = 'zekt4521'")" = zekt4521 ] ||
    fail "the tables do not belong to zekt4521"
made=$(server_state)
echo "ok: without the role's pg_hba.conf line setup keeps what it made and prints the line"

# The line as printed, then a rerun: the login works, nothing else changes.
allow_hba "$CLUSTER" "$line"
remote_setup "$REMOTE_ADMIN" --auction "Rudens aukcionas"
[ "$status" = 0 ] || { cat out; fail "the rerun with the pg_hba.conf line: status $status"; }
for expected in "password.txt: already there, kept" \
    "login as zekt4521: works over TCP to $SERVER_ADDRESS port $CLUSTER_PORT, the password sent there only because it is the address and port of the administrator's own session" \
    "schema zekt4521: already there, its tables as in the schema file" 'auction "Rudens aukcionas": already there, ID 1'; do
    expect_in out "$expected"
done
expect_not_in out "still to do: a pg_hba.conf line"
expect_not_in out "still to do: this line"
[ "$(server_state)" = "$made" ] || { diff <(echo "$made") <(server_state) || true; fail "the rerun changed the server"; }
(cd op && ip netns exec "$admin_ns" env -i PATH="$PATH" HOME="$WORK/home" "${SANITIZER_ENV[@]}" \
    PGPORT="$CLUSTER_PORT" timeout 60 "$REMOTE_ADMIN" check >../out 2>&1) || { cat out; fail "check after the rerun"; }
expect_in out "READY: aukcionas connects and every operation can run"
echo "ok: with the line added a rerun proves the login and finishes; check is READY"

# The tool built for localhost, pointed at this server: both named, and
# the warning that the program will not reach it.
remote_setup "$ADMIN"
[ "$status" = 0 ] || { cat out; fail "setup by the tool built for localhost: status $status"; }
expect_in out "WARNING: the program is built for $TARGET (localhost is $(localhost_addresses | paste -s -d, | sed 's/,/, /g')),"
expect_in out "not for the server reached here, $SERVER_ADDRESS port $CLUSTER_PORT: the program will not reach this server"
echo "ok: a server that the program will never reach is named as such"
