#!/usr/bin/env bash
# aukcionas-admin setup on a cluster of its own: refusals and failures
# leave nothing behind; on an empty cluster it makes everything, the
# program then runs every operation; a second run changes nothing; a
# missing index is added and a schema that differs is refused untouched.
# The password is in no output, no statement log and no command line.
source "$(dirname "$0")/lib.sh"
admin_cluster_start -c log_connections=on
# The statements on the server's own database through one psql session.
sql_session postgres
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

# A database of the target's name in another encoding than UTF8: one that
# converts (WIN1257), and SQL_ASCII, which stores any bytes unchecked.
for encoding in WIN1257 SQL_ASCII; do
    sql postgres -c "CREATE DATABASE $DATABASE ENCODING '$encoding' TEMPLATE template0 LOCALE 'C'"
    before=$(server_state)
    refused "a $encoding database" "$ADMIN" setup
    expect_in out "exists in the encoding $encoding, not UTF8"
    [ "$(server_state)" = "$before" ] || { diff <(echo "$before") <(server_state) >&2; fail "the refused $encoding database changed the server"; }
    [ ! -e op/password.txt ] || fail "the refused $encoding database left password.txt"
    sql postgres -c "DROP DATABASE $DATABASE"
done

# A step after the role and the database fails: both go again.
printf 'CREATE SCHEMA zekt4521;\nCREATE TABLE zekt4521.Aukcionas (broken;\n' >broken.sql
refused "a broken schema file" "$ADMIN" setup --schema ../broken.sql
expect_in out 'syntax error at or near ";"'
expect_in out "removed the database $DATABASE that this run created"
expect_in out "removed the role zekt4521 that this run created"
[ "$(server_state)" = "$empty" ] || fail "a failed schema load left something behind"
[ ! -e op/password.txt ] || fail "a failed schema load left password.txt"

# The real run on the empty cluster. Its login goes to the first address
# of localhost here, whose listener belongs to the server's owner.
first_localhost=$(localhost_addresses | head -n 1)
server_owner=$(stat -c %U "$CLUSTER/data")
(cd op && as_admin "$ADMIN" setup --auction "Rudens aukcionas" --auction "Kėdžių turgus" >../out 2>&1) ||
    { cat out; fail "setup failed"; }
for line in "password.txt: written, mode 0600, with the generated password" \
    "role zekt4521: created, login with a password" \
    "role zekt4521: idle_in_transaction_session_timeout set to 0" \
    "role zekt4521: tcp_keepalives_idle set to 20" "role zekt4521: tcp_keepalives_interval set to 10" \
    "role zekt4521: tcp_keepalives_count set to 7" "role zekt4521: tcp_user_timeout set to 85000" \
    "role zekt4521: client_connection_check_interval set to 10s" \
    "role zekt4521: client_encoding set to UTF8" \
    "database $DATABASE: created, owned by zekt4521, in UTF8" \
    "schema zekt4521: created with its tables" \
    'auction "Rudens aukcionas": created, ID 1' \
    'auction "Kėdžių turgus": created, ID 2' \
    "login as zekt4521: works over TCP to $first_localhost port $CLUSTER_PORT, the password sent there only because the listener on $first_localhost port $CLUSTER_PORT belongs to $server_owner" \
    "still to do: max_connections (now 100)"; do
    expect_in out "$line"
done
# The login has just worked, to a server on this machine.
expect_not_in out "still to do: a pg_hba.conf line"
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
(cd op && printf '%b' "$session" | as_operator "$PROGRAM" >../program.out 2>&1) || fail "the program failed"
for line in "Programa veikia! SQLCODE=0" "Naujas dalyvis užregistruotas sėkmingai." \
    "Naujas Daiktas įvestas sėkmingai." "Dabartine kaina: 1500" "Daiktas pažymėtas kaip parduotas." \
    "Naujas kainos siūlymas sėkmingai įvestas." \
    "$(printf '%-15d %-30s %-30s\n' 1 Jonas Jonaitis)" \
    "$(printf '%-15d %-30s %-30s %-15d %-15d %-30s\n' 1 Jonas Jonaitis 1 1600 Kede)" \
    "Daiktas ir susiję pasiūlymai pašalinti sėkmingai." "Aukciono pavadinimas sėkmingai pakeistas."; do
    expect_in program.out "$line"
