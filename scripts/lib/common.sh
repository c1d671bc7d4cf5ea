# shellcheck shell=bash
# Shared by scripts/demo, scripts/test, scripts/package and bench/run:
# installing what is missing, building, and a throwaway PostgreSQL cluster
# on loopback.
# Source it; it defines functions and changes nothing by itself.

AUCTION_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Runs a command as root: directly when we are root, else through sudo,
# which may not ask for a password (see may_be_root).
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@"; fi
}

# Whether as_root can run a command: we are root, or sudo lets us without
# asking (sudo installed but the user not in sudoers, or a password needed
# and none given lately, is a no).
may_be_root() {
    [ "$(id -u)" -eq 0 ] || { command -v sudo >/dev/null && sudo -n true 2>/dev/null; }
}

# The one line for a user who may not install: what to run as root.
# root_needed WHAT COMMAND
root_needed() {
    echo "$1; as root, run: $2 (with sudo: run sudo -v first, or sudo $2)" >&2
}

# Installs the Debian packages of the list that are not installed yet,
# saying so in one line: apt's own output goes to a log that the line names
# (INSTALL_LOG, else build/install.log), and its end is shown when apt
# fails. A user who may not be root is told in one line what to install.
need_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! may_be_root; then
        root_needed "Missing Debian packages" "apt-get install ${missing[*]}"
        return 1
    fi
    local log
    log=$(install_log) || return 1
    echo "Installing Debian packages, a minute or more on a fresh system: ${missing[*]} (apt's output: $log)"
    quiet_apt "$log" update &&
        quiet_apt "$log" install -y --no-install-recommends "${missing[@]}"
}

# install_build_deps TREE [apt-get options...]: what debian/control of the
# tree needs for building, installed as need_packages installs packages.
install_build_deps() {
    local tree=$1 log
    shift
    log=$(install_log) || return 1
    echo "Installing the package's build dependencies, a minute or more on a fresh system (apt's output: $log)"
    quiet_apt "$log" update && quiet_apt "$log" build-dep -y "$@" "$tree"
}

install_log() {
    if [ -n "${INSTALL_LOG:-}" ]; then
        touch "$INSTALL_LOG" && echo "$INSTALL_LOG"
    else
        mkdir -p "$AUCTION_ROOT/build" && touch "$AUCTION_ROOT/build/install.log" &&
            echo "$AUCTION_ROOT/build/install.log"
    fi
}

# How long apt-get waits for another apt or dpkg (another clone's run, the
# demo beside the tests) to let go of its locks.
APT_LOCK_SECONDS=600

# quiet_apt LOG ARGS...: apt-get ARGS as root, its output appended to LOG.
# dpkg's lock is waited for by apt-get itself; the lock of the package lists
# (update) is not, so a run that found it taken is tried again until the
# same bound.
quiet_apt() {
    local log=$1 start=$SECONDS size
    shift
    while :; do
        echo "== apt-get $*" >>"$log"
        size=$(stat -c %s "$log")
        as_root env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout="$APT_LOCK_SECONDS" \
            "$@" </dev/null >>"$log" 2>&1 && return 0
        tail -c +"$((size + 1))" "$log" | grep -q '^E: Could not get lock' || break
        [ $((SECONDS - start)) -lt "$APT_LOCK_SECONDS" ] || break
        echo "== another apt holds its lock; again in 5 s" >>"$log"
        sleep 5
    done
    echo "apt-get $1 failed; the end of $log:" >&2
    tail -n 25 "$log" >&2
    return 1
}

# What building the program needs, and with a server to run it on.
PROGRAM_PACKAGES=(g++ cmake make pkg-config libecpg-dev)
BUILD_PACKAGES=("${PROGRAM_PACKAGES[@]}" postgresql)
# shellcheck disable=SC2034  # scripts/test's
# Everything scripts/test uses, in one list: the tests' servers and tools,
# the sanitizers and the fuzzer's clang, and the linters it ends with.
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" libgtest-dev libpq-dev tmux valgrind clang libclang-rt-14-dev
    dpkg-dev debhelper file lintian mandoc groff-base openssl pgbouncer iproute2 nftables
    patroni python3-etcd etcd-server etcd-client clang-format clang-tidy shellcheck ccache curl)

