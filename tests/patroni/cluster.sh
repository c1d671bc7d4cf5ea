# shellcheck shell=bash source-path=SCRIPTDIR
# A Patroni cluster of three PostgreSQL hosts, as examples/patroni.yml and
# examples/etcd describe it, each host a network namespace of the test's
# own: db1, db2 and db3 (10.0.0.11-13), each running its PostgreSQL under
# Patroni as the postgres user, and etcd1, etcd2 and etcd3 (10.0.0.21-23)
# with the store's three members, joined by a bridge in a namespace of its
# own; the operators' namespace on the same bridge
# (10.0.1.10, in the examples' operators' network); and one operator's
# desk on db1's side of any cut of db1's link (10.0.1.21, linked to db1
# alone). The example files are used as shipped, with only their folders,
# passwords and host-specific lines rewritten. The addresses exist only
# inside these namespaces, so parallel runs cannot meet. Source it after
# tests/support/own_servers.sh and tests/netfault/link.sh.

EXAMPLES=$AUCTION_ROOT/examples
HOSTS=(db1 db2 db3)
STORE_HOSTS=(etcd1 etcd2 etcd3)
declare -A HOST_ADDRESS=([db1]=10.0.0.11 [db2]=10.0.0.12 [db3]=10.0.0.13
    [etcd1]=10.0.0.21 [etcd2]=10.0.0.22 [etcd3]=10.0.0.23)
OPERATOR_ADDRESS=10.0.1.10
SIDE_ADDRESS=10.0.1.21
DB_PORT=5432
declare -A HOST_NS PATRONI_PID
SUPERUSER_PASSWORD=super-$$-$RANDOM

# Each Patroni stops its server when told to, and needs the store for it:
# they go first, then the rest (the store's members among it).
stop_patronis() {
    local host pid deadline
    for host in "${!PATRONI_PID[@]}"; do kill "${PATRONI_PID[$host]}" 2>/dev/null || true; done
    deadline=$((SECONDS + 20))
    for host in "${!PATRONI_PID[@]}"; do
        pid=${PATRONI_PID[$host]}
        while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do pause 0.2; done
        kill -KILL "$pid" 2>/dev/null || true
    done
}
trap 'stop_patronis; servers_cleanup || true; remove_namespaces' EXIT

# The host's end of its bridge link; a cut drops everything through it.
host_device() {
    case $1 in
        db*) echo "pc${1#db}n$$" ;;
        etcd*) echo "pc${1#etcd}e$$" ;;
    esac
}

# make_network: the namespaces, the bridge and every link.
make_network() {
    local host
    make_namespace BRIDGE_NS bridge
    ip -n "$BRIDGE_NS" link add "pcbr$$" type bridge
    ip -n "$BRIDGE_NS" link set "pcbr$$" up
    # bridge_port NS DEVICE ADDRESS: a veth from the namespace to the bridge.
    bridge_port() {
        ip -n "$BRIDGE_NS" link add "$2b" type veth peer name "$2" netns "$1"
        ip -n "$BRIDGE_NS" link set "$2b" master "pcbr$$" up
        ip -n "$1" address add "$3/16" dev "$2"
        ip -n "$1" link set "$2" up
    }
    for host in "${HOSTS[@]}" "${STORE_HOSTS[@]}"; do
        make_namespace "HOST_NS[$host]" "$host"
        bridge_port "${HOST_NS[$host]}" "$(host_device "$host")" "${HOST_ADDRESS[$host]}"
    done
    make_namespace OPERATOR_NS operator
    bridge_port "$OPERATOR_NS" "pcopn$$" "$OPERATOR_ADDRESS"
    # The desk on db1's side: a link of its own to db1, no address on db1's
    # end (db1 answers for its own address there).
    make_namespace SIDE_NS side
    ip -n "$SIDE_NS" link add "pcsd$$" type veth peer name "pcsh$$" netns "${HOST_NS[db1]}"
    ip -n "$SIDE_NS" address add "$SIDE_ADDRESS/32" dev "pcsd$$"
    ip -n "$SIDE_NS" link set "pcsd$$" up
    ip -n "${HOST_NS[db1]}" link set "pcsh$$" up
    ip -n "$SIDE_NS" route add "${HOST_ADDRESS[db1]}/32" dev "pcsd$$"
    ip -n "${HOST_NS[db1]}" route add "$SIDE_ADDRESS/32" dev "pcsh$$" src "${HOST_ADDRESS[db1]}"
}