done
expect_not_in program.out "SQLCODE=-"

# Both programs name themselves to the server, unless the operator's
# PGAPPNAME or a service names the session (libpq reads a service before
# its environment): the program as seen in pg_stat_activity while it waits
# at the menu.
grep -qF "user=zekt4521 database=$DATABASE application_name=aukcionas-admin" "$CLUSTER/server.log" ||
    fail "setup's session as zekt4521 did not name itself aukcionas-admin"
printf '[desk]\napplication_name=from-service\n' >services.conf
session_name() {
    local name status=0
    rm -f app.in && mkfifo app.in
    (cd op && as_operator timeout 30 "$@" "$PROGRAM" <../app.in >../app.out 2>&1) &
    local job=$!
    exec 6>app.in
    local deadline=$((SECONDS + 20))
    until name=$(sql postgres -c "SELECT application_name FROM pg_stat_activity WHERE usename = 'zekt4521' AND client_addr IS NOT NULL") &&
        [ -n "$name" ]; do
        [ $SECONDS -lt $deadline ] || { exec 6>&-; cat app.out; fail "the program's session did not appear"; }
        sleep 0.05
    done
    printf '0\n' >&6
    exec 6>&-
    wait "$job" || status=$?
    [ "$status" = 0 ] || { cat app.out; fail "the program ended with status $status"; }
    echo "$name"
}
for named in "aukcionas|env" "desk-7|env PGAPPNAME=desk-7" \
    "from-service|env PGSERVICEFILE=$WORK/services.conf PGSERVICE=desk" \
    "from-service|env PGSERVICEFILE=$WORK/services.conf PGSERVICE=desk PGAPPNAME=desk-8"; do
    expected=${named%%|*}
    read -ra wrapper <<<"${named#*|}"
    got=$(session_name "${wrapper[@]}")
    [ "$got" = "$expected" ] || fail "the program's session is named '$got', not '$expected' (${named#*|})"
done
echo "ok: the program names itself aukcionas, unless PGAPPNAME or a service names it"

# password.txt a folder or a FIFO: the program's own message at once, no
# connection attempt; a link to a regular file is still followed.
mkdir kinds
connections() { grep -c "connection authorized: user=zekt4521" "$CLUSTER/server.log" || true; }
for kind in folder fifo; do
    rm -rf kinds/password.txt
    if [ $kind = folder ]; then mkdir kinds/password.txt; else mkfifo kinds/password.txt; fi
    before=$(connections)
    status=0
    (cd kinds && printf '0\n' | as_operator timeout 10 "$PROGRAM" >../kind.out 2>../kind.err) || status=$?
    [ "$status" = 1 ] || { cat kind.out kind.err; fail "password.txt a $kind: status $status"; }
    [ "$(cat kind.err)" = "Error opening password file." ] || { cat kind.err; fail "password.txt a $kind: wrong message"; }
    [ "$(cat kind.out)" = "Programa pradeda darba" ] || { cat kind.out; fail "password.txt a $kind: more output"; }
    [ "$(connections)" = "$before" ] || fail "password.txt a $kind: a connection was attempted"
done
rm -rf kinds/password.txt
ln -s ../op/password.txt kinds/password.txt
(cd kinds && printf '0\n' | as_operator timeout 10 "$PROGRAM" >../kind.out 2>&1) || fail "the program with a linked password.txt"
expect_in kind.out "Programa veikia! SQLCODE=0"
echo "ok: password.txt a folder or a FIFO is not opened; a link to a file is followed"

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
for line in "role zekt4521: tcp_keepalives_idle set to 20" \
    "role zekt4521: client_connection_check_interval set to 10s" \
    "role zekt4521: tcp_user_timeout already 85000"; do
    expect_in out "$line"
done
shown=$(PGPASSWORD=$password psql -X -At -h localhost -p "$CLUSTER_PORT" -U zekt4521 -d "$DATABASE" \
    -c "SELECT string_agg(current_setting(name), ' ' ORDER BY n) FROM unnest(ARRAY['tcp_keepalives_idle',
        'tcp_keepalives_interval', 'tcp_keepalives_count', 'tcp_user_timeout',
        'client_connection_check_interval']) WITH ORDINALITY AS s(name, n)")
