#!/usr/bin/env bash
# aukcionas-admin setup on a cluster of its own: refusals and failures
# leave nothing behind; on an empty cluster it makes everything, the
# program then runs every operation; a second run changes nothing; a
# missing index is added and a schema that differs is refused untouched.
# The password is in no output, no statement log and no command line.
source "$(dirname "$0")/lib.sh"
admin_cluster_start
cd "$WORK"
mkdir op

# refused WHAT COMMAND...: the administrator's command, run in op/, ends
# with status 1 (a refusal, not a crash); its output is in out.
refused() {
    local what=$1 status=0
    shift
    (cd op && as_admin "$@" >../out 2>&1) || status=$?
    [ "$status" = 1 ] || { cat out; fail "$what: status $status"; }
}

# Refused or failed before anything was made: each leaves the server and
# the folder as they were, with the server's own message.
sql postgres -c "ALTER ROLE postgres PASSWORD 'right-one'"
empty=$(server_state)
refused "a wrong admin password" env PGPASSWORD=wrong-one "$ADMIN" setup --admin "host=localhost user=postgres"
expect_in out 'password authentication failed for user "postgres"'
[ "$(server_state)" = "$empty" ] || fail "a wrong admin password changed the server"
[ ! -e op/password.txt ] || fail "a wrong admin password left password.txt"

sql postgres -c "CREATE DATABASE $DATABASE ENCODING 'WIN1257' TEMPLATE template0 LOCALE 'C'"
before=$(server_state)
refused "a WIN1257 database" "$ADMIN" setup
expect_in out "exists in the encoding WIN1257, not UTF8"
[ "$(server_state)" = "$before" ] || { diff <(echo "$before") <(server_state) >&2; fail "the refused WIN1257 database changed the server"; }
[ ! -e op/password.txt ] || fail "the refused WIN1257 database left password.txt"
sql postgres -c "DROP DATABASE $DATABASE"

# A step after the role and the database fails: both go again.
printf 'CREATE SCHEMA zekt4521;\nCREATE TABLE zekt4521.Aukcionas (broken;\n' >broken.sql
refused "a broken schema file" "$ADMIN" setup --schema ../broken.sql
expect_in out 'syntax error at or near ";"'
expect_in out "removed the database $DATABASE that this run created"
expect_in out "removed the role zekt4521 that this run created"
[ "$(server_state)" = "$empty" ] || fail "a failed schema load left something behind"
[ ! -e op/password.txt ] || fail "a failed schema load left password.txt"

# The real run on the empty cluster.
(cd op && as_admin "$ADMIN" setup --auction "Rudens aukcionas" --auction "Kėdžių turgus" >../out 2>&1) ||
    { cat out; fail "setup failed"; }
for line in "password.txt: written, mode 0600, with the generated password" \
    "role zekt4521: created, login with a password" \
    "role zekt4521: idle_in_transaction_session_timeout set to 0" \
    "role zekt4521: tcp_keepalives_idle set to 30" "role zekt4521: tcp_keepalives_interval set to 10" \
    "role zekt4521: tcp_keepalives_count set to 3" "role zekt4521: tcp_user_timeout set to 60000" \
    "role zekt4521: client_connection_check_interval set to 10s" \
    "role zekt4521: client_encoding set to UTF8" \
    "database $DATABASE: created, owned by zekt4521, in UTF8" \
    "schema zekt4521: created with its tables" \
    'auction "Rudens aukcionas": created, ID 1' \
    'auction "Kėdžių turgus": created, ID 2' \
    "still to do: a pg_hba.conf line" "still to do: max_connections (now 100)"; do
    expect_in out "$line"
