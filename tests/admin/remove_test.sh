#!/usr/bin/env bash
# aukcionas-admin remove, the reverse of setup, on a cluster of its own: it
# lists what it removes and keeps; it refuses while an operator's program
# is connected, and removes nothing unless the answer is exactly yes;
# confirmed with --force it ends that session, counting only what ended,
# and drops the database, the role with its settings and each password.txt
# whose password logs in as the role, keeping any other file; a second run
# finds nothing; setup then makes all again. It never drops what setup did
# not make: a role that owns something in another database is named and
# nothing is removed; a database shared with another application keeps
# that application's schema and rows, and loses only the schema zekt4521;
# a database of that name owned by another role is kept.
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
# The statements on the server's own database through one psql session.
sql_session postgres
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

# Not confirmed: nothing goes, whatever the answer but yes itself.
for answer in 'no' 'y' 'ye' 'yes please' 'yes.' 'YES' ' yes'; do
    status=0
    (cd op && printf '%s\n' "$answer" | as_admin timeout 30 "$ADMIN" remove --force --dir . >../out 2>&1) ||
        status=$?
    [ "$status" = 1 ] || { cat out; fail "remove answered '$answer': status $status"; }
    expect_in out "remove what is listed above? type yes to go on: "
    expect_in out "not confirmed; nothing was removed"
done
[ "$(server_state)" = "$made" ] || fail "a remove not answered yes changed the server"

# Confirmed with --force, while a session of zekt4521 that the plan did
# not name opens: the operator's session, which it named, is ended and
# counted; the other is not, and nothing is removed.
mkfifo answer.in
# Emptied here: the redirection below happens in the background, and until
# it has, the wait would find the prompt of the runs above in the file.
: >out
(cd op && as_admin timeout 30 "$ADMIN" remove --force --dir . <../answer.in >../out 2>&1) &
late_remove=$!
STARTED_PIDS+=("$late_remove")
exec 8>answer.in
deadline=$((SECONDS + 20))
until grep -qF "type yes to go on" out; do
    [ $SECONDS -lt $deadline ] || { cat out; fail "remove did not ask within 20 s"; }
    sleep 0.05
done
env -i PATH="$PATH" HOME="$WORK/home" PGPASSWORD="$(head -n 1 op/password.txt)" \
    timeout 60 psql -X -q -h localhost -p "$CLUSTER_PORT" -U zekt4521 -d "$DATABASE" -c "SELECT pg_sleep(50)" \
    >late.out 2>&1 &
late_session=$!
STARTED_PIDS+=("$late_session")
deadline=$((SECONDS + 20))
until [ "$(sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE usename = 'zekt4521'")" = 2 ]; do
    [ $SECONDS -lt $deadline ] || { cat late.out; fail "the late session did not open within 20 s"; }
    sleep 0.05
done
printf 'yes\n' >&8
exec 8>&-
status=0
wait "$late_remove" || status=$?
reaped "$late_remove"
[ "$status" = 1 ] || { cat out; fail "remove beside a session it did not name: status $status"; }
expect_in out "sessions of zekt4521: 1 ended"
expect_in out "a session of zekt4521 that the plan did not name is open (pid "
expect_in out "nothing was removed"
[ "$(server_state)" = "$made" ] || fail "remove beside a session it did not name changed the server"
[ "$(sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE usename = 'zekt4521'")" = 1 ] ||
    fail "remove did not end the operator's session, or ended the one it did not name"
kill -0 "$late_session" || fail "remove ended the session it did not name"
printf '0\n' >&7 || true
exec 7>&-
wait "$operator_program" || true
reaped "$operator_program"
expect_in program.out "Programa veikia! SQLCODE=0"

# Confirmed, with --force: the session now named is ended, and counted
# alone, though proving each file's password opened sessions of zekt4521
# of remove's own just before.
for copy in op3 op4 op5; do
    mkdir "$copy"
    cp -p op/password.txt "$copy/"