[ "$shown" = "20 10 7 85000 10s" ] || fail "the role's session over TCP shows: $shown"
made=$(server_state)

# With the role there, a folder without password.txt needs the password
# on standard input, and a folder with one takes none.
mkdir op3
refused "a new folder without the password" "$ADMIN" setup --dir ../op3
expect_in out "the role zekt4521 exists with a password, but ../op3/password.txt does not exist"
printf 'something\n' | refused "a password besides password.txt" "$ADMIN" setup --password-stdin
expect_in out "password.txt already holds the role's password; give none on standard input"
[ ! -e op3/password.txt ] || fail "a refused run wrote password.txt"
# A password.txt planted in the folder is never followed, read or waited
# on: setup names it, at once, and no login with it reaches the server.
printf 'root:$y$j9T$planted$notapassword:19000:0:99999:7:::\n' >secret
chmod 600 secret
log_before=$(wc -l <"$CLUSTER/server.log")
planted() {
    local what=$1 make=$2 reason=$3 status=0
    eval "$make"
    (cd op && as_admin timeout 20 "$ADMIN" setup --dir ../op3 >../out 2>&1) || status=$?
    [ "$status" = 1 ] || { cat out; fail "password.txt $what: status $status"; }
    expect_in out "cannot read ../op3/password.txt: $reason"
    rm -r op3/password.txt
    echo "ok: password.txt $what refused"
}
planted "a link" 'ln -s ../secret op3/password.txt' \
    "a symbolic link (to ../secret), which setup and check never follow"
planted "a dangling link" 'ln -s nowhere op3/password.txt' "a symbolic link (to nowhere)"
planted "a FIFO" 'mkfifo op3/password.txt' "a FIFO, not a file"
planted "a directory" 'mkdir op3/password.txt' "a directory, not a file"
if tail -n +"$((log_before + 1))" "$CLUSTER/server.log" | grep -E "/zekt4521/|authentication failed"; then
    fail "a planted password.txt reached the server"
fi
[ "$(server_state)" = "$made" ] || fail "a refused run changed the server"

# A schema file that is not a regular file, or too big for one, is refused
# before any connection, without waiting or reading without end.
mkfifo schema.fifo
head -c 1100000 /dev/zero | tr '\0' ' ' >big.sql
for schema in /dev/zero "$WORK/schema.fifo" "$WORK/big.sql"; do
    status=0
    (cd op && as_admin timeout 20 "$ADMIN" setup --schema "$schema" >../out 2>&1) || status=$?
    [ "$status" = 1 ] || { cat out; fail "--schema $schema: status $status"; }
    expect_in out "cannot read the schema file: $schema: "
done
expect_in out "1100000 bytes, more than the 1048576 a schema file may have"

# An auction without a name is refused before anything is done.
status=0
(cd op && as_admin "$ADMIN" setup --auction "" >../out 2>&1) || status=$?
[ "$status" = 2 ] || { cat out; fail "an empty auction name: status $status"; }
expect_in out "--auction needs a value that is not empty"

# A role with more rights than the program needs is named in a warning.
sql postgres -c "ALTER ROLE zekt4521 SUPERUSER CREATEROLE"
(cd op && as_admin "$ADMIN" setup >../out 2>&1) || { cat out; fail "setup with a superuser role failed"; }
expect_in out "WARNING: the role zekt4521 has SUPERUSER, CREATEROLE, which the program does not need"
sql postgres -c "ALTER ROLE zekt4521 NOSUPERUSER NOCREATEROLE"
[ "$(server_state)" = "$made" ] || fail "setup changed the rights of the role itself"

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

