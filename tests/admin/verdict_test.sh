#!/usr/bin/env bash
# aukcionas-admin check's verdict against the program's own outcome. Each
# row makes one state on a real cluster, runs check in the operator's
# folder (its status and the line that names the cause), then runs the
# program's seven operations on the same state: READY must mean that all
# seven work, NOT READY that at least one fails. The rows run in two
# groups side by side, each on a cluster of its own made by setup.
source "$(dirname "$0")/lib.sh"
cd "$WORK"

# The seven operations, the item entered with Lithuanian letters, which
# a database in another encoding than UTF8 may not hold.
printf '%s' "$SEVEN_OPERATIONS_INPUT" | sed 's/^Laikrodis$/Kėdė ąžuolinė/' >seven.in
grep -qx 'Kėdė ąžuolinė' seven.in || fail "the session has no item title to replace"
mapfile -t SEVEN_LINES <seven.in

# The clusters, started side by side; every one is stopped at exit. Their
# data folders are copies of one initdb's: the run's, or the test's own.
if [ -z "${AUCTION_TEST_INITDB_TEMPLATE:-}" ]; then
    export AUCTION_TEST_INITDB_TEMPLATE=$WORK/initdb-template
    mkdir -p "$AUCTION_TEST_INITDB_TEMPLATE"
    [ "$(id -u)" -ne 0 ] || chown postgres "$AUCTION_TEST_INITDB_TEMPLATE"
fi
groups=(server tables proof waits login states)
for group in "${groups[@]}"; do
    STARTED_CLUSTERS+=("$WORK/$group/pg")
    mkdir -p "$WORK/$group"
    cluster_start "$WORK/$group/pg" -c log_line_prefix=%m/%p/%u/ -c fsync=off \
        >"$WORK/$group/start.log" 2>&1 &