done
[ "$(stat -c %a op/password.txt)" = 600 ] || fail "password.txt is not 0600"
password=$(head -n 1 op/password.txt)
[ ${#password} -ge 22 ] || fail "the generated password is too short: ${#password} letters"
expect_not_in out "$password"
expect_not_in "$CLUSTER/server.log" "$password"
[ "$(sql "$DATABASE" -c "SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = current_database()")" = UTF8 ] ||
    fail "the database is not UTF8"
[ "$(sql "$DATABASE" -c "SELECT string_agg(DISTINCT tableowner, ',') FROM pg_tables WHERE schemaname = 'zekt4521'")" = zekt4521 ] ||
    fail "the tables do not belong to zekt4521"

# The program runs every operation against it.
session='2\nJonas\nJonaitis\n3\nKede\n1500\n1\n3\nStalas\n200\n1\n1\n1\n1600\n1\nTaip\n6\nJonas\nJonaitis\n7\n1\n4\n2\n5\n2\nPavasaris\n0\n'
(cd op && printf "$session" | as_operator "$PROGRAM" >../program.out 2>&1) || fail "the program failed"
for line in "Programa veikia! SQLCODE=0" "Naujas dalyvis užregistruotas sėkmingai." \
    "Naujas Daiktas įvestas sėkmingai." "Dabartine kaina: 1500" "Daiktas pažymėtas kaip parduotas." \
    "Naujas kainos siūlymas sėkmingai įvestas." \
    "$(printf '%-15d %-30s %-30s\n' 1 Jonas Jonaitis)" \
    "$(printf '%-15d %-30s %-30s %-15d %-15d %-30s\n' 1 Jonas Jonaitis 1 1600 Kede)" \
    "Daiktas ir susiję pasiūlymai pašalinti sėkmingai." "Aukciono pavadinimas sėkmingai pakeistas."; do
    expect_in program.out "$line"
done
expect_not_in program.out "SQLCODE=-"

# A second run finds everything and changes nothing.
made=$(server_state)
(cd op && as_admin "$ADMIN" setup --auction "Rudens aukcionas" >../out 2>&1) || { cat out; fail "the second run failed"; }
for line in "password.txt: already there, kept" "role zekt4521: already there; its password is kept" \
    "role zekt4521: idle_in_transaction_session_timeout already 0" \
    "database $DATABASE: already there, UTF8, owned by zekt4521" \
    "schema zekt4521: already there, its tables as in the schema file" \
    "indexes: every one of the schema file already there" 'auction "Rudens aukcionas": already there, ID 1'; do
    expect_in out "$line"
done
[ "$(server_state)" = "$made" ] || { diff <(echo "$made") <(server_state) || true; fail "the second run changed the server"; }
[ "$(head -n 1 op/password.txt)" = "$password" ] || fail "the second run changed password.txt"

# A role set up before the server's probes, user timeout and connection
# check were among its settings gets them on a rerun, and the role's
# sessions over TCP carry them.
sql postgres -c "ALTER ROLE zekt4521 RESET tcp_keepalives_idle" \
    -c "ALTER ROLE zekt4521 RESET client_connection_check_interval"
(cd op && as_admin "$ADMIN" setup >../out 2>&1) || { cat out; fail "the rerun for the probes failed"; }
for line in "role zekt4521: tcp_keepalives_idle set to 30" \
    "role zekt4521: client_connection_check_interval set to 10s" \
    "role zekt4521: tcp_user_timeout already 60000"; do
    expect_in out "$line"
done
shown=$(PGPASSWORD=$password psql -X -At -h localhost -p "$CLUSTER_PORT" -U zekt4521 -d "$DATABASE" \
    -c "SELECT string_agg(current_setting(name), ' ' ORDER BY n) FROM unnest(ARRAY['tcp_keepalives_idle',
        'tcp_keepalives_interval', 'tcp_keepalives_count', 'tcp_user_timeout',
        'client_connection_check_interval']) WITH ORDINALITY AS s(name, n)")
[ "$shown" = "30 10 3 60000 10s" ] || fail "the role's session over TCP shows: $shown"
made=$(server_state)

# With the role there, a folder without password.txt needs the password
# on standard input, and a folder with one takes none.
mkdir op3
refused "a new folder without the password" "$ADMIN" setup --dir ../op3
expect_in out "the role zekt4521 exists with a password, but ../op3/password.txt does not exist"
printf 'something\n' | refused "a password besides password.txt" "$ADMIN" setup --password-stdin
expect_in out "password.txt already holds the role's password; give none on standard input"
[ ! -e op3/password.txt ] || fail "a refused run wrote password.txt"
# A password.txt that cannot be read is named as such.
ln -s nowhere op3/password.txt
refused "a password.txt that cannot be read" "$ADMIN" setup --dir ../op3
expect_in out "cannot read ../op3/password.txt: No such file or directory"
rm op3/password.txt
[ "$(server_state)" = "$made" ] || fail "a refused run changed the server"

# A missing index of the schema file is made again, with the file's definition.
index=$(sql "$DATABASE" -c "SELECT indexname FROM pg_indexes WHERE schemaname = 'zekt4521' AND indexname NOT LIKE '%pkey' ORDER BY 1 LIMIT 1")
[ -n "$index" ] || fail "the schema file made no index"
definition=$(sql "$DATABASE" -c "SELECT indexdef FROM pg_indexes WHERE indexname = '$index'")
sql "$DATABASE" -c "DROP INDEX zekt4521.$index"
(cd op && as_admin "$ADMIN" setup >../out 2>&1) || { cat out; fail "setup did not add the index"; }
expect_in out "index added: CREATE INDEX $index ON zekt4521."
[ "$(sql "$DATABASE" -c "SELECT indexdef FROM pg_indexes WHERE indexname = '$index'")" = "$definition" ] ||
    fail "the index came back different"
[ "$(server_state)" = "$made" ] || fail "adding the index changed more than the index"

# The password given on standard input, for another operator's folder: it
# is never an argument of any process while setup runs with it, and it is
# written as given. The command lines are looked at from the moment the
# password is sent until setup has ended.
(umask 077 && printf '%s\n' "$password" >pattern)
mkfifo pw.fifo
mkdir op2
(cd op2 && as_admin "$ADMIN" setup --dir . --password-stdin <../pw.fifo >../out2 2>&1; echo $? >../status2) &
setup_job=$!
exec 3>pw.fifo
printf '%s\n' "$password" >&3
exec 3>&-
deadline=$((SECONDS + 60))
while kill -0 "$setup_job" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "setup with the password on standard input did not end within 60s"
    # grep's status is 2 when a process ended between the listing and the
    # reading, match or not: what it prints tells.
    carriers=$(grep -alFf pattern /proc/[0-9]*/cmdline 2>/dev/null || true)
    [ -z "$carriers" ] || fail "the password is on a command line: $carriers"
done
wait "$setup_job"
[ "$(cat status2)" = 0 ] || { cat out2; fail "setup with the password on standard input failed"; }
expect_in out2 "password.txt: written, mode 0600, with the password given"
expect_in out2 "role zekt4521: already there; its password is kept"
expect_not_in out2 "$password"
cmp op/password.txt op2/password.txt || fail "the password given was not written as given"
[ "$(stat -c %a op2/password.txt)" = 600 ] || fail "the second password.txt is not 0600"
expect_not_in "$CLUSTER/server.log" "$password"
[ "$(server_state)" = "$made" ] || fail "the run for a second folder changed the server"

# Installed, setup takes the schema file from ../share/aukcionas beside
# its binary: here one with an index more.
mkdir -p inst/bin inst/share/aukcionas
cp "$ADMIN" inst/bin/
{ cat "$AUCTION_ROOT/sql/schema.sql"; echo "CREATE INDEX Dalyvis_vardas_test ON zekt4521.Dalyvis (Vardas);"; } \
    >inst/share/aukcionas/schema.sql
(cd op && as_admin ../inst/bin/aukcionas-admin setup >../out 2>&1) || { cat out; fail "the installed setup failed"; }
expect_in out "index added: CREATE INDEX dalyvis_vardas_test ON zekt4521.dalyvis USING btree (vardas)"

# Tables that differ from the schema file are refused, and left as they are.
sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Kaina TYPE numeric(10,2)"
changed=$(server_state)
refused "a differing schema" "$ADMIN" setup
expect_in out "only in the schema file: table daiktas: column kaina integer not null"
expect_in out "only in the database: table daiktas: column kaina numeric(10,2) not null"
expect_in out "differs from"
[ "$(server_state)" = "$changed" ] || fail "the refused schema was changed"

echo "setup: refusals leave nothing, every operation runs, a rerun changes nothing, index added, differing schema refused"