# The file is written whole under another name in the folder before it
# becomes password.txt. Whoever else may write the folder can foresee a
# name made of the process id; a link or a file planted there is neither
# followed nor taken over: the link's target is not written, the planted
# file keeps its bytes and is not password.txt. setup knows its own id
# here: the subshell that plants is the process that becomes setup.
mkdir opT
printf 'planted\n' >planted.bytes
for kind in link file; do
    status=0
    (
        name=opT/.password.txt.$BASHPID
        case $kind in
            link) ln -s ../written-through "$name" ;;
            file) cp planted.bytes "$name" ;;
        esac
        cd op
        exec env -i PATH="$PATH" HOME="$WORK/home" "${SANITIZER_ENV[@]}" PGHOST="$CLUSTER" \
            PGPORT="$CLUSTER_PORT" PGUSER=postgres "$ADMIN" setup --dir ../opT --password-stdin <../pattern
    ) >out 2>&1 || status=$?
    [ ! -e written-through ] || { cat out; fail "setup wrote through a link planted beside password.txt"; }
    planted=$(find opT -name '.password.txt.*')
    [ -n "$planted" ] || { cat out; fail "the $kind planted beside password.txt is gone"; }
    if [ "$kind" = link ]; then
        [ "$(readlink "$planted")" = ../written-through ] || fail "the planted link was changed"
    else
        cmp -s planted.bytes "$planted" || { cat out; fail "setup wrote into a file planted beside password.txt"; }
    fi
    case $status in
        0)
            cmp -s pattern opT/password.txt || fail "password.txt beside a planted $kind is not the password given"
            if [ -L opT/password.txt ] || [ opT/password.txt -ef "$planted" ]; then
                fail "password.txt is the $kind planted beside it"
            fi
            ;;
        1)
            if [ -e opT/password.txt ] || [ -L opT/password.txt ]; then
                fail "setup refused beside a planted $kind, yet left password.txt"
            fi
            ;;
        *) cat out; fail "setup beside a planted $kind: status $status" ;;
    esac
    rm -f opT/.password.txt.* opT/password.txt
    echo "ok: a $kind planted beside password.txt is neither followed nor taken over (status $status)"
done
[ "$(server_state)" = "$made" ] || fail "a run beside a planted file changed the server"

# The program reads the first 255 bytes of password.txt's line: setup
# takes a password of 255 bytes on standard input, which the program then
# logs in with, and refuses one of 256. The role is without a password
# meanwhile, so that setup sets the one given; its verifier is put back.
verifier=$(sql postgres -c "SELECT rolpassword FROM pg_authid WHERE rolname = 'zekt4521'")
sql postgres -c "ALTER ROLE zekt4521 PASSWORD NULL"
long=$(printf '%255s' '' | tr ' ' 'k')
mkdir op255 op256
printf '%sk\n' "$long" | refused "a password of 256 bytes" "$ADMIN" setup --dir ../op256 --password-stdin
expect_in out "the password on standard input is longer than the program's 255 bytes"
[ ! -e op256/password.txt ] || fail "the refused password of 256 bytes was written"
printf '%s\n' "$long" | (cd op && as_admin "$ADMIN" setup --dir ../op255 --password-stdin >../out 2>&1) ||
    { cat out; fail "setup with a password of 255 bytes failed"; }
expect_in out "role zekt4521: already there without a password; password set"
[ "$(head -n 1 op255/password.txt)" = "$long" ] || fail "the password of 255 bytes was not written as given"
(cd op255 && printf '0\n' | as_operator "$PROGRAM" >../program.out 2>&1) || fail "the program failed"
expect_in program.out "Programa veikia! SQLCODE=0"
sql postgres -c "ALTER ROLE zekt4521 PASSWORD '$verifier'"
[ "$(server_state)" = "$made" ] || fail "the runs with long passwords changed the server"
echo "ok: a password of 255 bytes is taken and logs the program in, one of 256 is refused"