done
status=0
(cd op && printf 'yes\n' | as_admin timeout 30 "$ADMIN" remove --force --dir . --dir ../op2 --dir ../other \
    --dir ../op3 --dir ../op4 --dir ../op5 >../out 2>&1) || status=$?
[ "$status" = 0 ] || { cat out; fail "remove --force: status $status"; }
for line in "sessions of zekt4521: 1 ended" "database $DATABASE: dropped" \
    "role zekt4521: dropped, with its settings" "./password.txt: removed" "../op2/password.txt: removed" \
    "../op5/password.txt: removed" "left to the administrator: the pg_hba.conf lines that name zekt4521"; do
    expect_in out "$line"
done
for gone in op/password.txt op2/password.txt op3/password.txt; do [ ! -e "$gone" ] || fail "remove left $gone"; done
[ "$(cat other/password.txt)" = not-the-password ] || fail "remove touched a file not of the role"
[ "$(sql postgres -c "SELECT count(*) FROM pg_roles WHERE rolname = 'zekt4521'")" = 0 ] || fail "the role is still there"
[ "$(sql postgres -c "SELECT count(*) FROM pg_db_role_setting WHERE setrole NOT IN (SELECT oid FROM pg_roles)")" = 0 ] ||
    fail "the role's settings stayed"
[ "$(sql postgres -c "SELECT count(*) FROM pg_database WHERE datname = '$DATABASE'")" = 0 ] || fail "the database is still there"
wait "$late_session" || true
reaped "$late_session"
echo "ok: remove refuses beside an operator, asks, then removes what setup made and nothing else"

# Again: nothing to remove, status 0.
status=$(remove --yes --dir .)
[ "$status" = 0 ] || { cat out; fail "a second remove: status $status"; }
expect_in out "nothing to remove: no role zekt4521"

# setup makes everything again; a role that owns something in another
# database, or holds a right there, is named, and nothing at all is
# removed: not the database first and the role never.
(cd op && as_admin "$ADMIN" setup >../out 2>&1) || { cat out; fail "setup after remove failed"; }
sql postgres -c "CREATE DATABASE elsewhere"
sql elsewhere -c "CREATE TABLE kept (id int)" -c "ALTER TABLE kept OWNER TO zekt4521" \
    -c "CREATE TABLE theirs (id int)" -c "GRANT SELECT ON theirs TO zekt4521"
made=$(server_state)
status=$(remove --yes --dir .)
[ "$status" = 1 ] || { cat out; fail "remove of a role owning a table elsewhere: status $status"; }
for line in "to keep: in the database elsewhere: table kept, owned by zekt4521" \
    "to keep: in the database elsewhere: the rights of zekt4521 on table theirs" \
    "nothing was removed, since zekt4521 cannot go without what is kept above" \
    "REASSIGN OWNED BY zekt4521 TO postgres"; do
    expect_in out "$line"
done
[ "$(server_state)" = "$made" ] || fail "remove changed the server although the role could not go"
[ -f op/password.txt ] || fail "the file of a role that stays was removed"
sql postgres -c "DROP DATABASE elsewhere"
echo "ok: a role that still owns or holds something elsewhere is named, and nothing is removed"

# A database shared with another application: its schema and rows stay,
# and so does the database, given to the administrator; the schema
# zekt4521 goes, with the role. While the other application's view reads
# a table of zekt4521, or the schema holds a table setup did not make,
# nothing goes at all.
sql postgres -c "CREATE ROLE kitaapp" -c "GRANT CREATE ON DATABASE $DATABASE TO kitaapp" -c "GRANT kitaapp TO zekt4521"
sql "$DATABASE" -c "GRANT USAGE ON SCHEMA zekt4521 TO kitaapp" -c "GRANT SELECT ON zekt4521.Dalyvis TO kitaapp" \
    -c "SET ROLE kitaapp" -c "CREATE SCHEMA kita" -c "CREATE TABLE kita.prekes (id int, t text)" \
    -c "INSERT INTO kita.prekes SELECT i, 'preke ' || i FROM generate_series(1, 1000) i" \
    -c "CREATE VIEW kita.dalyviai AS SELECT Vardas FROM zekt4521.Dalyvis" \
    -c "SET ROLE zekt4521" -c "CREATE TABLE zekt4521.ataskaita (id int)"
