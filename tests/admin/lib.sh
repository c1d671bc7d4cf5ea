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

sql() {
    local database=$1
    shift
    psql -X -q -At -v ON_ERROR_STOP=1 -h "$CLUSTER" -p "$CLUSTER_PORT" -U postgres \
        -d "$database" "$@"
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