# Root preparing an operator's folder: the file is the folder owner's, so
# that the operator's check and program read it. Someone else than root
# is refused a folder that is not theirs. The operator is a user made for
# this test and removed at its end.
if [ "$(id -u)" -eq 0 ]; then
    operator=aukt$$
    trap 'userdel "$operator" 2>/dev/null || true; servers_cleanup' EXIT
    useradd --no-create-home --home-dir "$WORK/ona" --shell /usr/sbin/nologin "$operator"
    mkdir -p ona/desk ona/home
    chown -R "$operator:" ona
    chmod 700 ona/desk
    # The copies find no source tree beside them: the schema goes with them.
    cp "$ADMIN" "$PROGRAM" "$AUCTION_ROOT/sql/schema.sql" "$WORK/ona/"
    (cd op && as_admin "$ADMIN" setup --dir ../ona/desk --password-stdin <password.txt >../out 2>&1) ||
        { cat out; fail "root's setup of an operator's folder failed"; }
    expect_in out "../ona/desk/password.txt: written, mode 0600, owned by $operator, the folder's owner"
    [ "$(stat -c '%U %a' ona/desk/password.txt)" = "$operator 600" ] ||
        fail "the operator's password.txt: $(stat -c '%U %a' ona/desk/password.txt)"
    [ -z "$(find ona/desk -name '.password.txt*')" ] || fail "setup left its unfinished file"
    as_operator_user() {
        (cd ona/desk && runuser -u "$operator" -- env -i PATH="$PATH" HOME="$WORK/ona/home" \
            "${SANITIZER_ENV[@]}" PGPORT="$CLUSTER_PORT" "$@")
    }
    [ "$(server_state)" = "$made" ] || fail "setting up the operator's folder changed the server"
    as_operator_user timeout 20 ../aukcionas-admin check >out 2>&1 || { cat out; fail "the operator's check"; }
    expect_in out "READY: aukcionas connects and every operation can run"
    # The check's proof draws identity values, which its rollback keeps.
    made=$(server_state)
    printf '0\n' | as_operator_user timeout 20 ../aukcionas >program.out 2>&1 || fail "the operator's program"
    expect_in program.out "Programa veikia! SQLCODE=0"
    # The operator running setup into root's folder.
    mkdir shared && chmod 1777 shared
    status=0
    (cd ona/desk && runuser -u "$operator" -- env -i PATH="$PATH" HOME="$WORK/ona/home" \
        "${SANITIZER_ENV[@]}" PGPASSWORD=right-one timeout 20 ../aukcionas-admin setup \
        --admin "host=localhost port=$CLUSTER_PORT user=postgres" --schema ../schema.sql --dir ../../shared \
        --password-stdin <password.txt) >out 2>&1 || status=$?
    [ "$status" = 1 ] || { cat out; fail "setup into another user's folder: status $status"; }
    expect_in out "../../shared belongs to root, and a password.txt made by another user is one its owner cannot read"
    [ -z "$(ls -A shared)" ] || fail "the refused setup left something in the folder"
    userdel "$operator"
    trap servers_cleanup EXIT
    echo "ok: root's setup of an operator's folder gives the file to the operator"
else
    echo "not root: the case of root preparing an operator's folder is left out"
fi
[ "$(server_state)" = "$made" ] || fail "setting up the operator's folder changed the server"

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
expect_in out "only in the schema file: table daiktas: column kaina integer"
expect_in out "only in the database: table daiktas: column kaina numeric(10,2)"
expect_not_in out "column kaina not null"
expect_in out "differs from"
[ "$(server_state)" = "$changed" ] || fail "the refused schema was changed"

# A step that fails after the role's settings were changed puts them back:
# an existing role that may not log in, with settings of its own.
sql postgres -c "DROP DATABASE $DATABASE WITH (FORCE)"
sql postgres -c "ALTER ROLE zekt4521 NOLOGIN" -c "ALTER ROLE zekt4521 SET idle_session_timeout = '5min'" \
    -c "ALTER ROLE zekt4521 RESET idle_in_transaction_session_timeout"
before=$(server_state)
refused "a broken schema file after the role was changed" "$ADMIN" setup --schema ../broken.sql
expect_in out "role zekt4521: idle_session_timeout set to 0"
expect_in out "put back the role zekt4521 as it was before this run"
expect_in out "removed the database $DATABASE that this run created"
[ "$(server_state)" = "$before" ] || { diff <(echo "$before") <(server_state) >&2; fail "the failed run left the role changed"; }
[ "$(head -n 1 op/password.txt)" = "$password" ] || fail "the failed run changed the existing password.txt"