made=$(server_state)
status=$(remove --yes --dir .)
[ "$status" = 1 ] || { cat out; fail "remove under another application's view: status $status"; }
expect_in out "to keep: view kita.dalyviai, which depends on zekt4521.dalyvis"
expect_in out "to keep: in the schema zekt4521: table zekt4521.ataskaita, owned by zekt4521, which setup did not make"
expect_in out "nothing was removed"
[ "$(server_state)" = "$made" ] || fail "remove changed the server under another application's view"
sql "$DATABASE" -c "DROP VIEW kita.dalyviai" -c "DROP TABLE zekt4521.ataskaita"
status=$(remove --yes --dir .)
[ "$status" = 0 ] || { cat out; fail "remove from a shared database: status $status"; }
for line in "to keep: the database $DATABASE, since it holds what setup did not make (schema kita, owned by kitaapp; table kita.prekes, owned by kitaapp); it is given to postgres" \
    "to remove: the schema zekt4521 in the database $DATABASE, with the program's tables" \
    "to remove: the membership of zekt4521 in the role kitaapp" \
    "schema zekt4521 in the database $DATABASE: dropped, with its tables" \
    "role zekt4521: dropped, with its settings" "./password.txt: removed" \
    "database $DATABASE: kept, now owned by postgres, with what setup did not make in it; once no one needs that, drop it by hand: DROP DATABASE \"$DATABASE\""; do
    expect_in out "$line"
done
! grep -qx "database $DATABASE: dropped" out || fail "remove dropped the database"
[ "$(sql "$DATABASE" -c "SELECT count(*), sum(id) FROM kita.prekes")" = "1000|500500" ] ||
    fail "the other application's rows did not stay"
[ "$(sql "$DATABASE" -c "SELECT count(*) FROM pg_namespace WHERE nspname = 'zekt4521'")" = 0 ] ||
    fail "the schema zekt4521 stayed"
[ "$(sql postgres -c "SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = '$DATABASE'")" = postgres ] ||
    fail "the kept database is not the administrator's"
[ "$(sql postgres -c "SELECT count(*) FROM pg_roles WHERE rolname = 'zekt4521'")" = 0 ] || fail "the role stayed"
echo "ok: a shared database keeps the other application's schema and rows"

# A database of the target's name that another role owns: setup uses it
# (given the right to make its schema there), remove keeps it, though it
# holds nothing else, and takes only the schema zekt4521 and the role.
sql "$DATABASE" -c "DROP SCHEMA kita CASCADE"
sql postgres -c "ALTER DATABASE $DATABASE OWNER TO kitaapp" -c "CREATE ROLE zekt4521" \
    -c "GRANT CREATE ON DATABASE $DATABASE TO zekt4521"
(cd op && as_admin "$ADMIN" setup >../out 2>&1) || { cat out; fail "setup in another role's database failed"; }
status=$(remove --yes --dir .)
[ "$status" = 0 ] || { cat out; fail "remove beside another role's database: status $status"; }
for line in "to keep: the database $DATABASE, owned by kitaapp, not by zekt4521: setup did not make it" \
    "to remove: the rights of zekt4521 on the database $DATABASE" \
    "schema zekt4521 in the database $DATABASE: dropped, with its tables" "role zekt4521: dropped"; do
    expect_in out "$line"
done
! grep -qx "database $DATABASE: dropped" out || fail "remove dropped the database"
[ "$(sql "$DATABASE" -c "SELECT count(*) FROM pg_namespace WHERE nspname = 'zekt4521'")" = 0 ] ||
    fail "the schema zekt4521 stayed in another role's database"
[ "$(sql postgres -c "SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = '$DATABASE'")" = kitaapp ] ||
    fail "another role's database changed hands"
echo "ok: a database of the target's name that another role owns is kept"