# host_config HOST EXAMPLE: the example file with db1's own lines, those
# marked "this host", made the host's.
host_config() {
    sed -e "/# this host/s/10\.0\.0\.11/${HOST_ADDRESS[$1]}/g" -e "/# this host/s/db1/$1/" "$2"
}

# start_etcd HOST: the host's member, as the etcd example sets it.
start_etcd() {
    local host=$1 dir=$WORK/$1 address=${HOST_ADDRESS[$1]}
    mkdir -p "$dir/etcd"
    chmod 700 "$dir/etcd"
    # The example is an environment file, each line NAME=value, for etcd1.
    sed -e "/^ETCD_DATA_DIR=/s|=.*|=$dir/etcd|" \
        -e "s/^\(ETCD_NAME\)=etcd1$/\1=$host/" \
        -e "/^ETCD_[A-Z_]*_URLS=/s/${HOST_ADDRESS[etcd1]//./\\.}/$address/g" \
        "$EXAMPLES/etcd" >"$dir/etcd.env"
    grep -q "^ETCD_NAME=$host$" "$dir/etcd.env" || fail "examples/etcd: ETCD_NAME not rewritten"
    (
        set -a
        # shellcheck disable=SC1091
        source "$dir/etcd.env"
        exec ip netns exec "${HOST_NS[$host]}" etcd
    ) >"$dir/etcd.log" 2>&1 &
    STARTED_PIDS+=("$!")
}

# start_patroni HOST: its Patroni, as the Patroni example sets it, with the
# test's folders and passwords; its log in WORK/HOST/patroni.log.
start_patroni() {
    local host=$1 dir=$WORK/$1
    mkdir -p "$dir"
    chown postgres "$dir"
    host_config "$host" "$EXAMPLES/patroni.yml" |
        sed -e "s|/var/lib/postgresql/15/aukcionas.pgpass|$dir/pgpass|" \
            -e "s|/var/lib/postgresql/15/aukcionas|$dir/data|" \
            -e "s|/usr/lib/postgresql/15/bin|$(pg_bindir)|" \
            -e "s|/var/run/postgresql|$dir|" \
            -e "s/change-this-superuser-password/$SUPERUSER_PASSWORD/" \
            -e "s/change-this-\([a-z]*\)-password/\1-$$/" \
            -e "s/ aukcionas zekt4521 / $DATABASE zekt4521 /" >"$dir/patroni.yml"
    grep -q "^name: $host " "$dir/patroni.yml" || fail "examples/patroni.yml: name not rewritten"
    chown postgres "$dir/patroni.yml"
    # Started in its own folder: Patroni's worker processes go back to the
    # folder they started in, and postgres may not enter the clone's (root's
    # home, a mktemp -d folder).
    (cd "$dir" && exec ip netns exec "${HOST_NS[$host]}" setpriv --reuid=postgres --regid=postgres \
        --init-groups env -i PATH=/usr/bin:/bin HOME="$dir" /usr/bin/patroni "$dir/patroni.yml" \
        >"$dir/patroni.log" 2>&1) &
    PATRONI_PID[$host]=$!
    STARTED_PIDS+=("$!")
    STARTED_CLUSTERS+=("$dir")
    # cluster_stop and cluster_psql read the port here.
    echo "$DB_PORT" >"$dir/port"
}

# host_psql HOST ARGS...: psql as the superuser over the host's socket, as
# the postgres user (the example lets it in by peer only). The waits ask
# several times a second, so the cheapest way there: setpriv changes the
# user without runuser's PAM session (the test runs as root), and the
# server's own psql starts without Debian's wrapper, a Perl program.
PSQL=$(pg_bindir)/psql
host_psql() {
    local dir=$WORK/$1
    shift
    (cd / && HOME=$dir exec setpriv --reuid=postgres --regid=postgres --init-groups \
        "$PSQL" -X -q -A -t -v ON_ERROR_STOP=1 -h "$dir" -p "$DB_PORT" -U postgres "$@")
}