# libpq's environment variables: a developer's own (a host, a service, a
# target_session_attrs) would send the tests' own psql and programs
# elsewhere. The tests set whichever they are about themselves.
LIBPQ_VARIABLES=(PGHOST PGHOSTADDR PGPORT PGDATABASE PGUSER PGPASSWORD PGPASSFILE PGCHANNELBINDING
    PGSERVICE PGSERVICEFILE PGOPTIONS PGAPPNAME PGSSLMODE PGREQUIRESSL PGSSLCOMPRESSION PGSSLCERT
    PGSSLKEY PGSSLROOTCERT PGSSLCRL PGSSLCRLDIR PGSSLSNI PGREQUIREPEER PGSSLMINPROTOCOLVERSION
    PGSSLMAXPROTOCOLVERSION PGGSSENCMODE PGKRBSRVNAME PGGSSLIB PGGSSDELEGATION PGREQUIREAUTH
    PGSSLCERTMODE PGLOADBALANCEHOSTS PGCONNECT_TIMEOUT PGCLIENTENCODING PGTARGETSESSIONATTRS
    PGDATESTYLE PGTZ PGGEQO PGSYSCONFDIR PGLOCALEDIR PGDATA PGCTLTIMEOUT PG_COLOR)

# clear_inherited_environment: what the caller's shell may hold and the
# tests must not inherit: libpq's variables, the locale (the tests' own
# tools would print decimal commas and translated messages) and an outer
# tmux.
clear_inherited_environment() {
    local name
    unset "${LIBPQ_VARIABLES[@]}" LANG LANGUAGE TMUX TMUX_PANE
    for name in $(compgen -e); do
        case "$name" in LC_*) unset "$name" ;; esac
    done
}

# Parallel ctest jobs: most tests wait on their servers and programs, so
# more of them than cores, at least four; AUCTION_TEST_JOBS says otherwise.
test_jobs() {
    local cores
    cores=$(nproc)
    echo "${AUCTION_TEST_JOBS:-$((cores < 4 ? 4 : cores))}"
}

# Parallel compile jobs: every core unless AUCTION_BUILD_JOBS says otherwise.
build_jobs() {
    echo "${AUCTION_BUILD_JOBS:-$(nproc)}"
}

# Configures and builds into the given folder; extra arguments go to cmake.
build_program() {
    local dir=$1
    shift
    cmake -S "$AUCTION_ROOT" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j"$(build_jobs)"
}

# The database part of the build's connection target (database@host).
target_database() {
    local target
    target=$(sed -n 's/^AUCTION_DB_TARGET:STRING=//p' "$1/CMakeCache.txt")
    echo "${target%@*}"
}

