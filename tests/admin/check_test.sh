#!/usr/bin/env bash
# aukcionas-admin check in the operator's folder, on a cluster of its own
# set up by aukcionas-admin setup: a working connection passes, and each
# cause of a failure is named on its own line with a non-zero status. The
# check sends nothing that changes data.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

# TLS with a certificate for localhost from a test authority, and a second
# authority that did not sign it.
make_certificates "$WORK/tls"
admin_cluster_start -c ssl=on -c ssl_cert_file="$WORK/tls/good.crt" -c ssl_key_file="$WORK/tls/good.key"
# The statements on the server's own database through one psql session.
sql_session postgres
mkdir op wrong
# The role made first as "createuser zekt4521" would, without a password:
# setup gives it one.
as_cluster_owner createuser -h "$CLUSTER" -p "$CLUSTER_PORT" -U postgres zekt4521
(cd op && as_admin "$ADMIN" setup >../out 2>&1) || { cat out; fail "setup failed"; }
expect_in out "role zekt4521: already there without a password; password set"
sql_session "$DATABASE"
printf 'not-the-password\n' >wrong/password.txt
setup_log_lines=$(wc -l <"$CLUSTER/server.log")
# Every row of the four tables, to hold against what the checks leave.
stored_rows() {
    sql "$DATABASE" -c "SELECT string_agg(x, ';' ORDER BY x) FROM (
        SELECT 'a' || Aukciono_id || Pavadinimas AS x FROM zekt4521.Aukcionas
        UNION ALL SELECT 'd' || Daikto_id || Pavadinimas || Kaina || Yra_parduotas FROM zekt4521.Daiktas
        UNION ALL SELECT 'p' || Dalyvio_id || Vardas || Pavarde FROM zekt4521.Dalyvis
        UNION ALL SELECT 'b' || Dalyvio_id || '/' || Daikto_id || '/' || Suma FROM zekt4521.Kainos_siulymai) rows"
}
sql "$DATABASE" -c "INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Senienos')"
rows_before=$(stored_rows)

# check_case NAME FOLDER STATUS TEXT...: runs the check in FOLDER with the
# settings of check_env, expects the status (0 or non-zero) and every text
# (an extended regular expression) on a line of its output. A check still
# running after 30 seconds is stopped (status 124), so that one that waits
# for ever on a held server fails here, and the server is let go.
check_env=()
check_case() {
    local name=$1 folder=$2 status=$3 text
    shift 3
    local got=0
    (cd "$folder" && as_operator "${check_env[@]}" timeout 30 "$ADMIN" check >"$WORK/check.out" 2>&1) || got=$?
    if [ "$status" = 0 ] && [ "$got" != 0 ]; then cat check.out; fail "$name: status $got"; fi
    if [ "$status" != 0 ] && [ "$got" != 1 ]; then cat check.out; fail "$name: status $got, not 1"; fi
    for text in "$@"; do
        grep -qE -- "$text" check.out || { cat check.out; fail "$name: no line matching $text"; }
    done
    echo "ok: $name"
}

verdict_ready='^verdict +READY: aukcionas connects and every operation can run$'
verdict_not='^verdict +NOT READY'

# monitor_case NAME FOLDER STATUS TEXT...: check --monitor, which must end
# with exactly STATUS (pg_isready's: 0 ready, 1 reached but not ready, 2 no
# connection, 3 no attempt) and print every text; its statements in the
# server's log are read-only ones that all worked.
monitor_ready='^verdict +READY: aukcionas connects, and what every operation needs is there'
monitor_case() {
    local name=$1 folder=$2 status=$3 text got=0 lines
    shift 3
    lines=$(wc -l <"$CLUSTER/server.log")
    (cd "$folder" && as_operator "${check_env[@]}" timeout 30 "$ADMIN" check --monitor >"$WORK/monitor.out" 2>&1) || got=$?
    [ "$got" = "$status" ] || { cat monitor.out; fail "$name: check --monitor's status $got, not $status"; }
    for text in "$@"; do
        grep -qE -- "$text" monitor.out || { cat monitor.out; fail "$name: no line matching $text"; }
    done
    tail -n +"$((lines + 1))" "$CLUSTER/server.log" | grep '/zekt4521/' >monitor.log || true
    if grep -E '/ERROR:|(statement|execute [^:]*): (insert|update|delete|select nextval)|currval|SAVEPOINT (proof|entered|reference)' monitor.log; then
        fail "$name: check --monitor wrote, drew or failed a statement"
    fi
    echo "ok: $name (check --monitor)"
}