# in_recovery HOST: t on a standby, f on the leader, nothing when its
# server does not answer.
in_recovery() {
    host_psql "$1" -d postgres -c "SELECT pg_is_in_recovery()" 2>/dev/null || true
}

# patronictl ARGS...: as the administrator on the operators' network would
# run it, knowing the cluster's name and its etcd members from the example.
patronictl_run() {
    [ -f "$WORK/patronictl.yml" ] ||
        sed -n -e '/^scope:/p' -e '/^etcd3:/,/hosts:/p' "$EXAMPLES/patroni.yml" >"$WORK/patronictl.yml"
    ip netns exec "$OPERATOR_NS" timeout 30 patronictl -c "$WORK/patronictl.yml" "$@"
}

# member_roles [HOST]: "db1=leader db2=sync_standby db3=replica", from
# Patroni's own view in etcd, as patronictl list shows it; "host=state" is
# added for a member not running or streaming. Asked of HOST's Patroni
# (db1's unless named) over its REST API from the operators' network,
# which reads the members from etcd afresh for each request (patronictl
# would cost a third of a CPU-second a start, several times a second).
# Nothing when that Patroni does not answer within 5 s.
member_roles() {
    local json roles="" state
    local member='"name": "([^"]*)", "role": "([^"]*)", "state": "([^"]*)"'
    json=$(ip netns exec "$OPERATOR_NS" curl -s --max-time 5 \
        "http://${HOST_ADDRESS[${1:-db1}]}:8008/cluster" 2>/dev/null) || true
    # Patroni lists its members sorted by name.
    while [[ $json =~ $member ]]; do
        state=${BASH_REMATCH[3]}
        roles+=" ${BASH_REMATCH[1]}=${BASH_REMATCH[2]}"
        [[ $state == running || $state == streaming ]] || roles+="/$state"
        json=${json#*"${BASH_REMATCH[0]}"}
    done
    echo "${roles# }"
}

# wait_for_follower HOST LEADER SECONDS: until Patroni names LEADER the
# leader and HOST a running standby, and HOST's server streams from the
# leader's: what Patroni keeps in etcd for a host that was cut off can be
# its state from before the cut until the host writes it anew, while its
# server is still stopped, rewound or starting.
wait_for_follower() {
    local deadline=$((SECONDS + $3)) got="" streaming=""
    while [ $SECONDS -lt $deadline ]; do
        got=" $(member_roles "$2") "
        if [[ $got == *" $2=leader "* && $got =~ " $1="(replica|sync_standby)" " ]]; then
            streaming=$(host_psql "$2" -d postgres -c "SELECT count(*) FROM pg_stat_replication
                WHERE application_name = '$1' AND state = 'streaming'" 2>/dev/null || true)
            [ "$streaming" = 1 ] && [ "$(in_recovery "$1")" = t ] && return 0
        fi
        pause 0.5
    done
    fail "members '$got' after $3 s (streaming from $2: ${streaming:-?}): $1 does not follow $2"
}

# start_cluster_hosts: etcd on the three hosts, then db1's Patroni, which
# bootstraps the cluster and leads, then the two others, which copy it;
# until db1 is the leader with a synchronous standby and a replica.
start_cluster_hosts() {
    local host deadline=$((SECONDS + 60))
    for host in "${STORE_HOSTS[@]}"; do start_etcd "$host"; done
    # Patroni waits 5 s between its tries of a store not yet serving.
    until ip netns exec "${HOST_NS[db1]}" etcdctl --endpoints="http://${HOST_ADDRESS[etcd1]}:2379" \
        --command-timeout=2s endpoint health >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || { cat "$WORK/etcd1/etcd.log" >&2; fail "etcd not serving within 60 s"; }
        pause 0.2
    done
    start_patroni db1
    until [ "$(member_roles)" = db1=leader ] && [ "$(in_recovery db1)" = f ]; do
        [ $SECONDS -lt $deadline ] || { cat "$WORK/db1/patroni.log" >&2; fail "db1 did not lead within 60 s"; }
        pause 0.3
    done
    start_patroni db2
    start_patroni db3
    # Which standby is the synchronous one is Patroni's choice.
    deadline=$((SECONDS + 60))
    local roles
    while :; do
        roles=$(member_roles)
        # shellcheck disable=SC2034 # SYNC_STANDBY is for the cases
        case $roles in
            "db1=leader db2=sync_standby db3=replica") SYNC_STANDBY=db2 && break ;;
            "db1=leader db2=replica db3=sync_standby") SYNC_STANDBY=db3 && break ;;
        esac
        [ $SECONDS -lt $deadline ] || { tail -n 20 "$WORK"/db*/patroni.log >&2; fail "members: '$roles' after 60 s"; }
        pause 0.5
    done
}