# Interrupted while the role is being made: another session holds a role
# of the same name, not yet committed, so setup waits there, after it has
# written password.txt. Ctrl-C cancels the wait; nothing is left.
sql postgres -c "DROP ROLE zekt4521"
before=$(server_state)
mkdir opI
mkfifo hold.in
psql -X -q -At -h "$CLUSTER" -p "$CLUSTER_PORT" -U postgres -d postgres <hold.in >hold.out 2>&1 &
holder=$!
STARTED_PIDS+=("$holder")
exec 5>hold.in
printf 'BEGIN;\nCREATE ROLE zekt4521;\nSELECT 4521;\n' >&5
wait_for() {
    local what=$1 test=$2 deadline=$((SECONDS + 20))
    until eval "$test"; do
        [ $SECONDS -lt $deadline ] || fail "$what: not within 20 s"
        sleep 0.05
    done
}
wait_for "the holding session" 'grep -qx 4521 hold.out'
# setup_started FOLDER [setup arguments...]: setup into FOLDER in the
# background, its output in outI, its process id in setup_pid.
setup_started() {
    local folder=$1
    shift
    (exec env -i PATH="$PATH" HOME="$WORK/home" "${SANITIZER_ENV[@]}" PGHOST="$CLUSTER" PGPORT="$CLUSTER_PORT" \
        PGUSER=postgres "$ADMIN" setup --dir "$WORK/$folder" "$@" >outI 2>&1) &
    setup_pid=$!
    STARTED_PIDS+=("$setup_pid")
}
# setup_ended: waits for setup, 20 s at most, and sets status.
setup_ended() {
    wait_for "setup ending after the interrupt" '! kill -0 "$setup_pid" 2>/dev/null'
    status=0
    wait "$setup_pid" || status=$?
    reaped "$setup_pid"
}
role_lock_waits='[ "$(sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = '"'Lock'"' AND query LIKE '"'CREATE ROLE%'"'")" = 1 ]'
# Ctrl-C, kill's SIGTERM and a closed terminal's SIGHUP alike.
held=4521
for signal in INT TERM HUP; do
    if [ "$held" != 4521 ]; then
        printf 'BEGIN;\nCREATE ROLE zekt4521;\nSELECT %s;\n' "$held" >&5
        wait_for "the holding session" "grep -qx $held hold.out"
    fi
    held=$((held + 10))
    setup_started opI
    wait_for "setup waiting for the role" "$role_lock_waits"
    [ -f opI/password.txt ] || fail "setup waits for the role before writing password.txt"
    if [ "$signal" = INT ]; then
        [ "$(sql postgres -c "SELECT application_name FROM pg_stat_activity WHERE query LIKE 'CREATE ROLE%'")" = aukcionas-admin ] ||
            fail "setup's session is not named aukcionas-admin"
        # The operator swaps the folder for a link to another, where root
        # keeps a password.txt of its own: the undo takes back the file it
        # wrote, in the folder it wrote it in, and nothing else.
        mv opI opI.moved
        mkdir decoy
        echo "root's own" >decoy/password.txt
        ln -s decoy opI
    elif [ "$signal" = HUP ]; then
        # The file itself replaced in the folder: the new one is not
        # setup's to remove.
        mv opI/password.txt replaced.txt
        echo "someone else's" >opI/password.txt
    fi
    kill -"$signal" "$setup_pid"
    setup_ended
    [ "$status" = 1 ] || { cat outI; fail "the setup interrupted by SIG$signal: status $status"; }
    expect_in outI "interrupted; taking back what this run made"
    if [ "$signal" = INT ]; then
        expect_in outI "removed password.txt in the folder that was $WORK/opI when it was written ($WORK/opI is another folder now) that this run wrote"
        [ "$(cat decoy/password.txt)" = "root's own" ] || fail "the interrupted setup removed another folder's password.txt"
        rm opI
        mv opI.moved opI
    elif [ "$signal" = HUP ]; then
        expect_in outI "left $WORK/opI/password.txt: it is no longer the file this run wrote"
        [ "$(cat opI/password.txt)" = "someone else's" ] || fail "setup removed a password.txt it did not write"
        rm opI/password.txt replaced.txt
    else
        expect_in outI "removed $WORK/opI/password.txt that this run wrote"
    fi
    [ -z "$(ls -A opI)" ] || { ls -la opI; fail "the setup interrupted by SIG$signal left files"; }
    printf 'ROLLBACK;\n' >&5
    [ "$(server_state)" = "$before" ] || fail "the setup interrupted by SIG$signal changed the server"
    echo "ok: a setup interrupted by SIG$signal leaves nothing"
done