# The identity values the four tables' identities have given.
identity_values() {
    sql "$DATABASE" -c "SELECT string_agg(coalesce(pg_sequence_last_value(c.oid), 0)::text, ' '
        ORDER BY c.relname) FROM pg_class c
        WHERE c.relkind = 'S' AND c.relnamespace = 'zekt4521'::regnamespace"
}

check_case "working connection" op 0 \
    "^connection +reached localhost port $CLUSTER_PORT, database $DATABASE, as zekt4521$" \
    '^tls +in use, TLSv1\.[23], certificate NOT verified \(sslmode=prefer' '^server +PostgreSQL 15' '^database encoding +UTF8' \
    '^zekt4521.Aukcionas +ok \(SELECT, UPDATE\)$' \
    '^zekt4521.Daiktas +ok \(SELECT, INSERT, UPDATE, DELETE\)$' \
    '^zekt4521.Dalyvis +ok \(SELECT, INSERT\)$' \
    '^zekt4521.Kainos_siulymai +ok \(SELECT, INSERT, DELETE\)$' \
    '^idle_in_transaction_session_timeout +0 \(ok\)$' '^tcp_keepalives_idle +20 \(ok\)$' \
    '^tcp_user_timeout +85000 \(ok\)$' '^client_connection_check_interval +10s \(ok\)$' "$verdict_ready"

check_case "wrong password" wrong 1 \
    '^connection +FAILED: .*password authentication failed for user "zekt4521"' "$verdict_not"

# The proof says what it drew, and it is what the identities gave; the
# monitoring form draws nothing.
drawn_before=$(identity_values)
check_case "the identity values drawn, counted" op 0 \
    '^identity values +the proof drew 1 bid ID, 1 item ID and 1 participant ID, which its rollback does not give back'
# In the sequences' order: Aukcionas, Daiktas, Dalyvis, Kainos_siulymai.
read -r a d p b <<<"$drawn_before"
[ "$(identity_values)" = "$a $((d + 1)) $((p + 1)) $((b + 1))" ] ||
    fail "the proof said it drew one of each, but the identities went from $drawn_before to $(identity_values)"
drawn_before=$(identity_values)
monitor_case "working connection" op 0 '^operations +not run \(--monitor\)' '^zekt4521.Daiktas +ok' \
    "$monitor_ready"
[ "$(identity_values)" = "$drawn_before" ] || fail "check --monitor drew identity values"
monitor_case "wrong password" wrong 2 '^connection +FAILED: .*password authentication failed' "$verdict_not"
monitor_case "no password file" "$WORK/home" 3 '^password.txt +CANNOT BE OPENED: No such file'
# A wrong command line: one line that says where the usage is.
status=0
"$ADMIN" check --bogus >bad.out 2>&1 || status=$?
if [ "$status" != 2 ] || [ "$(cat bad.out)" != "aukcionas-admin: unknown option for check: --bogus
Try \"aukcionas-admin --help\" for more information." ]; then
    cat bad.out
    fail "check --bogus: status $status"