# setup_on_leader HOST FOLDER: aukcionas-admin setup, run by the
# administrator on the leader's host over its socket (as postgres, whom
# the example lets in by peer), writes the operator's password.txt into
# FOLDER; then the small auction.
setup_on_leader() {
    local host=$1 folder=$2 dir=$WORK/$1 tool=$ADMIN
    mkdir -p "$folder/home"
    chown postgres "$folder"
    # Where postgres may not enter the build's folder (a clone in root's
    # home or a mktemp -d folder), a copy of the tool where postgres may,
    # beside the schema as an installed package has them.
    if ! cluster_owner_can_enter "$(dirname "$ADMIN")"; then
        tool=$WORK/installed/bin/aukcionas-admin
        mkdir -p "$WORK/installed/bin" "$WORK/installed/share/aukcionas"
        cp "$ADMIN" "$tool"
        cp "$AUCTION_ROOT/sql/schema.sql" "$WORK/installed/share/aukcionas/"
    fi
    (cd "$folder" && exec ip netns exec "${HOST_NS[$host]}" setpriv --reuid=postgres --regid=postgres \
        --init-groups env -i PATH="$PATH" HOME="$dir" "${SANITIZER_ENV[@]}" PGHOST="$dir" PGPORT="$DB_PORT" \
        PGUSER=postgres "$tool" setup --dir "$folder") >"$WORK/setup.log" 2>&1 ||
        { cat "$WORK/setup.log" >&2; fail "setup on $host failed"; }
    host_psql "$host" -d "$DATABASE" -c "$SMALL_AUCTION_SQL" >/dev/null
    wait_for_replay 30 "$host"
}

# wait_for_replay SECONDS LEADER: until every other host has replayed what
# LEADER has written so far. A synchronous standby confirms a commit once
# it has the commit's WAL on disk, not once it has applied it, and the
# other standby confirms nothing: until then a login there finds the role
# as it was before setup.
wait_for_replay() {
    local deadline=$((SECONDS + $1)) leader=$2 position host caught_up
    position=$(host_psql "$leader" -d postgres -c "SELECT pg_current_wal_lsn()")
    for host in db1 db2 db3; do
        [ "$host" != "$leader" ] || continue
        until caught_up=$(host_psql "$host" -d postgres \
            -c "SELECT pg_last_wal_replay_lsn() >= '$position'::pg_lsn" 2>/dev/null) && [ "$caught_up" = t ]; do
            [ $SECONDS -lt $deadline ] || fail "$host has not replayed $leader's $position within $1 s"
            pause 0.2
        done
    done
}

# cut_host HOST: every packet through the host's bridge link dropped, both
# ways, inside its namespace: to every other host and to the operators it
# has gone silent, as when its power or its network is lost. The desk on
# its side keeps its own link.
cut_host() {
    drop_through "${HOST_NS[$1]}" "$(host_device "$1")"
}

restore_host() {
    restore_link "${HOST_NS[$1]}"
}

# wait_for_leader SECONDS HOST...: until one of the hosts takes writes;
# prints it. A server with standby.signal in its data folder is a standby
# (the server removes the file when it is promoted, before it takes
# writes, and Patroni writes it only when it makes the server a
# standby): the server is asked only once the file is gone.
wait_for_leader() {
    local deadline=$((SECONDS + $1)) host
    shift
    while [ $SECONDS -lt $deadline ]; do
        for host in "$@"; do
            [ ! -e "$WORK/$host/data/standby.signal" ] || continue
            [ "$(in_recovery "$host")" = f ] && { echo "$host"; return 0; }
        done
        pause 0.2
    done
    return 1
}