# An interrupt while a step ends well: no step after it begins. setup is
# held still once its role is made and not yet committed, and the
# interrupt comes then.
printf 'BEGIN;\nCREATE ROLE zekt4521;\nSELECT 4551;\n' >&5
wait_for "the holding session" 'grep -qx 4551 hold.out'
log_before=$(wc -l <"$CLUSTER/server.log")
setup_started opI
wait_for "setup waiting for the role" "$role_lock_waits"
kill -STOP "$setup_pid"
printf 'ROLLBACK;\n' >&5
wait_for "the role made for the stopped setup" '[ "$(sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE state = '"'idle in transaction'"' AND query LIKE '"'CREATE ROLE%'"'")" = 1 ]'
kill -INT "$setup_pid"
kill -CONT "$setup_pid"
setup_ended
[ "$status" = 1 ] || { cat outI; fail "the setup interrupted at the end of a step: status $status"; }
expect_in outI "interrupted; taking back what this run made"
expect_not_in outI "database $DATABASE: created"
if tail -n +"$((log_before + 1))" "$CLUSTER/server.log" | grep -i "statement: CREATE DATABASE"; then
    fail "a step began after the interrupt"
fi
[ -z "$(ls -A opI)" ] || { ls -la opI; fail "the setup interrupted at the end of a step left files"; }
[ "$(server_state)" = "$before" ] || fail "the setup interrupted at the end of a step changed the server"
echo "ok: after an interrupt no step begins"

# A second Ctrl-C ends setup at once, even while it is taking back what it
# made: here the role, which another session keeps from being dropped. The
# first one comes while the schema is loaded, made slow.
{ echo "SELECT pg_sleep(60);"; cat "$AUCTION_ROOT/sql/schema.sql"; } >slow.sql
setup_started opI --schema "$WORK/slow.sql"
wait_for "setup loading the schema" '[ "$(sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE usename = '"'zekt4521'"' AND query LIKE '"'SELECT pg_sleep%'"'")" = 1 ]'
printf "BEGIN;\nCOMMENT ON ROLE zekt4521 IS 'held';\nSELECT 4561;\n" >&5
wait_for "the holding session" 'grep -qx 4561 hold.out'
kill -INT "$setup_pid"
wait_for "setup dropping the role" '[ "$(sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = '"'Lock'"' AND query LIKE '"'DROP ROLE%'"'")" = 1 ]'
kill -INT "$setup_pid"
setup_ended
[ "$status" = 130 ] || { cat outI; fail "after a second Ctrl-C setup ended with status $status, not by the signal"; }
printf 'ROLLBACK;\n' >&5
# What the second Ctrl-C left: password.txt, and the role unless the
# server went on with its drop once let.
wait_for "the ended setup's session" '[ "$(sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '"'DROP ROLE%'"'")" = 0 ]'
sql postgres -c "DROP ROLE IF EXISTS zekt4521"
rm opI/password.txt
[ "$(server_state)" = "$before" ] || fail "the setup ended by a second Ctrl-C left more than the role"
echo "ok: a second Ctrl-C ends setup at once"