fi
status=0
"$ADMIN" check --monitor --bogus >bad.out 2>&1 || status=$?
[ "$status" = 3 ] || { cat bad.out; fail "check --monitor --bogus: status $status, not 3 (no attempt)"; }
"$ADMIN" '-?' >help.out 2>&1 || fail "-? is not taken for help"
expect_in help.out "usage: aukcionas-admin setup"
"$ADMIN" check '-?' >help.out 2>&1 || fail "check -? is not taken for help"
expect_in help.out "usage: aukcionas-admin setup"

# Types narrower than the values the operations send: the one row the
# proof tries fits, others do not.
for change in "Dalyvis Vardas varchar(32) text" "Daiktas Kaina smallint integer" \
    "Kainos_siulymai Suma smallint integer"; do
    read -r table column type back <<<"$change"
    sql "$DATABASE" -c "ALTER TABLE zekt4521.$table ALTER $column TYPE $type"
    shown="^zekt4521.$table +DIFFERS from sql/schema.sql, only in the database: table ${table,,}: column ${column,,} ${type/varchar/character varying}"
    shown=${shown//(/\\(}
    shown=${shown//)/\\)}
    check_case "$column as $type" op 1 "$shown" "$verdict_not"
    monitor_case "$column as $type" op 1 "$shown"
    sql "$DATABASE" -c "ALTER TABLE zekt4521.$table ALTER $column TYPE $back"
done

check_env=(PGSSLMODE=verify-full PGSSLROOTCERT="$WORK/tls/ca.crt")
check_case "verified certificate" op 0 \
    '^tls +in use, TLSv1\.[23], certificate verified with the host name \(sslmode=verify-full\)$' "$verdict_ready"
check_env=(PGSSLMODE=verify-full PGSSLROOTCERT="$WORK/tls/other-ca.crt")
check_case "certificate of another authority" op 1 '^connection +FAILED: .*certificate verify failed' "$verdict_not"
check_env=()

# Readable by every user, or by the file's group alone.
for mode in 644 640; do
    chmod "$mode" wrong/password.txt
    check_case "password file of mode $mode" wrong 1 \
        "^password.txt +read, but mode $mode lets other users read it: chmod 600 password.txt\$"
done
chmod 600 wrong/password.txt

check_case "no password file" "$WORK/home" 1 '^password.txt +CANNOT BE OPENED: No such file' "$verdict_not"

sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis RENAME TO Dalyvis_aside"
check_case "missing table" op 1 '^zekt4521.Dalyvis +MISSING' '^zekt4521.Daiktas +ok' "$verdict_not"
sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis_aside RENAME TO Dalyvis"

sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas RENAME Kaina TO Kaina_aside"
check_case "missing column" op 1 '^zekt4521.Daiktas +MISSING COLUMNS kaina: ' \
    '^zekt4521.Dalyvis +ok' "$verdict_not"
sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas RENAME Kaina_aside TO Kaina"

sql "$DATABASE" -c "ALTER SCHEMA zekt4521 RENAME TO zekt4521_aside"
check_case "missing schema" op 1 '^schema zekt4521 +MISSING' '^zekt4521.Aukcionas +MISSING' \
    '^idle_in_transaction_session_timeout +0 \(ok\)$' "$verdict_not"
sql "$DATABASE" -c "ALTER SCHEMA zekt4521_aside RENAME TO zekt4521"

sql "$DATABASE" -c "REVOKE DELETE ON zekt4521.Kainos_siulymai FROM zekt4521"
check_case "missing right" op 1 '^zekt4521.Kainos_siulymai +NO RIGHT to DELETE' "$verdict_not"
monitor_case "missing right" op 1 '^zekt4521.Kainos_siulymai +NO RIGHT to DELETE' "$verdict_not"
sql "$DATABASE" -c "GRANT DELETE ON zekt4521.Kainos_siulymai TO zekt4521"

sql postgres -c "ALTER ROLE zekt4521 SET idle_in_transaction_session_timeout = '5s'"
check_case "role with an idle timeout" op 1 '^idle_in_transaction_session_timeout +5s: NOT 0' "$verdict_not"
sql postgres -c "ALTER ROLE zekt4521 SET idle_in_transaction_session_timeout = 0"

# The operator's own statement_timeout, too short for the program's
# statements on a new session: named as the operator's, whatever check's
# own statements needed.
check_env=(PGOPTIONS="-c statement_timeout=1")
check_case "the operator's statement_timeout of 1 ms" op 1 \
    "^statement_timeout +1ms \(from the operator's PGOPTIONS or the target's options\): NOT 0, and (shorter than a statement of the program may take|the program's statement above was cancelled after it)" \
    '^zekt4521.Daiktas +ok' "$verdict_not"
if grep -q 'current transaction is aborted' check.out; then cat check.out; fail "check's own statements were cancelled"; fi
check_env=()

# A role without the server's user timeout: a lost operator's session
# would hold its locks for a quarter of an hour.
sql postgres -c "ALTER ROLE zekt4521 RESET tcp_user_timeout"
check_case "role without the user timeout" op 1 \
    '^tcp_user_timeout +0: NOT 85000, .*; aukcionas-admin setup sets 85000 for the role$' "$verdict_not"
sql postgres -c "ALTER ROLE zekt4521 SET tcp_user_timeout = 85000"

# reload_hba ACCEPTED: reloads pg_hba.conf and waits, 30 s at most, until a
# login of zekt4521 over TCP is accepted (yes) or turned away (no).
reload_hba() {
    local deadline=$((SECONDS + 30))
    as_cluster_owner "$(pg_bindir)/pg_ctl" -D "$CLUSTER/data" reload >/dev/null
    while [ $SECONDS -lt $deadline ]; do
        if PGPASSWORD=$(head -n 1 op/password.txt) psql -X -At -h localhost -p "$CLUSTER_PORT" \
            -U zekt4521 -d "$DATABASE" -c 'SELECT 1' >/dev/null 2>&1; then
            [ "$1" = yes ] && return 0
        else
            [ "$1" = no ] && return 0
        fi
        sleep 0.1
    done
    fail "pg_hba.conf was not reloaded"
}

# pg_hba.conf turns the role away.
hba=$CLUSTER/data/pg_hba.conf
cp "$hba" "$WORK/pg_hba.conf.saved"
{ printf 'host all zekt4521 127.0.0.1/32 reject\nhost all zekt4521 ::1/128 reject\n'; cat "$WORK/pg_hba.conf.saved"; } >"$hba"
reload_hba no
check_case "refused by pg_hba.conf" op 1 '^connection +FAILED: .*pg_hba.conf rejects connection' "$verdict_not"
cat "$WORK/pg_hba.conf.saved" >"$hba"
reload_hba yes

check_case "working again" op 0 "$verdict_ready"

# Nothing the checks sent changes data: their sessions, the only ones of
# zekt4521 since setup, ran the program's statements in transactions they
# rolled back, and committed nothing.
tail -n +"$((setup_log_lines + 1))" "$CLUSTER/server.log" | grep '/zekt4521/LOG: ' >check.log
grep -q 'statement: BEGIN READ ONLY' check.log || fail "no check session in the server log"
grep -q 'execute <unnamed>: insert into zekt4521 . Dalyvis ( Vardas , Pavarde ) values ( $1  , $2  )' check.log ||
    fail "no statement of the program in the check's sessions"
if grep -iE '(statement|execute <unnamed>): (commit|end|prepare transaction)' check.log; then
    fail "the check committed"
fi
[ "$(grep -c 'statement: BEGIN' check.log)" = "$(grep -c 'statement: ROLLBACK$' check.log)" ] ||
    fail "a check's transaction did not end in a rollback"
[ "$(stored_rows)" = "$rows_before" ] || fail "the checks changed the stored rows: $(stored_rows)"
# The proof's renaming is undone as soon as it has run, its lock on the
# auction's row with it, not held while the removal lists every item.
renamings=$(grep -c 'execute <unnamed>: update zekt4521 . Aukcionas set Pavadinimas' check.log || true)
[ "$renamings" -gt 0 ] || fail "no renaming in the checks' sessions"
undone=$(awk -F/ '/execute <unnamed>: update zekt4521 . Aukcionas set Pavadinimas/ { renamed[$2] = 1; next }
    renamed[$2] && /statement: SET CONSTRAINTS ALL IMMEDIATE$/ { next }
    renamed[$2] { if ($0 ~ /statement: ROLLBACK TO SAVEPOINT proof$/) n++; renamed[$2] = 0 }
    END { print n + 0 }' check.log)
[ "$undone" = "$renamings" ] || fail "of $renamings renamings, $undone were undone before the next statement"

# A database of the target's name in SQL_ASCII, with the tables of the
# schema file: the server would store whatever bytes it is given,
# checking and converting none. It stands in for the UTF8 one meanwhile.
sql postgres -c "CREATE DATABASE sql_ascii OWNER zekt4521 ENCODING 'SQL_ASCII' LOCALE 'C' TEMPLATE template0"
PGPASSWORD=$(head -n 1 op/password.txt) psql -X -q -v ON_ERROR_STOP=1 -h localhost -p "$CLUSTER_PORT" \
    -U zekt4521 -d sql_ascii -f "$AUCTION_ROOT/sql/schema.sql"
sql_session_end "$DATABASE"
sql postgres -c "ALTER DATABASE $DATABASE RENAME TO utf8" -c "ALTER DATABASE sql_ascii RENAME TO $DATABASE"
sql_session "$DATABASE"
check_case "SQL_ASCII database" op 1 \
    '^database encoding +NOT UTF8: the database is in the encoding SQL_ASCII, not UTF8' "$verdict_not"
sql_session_end "$DATABASE"
sql postgres -c "ALTER DATABASE $DATABASE RENAME TO sql_ascii" -c "ALTER DATABASE utf8 RENAME TO $DATABASE"
sql_session "$DATABASE"
check_case "UTF8 database again" op 0 "$verdict_ready"

# A timeout made for the role IN DATABASE wins over the role's own: named
# with where it comes from, and a rerun of setup resets it. Setup's sessions
# commit: this comes after the look at what the checks sent.
sql postgres -c "ALTER ROLE zekt4521 IN DATABASE $DATABASE SET idle_session_timeout = '7s'"
check_case "role with an idle timeout IN DATABASE" op 1 \
    "^idle_session_timeout +7s: NOT 0, .*; aukcionas-admin setup sets 0 for the role \(it is set for the role zekt4521 IN DATABASE $DATABASE, which setup resets: ALTER ROLE zekt4521 IN DATABASE $DATABASE RESET idle_session_timeout\)\$" \
    "$verdict_not"
(cd op && as_admin "$ADMIN" setup >../out 2>&1) || { cat out; fail "the rerun of setup failed"; }
expect_in out "role zekt4521: idle_session_timeout IN DATABASE $DATABASE was 7s, reset"
check_case "IN DATABASE timeout reset by a rerun of setup" op 0 '^idle_session_timeout +0 \(ok\)$' "$verdict_ready"

# A server that does not answer: its postmaster held still for the
# length of one check with a connect timeout of one second.
postmaster=$(head -n 1 "$CLUSTER/data/postmaster.pid")
kill -STOP "$postmaster"
check_env=(PGCONNECT_TIMEOUT=1)
held=0
(check_case "server not answering" op 1 '^connection +FAILED: .*timeout expired' "$verdict_not") ||
    held=$?
kill -CONT "$postmaster"
[ "$held" = 0 ] || exit 1
check_env=()

cluster_stop "$CLUSTER"
check_case "server down" op 1 '^connection +FAILED: .*Connection refused' "$verdict_not"
monitor_case "server down" op 2 '^connection +FAILED: .*Connection refused' "$verdict_not"
