# shellcheck shell=bash
# pgbouncer from Debian's package, started as an ordinary process on a
# loopback port for the tests and the benchmark. Source it after
# tests/support/own_servers.sh (or, outside the tests, after
# scripts/lib/common.sh and tests/support/basics.sh, with STARTED_PIDS an
# array that the caller stops at exit).

POOLER_BIN=$(command -v pgbouncer || echo /usr/sbin/pgbouncer)

# role_secret CLUSTER: the SCRAM secret of zekt4521, which pgbouncer checks
# the operator's password against and logs in to the server with: no
# password in the clear.
role_secret() {
    local secret
    secret=$(cluster_psql "$1" -d postgres -A -t -c \
        "SELECT rolpassword FROM pg_authid WHERE rolname = 'zekt4521'")
    case $secret in SCRAM-SHA-256*) echo "$secret" ;; *) fail "the role's password is not a SCRAM secret" ;; esac
}

# localhost_addresses: the addresses that localhost resolves to here, one a
# line, in the resolver's order.
localhost_addresses() {
    getent ahosts localhost | awk '$2 == "STREAM" && !seen[$1]++ { print $1 }'
}

# start_pooler DIR SECRET DATABASE_LINE [setting...]: pgbouncer in DIR, as
# the clusters' owner, listening on every address of localhost and, when a
# setting names unix_socket_dir, on that socket; its [databases] section is
# DATABASE_LINE ("aukcionas = host=... port=... dbname=..."), its users the
# one SCRAM secret, and each setting a line of [pgbouncer] after those.
# A setting listen_port gives the port (with so_reuseport, several poolers
# share one); else a free one is chosen. Sets POOLER_PORT and POOLER_PID.
# POOLER_DESCRIPTORS (1,024) is its descriptor limit. It starts in the background whether it
# can listen or not, so its own log says which: it listens on the port at
# every address, or another process took the port between its choice and
# the bind, and then another port is tried, five at most.
start_pooler() {
    local dir=$1 secret=$2 database_line=$3 attempt log_start outcome deadline address missing
    shift 3
    mkdir -p "$dir"
    (umask 077 && printf '"zekt4521" "%s"\n' "$secret" >"$dir/userlist.txt")
    : >"$dir/pgbouncer.log"
    [ "$(id -u)" -eq 0 ] && chown -R postgres "$dir"
    for attempt in 1 2 3 4 5; do
        POOLER_PORT=$(printf '%s\n' "$@" | sed -n 's/^listen_port *= *//p')
        [ -n "$POOLER_PORT" ] || POOLER_PORT=$(free_port)
        {
            printf '[databases]\n%s\n' "$database_line"
            printf '[pgbouncer]\nlisten_addr = localhost\n'
            printf '%s\n' "$@" | grep -q '^listen_port' || printf 'listen_port = %s\n' "$POOLER_PORT"
            printf 'auth_type = scram-sha-256\nauth_file = %s/userlist.txt\n' "$dir"
            printf 'logfile = %s/pgbouncer.log\npidfile = %s/pgbouncer.pid\n' "$dir" "$dir"
            printf '%s\n' "$@"
            printf '%s\n' "$@" | grep -q '^unix_socket_dir' || printf 'unix_socket_dir =\n'
        } >"$dir/pgbouncer.ini"
        log_start=$(stat -c %s "$dir/pgbouncer.log")
        # A start by hand gets the session's descriptor limit (runuser's
        # PAM session sets the soft one to 1,024): raised as a service's
        # LimitNOFILE would be.
        as_cluster_owner sh -c 'ulimit -Sn "$1" && shift && exec "$@"' sh \
            "${POOLER_DESCRIPTORS:-1024}" "$POOLER_BIN" -d -q "$dir/pgbouncer.ini" ||
            fail "pgbouncer did not start: $(cat "$dir/pgbouncer.log")"
        outcome=
        deadline=$((SECONDS + 60))
        while [ -z "$outcome" ] && [ $SECONDS -lt $deadline ]; do
            outcome=$(tail -c +"$((log_start + 1))" "$dir/pgbouncer.log" | grep -o -m 1 'FATAL.*' || true)
            if [ -z "$outcome" ] && [ -s "$dir/pgbouncer.pid" ]; then
                # Listening on some addresses of localhost but not on all:
                # the port is another process's on the others.
                missing=
                for address in $(localhost_addresses); do
                    case $address in *:*) address="[$address]" ;; esac
                    tail -c +"$((log_start + 1))" "$dir/pgbouncer.log" |
                        grep -q -F "listening on $address:$POOLER_PORT" || missing=$address
                done
                if [ -z "$missing" ]; then
                    outcome=listening
                elif tail -c +"$((log_start + 1))" "$dir/pgbouncer.log" | grep -q "Address already in use"; then
                    outcome="FATAL not bound on $missing"
                fi
            fi
            [ -n "$outcome" ] || sleep 0.1
        done
        if [ "$outcome" = listening ]; then
            POOLER_PID=$(cat "$dir/pgbouncer.pid")
            STARTED_PIDS+=("$POOLER_PID")
            return 0
        fi
        if [ -s "$dir/pgbouncer.pid" ]; then
            STARTED_PIDS+=("$(cat "$dir/pgbouncer.pid")")
            stop_pooler "$dir"
        fi
        case $outcome in
            "FATAL nowhere to listen on" | "FATAL not bound on"*)
                echo "port $POOLER_PORT taken meanwhile, attempt $attempt" >&2 ;;
            *) break ;;
        esac
    done
    fail "pgbouncer does not listen: $(cat "$dir/pgbouncer.log")"
}