# The same while the first Ctrl-C's cancel request waits on a server that
# takes it in but does not answer (its postmaster held still), as a server
# out of reach would: the second Ctrl-C still ends setup at once.
printf 'BEGIN;\nCREATE ROLE zekt4521;\nSELECT 4571;\n' >&5
wait_for "the holding session" 'grep -qx 4571 hold.out'
setup_started opI
wait_for "setup waiting for the role" "$role_lock_waits"
sockets() { find "/proc/$setup_pid/fd" -lname 'socket:*' 2>/dev/null | wc -l; }
connected=$(sockets)
postmaster=$(head -n 1 "$CLUSTER/data/postmaster.pid")
kill -STOP "$postmaster"
kill -INT "$setup_pid"
ended=no
deadline=$((SECONDS + 10))
# The cancel request under way: setup has a connection more.
until [ "$(sockets)" -gt "$connected" ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
kill -INT "$setup_pid"
until [ $SECONDS -ge $deadline ]; do
    kill -0 "$setup_pid" 2>/dev/null || { ended=yes; break; }
    sleep 0.05
done
kill -CONT "$postmaster"
[ "$ended" = yes ] || { kill -KILL "$setup_pid"; fail "a second Ctrl-C did not end setup while its cancel request waited"; }
setup_ended
[ "$status" = 130 ] || { cat outI; fail "a second Ctrl-C during the cancel request: status $status, not ended by the signal"; }
printf 'ROLLBACK;\n' >&5
wait_for "the ended setup's session" '[ "$(sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '"'CREATE ROLE%'"' AND state <> '"'idle'"'")" = 0 ]'
rm -f opI/password.txt
[ "$(server_state)" = "$before" ] || fail "the setup ended during its cancel request left more than password.txt"
echo "ok: a second Ctrl-C ends setup at once while the first one's cancel request waits"

# The same wait ended by the other session's commit: a role made meanwhile
# by a client that the lock does not keep out (a setup through another
# administrator's database) is named as such, and this run takes back its
# own password.txt.
printf 'BEGIN;\nCREATE ROLE zekt4521;\nSELECT 4522;\n' >&5
wait_for "the holding session" 'grep -qx 4522 hold.out'
status=0
(cd op && as_admin "$ADMIN" setup --dir ../opI >../outI 2>&1) &
setup_job=$!
wait_for "setup waiting for the role" '[ "$(sql postgres -c "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = '"'Lock'"' AND query LIKE '"'CREATE ROLE%'"'")" = 1 ]'
printf 'COMMIT;\n' >&5
exec 5>&-
wait "$setup_job" || status=$?
wait "$holder" || fail "the holding session failed"
reaped "$holder"
[ "$status" = 1 ] || { cat outI; fail "setup meeting a role made meanwhile: status $status"; }
expect_in outI "aukcionas-admin: the role zekt4521 was made by another client while this setup ran (another aukcionas-admin setup?): run setup again"
expect_not_in outI "duplicate key"
expect_in outI "removed ../opI/password.txt that this run wrote"
[ -z "$(ls -A opI)" ] || fail "setup meeting a role made meanwhile left files"
sql postgres -c "DROP ROLE zekt4521"
[ "$(server_state)" = "$before" ] || fail "setup meeting a role made meanwhile changed the server"
echo "ok: a role made meanwhile by another client is named as such"

# Two setups at once on an empty server: one makes everything, the other
# waits for it and is refused with the reason; neither meets the other's
# half-made role.
mkdir opA opB
racers=()
for twin in A B; do
    (cd op$twin && status=0 && as_admin timeout 90 "$ADMIN" setup >../race$twin.out 2>&1 || status=$?
        echo $status >../race$twin.status) &
    racers+=("$!")
done
wait "${racers[@]}"
statuses="$(cat raceA.status) $(cat raceB.status)"
case $statuses in
    "0 1") winner=A loser=B ;;
    "1 0") winner=B loser=A ;;
    *) cat raceA.out raceB.out; fail "two setups at once: statuses $statuses" ;;
esac
expect_in "race$winner.out" "role zekt4521: created, login with a password"
expect_in "race$loser.out" "the role zekt4521 exists with a password, but ./password.txt does not exist"
expect_not_in "race$loser.out" "duplicate key"
[ ! -e "op$loser/password.txt" ] || fail "the refused setup wrote password.txt"
echo "ok: of two setups at once the second is refused with the reason"

# A role made beforehand by a plain CREATE ROLE, which may not log in:
# setup lets it log in, and the program logs in with it.
sql postgres -c "DROP DATABASE $DATABASE WITH (FORCE)" -c "DROP ROLE zekt4521" -c "CREATE ROLE zekt4521"
mkdir opN
(cd op && as_admin "$ADMIN" setup --dir ../opN >../out 2>&1) || { cat out; fail "setup over a role that may not log in failed"; }
expect_in out "role zekt4521: allowed to log in"
[ "$(sql postgres -c "SELECT rolcanlogin FROM pg_roles WHERE rolname = 'zekt4521'")" = t ] ||
    fail "the role still may not log in"
(cd opN && printf '0\n' | as_operator "$PROGRAM" >../program.out 2>&1) || fail "the program failed"
expect_in program.out "Programa veikia! SQLCODE=0"
echo "ok: a role made by CREATE ROLE is let log in"

echo "setup: refusals leave nothing, every operation runs, a rerun changes nothing, index added, differing schema refused, failures and interrupts take back what they made"
