# shellcheck shell=bash
# Shared by the administration tests: a PostgreSQL cluster of the test's
# own on a free loopback port, logging every statement, stopped when the
# test ends (own_servers.sh); the administrator's tool and the program run
# in a clean environment, as an administrator and an operator would run
# them.
# Source it with: ADMIN PROGRAM TARGET (the compiled database@host).
set -euo pipefail
# The test's folder (WORK), the clean-up of what the test starts, fail.
source "$(dirname "${BASH_SOURCE[0]}")/../support/own_servers.sh"

# shellcheck disable=SC2034  # the tests' own
ADMIN=$(realpath "$1")
# shellcheck disable=SC2034
PROGRAM=$(realpath "$2")
TARGET=$3
DATABASE=${TARGET%@*}
CLUSTER=$WORK/pg
mkdir -p "$WORK/home"

# Stopped by ctest's timeout (SIGTERM) or Ctrl-C, the clean-up at exit
# still runs.
trap 'exit 143' TERM INT

# admin_cluster_start [server options...]: the test's cluster in CLUSTER,
# stopped at exit; sets CLUSTER_PORT.
admin_cluster_start() {
    start_cluster "$CLUSTER" -c log_statement=all -c log_line_prefix=%m/%p/%u/ -c fsync=off "$@"
}

# The administrator: the superuser over the cluster's socket, through
# libpq's usual settings.
as_admin() {
    env -i PATH="$PATH" HOME="$WORK/home" "${SANITIZER_ENV[@]}" PGHOST="$CLUSTER" \
        PGPORT="$CLUSTER_PORT" PGUSER=postgres "$@"
}

# The operator: nothing but the port, in the current folder.
as_operator() {
    env -i PATH="$PATH" HOME="$WORK/home" "${SANITIZER_ENV[@]}" PGPORT="$CLUSTER_PORT" "$@"
}

expect_in() {
    grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "not in $(basename "$1"): $2"; }
}

expect_not_in() {
    if grep -qF -- "$2" "$1"; then
        cat "$1" >&2
        fail "in $(basename "$1"), but must not be: $2"
    fi
}

# Everything on the server that setup makes or could touch: roles with
# their settings and password verifiers, and every database with its data.
# Any step that fails makes it fail: it runs in $(...), where set -e does
# not apply, and a part left out on both sides would compare equal.
server_state() {
    local exists
    if ! { sql postgres -c "SELECT rolname, rolcanlogin, rolpassword FROM pg_authid ORDER BY 1" &&
        sql postgres -c "SELECT setrole::regrole, setdatabase, setconfig FROM pg_db_role_setting ORDER BY 1, 2" &&
        sql postgres -c "SELECT datname, pg_encoding_to_char(encoding), datdba::regrole FROM pg_database ORDER BY 1" &&
        exists=$(sql postgres -c "SELECT 1 FROM pg_database WHERE datname = '$DATABASE'"); }; then
        echo "server_state: a query failed" >&2
        return 1
    fi
    if [ -n "$exists" ]; then
        # Without the random key that pg_dump puts in every dump.
        as_cluster_owner pg_dump -h "$CLUSTER" -p "$CLUSTER_PORT" -U postgres "$DATABASE" |
            grep -v '^\\\(un\)\?restrict ' || { echo "server_state: pg_dump failed" >&2; return 1; }
    fi
}

# The same statements as sql, and no psql for each: sql_session DATABASE
# keeps one psql open on the database, and from then on sql on it sends its
# -c statements there, each followed by a line that marks their end. The
# session stops at the first statement that fails (ON_ERROR_STOP), as sql
# does; the call that met it fails, and the session's later calls go to a
# psql of their own. Anything else than -c statements, statements that
# psql itself would read (a backslash, a :name) and a database without a
# session take sql_once. A background job calls sql_once itself: the
# session answers one call at a time. Open it in the shell that calls sql,
# before any $(...) does: a session opened in a subshell ends with it.
declare -A SQL_SESSION_IN SQL_SESSION_OUT SQL_SESSION_ERR SQL_SESSION_DIR
sql_session() {
    local database=$1 dir in out err
    dir=$(mktemp -d "$WORK/sql-session.XXXXXX")
    mkfifo "$dir/in" "$dir/out"
    : >"$dir/err"
    psql -X -q -At -v ON_ERROR_STOP=1 -h "$CLUSTER" -p "$CLUSTER_PORT" -U postgres \
        -d "$database" <"$dir/in" >"$dir/out" 2>"$dir/err" &
    STARTED_PIDS+=("$!")
    # Held open for reading too: a psql that has ended makes a write wait in
    # the pipe, not end the test (SIGPIPE); its end shows on its output.
    exec {in}<>"$dir/in" {out}<"$dir/out" {err}<"$dir/err"
    SQL_SESSION_IN[$database]=$in
    SQL_SESSION_OUT[$database]=$out
    SQL_SESSION_ERR[$database]=$err
    SQL_SESSION_DIR[$database]=$dir
}

# sql_session_end DATABASE: its psql ends (before the database is renamed
# or dropped, which no session on it may be).
sql_session_end() {
    local database=$1 line
    [ -n "${SQL_SESSION_IN[$database]:-}" ] || return 0
    local in=${SQL_SESSION_IN[$database]} out=${SQL_SESSION_OUT[$database]} err=${SQL_SESSION_ERR[$database]}
    exec {in}>&-
    # Its end: psql closes its output when it has read everything.
    while IFS= read -r -t 30 -u "$out" line; do :; done
    exec {out}<&- {err}<&-
    unset "SQL_SESSION_IN[$database]" "SQL_SESSION_OUT[$database]" "SQL_SESSION_ERR[$database]"
}

sql_once() {
    local database=$1
    shift
    psql -X -q -At -v ON_ERROR_STOP=1 -h "$CLUSTER" -p "$CLUSTER_PORT" -U postgres \
        -d "$database" "$@"
}

sql() {
    local database=$1
    shift
    local in=${SQL_SESSION_IN[$database]:-} dir=${SQL_SESSION_DIR[$database]:-} batch="" line status=0
    # The session's own statements, or none.
    if [ -z "$in" ] || [ -e "$dir/ended" ]; then
        sql_once "$database" "$@"
        return
    fi
    while [ $# -gt 0 ]; do
        if [ "$1" != -c ] || [ $# -lt 2 ] || [[ $2 == *\\* ]] || [[ $2 =~ (^|[^:]):[A-Za-z_\'\"] ]]; then
            sql_once "$database" "$@"
            return
        fi
        batch+=$2$'\n;\n'
        shift 2
    done
    local mark=sql-session-end-$RANDOM$RANDOM
    printf '%s\\echo %s\n' "$batch" "$mark" >&"$in"
    while :; do
        if ! IFS= read -r -t 60 -u "${SQL_SESSION_OUT[$database]}" line; then
            # Ended (a statement failed) or no answer within a minute.
            : >"$dir/ended"
            status=1
            break
        fi
        [ "$line" != "$mark" ] || break
        printf '%s\n' "$line"
    done
    while IFS= read -r -u "${SQL_SESSION_ERR[$database]}" line || [ -n "$line" ]; do printf '%s\n' "$line" >&2; done
    return $status
}