done
wait_all() {
    local pid status=0
    for pid in "$@"; do wait "$pid" || status=1; done
    return $status
}
mapfile -t starting < <(jobs -p)
wait_all "${starting[@]}" || { cat "$WORK"/*/start.log >&2; fail "a cluster did not start"; }

# use_group NAME: the group's cluster for sql, as_admin and as_operator.
use_group() {
    CLUSTER=$WORK/$1/pg
    CLUSTER_PORT=$(cat "$CLUSTER/port")
    cd "$WORK/$1"
}

# The group's statements, from setup on, through two psql sessions of its
# own, on the server's database and on the program's.
open_sessions() {
    sql_session postgres
    sql_session "$DATABASE"
}

# database_in_encoding NAME ENCODING: the program's tables, loaded as
# zekt4521, in a new database of that encoding, which then takes the
# target's name (the UTF8 one becomes utf8); the session on the program's
# database follows it.
database_in_encoding() {
    local name=$1 encoding=$2 password
    password=$(head -n 1 op/password.txt)
    sql postgres -c "CREATE DATABASE $name OWNER zekt4521 ENCODING '$encoding' LOCALE 'C' TEMPLATE template0"
    PGPASSWORD=$password psql -X -q -v ON_ERROR_STOP=1 -h localhost -p "$CLUSTER_PORT" -U zekt4521 \
        -d "$name" -f "$AUCTION_ROOT/sql/schema.sql"
    sql_session_end "$DATABASE"
    sql postgres -c "ALTER DATABASE $DATABASE RENAME TO utf8" -c "ALTER DATABASE $name RENAME TO $DATABASE"
    sql_session "$DATABASE"
}

# The fixture every row starts from: one auction, one item, one participant.
reset_data() {
    sql "$DATABASE" -c "TRUNCATE zekt4521.Kainos_siulymai, zekt4521.Daiktas, zekt4521.Dalyvis,
        zekt4521.Aukcionas RESTART IDENTITY" -c "$SMALL_AUCTION_SQL"
}

# all_seven_work OUT STATUS: the program ended by itself and every one of
# the seven operations reported its success. A program that fails shows
# it: an SQLCODE, the password file's message, or it never ends.
all_seven_work() {
    local out=$1 status=$2 text output=
    [ "$status" = 0 ] || return 1
    # Read once; each text is then looked for without a grep of its own.
    IFS= read -r -d '' output <"$out" || true
    [[ $output != *'SQLCODE=-'* ]] || return 1
    for text in "Daiktas pažymėtas kaip parduotas." "Naujas kainos siūlymas sėkmingai įvestas." \
        "Naujas dalyvis užregistruotas sėkmingai." "Naujas Daiktas įvestas sėkmingai." \
        "Daiktas ir susiję pasiūlymai pašalinti sėkmingai." "Aukciono pavadinimas sėkmingai pakeistas." \
        "$(printf '%-15d %-30s %-30s %-15d %-15d %-30s' 1 Ona Onaite 1 150 Vaza)"; do
        [[ $output == *"$text"* ]] || return 1
    done
}

# The seven operations, removing the item that the session's item entry
# makes: check's proof draws identity values that its rollback does not
# give back, so the new item's ID is the one the identity gives next.
seven_for_next_item() {
    local next
    next=$(sql "$DATABASE" -c "SELECT pg_sequence_last_value(
        pg_get_serial_sequence('zekt4521.daiktas', 'daikto_id')::regclass) + 1" 2>/dev/null) || next=2
    local line previous=
    for line in "${SEVEN_LINES[@]}"; do
        [ "$previous" != 4 ] || [ "$line" != 2 ] || line=${next:-2}
        printf '%s\n' "$line"
        previous=$line
    done
}

# references_stored OUT: a bid for participant 999, who does not exist,
# was stored by the program (run with the settings given).
references_stored() {
    local out=$1
    shift
    (cd op && printf '1\n1\n150\n999\nNe\n0\n' |
        as_operator "$@" timeout "$program_wait" "$PROGRAM" >"../$out" 2>&1) || true
    grep -qF "Naujas kainos siūlymas sėkmingai įvestas." "$out"
}

# row NAME VERDICT LINE MAKE UNDO [NAME=value...]: MAKE (shell) makes the
# state, check runs in op/ with the settings given and must end with
# VERDICT (READY: status 0, NOT: status 1) and a line matching LINE (an
# extended regular expression); the program, run the same way, must then
# agree; UNDO puts the state back. A check or a program waiting on
# something (a FIFO) is stopped after a few seconds and counts as failed.
# With references_kept=1 the program also fails when it stores a bid for a
# participant that does not exist, where sql/schema.sql's foreign key is
# declared but not enforced.
references_kept=0
# With VERDICT_KEEP_GOING=1 (to count the rows of another build of check
# that agree) a row that disagrees is reported and the next one runs.
disagrees() {
    [ "${VERDICT_KEEP_GOING:-0}" = 1 ] || fail "$1"
    echo "DISAGREES: $1"
    agreed=0
}
row() {
    local name=$1 verdict=$2 pattern=$3 make=$4 undo=$5 status=0 outcome started agreed=1
    shift 5
    local file=${name// /_}
    reset_data >/dev/null
    eval "$make"
    started=${EPOCHREALTIME/./}
    (cd op && as_operator "$@" timeout 10 "$ADMIN" check >"../$file.check" 2>&1) || status=$?
    check_ms=$(((${EPOCHREALTIME/./} - started) / 1000))
    case $verdict/$status in
        READY/0 | NOT/1) [ "${VERDICT_KEEP_GOING:-0}" = 0 ] || echo "VERDICT AGREES: $name" ;;
        *) cat "$file.check" >&2; disagrees "$name: check's status $status, expected $verdict" ;;
    esac
    grep -qE -- "$pattern" "$file.check" || { cat "$file.check" >&2; disagrees "$name: no line matching $pattern"; }
    monitor_row "$name" "$verdict" "$file" "$@"
    status=0
    seven_for_next_item >"$file.in"
    (cd op && as_operator "$@" timeout "$program_wait" "$PROGRAM" <"../$file.in" >"../$file.program" 2>&1) || status=$?
    if all_seven_work "$file.program" "$status" &&
        { [ "$references_kept" = 0 ] || ! references_stored "$file.stored" "$@"; }; then
        outcome=READY
    elif [ "$status" = 0 ] && [ "$references_kept" = 1 ] && all_seven_work "$file.program" 0; then
        outcome=NOT
    elif [ "$status" = 124 ] || grep -q 'SQLCODE=-\|SQLCODE=100\|^Error opening password file\.$' "$file.program"; then
        outcome=NOT
    else
        outcome="neither (it did not run as it should)"
    fi
    # A state that fails later sessions, though the one session of the
    # proof (and the first one of the program) may still work.
    if [ "$later_sessions" = 1 ] && [ "$outcome" = READY ]; then
        status=0
        seven_for_next_item >"$file.in"
        (cd op && as_operator "$@" timeout "$program_wait" "$PROGRAM" <"../$file.in" >"../$file.later" 2>&1) || status=$?
        all_seven_work "$file.later" "$status" || outcome=NOT
    fi
    [ "$outcome" = "$verdict" ] || {
        cat "$file.check" "$file.program" >&2
        fail "$name: check says $verdict, but the program's status $status and output say $outcome"
    }
    eval "$undo"
    [ "$agreed" = 0 ] || echo "ok: $name: $verdict, and the program agrees"
}

# The monitoring form (check --monitor) on the row's state: it draws no
# identity value and leaves no ERROR line in the server's log, and its
# verdict is the proof's (NOT: status 1, 2 or 3), except in rows of a state
# that only the proof's statements find (monitor_finds=0), where it is
# shown only. The rows of later_sessions=1 run the program twice: a state
# that a later session meets though the proof's one session does not.
monitor_finds=1
later_sessions=0
identity_values() {
    sql "$DATABASE" -c "SELECT string_agg(c.relname || '=' || coalesce(pg_sequence_last_value(c.oid)::text, '-'), ','
        ORDER BY c.relname) FROM pg_class c WHERE c.relkind = 'S'
        AND c.relnamespace = to_regnamespace('zekt4521')" 2>/dev/null || echo "no database"
}
error_lines() {
    grep -c '/zekt4521/ERROR: ' "$CLUSTER/server.log" || true
}
monitor_row() {
    local name=$1 verdict=$2 file=$3 drawn errors status=0
    shift 3
    drawn=$(identity_values)
    errors=$(error_lines)
    (cd op && as_operator "$@" timeout 10 "$ADMIN" check --monitor >"../$file.monitor" 2>&1) || status=$?
    [ "$(identity_values)" = "$drawn" ] || disagrees "$name: check --monitor drew identity values: $drawn, now $(identity_values)"
    [ "$(error_lines)" = "$errors" ] || {
        grep -A1 '/zekt4521/ERROR: ' "$CLUSTER/server.log" | tail -n 4 >&2
        disagrees "$name: check --monitor left an ERROR line in the server's log"
    }
    case $monitor_finds/$verdict/$status in
        1/READY/0 | 1/NOT/[123]) ;;
        0/*) echo "only the proof finds it: $name: check --monitor's status $status" ;;
        *) cat "$file.monitor" >&2; disagrees "$name: check --monitor's status $status, expected $verdict" ;;
    esac
}

# Seconds the program may take; it needs well under one.
program_wait=10

# Each group: setup on its own cluster, then its rows.
group_server() {
    use_group server
    mkdir op
    (cd op && as_admin "$ADMIN" setup >../setup.out 2>&1) || { cat setup.out; fail "setup failed"; }
    open_sessions
    row "working" READY '^verdict +READY: aukcionas connects and every operation can run$' : :
    row "PGHOST set beside a target with a host" READY \
        '^PGHOST +the target names localhost; PGHOST does not apply$' : : PGHOST=/nowhere
    row "role with default_transaction_read_only" NOT \
        '^writes +REFUSED: default_transaction_read_only is on, .*; ALTER ROLE zekt4521 RESET default_transaction_read_only$' \
        'sql postgres -c "ALTER ROLE zekt4521 SET default_transaction_read_only = on"' \
        'sql postgres -c "ALTER ROLE zekt4521 RESET default_transaction_read_only"'
    row "database with default_transaction_read_only" NOT \
        "^writes +REFUSED: default_transaction_read_only is on, .*; ALTER DATABASE $DATABASE RESET default_transaction_read_only\$" \
        'sql postgres -c "ALTER DATABASE $DATABASE SET default_transaction_read_only = on"' \
        'sql postgres -c "ALTER DATABASE $DATABASE RESET default_transaction_read_only"'
    row "superuser role" READY \
        '^role zekt4521 +WARNING: has SUPERUSER, which the program does not need.*ALTER ROLE zekt4521 NOSUPERUSER' \
        'sql postgres -c "ALTER ROLE zekt4521 SUPERUSER"' 'sql postgres -c "ALTER ROLE zekt4521 NOSUPERUSER"'
    row "role with CREATEROLE and BYPASSRLS" READY \
        '^role zekt4521 +WARNING: has CREATEROLE, BYPASSRLS, which' \
        'sql postgres -c "ALTER ROLE zekt4521 CREATEROLE BYPASSRLS"' \
        'sql postgres -c "ALTER ROLE zekt4521 NOCREATEROLE NOBYPASSRLS"'

    row "dropped identity of items" NOT \
        '^zekt4521.Daiktas +DIFFERS from sql/schema.sql, only in the schema file: table daiktas: column daikto_id generated always as identity: ' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Daikto_id DROP IDENTITY"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Daikto_id ADD GENERATED ALWAYS AS IDENTITY"'
    grep -q 'Įvyko klaida įdedant naują Daiktą. SQLCODE=-400' "dropped_identity_of_items.program" ||
        fail "dropped identity of items: item entry did not fail"

    # A hot standby of this cluster as the operator's server, as a program
    # built for one host of a cluster meets it once another host leads.
    reset_data >/dev/null
    standby=$WORK/server/standby
    # Started in this group's subshell, so stopped by it.
    trap 'cluster_stop "$standby" immediate 2>/dev/null || true' EXIT
    mkdir "$standby"
    [ "$(id -u)" -eq 0 ] && chown postgres "$standby"
    as_cluster_owner "$(pg_bindir)/pg_basebackup" -h "$CLUSTER" -p "$CLUSTER_PORT" -U postgres \
        -D "$standby/data" -R -X stream -c fast
    cluster_start "$standby" -c fsync=off >/dev/null
    local standby_port=$CLUSTER_PORT
    CLUSTER_PORT=$(cat "$CLUSTER/port")
    row "hot standby" NOT '^writes +REFUSED: the server is a standby .*build the program for every host of the cluster ' \
        : : PGPORT="$standby_port"
}

# The tables and the files of one cluster; the LATIN1 database last.
group_tables() {
    use_group tables
    mkdir op
    (cd op && as_admin "$ADMIN" setup >../setup.out 2>&1) || { cat setup.out; fail "setup failed"; }
    open_sessions
    row "dropped default" NOT \
        '^zekt4521.Daiktas +DIFFERS from sql/schema.sql, only in the schema file: table daiktas: column yra_parduotas default false: ALTER TABLE zekt4521.daiktas ALTER yra_parduotas SET DEFAULT false$' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Yra_parduotas DROP DEFAULT"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Yra_parduotas SET DEFAULT false"'
    row "dropped identity" NOT \
        '^zekt4521.Dalyvis +DIFFERS from sql/schema.sql, only in the schema file: table dalyvis: column dalyvio_id generated always as identity: ALTER TABLE zekt4521.dalyvis ALTER dalyvio_id ADD GENERATED ALWAYS AS IDENTITY' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis ALTER Dalyvio_id DROP IDENTITY"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis ALTER Dalyvio_id ADD GENERATED ALWAYS AS IDENTITY"'
    grep -q 'Įvyko klaida registruojant naują dalyvį. SQLCODE=-400' "dropped_identity.program" ||
        fail "dropped identity: registration did not fail"
    row "row security forced without a policy" NOT \
        '^zekt4521.Daiktas +DIFFERS from sql/schema.sql, only in the database: table daiktas: row level security forced on the owner too: ALTER TABLE zekt4521.daiktas NO FORCE ROW LEVEL SECURITY$' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas DISABLE ROW LEVEL SECURITY, NO FORCE ROW LEVEL SECURITY"'
    row "price with a fractional scale" NOT \
        '^zekt4521.Daiktas +DIFFERS from sql/schema.sql, only in the database: table daiktas: column kaina numeric\(10,2\): ' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Kaina TYPE numeric(10,2)"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas DROP CONSTRAINT daiktas_kaina_check, ALTER Kaina TYPE integer, ADD CONSTRAINT daiktas_kaina_check CHECK (Kaina >= 0)"'
    row "UPDATE on the sold column only" READY '^zekt4521.Daiktas +ok \(SELECT, INSERT, UPDATE, DELETE\)$' \
        'sql "$DATABASE" -c "REVOKE UPDATE ON zekt4521.Daiktas FROM zekt4521" -c "GRANT UPDATE (Yra_parduotas) ON zekt4521.Daiktas TO zekt4521"' \
        'sql "$DATABASE" -c "REVOKE UPDATE (Yra_parduotas) ON zekt4521.Daiktas FROM zekt4521" -c "GRANT UPDATE ON zekt4521.Daiktas TO zekt4521"'
    row "no UPDATE on items" NOT \
        '^zekt4521.Daiktas +NO RIGHT to UPDATE \(yra_parduotas\) for zekt4521: GRANT UPDATE \(yra_parduotas\) ON zekt4521.Daiktas TO zekt4521$' \
        'sql "$DATABASE" -c "REVOKE UPDATE ON zekt4521.Daiktas FROM zekt4521"' \
        'sql "$DATABASE" -c "GRANT UPDATE ON zekt4521.Daiktas TO zekt4521"'
    # One cause: the bid's and the removal's reference checks are refused
    # for the same missing right, and their lines say so.
    [ "$(grep -cE '^operation (1 bid entry|4 item removal) +FAILS at .*: the reference.s check, .* for want of a right to UPDATE zekt4521.Daiktas; the GRANT on that table.s line below mends it' \
        no_UPDATE_on_items.check)" = 2 ] || disagrees "no UPDATE on items: the operations' lines do not name the one cause"
    row "no SELECT on the bids' amounts" NOT \
        '^zekt4521.Kainos_siulymai +NO RIGHT to SELECT \(suma\) for zekt4521: GRANT SELECT \(suma\) ON zekt4521.Kainos_siulymai TO zekt4521$' \
        'sql "$DATABASE" -c "REVOKE SELECT ON zekt4521.Kainos_siulymai FROM zekt4521" -c "GRANT SELECT (Siulymo_id, Dalyvio_id, Daikto_id, Yra_laimetojas) ON zekt4521.Kainos_siulymai TO zekt4521"' \
        'sql "$DATABASE" -c "REVOKE SELECT (Siulymo_id, Dalyvio_id, Daikto_id, Yra_laimetojas) ON zekt4521.Kainos_siulymai FROM zekt4521" -c "GRANT SELECT ON zekt4521.Kainos_siulymai TO zekt4521"'
    row "no INSERT on the bids' winner column" NOT \
        '^zekt4521.Kainos_siulymai +NO RIGHT to INSERT \(yra_laimetojas\) for zekt4521' \
        'sql "$DATABASE" -c "REVOKE INSERT ON zekt4521.Kainos_siulymai FROM zekt4521" -c "GRANT INSERT (Dalyvio_id, Daikto_id, Suma) ON zekt4521.Kainos_siulymai TO zekt4521"' \
        'sql "$DATABASE" -c "REVOKE INSERT (Dalyvio_id, Daikto_id, Suma) ON zekt4521.Kainos_siulymai FROM zekt4521" -c "GRANT INSERT ON zekt4521.Kainos_siulymai TO zekt4521"'

    mv op/password.txt password.saved
    # What a planted link would hand to the server: another file's first line.
    printf 'root:$y$j9T$planted$notapassword:19000:0:99999:7:::\n' >secret
    chmod 600 secret
    row "password.txt a link" NOT '^password.txt +CANNOT BE OPENED: a symbolic link \(to ../secret\)' \
        'ln -s ../secret op/password.txt' 'rm op/password.txt'
    # The program waits on a FIFO for ever: two seconds tell.
    program_wait=2
    row "password.txt a FIFO" NOT '^password.txt +CANNOT BE OPENED: a FIFO, not a file' \
        'mkfifo op/password.txt' 'rm op/password.txt'
    program_wait=10
    row "password.txt a directory" NOT '^password.txt +CANNOT BE OPENED: a directory, not a file' \
        'mkdir op/password.txt' 'rmdir op/password.txt'
    mv password.saved op/password.txt
    row "password.txt itself" READY '^password.txt +read$' : :

    # The same tables in a LATIN1 database of the target's name.
    database_in_encoding latin1 LATIN1
    row "LATIN1 database" NOT '^database encoding +NOT UTF8: the database is in the encoding LATIN1, not UTF8' : :
    grep -q 'Įvyko klaida įdedant naują Daiktą. SQLCODE=-400' "LATIN1_database.program" ||
        fail "LATIN1 database: item entry did not fail as expected"
}

# hold_table TABLE: another session (application name verdict-lock) holds
# an ACCESS EXCLUSIVE lock on the table until release_table ends it.
hold_table() {
    PGAPPNAME=verdict-lock sql_once "$DATABASE" -c "BEGIN" -c "LOCK TABLE zekt4521.$1 IN ACCESS EXCLUSIVE MODE" \
        -c "SELECT pg_sleep(120)" >/dev/null 2>&1 &
    holder=$!
    STARTED_PIDS+=("$holder")
    local tries
    for tries in $(seq 100); do
        [ "$(sql postgres -c "SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a USING (pid)
            WHERE a.application_name = 'verdict-lock' AND l.mode = 'AccessExclusiveLock' AND l.granted")" = 1 ] &&
            return 0
        sleep 0.1
    done
    fail "the lock on $1 was not taken in $tries tries"
}
release_table() {
    sql postgres -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity
        WHERE application_name = 'verdict-lock' AND datname = '$DATABASE'" >/dev/null
    wait "$holder" 2>/dev/null || true
    reaped "$holder"
}

# What the proof of the operations shows, and what only the comparison can:
# owners, identities, indexes, references switched off, a held table, and
# the differences the operations live with.
group_proof() {
    use_group proof
    mkdir op
    (cd op && as_admin "$ADMIN" setup >../setup.out 2>&1) || { cat setup.out; fail "setup failed"; }
    open_sessions
    local table
    for table in Dalyvis Daiktas; do
        row "$table owned by a role without USAGE on the schema" NOT \
            "^zekt4521.$table +OWNED BY stranger, which has no USAGE on the schema zekt4521: .*GRANT USAGE ON SCHEMA zekt4521 TO stranger\$" \
            "sql \"\$DATABASE\" -c 'CREATE ROLE stranger NOLOGIN' -c 'ALTER TABLE zekt4521.$table OWNER TO stranger' -c 'GRANT ALL ON zekt4521.$table TO zekt4521'" \
            "sql \"\$DATABASE\" -c 'ALTER TABLE zekt4521.$table OWNER TO zekt4521' -c 'DROP OWNED BY stranger' -c 'DROP ROLE stranger'"
    done
    row "Dalyvis owned by a role with USAGE on the schema" READY '^verdict +READY' \
        'sql "$DATABASE" -c "CREATE ROLE stranger NOLOGIN" -c "GRANT USAGE ON SCHEMA zekt4521 TO stranger" -c "ALTER TABLE zekt4521.Dalyvis OWNER TO stranger" -c "GRANT ALL ON zekt4521.Dalyvis TO zekt4521"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis OWNER TO zekt4521" -c "DROP OWNED BY stranger" -c "DROP ROLE stranger"'
    for table in Dalyvis:Dalyvio_id Kainos_siulymai:Siulymo_id; do
        row "identity of ${table%:*} at its maximum" NOT \
            "^zekt4521.${table%:*}.${table#*:} +EXHAUSTED: its identity has given its greatest value, 2147483647" \
            "sql \"\$DATABASE\" -c \"SELECT setval(pg_get_serial_sequence('zekt4521.${table%:*}', lower('${table#*:}')), 2147483647)\" >/dev/null" :
    done
    row "identity behind the rows" NOT \
        '^zekt4521.Dalyvis.Dalyvio_id +BEHIND THE ROWS: its identity gives [0-9] next, but the table holds 9 already .*RESTART WITH 10$' \
        'sql "$DATABASE" -c "INSERT INTO zekt4521.Dalyvis (Dalyvio_id, Vardas, Pavarde) OVERRIDING SYSTEM VALUE SELECT n, '"'"'Petras'"'"', '"'"'P'"'"' || n FROM generate_series(2, 9) n"' :
    row "unique index not in the schema file" NOT \
        '^zekt4521.Dalyvis +DIFFERS from sql/schema.sql, only in the database: table dalyvis: unique index \(vardas\): DROP INDEX zekt4521.dalyvis_vardas_unique$' \
        'sql "$DATABASE" -c "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('"'"'Jonas'"'"', '"'"'Petraitis'"'"')" -c "CREATE UNIQUE INDEX dalyvis_vardas_unique ON zekt4521.Dalyvis (Vardas)"' \
        'sql "$DATABASE" -c "DROP INDEX zekt4521.dalyvis_vardas_unique"'
    row "plain index not in the schema file" READY '^verdict +READY' \
        'sql "$DATABASE" -c "CREATE INDEX dalyvis_pavarde_plain ON zekt4521.Dalyvis (Pavarde)"' \
        'sql "$DATABASE" -c "DROP INDEX zekt4521.dalyvis_pavarde_plain"'
    references_kept=1
    row "session_replication_role replica on the role" NOT \
        '^session_replication_role +replica \(set for the role zekt4521\): NOT origin, .*ALTER ROLE zekt4521 RESET session_replication_role$' \
        'sql postgres -c "ALTER ROLE zekt4521 SET session_replication_role = replica"' \
        'sql postgres -c "ALTER ROLE zekt4521 RESET session_replication_role"'
    row "DISABLE TRIGGER ALL on the bids" NOT \
        '^zekt4521.Kainos_siulymai +NOT ENFORCED: the triggers of the foreign key kainos_siulymai_dalyvio_id_fkey are disabled.*ENABLE TRIGGER ALL$' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Kainos_siulymai DISABLE TRIGGER ALL"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Kainos_siulymai ENABLE TRIGGER ALL"'
    row "references kept" READY '^verdict +READY' : :
    references_kept=0
    row "dropped foreign key" READY \
        '^zekt4521.Kainos_siulymai +WARNING: differs from sql/schema.sql, only in the schema file: table kainos_siulymai: foreign key \(dalyvio_id\) references dalyvis \(dalyvio_id\); the operations work with it' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Kainos_siulymai DROP CONSTRAINT kainos_siulymai_dalyvio_id_fkey"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Kainos_siulymai ADD CONSTRAINT kainos_siulymai_dalyvio_id_fkey FOREIGN KEY (Dalyvio_id) REFERENCES zekt4521.Dalyvis (Dalyvio_id)"'
    row "extra nullable column" READY \
        '^zekt4521.Dalyvis +WARNING: differs from sql/schema.sql, only in the database: table dalyvis: column pastaba; the operations work with it' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis ADD Pastaba text"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis DROP Pastaba"'
    row "extra column not null without a default" NOT \
        '^zekt4521.Dalyvis +DIFFERS from sql/schema.sql, only in the database: table dalyvis: column pastaba: ' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis ADD Pastaba text NOT NULL DEFAULT '"'"'x'"'"'" -c "ALTER TABLE zekt4521.Dalyvis ALTER Pastaba DROP DEFAULT"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis DROP Pastaba"'
    row "row security enabled, not forced" READY \
        '^zekt4521.Daiktas +WARNING: differs from sql/schema.sql, only in the database: table daiktas: row level security enabled; the operations work with it' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ENABLE ROW LEVEL SECURITY"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas DISABLE ROW LEVEL SECURITY"'
    row "names as varchar(63)" READY \
        '^zekt4521.Dalyvis +WARNING: differs from sql/schema.sql, only in the database: table dalyvis: column vardas character varying\(63\); the operations work with it' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis ALTER Vardas TYPE varchar(63)"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis ALTER Vardas TYPE text"'
    row "price as bigint" READY \
        '^zekt4521.Daiktas +WARNING: differs from sql/schema.sql, only in the database: table daiktas: column kaina bigint; the operations work with it' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Kaina TYPE bigint"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Kaina TYPE integer"'
    row "new items sold by default" READY \
        '^zekt4521.Daiktas +WARNING: differs from sql/schema.sql, only in the database: table daiktas: column yra_parduotas default true; the operations work with it' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Yra_parduotas SET DEFAULT true"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Yra_parduotas SET DEFAULT false"'
    monitor_finds=0
    # The session's item entry is for 300: refused, though the proof's 100 is not.
    row "a check that refuses some prices" NOT \
        '^zekt4521.Daiktas +DIFFERS from sql/schema.sql, only in the database: table daiktas: check \(\(kaina < 200\)\) not valid: ALTER TABLE zekt4521.daiktas DROP CONSTRAINT pigus$' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ADD CONSTRAINT pigus CHECK (Kaina < 200) NOT VALID"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas DROP CONSTRAINT pigus"'
    monitor_finds=0
    row "a trigger that refuses every bid" NOT \
        '^operation 1 bid entry +FAILS at "insert into zekt4521 . Kainos_siulymai .*": ERROR:  no bids today' \
        'sql "$DATABASE" -c "CREATE FUNCTION zekt4521.no_bids() RETURNS trigger LANGUAGE plpgsql AS \$\$BEGIN RAISE EXCEPTION '"'"'no bids today'"'"'; END\$\$" -c "CREATE TRIGGER no_bids BEFORE INSERT ON zekt4521.Kainos_siulymai FOR EACH ROW EXECUTE FUNCTION zekt4521.no_bids()"' \
        'sql "$DATABASE" -c "DROP TRIGGER no_bids ON zekt4521.Kainos_siulymai" -c "DROP FUNCTION zekt4521.no_bids()"'
    # The failed operation is undone to its savepoint, the later ones each
    # proven on their own; the report, which needs the bid, is not tried.
    if ! grep -qE '^operation 5 auction renaming +works' a_trigger_that_refuses_every_bid.check ||
        ! grep -qE '^operation 4 item removal +works' a_trigger_that_refuses_every_bid.check; then
        disagrees "a trigger that refuses every bid: the operations after bid entry are not proven on their own"
    fi
    grep -qE '^operation 7 participant bid report +NOT TRIED: it needs the row that operation 1 bid entry could not make$' \
        a_trigger_that_refuses_every_bid.check || disagrees "a trigger that refuses every bid: the report was tried"
    # A unique index that the proof's own participant meets: the program's
    # SQLCODE for it is -403.
    row "a unique index that the proof's name meets" NOT \
        '^operation 2 participant registration +FAILS at "insert into zekt4521 . Dalyvis .*duplicate key value.*\(the program shows SQLCODE=-403\)$' \
        'sql "$DATABASE" -c "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('"'"'Jonas'"'"', '"'"'P'"'"'), ('"'"'Patikra'"'"', '"'"'P'"'"')" -c "CREATE UNIQUE INDEX vardas_unique ON zekt4521.Dalyvis (Vardas)"' \
        'sql "$DATABASE" -c "DROP INDEX zekt4521.vardas_unique"'
    # A check deferred to the commit, which the proof's rollback would
    # never reach.
    row "a constraint trigger deferred to the commit" NOT \
        '^operation 2 participant registration +FAILS at "SET CONSTRAINTS ALL IMMEDIATE": ERROR:  not at commit' \
        'sql "$DATABASE" -c "CREATE FUNCTION zekt4521.atidetas() RETURNS trigger LANGUAGE plpgsql AS \$\$BEGIN RAISE EXCEPTION '"'"'not at commit'"'"'; END\$\$" -c "CREATE CONSTRAINT TRIGGER atidetas AFTER INSERT ON zekt4521.Dalyvis DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION zekt4521.atidetas()"' \
        'sql "$DATABASE" -c "DROP FUNCTION zekt4521.atidetas() CASCADE"'
    monitor_finds=1
    row "a NULL title among the items" NOT \
        '^operation 1 bid entry +FAILS at "fetch c_daiktai": a NULL in column 2 \(the program shows SQLCODE=-213\)$' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ALTER Pavadinimas DROP NOT NULL" -c "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina) VALUES (1, NULL, 5)"' \
        'sql "$DATABASE" -c "DELETE FROM zekt4521.Daiktas WHERE Pavadinimas IS NULL" -c "ALTER TABLE zekt4521.Daiktas ALTER Pavadinimas SET NOT NULL"'
    grep -qE '^zekt4521.Daiktas.Pavadinimas +NULL IN A ROW: ' a_NULL_title_among_the_items.monitor ||
        disagrees "a NULL title among the items: check --monitor does not name the column"
    monitor_finds=1
    row "no auction" NOT \
        '^operation 3 item entry +FAILS: there is no auction yet, and the program makes none: aukcionas-admin setup --auction NAME makes one$' \
        'sql "$DATABASE" -c "TRUNCATE zekt4521.Kainos_siulymai, zekt4521.Daiktas, zekt4521.Aukcionas"' :
    monitor_finds=0
    row "a rule that drops new participants" NOT \
        '^operation 2 participant registration +FAILS at "insert into zekt4521 . Dalyvis .*": no row changed \(the program shows SQLCODE=100\)$' \
        'sql "$DATABASE" -c "CREATE RULE niekas AS ON INSERT TO zekt4521.Dalyvis DO INSTEAD NOTHING"' \
        'sql "$DATABASE" -c "DROP RULE niekas ON zekt4521.Dalyvis"'
    monitor_finds=1

}

# Waits: a table held by another session, and the timeouts of the
# program's sessions.
group_waits() {
    use_group waits
    mkdir op
    (cd op && as_admin "$ADMIN" setup >../setup.out 2>&1) || { cat setup.out; fail "setup failed"; }
    open_sessions
    row "lock_timeout on the role" READY \
        '^lock_timeout +WARNING: 2000ms \(set for the role zekt4521\): the operations ran within it here.*ALTER ROLE zekt4521 RESET lock_timeout$' \
        'sql postgres -c "ALTER ROLE zekt4521 SET lock_timeout = '"'"'2s'"'"'"' \
        'sql postgres -c "ALTER ROLE zekt4521 RESET lock_timeout"'
    # Another session holds a table: check names it within its bound, the
    # program waits for as long as it is held.
    program_wait=3
    row "participants held by another session" NOT \
        '^busy +WAITING: the program.s statement waits for RowExclusiveLock on zekt4521.dalyvis behind session [0-9]+ \(user postgres, verdict-lock, from the local socket, holding AccessExclusiveLock on zekt4521.dalyvis\).*pg_terminate_backend' \
        'hold_table Dalyvis' 'release_table'
    echo "check's time on a held table: $check_ms ms"
    [ "$check_ms" -lt 30000 ] || disagrees "check took $check_ms ms on a held table"
    grep -qE '^lock_timeout +the program.s statement above waited over check.s bound of 3 s' \
        participants_held_by_another_session.check || disagrees "the held table: no lock_timeout line"
    # Cut short while it waits, check has shown the session it waits for:
    # its lines reach the file as they are printed.
    hold_table Dalyvis
    (cd op && as_operator timeout 2 "$ADMIN" check >../cut_short.check 2>&1) || true
    release_table
    grep -qE '^busy +WAITING: the program.s statement waits for RowExclusiveLock on zekt4521.dalyvis' \
        cut_short.check || { cat cut_short.check; disagrees "check stopped after 2 s showed no busy line"; }
    echo "ok: check stopped after 2 s on a held table has printed $(wc -l <cut_short.check) lines"
    program_wait=10
    row "statement_timeout on the role, a table held" NOT \
        '^statement_timeout +1000ms \(set for the role zekt4521\): NOT 0, and the program.s statement above was cancelled after it \(SQLCODE=-400\); ALTER ROLE zekt4521 RESET statement_timeout$' \
        'sql postgres -c "ALTER ROLE zekt4521 SET statement_timeout = '"'"'1s'"'"'"; hold_table Dalyvis' \
        'release_table; sql postgres -c "ALTER ROLE zekt4521 RESET statement_timeout"'
    row "statement_timeout on the role" READY \
        '^statement_timeout +WARNING: 5000ms \(set for the role zekt4521\): the operations ran within it here.*ALTER ROLE zekt4521 RESET statement_timeout$' \
        'sql postgres -c "ALTER ROLE zekt4521 SET statement_timeout = '"'"'5s'"'"'"' \
        'sql postgres -c "ALTER ROLE zekt4521 RESET statement_timeout"'
    row "the operator's PGOPTIONS statement_timeout" READY \
        '^statement_timeout +WARNING: 1000ms \(from the operator.s PGOPTIONS or the target.s options\)' : : \
        PGOPTIONS="-c statement_timeout=1000"
}

# The login and the role: password.txt's bytes, the role's password and
# its expiry, a role setting that makes the session another role.
group_login() {
    use_group login
    mkdir op
    (cd op && as_admin "$ADMIN" setup >../setup.out 2>&1) || { cat setup.out; fail "setup failed"; }
    open_sessions
    local password long
    password=$(head -n 1 op/password.txt)
    cp op/password.txt password.saved
    row "password.txt ending in a carriage return" NOT \
        '^password.txt +LIKELY THE CAUSE: its first line ends in a carriage return' \
        'printf "%s\r\n" "$password" >op/password.txt' 'cp password.saved op/password.txt'
    row "password.txt ending in a blank" NOT '^password.txt +LIKELY THE CAUSE: its first line ends in a blank' \
        'printf "%s \n" "$password" >op/password.txt' 'cp password.saved op/password.txt'
    # shellcheck disable=SC2034  # the rows' commands read it
    long=$(printf 'x%.0s' $(seq 300))
    row "a password longer than the program reads" NOT \
        '^password.txt +LIKELY THE CAUSE: its first line is 300 bytes, and the program sends only the first 255 of them' \
        'sql postgres -c "ALTER ROLE zekt4521 PASSWORD '"'"'$long'"'"'"; printf "%s\n" "$long" >op/password.txt' \
        'sql postgres -c "ALTER ROLE zekt4521 PASSWORD '"'"'$password'"'"'"; cp password.saved op/password.txt'
    row "a first line longer than the password" READY \
        '^password.txt +read; its first line is 300 bytes, of which the program uses only the first 255$' \
        'sql postgres -c "ALTER ROLE zekt4521 PASSWORD '"'"'${long:0:255}'"'"'"; printf "%s\n" "$long" >op/password.txt' \
        'sql postgres -c "ALTER ROLE zekt4521 PASSWORD '"'"'$password'"'"'"; cp password.saved op/password.txt'
    row "an expired role" NOT "^login +the server says only this .*VALID UNTIL 'infinity'" \
        'sql postgres -c "ALTER ROLE zekt4521 VALID UNTIL '"'"'2000-01-01'"'"'"' \
        'sql postgres -c "ALTER ROLE zekt4521 VALID UNTIL '"'"'infinity'"'"'"'
    row "a password changed on the server" NOT \
        '^login +the server says only this for each of: the password in password.txt is not the role.s \(changed on the server since: write the new one into password.txt' \
        'sql postgres -c "ALTER ROLE zekt4521 PASSWORD '"'"'another-one'"'"'"' \
        'sql postgres -c "ALTER ROLE zekt4521 PASSWORD '"'"'$password'"'"'"'
    row "the role set to become another role" NOT \
        '^role zekt4521 +RUNS AS ANOTHER ROLE: every statement runs as kitas, not zekt4521 \(the setting role set for the role zekt4521\), with its rights: ALTER ROLE zekt4521 RESET role$' \
        'sql postgres -c "CREATE ROLE kitas NOLOGIN" -c "GRANT kitas TO zekt4521" -c "ALTER ROLE zekt4521 SET role = kitas"' \
        'sql postgres -c "ALTER ROLE zekt4521 RESET role" -c "DROP ROLE kitas"'
    ! grep -q 'GRANT .* TO zekt4521' the_role_set_to_become_another_role.check ||
        disagrees "the role set to become another role: a GRANT to zekt4521 is suggested"
    true
}

# States a DBA meets that the proof of one session alone misjudged: commits
# that wait for a standby, isolation, expressions, identities near their
# end, and harmless additions of the database's own.
group_states() {
    use_group states
    mkdir op
    (cd op && as_admin "$ADMIN" setup >../setup.out 2>&1) || { cat setup.out; fail "setup failed"; }
    open_sessions
    # Every write of the program waits at its commit: three seconds tell.
    program_wait=3
    row "a synchronous standby that is not there" NOT \
        "^synchronous commit +COMMITS WAIT FOR EVER: synchronous_standby_names is 'ghost' and synchronous_commit on" \
        'sql postgres -c "ALTER SYSTEM SET synchronous_standby_names = '"'"'ghost'"'"'" -c "SELECT pg_reload_conf()" >/dev/null' \
        'sql postgres -c "ALTER SYSTEM RESET synchronous_standby_names" -c "SELECT pg_reload_conf()" >/dev/null; sleep 0.5'
    program_wait=10
    local level
    for level in "repeatable read" serializable; do
        row "the role's default isolation $level" READY \
            "^default_transaction_isolation +WARNING: $level \\(set for the role zekt4521\\): .*SQLCODE=-400.*ALTER ROLE zekt4521 RESET default_transaction_isolation\$" \
            "sql postgres -c \"ALTER ROLE zekt4521 SET default_transaction_isolation = '$level'\"" \
            'sql postgres -c "ALTER ROLE zekt4521 RESET default_transaction_isolation"'
    done
    # The session's item entry is for 300: 3,000,000,000 cents overflow.
    row "a generated column that overflows at plain prices" NOT \
        '^operation 3 item entry +FAILS at "insert into zekt4521 . Daiktas .*integer out of range' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ADD centai integer GENERATED ALWAYS AS (Kaina * 10000000) STORED"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas DROP centai"'
    row "an identity with one value left" READY \
        '^zekt4521.Dalyvis.Dalyvio_id +WARNING: its identity has 1 value left before participant registration fails' \
        "sql \"\$DATABASE\" -c \"SELECT setval(pg_get_serial_sequence('zekt4521.dalyvis', 'dalyvio_id'), 2147483646)\" >/dev/null" :
    row "a column's default from a sequence with one value left" READY \
        '^zekt4521.Dalyvis.eile +WARNING: its default, which draws from the sequence zekt4521.eiles, has 1 value left before participant registration fails' \
        'sql "$DATABASE" -c "CREATE SEQUENCE zekt4521.eiles MAXVALUE 100" -c "GRANT USAGE, SELECT ON SEQUENCE zekt4521.eiles TO zekt4521" -c "ALTER TABLE zekt4521.Dalyvis ADD Eile integer DEFAULT nextval('"'"'zekt4521.eiles'"'"')" -c "SELECT setval('"'"'zekt4521.eiles'"'"', 99)" >/dev/null' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis DROP Eile" -c "DROP SEQUENCE zekt4521.eiles"'
    # The identity gives 2 next, the table holds 3: the first insert works,
    # the next one draws 3.
    later_sessions=1
    row "an identity one row behind" NOT \
        '^zekt4521.Dalyvis.Dalyvio_id +BEHIND THE ROWS: its identity gives [23] next, but the table holds 3 already' \
        'sql "$DATABASE" -c "INSERT INTO zekt4521.Dalyvis (Dalyvio_id, Vardas, Pavarde) OVERRIDING SYSTEM VALUE VALUES (3, '"'"'Petras'"'"', '"'"'Petraitis'"'"')"' :
    later_sessions=0

    row "an audit trigger writing to its own table" READY '^verdict +READY' \
        'sql "$DATABASE" -c "CREATE TABLE zekt4521.auditas (lentele text, kada timestamptz DEFAULT now())" -c "GRANT INSERT ON zekt4521.auditas TO zekt4521" -c "CREATE FUNCTION zekt4521.auditas() RETURNS trigger LANGUAGE plpgsql AS \$\$BEGIN INSERT INTO zekt4521.auditas (lentele) VALUES (TG_TABLE_NAME); RETURN NULL; END\$\$" -c "CREATE TRIGGER auditas AFTER INSERT OR UPDATE OR DELETE ON zekt4521.Dalyvis FOR EACH ROW EXECUTE FUNCTION zekt4521.auditas()" -c "CREATE TRIGGER auditas AFTER INSERT OR UPDATE OR DELETE ON zekt4521.Daiktas FOR EACH ROW EXECUTE FUNCTION zekt4521.auditas()"' \
        'sql "$DATABASE" -c "DROP TABLE zekt4521.auditas" -c "DROP FUNCTION zekt4521.auditas() CASCADE"'
    local table all=
    for table in Aukcionas Daiktas Dalyvis Kainos_siulymai; do
        all+=" -c 'ALTER TABLE zekt4521.$table ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY' -c 'CREATE POLICY visi ON zekt4521.$table USING (true) WITH CHECK (true)'"
    done
    local none=${all//ENABLE ROW LEVEL SECURITY, FORCE/DISABLE ROW LEVEL SECURITY, NO FORCE}
    none=${none//CREATE POLICY visi ON zekt4521.\$table USING (true) WITH CHECK (true)/}
    row "row security forced with a policy that lets everything through" READY '^verdict +READY' \
        "sql \"\$DATABASE\" $all" \
        "for t in Aukcionas Daiktas Dalyvis Kainos_siulymai; do sql \"\$DATABASE\" -c \"DROP POLICY visi ON zekt4521.\$t\" -c \"ALTER TABLE zekt4521.\$t DISABLE ROW LEVEL SECURITY, NO FORCE ROW LEVEL SECURITY\"; done"
    row "a name column as a domain over text" READY '^verdict +READY' \
        'sql "$DATABASE" -c "CREATE DOMAIN zekt4521.vardai AS text" -c "ALTER TABLE zekt4521.Dalyvis ALTER Vardas TYPE zekt4521.vardai"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Dalyvis ALTER Vardas TYPE text" -c "DROP DOMAIN zekt4521.vardai"'
    row "a trigger that upper-cases new titles" READY '^operation 4 item removal +works' \
        'sql "$DATABASE" -c "CREATE FUNCTION zekt4521.didziosios() RETURNS trigger LANGUAGE plpgsql AS \$\$BEGIN NEW.Pavadinimas := upper(NEW.Pavadinimas); RETURN NEW; END\$\$" -c "CREATE TRIGGER didziosios BEFORE INSERT ON zekt4521.Daiktas FOR EACH ROW EXECUTE FUNCTION zekt4521.didziosios()"' \
        'sql "$DATABASE" -c "DROP FUNCTION zekt4521.didziosios() CASCADE"'
    row "a check against digits in titles, not valid" READY \
        '^zekt4521.Daiktas +WARNING: .*check \(\(pavadinimas !~ .*\[0-9\].*\)\) not valid' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas ADD CONSTRAINT be_skaiciu CHECK (Pavadinimas !~ '"'"'[0-9]'"'"') NOT VALID"' \
        'sql "$DATABASE" -c "ALTER TABLE zekt4521.Daiktas DROP CONSTRAINT be_skaiciu"'
    row "work_mem 64kB with a small temp_file_limit" READY '^verdict +READY' \
        'sql postgres -c "ALTER ROLE zekt4521 SET work_mem = '"'"'64kB'"'"'" -c "ALTER ROLE zekt4521 SET temp_file_limit = 16"' \
        'sql postgres -c "ALTER ROLE zekt4521 RESET work_mem" -c "ALTER ROLE zekt4521 RESET temp_file_limit"'

    # The bids partitioned by item: the key must hold the item too, and
    # over an ID the identity gives it refuses no row of the program's.
    # Left so: the rows after it run on another database.
    row "the bids partitioned by item" READY \
        '^zekt4521.Kainos_siulymai +WARNING: differs from sql/schema.sql, only in the database: table kainos_siulymai: primary key \(siulymo_id, daikto_id\); the operations work with it' \
        'sql "$DATABASE" -c "DROP TABLE zekt4521.Kainos_siulymai" -c "CREATE TABLE zekt4521.Kainos_siulymai (Siulymo_id integer GENERATED ALWAYS AS IDENTITY, Dalyvio_id integer NOT NULL REFERENCES zekt4521.Dalyvis (Dalyvio_id), Daikto_id integer NOT NULL REFERENCES zekt4521.Daiktas (Daikto_id), Suma integer NOT NULL, Yra_laimetojas boolean NOT NULL, PRIMARY KEY (Siulymo_id, Daikto_id)) PARTITION BY HASH (Daikto_id)" -c "CREATE TABLE zekt4521.kainos_0 PARTITION OF zekt4521.Kainos_siulymai FOR VALUES WITH (MODULUS 2, REMAINDER 0)" -c "CREATE TABLE zekt4521.kainos_1 PARTITION OF zekt4521.Kainos_siulymai FOR VALUES WITH (MODULUS 2, REMAINDER 1)" -c "CREATE INDEX Kainos_siulymai_daikto_id ON zekt4521.Kainos_siulymai (Daikto_id)" -c "CREATE INDEX Kainos_siulymai_dalyvio_id ON zekt4521.Kainos_siulymai (Dalyvio_id)" -c "ALTER TABLE zekt4521.Kainos_siulymai OWNER TO zekt4521" -c "ALTER TABLE zekt4521.kainos_0 OWNER TO zekt4521" -c "ALTER TABLE zekt4521.kainos_1 OWNER TO zekt4521" -c "INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas) VALUES (1, 1, 120, false)"' :
    if grep -q 'kainos_[01]' the_bids_partitioned_by_item.check; then
        disagrees "the bids partitioned by item: its partitions named as tables of their own"
    fi

    # The same tables in a WIN1257 database of the target's name, which
    # holds every Lithuanian letter.
    database_in_encoding baltic WIN1257
    row "WIN1257 database" READY '^database encoding +WARNING: WIN1257' : :
}

echo "clusters started after $SECONDS s"
pids=()
for group in "${groups[@]}"; do
    (started=$SECONDS; "group_$group"; echo "group $group: $((SECONDS - started)) s") >"$WORK/$group.log" 2>&1 &
    pids+=("$!")
    STARTED_PIDS+=("$!")
done
failed=0
for i in "${!groups[@]}"; do
    wait "${pids[$i]}" || failed=1
    reaped "${pids[$i]}"
    cat "$WORK/${groups[$i]}.log"
done
[ "$failed" = 0 ] || fail "a row's verdict and the program disagree (see above)"
echo "check's verdict agrees with the program in every row, $SECONDS s"
# Stopped side by side, not one after another at exit.
for group in "${groups[@]}"; do cluster_stop "$WORK/$group/pg" immediate & done
mapfile -t stopping < <(jobs -p)
wait_all "${stopping[@]}" || true