# stop_pooler DIR: the pooler started in DIR, ended by its id and waited
# for (at most 5 s, then killed).
stop_pooler() {
    local pid kept=() other
    pid=$(cat "$1/pgbouncer.pid" 2>/dev/null) || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$1/pgbouncer.pid"
    for other in "${STARTED_PIDS[@]}"; do [ "$other" = "$pid" ] || kept+=("$other"); done
    STARTED_PIDS=("${kept[@]}")
}

# pooler_cpu_seconds PID: the user and system CPU time the pooler used so
# far, in seconds.
pooler_cpu_seconds() {
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.1f\n", ($12 + $13) / hz }' "/proc/$1/stat"
}

# house_pooler_processes OPERATORS: how many pgbouncer processes share the
# port for a house of that many operators: one for every 40, no more than
# the cores this machine lets us use.
house_pooler_processes() {
    local wanted=$((($1 + 39) / 40)) cores
    cores=$(nproc)
    echo $((wanted < cores ? wanted : cores))
}

# start_house_pooler DIR SECRET CLUSTER DATABASE OPERATORS [PROCESSES]:
# pgbouncer for a house of OPERATORS operators as docs/pooling.md sets it
# up, on the cluster's host, in front of the cluster's DATABASE over its
# unix socket: PROCESSES of them (default: house_pooler_processes) sharing
# one port, each in DIR/N with its own pool, each able to take every
# operator. Each checks, in its log, that its descriptor limit covers what
# it expects to use. Sets POOLER_PORT and POOLER_PIDS.
start_house_pooler() {
    local dir=$1 secret=$2 cluster=$3 database=$4 operators=$5 n shared=() line limit expected
    local processes=${6:-$(house_pooler_processes "$5")}
    POOLER_PIDS=()
    [ "$processes" -gt 1 ] && shared=("so_reuseport = 1")
    for n in $(seq 1 "$processes"); do
        POOLER_DESCRIPTORS=$((operators + 10 + 2 * operators + 12)) start_pooler "$dir/$n" "$secret" \
            "aukcionas = host=$cluster port=$(cat "$cluster/port") dbname=$database" \
            "pool_mode = transaction" \
            "default_pool_size = $operators" \
            "max_client_conn = $((operators + 10))" \
            "tcp_keepalive = 1" "tcp_keepidle = 20" "tcp_keepintvl = 10" "tcp_keepcnt = 7" \
            "tcp_user_timeout = 85000" "${shared[@]}"
        POOLER_PIDS+=("$POOLER_PID")
        [ "$processes" -gt 1 ] && shared=("so_reuseport = 1" "listen_port = $POOLER_PORT")
        line=$(grep -m 1 'max expected fd use' "$dir/$n/pgbouncer.log") ||
            fail "no descriptor limit in the pooler's log"
        limit=$(sed -n 's/.*file descriptor limit: \([0-9]*\).*/\1/p' <<<"$line")
        expected=$(sed -n 's/.*max expected fd use: \([0-9]*\).*/\1/p' <<<"$line")
        [ "$limit" -ge "$expected" ] || fail "the pooler's descriptors fall short: $line"
    done
}
