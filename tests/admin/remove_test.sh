#!/usr/bin/env bash
# aukcionas-admin remove, the reverse of setup, on a cluster of its own: it
# lists what it removes and keeps; it refuses while an operator's program
# is connected, and removes nothing unless confirmed; confirmed with
# --force it ends that session and drops the database, the role with its
# settings and each password.txt whose password logs in as the role,
# keeping any other file; a second run finds nothing; setup then makes all
# again. A role that still owns something elsewhere is named, and its
# files are kept.
source "$(dirname "$0")/lib.sh"
# The tool's --version and --help, as every PostgreSQL client tool has.
version=$(sed -n 's/^project(aukcionas VERSION \([0-9.]*\).*/\1/p' "$AUCTION_ROOT/CMakeLists.txt")
"$ADMIN" --version >out
[ "$(cat out)" = "aukcionas-admin $version, for the target $TARGET" ] || { cat out; fail "--version printed that"; }
"$ADMIN" --help >out
expect_in out "aukcionas-admin remove [--admin CONNINFO] [--dir DIR]... [--yes] [--force]"
"$ADMIN" remove --help >out
expect_in out "usage: aukcionas-admin setup"

admin_cluster_start
cd "$WORK" || exit 1
mkdir op op2 other lone

(cd op && as_admin "$ADMIN" setup --auction "Rudens aukcionas" >../out 2>&1) || { cat out; fail "setup failed"; }
(cd op2 && as_admin "$ADMIN" setup --dir . --password-stdin <../op/password.txt >../out 2>&1) ||
    { cat out; fail "setup of a second folder failed"; }
printf 'not-the-password\n' >other/password.txt
chmod 600 other/password.txt
ln -s ../op/password.txt lone/password.txt
made=$(server_state)

remove() {
    local status=0
    (cd op && as_admin timeout 30 "$ADMIN" remove "$@" >../out 2>&1) || status=$?
    echo "$status"
}

# An operator at the menu.
mkfifo program.in
(cd op && exec env -i PATH="$PATH" HOME="$WORK/home" "${SANITIZER_ENV[@]}" PGPORT="$CLUSTER_PORT" \
    timeout 60 "$PROGRAM" <../program.in >../program.out 2>&1) &
operator_program=$!
STARTED_PIDS+=("$operator_program")
exec 7>program.in
deadline=$((SECONDS + 20))
until grep -qF "Pasirinkite veiksmą:" program.out; do
    [ $SECONDS -lt $deadline ] || { cat program.out; fail "the program did not reach its menu"; }
    sleep 0.05
done

status=$(remove --dir . --dir ../op2 --dir ../other --dir ../lone --dir ../missing </dev/null)
[ "$status" = 1 ] || { cat out; fail "remove beside an operator: status $status"; }
for line in "to remove: the database $DATABASE, owned by zekt4521" \
    "to remove: the role zekt4521, with its settings" \
    "to remove: ./password.txt, whose password logs in as zekt4521" \
    "to remove: ../op2/password.txt, whose password logs in as zekt4521" \
    "to keep: ../other/password.txt: it does not log in as zekt4521 (" \
    "../lone/password.txt: a symbolic link, which remove never follows" \
    "../missing/password.txt: the folder ../missing cannot be opened: No such file or directory" \
    "1 session(s) of zekt4521 are open: pid " "(aukcionas). Let the operators end their programs first, or give --force"; do
    expect_in out "$line"
done
[ "$(server_state)" = "$made" ] || fail "the refused remove changed the server"
for kept in op/password.txt op2/password.txt; do [ -f "$kept" ] || fail "the refused remove removed $kept"; done

# Not confirmed: nothing goes.
status=0
(cd op && printf 'no\n' | as_admin timeout 30 "$ADMIN" remove --force --dir . >../out 2>&1) || status=$?
[ "$status" = 1 ] || { cat out; fail "remove answered no: status $status"; }
expect_in out "remove what is listed above? type yes to go on: "
expect_in out "not confirmed; nothing was removed"
[ "$(server_state)" = "$made" ] || fail "the unconfirmed remove changed the server"

# Confirmed, with --force: the operator's session is ended.
status=0
(cd op && printf 'yes\n' | as_admin timeout 30 "$ADMIN" remove --force --dir . --dir ../op2 --dir ../other \
    >../out 2>&1) || status=$?
[ "$status" = 0 ] || { cat out; fail "remove --force: status $status"; }
for line in "sessions of zekt4521: 1 ended" "database $DATABASE: dropped" \
    "role zekt4521: dropped, with its settings" "./password.txt: removed" "../op2/password.txt: removed" \
    "left to the administrator: the pg_hba.conf lines that name zekt4521"; do
    expect_in out "$line"
done
for gone in op/password.txt op2/password.txt; do [ ! -e "$gone" ] || fail "remove left $gone"; done
[ "$(cat other/password.txt)" = not-the-password ] || fail "remove touched a file not of the role"
[ "$(sql postgres -c "SELECT count(*) FROM pg_roles WHERE rolname = 'zekt4521'")" = 0 ] || fail "the role is still there"
[ "$(sql postgres -c "SELECT count(*) FROM pg_db_role_setting WHERE setrole NOT IN (SELECT oid FROM pg_roles)")" = 0 ] ||
    fail "the role's settings stayed"
[ "$(sql postgres -c "SELECT count(*) FROM pg_database WHERE datname = '$DATABASE'")" = 0 ] || fail "the database is still there"
printf '0\n' >&7 || true
exec 7>&-
wait "$operator_program" || true
reaped "$operator_program"
expect_in program.out "Programa veikia! SQLCODE=0"
echo "ok: remove refuses beside an operator, asks, then removes what setup made and nothing else"

# Again: nothing to remove, status 0.
status=$(remove --yes --dir .)
[ "$status" = 0 ] || { cat out; fail "a second remove: status $status"; }
expect_in out "nothing to remove: no role zekt4521"

# setup makes everything again; a role that owns something in another
# database is named, its database dropped, its file kept.
(cd op && as_admin "$ADMIN" setup >../out 2>&1) || { cat out; fail "setup after remove failed"; }
sql postgres -c "CREATE DATABASE elsewhere"
sql elsewhere -c "CREATE TABLE kept (id int)" -c "ALTER TABLE kept OWNER TO zekt4521"
status=$(remove --yes --dir .)
[ "$status" = 1 ] || { cat out; fail "remove of a role owning a table elsewhere: status $status"; }
expect_in out "database $DATABASE: dropped"
expect_in out "cannot drop the role zekt4521: ERROR:  role \"zekt4521\" cannot be dropped because some objects depend on it; DETAIL:  1 object in database elsewhere"
expect_in out "its password.txt files are kept"
[ -f op/password.txt ] || fail "the file of a role that stays was removed"
echo "ok: a role that still owns something is named, and its file kept"