pg_bindir() {
    printf '%s\n' /usr/lib/postgresql/*/bin | grep -v '\*' | sort -V | tail -n 1
}

# The server must not run as root: as root, the cluster belongs to the
# system's postgres user. It starts from / because it may not be allowed into
# the folder we are in (root's home is closed to other users); the paths
# handed to it are absolute.
as_cluster_owner() {
    if [ "$(id -u)" -eq 0 ]; then (cd / && runuser -u postgres -- "$@"); else "$@"; fi
}

# Whether the cluster's owner can make a cluster inside the folder: every
# folder above it must let that user through.
cluster_owner_can_enter() {
    [ "$(id -u)" -ne 0 ] || as_cluster_owner test -x "$1/."
}

# A loopback port that nothing listens on, outside the kernel's range of
# local ports for outgoing connections: a client's connection to any
# server can hold a port of that range on 127.0.0.1 at any moment, and a
# server then cannot bind it.
free_port() {
    local port low=32768 high=60999 first=20000 last
    read -r low high </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
    if [ "$low" -gt $((first + 1000)) ]; then
        last=$((low - 1))
    else
        first=$((high + 1)) last=65535
    fi
    for _ in $(seq 1 200); do
        port=$((first + (RANDOM * 32768 + RANDOM) % (last - first + 1)))
        if ! (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null &&
            ! (echo >"/dev/tcp/::1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    echo "no free port found" >&2
    return 1
}

# cluster_initdb DATA: a new cluster's data folder, made by initdb. Where
# AUCTION_TEST_INITDB_TEMPLATE names a folder (scripts/test's, for its run:
# a run starts a hundred clusters or more), the first one is made there
# and every later one is a copy of it: the very files initdb writes, the
# system identifier included, in a tenth of initdb's CPU.
cluster_initdb() {
    local data=$1 template=${AUCTION_TEST_INITDB_TEMPLATE:-}
    local initdb=("$(pg_bindir)/initdb" -U postgres -E UTF8 --locale=C
        --auth-local=trust --auth-host=scram-sha-256)
    if [ -z "$template" ]; then
        as_cluster_owner "${initdb[@]}" -D "$data"
        return
    fi
    (
        flock 9
        if [ ! -f "$template/data/PG_VERSION" ]; then
            rm -rf "$template/data"
            as_cluster_owner "${initdb[@]}" -D "$template/data" || exit 1
        fi
    ) 9>"$template/lock" || return 1
    cp -a "$template/data" "$data"
}

# cluster_start DIR [server options...]: a cluster in DIR/data, its socket
# and log in DIR, listening on localhost only; the socket, whose superuser
# logs in without a password, is for the cluster's owner (and root) alone.
# Sets CLUSTER_PORT. The port and options are kept in DIR, so cluster_resume
# can start it again as it was.
cluster_start() {
    local dir=$1
    shift
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    if [ ! -f "$dir/data/PG_VERSION" ]; then
        rm -rf "$dir/data"
        cluster_initdb "$dir/data" >"$dir/initdb.log" 2>&1 ||
            { cat "$dir/initdb.log" >&2; return 1; }
    fi
    # A port found free can be taken before the server binds it (another
    # test's server or pooler, started meanwhile): then another, five at most.
    local attempt
    for attempt in 1 2 3 4 5; do
        CLUSTER_PORT=$(free_port) || return 1
        echo "$CLUSTER_PORT" >"$dir/port"
        echo "-p $CLUSTER_PORT -k $dir -c unix_socket_permissions=0700 -c listen_addresses=localhost $*" >"$dir/options"
        cluster_resume "$dir" 2>"$dir/start-failure" && return 0
        grep -q "could not bind\|could not create any TCP/IP sockets" "$dir/start-failure" || break
        echo "port $CLUSTER_PORT taken meanwhile (attempt $attempt)" >&2
    done
    cat "$dir/start-failure" >&2
    return 1
}

# Starts a stopped cluster again, on the port and with the options it had.
# A server that could bind only some of the addresses that localhost names
# still starts, while whatever holds the others answers there in its place:
# such a start is stopped again and fails, naming the address.
cluster_resume() {
    local dir=$1 log_start=0 refused
    CLUSTER_PORT=$(cat "$dir/port")
    [ -f "$dir/server.log" ] && log_start=$(stat -c %s "$dir/server.log")
    as_cluster_owner "$(pg_bindir)/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "$(cat "$dir/options")" start >/dev/null ||
        { tail -c +"$((log_start + 1))" "$dir/server.log" | tail -n 20 >&2; return 1; }
    refused=$(tail -c +"$((log_start + 1))" "$dir/server.log" | grep "could not bind" || true)
    if [ -n "$refused" ]; then
        echo "$refused" >&2
        cluster_stop "$dir" immediate || true
        return 1
    fi
}

cluster_stop() {
    local dir=$1 mode=${2:-fast}
    [ -f "$dir/data/postmaster.pid" ] || return 0
    as_cluster_owner "$(pg_bindir)/pg_ctl" -D "$dir/data" -m "$mode" -w stop >/dev/null
}

# psql as the superuser, over the cluster's socket and on its own port.
cluster_psql() {
    local dir=$1 port
    shift
    read -r port <"$dir/port"
    psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres "$@"
}

# The sanitized pass's settings, for the clean environments the programs run
# in, so that a report still fails.
SANITIZER_ENV=()
[ -n "${ASAN_OPTIONS:-}" ] && SANITIZER_ENV+=("ASAN_OPTIONS=$ASAN_OPTIONS")
[ -n "${UBSAN_OPTIONS:-}" ] && SANITIZER_ENV+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")

# cluster_setup DIR ADMIN FOLDER [setup options...]: the login role, its
# database and the schema, made by aukcionas-admin setup itself as an
# administrator runs it: as the superuser over the cluster's socket, in a
# clean environment. It writes password.txt, with the password it generated
# or was given on standard input, into FOLDER; its lines go to
# DIR/setup.log. What an earlier setup made goes first, so that every run
# starts from a new role and empty tables.
cluster_setup() {
    local dir=$1 admin=$2 folder=$3
    shift 3
    PGOPTIONS="-c client_min_messages=warning" cluster_psql "$dir" -d postgres <<'SQL' || return 1
SELECT format('DROP DATABASE %I WITH (FORCE)', datname) FROM pg_database
 WHERE datdba = (SELECT oid FROM pg_roles WHERE rolname = 'zekt4521') \gexec
DROP ROLE IF EXISTS zekt4521;
SQL
    mkdir -p "$folder"
    rm -f "$folder/password.txt"
    env -i PATH="$PATH" HOME="$dir" "${SANITIZER_ENV[@]}" PGHOST="$dir" PGPORT="$(cat "$dir/port")" \
        PGUSER=postgres "$admin" setup --dir "$folder" "$@" >"$dir/setup.log" 2>&1 ||
        { cat "$dir/setup.log" >&2; return 1; }
}

# test_cluster_start WORK BUILD: the tests' server in WORK/pg, on a free
# loopback port, logging every statement with the user who sent it (where
# the tests read what the server got from the program), set up by the
# build's own aukcionas-admin setup as a user sets a server up, and the
# AUCTION_TEST_* variables that name it for the tests.
test_cluster_start() {
    local work=$1 build=$2
    # Every cluster of the run, this one first, from one initdb.
    mkdir -p "$work/initdb-template"
    [ "$(id -u)" -eq 0 ] && chown postgres "$work/initdb-template"
    export AUCTION_TEST_INITDB_TEMPLATE=$work/initdb-template
    # The tests' psql, pg_ctl and the rest are the server's own, not
    # Debian's wrappers for them (a Perl program that costs three times what
    # psql itself does, and the tests start psql thousands of times).
    PATH=$(pg_bindir):$PATH
    export PATH
    cluster_start "$work/pg" -c log_statement=all -c log_line_prefix=%m/%p/%u/ -c fsync=off
    cluster_setup "$work/pg" "$build/aukcionas-admin" "$work/run"
    export AUCTION_TEST_PGPORT=$CLUSTER_PORT
    export AUCTION_TEST_SOCKET=$work/pg
    AUCTION_TEST_PASSWORD=$(head -n 1 "$work/run/password.txt")
    export AUCTION_TEST_PASSWORD
    export AUCTION_TEST_SERVER_LOG=$work/pg/server.log
    export AUCTION_TEST_CLUSTER=$work/pg
    export AUCTION_TEST_CLUSTER_CONTROL=$AUCTION_ROOT/scripts/lib/cluster-control
    export AUCTION_TEST_ADMIN=$build/aukcionas-admin
}

# test_clusters_stop WORK: the tests' server and the clusters that the
# generated sessions start beside it, also those a killed test left
# running; then WORK itself.
test_clusters_stop() {
    local dir
    for dir in "$1/pg" "$1"/pg-workers-*/*; do
        [ -d "$dir/data" ] && { cluster_stop "$dir" immediate || true; }
    done
    rm -rf "$1"
}
