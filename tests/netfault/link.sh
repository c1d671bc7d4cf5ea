# shellcheck shell=bash
# For a test whose servers are hosts of their own: network namespaces made
# by the test, a veth pair between two of them with a /30 used only by its
# two ends, and nftables inside a server's namespace to lose the link.
# Every namespace the test makes is removed at exit, after the servers and
# programs in it are stopped. Source it after tests/support/own_servers.sh.
#
# The operator's side is a namespace too: the program reaches the server's
# address over the veth link alone, and no address, route or rule is ever
# added to the machine's own network, so parallel cases and parallel runs
# cannot meet. Namespace and device names carry the process id.
source "$(dirname "${BASH_SOURCE[0]}")/../support/clock.sh"

MADE_NAMESPACES=()

remove_namespaces() {
    local ns
    for ns in "${MADE_NAMESPACES[@]}"; do
        ip netns delete "$ns" 2>/dev/null || true
    done
}
trap 'servers_cleanup || true; remove_namespaces' EXIT
# A stopped test still cleans up after itself.
trap 'exit 143' TERM INT HUP

# make_namespace VARIABLE NAME: a namespace nf-PID-NAME with its loopback
# up, its full name in VARIABLE.
make_namespace() {
    local made=nf-$$-$2
    ip netns add "$made" || return 1
    MADE_NAMESPACES+=("$made")
    ip -n "$made" link set lo up
    printf -v "$1" '%s' "$made"
}

# make_link NUMBER CLIENT_NS CLIENT_ADDRESS SERVER_NS SERVER_ADDRESS: a veth
# pair, nfNUMBERcPID in the client's namespace and nfNUMBERsPID in the
# server's, the two addresses of one /30 on its ends. The pair is made
# inside the namespaces, so its names never exist on the machine's own.
make_link() {
    local number=$1 client=$2 client_address=$3 server=$4 server_address=$5
    ip -n "$client" link add "nf${number}c$$" type veth peer name "nf${number}s$$" netns "$server"
    ip -n "$client" address add "$client_address/30" dev "nf${number}c$$"
    ip -n "$server" address add "$server_address/30" dev "nf${number}s$$"
    ip -n "$client" link set "nf${number}c$$" up
    ip -n "$server" link set "nf${number}s$$" up
}

# link_ipv6 NUMBER CLIENT_NS CLIENT_ADDRESS SERVER_NS SERVER_ADDRESS: the
# two addresses of one IPv6 /126 on link NUMBER's ends as well, usable at
# once: the link has no other end to find a duplicate on.
link_ipv6() {
    local number=$1 client=$2 client_address=$3 server=$4 server_address=$5
    ip -n "$client" address add "$client_address/126" dev "nf${number}c$$" nodad
    ip -n "$server" address add "$server_address/126" dev "nf${number}s$$" nodad
}

# The server's end of link NUMBER.
server_device() {
    echo "nf${1}s$$"
}

# drop_through NS DEVICE [MATCH]: the packets through the device, both
# ways, dropped inside the namespace: every one, or those that the
# nftables expression MATCH picks. restore_link NS lets them through again.
drop_through() {
    local ns=$1 device=$2 match=${3:-}
    ip netns exec "$ns" nft -f - <<RULES
table inet netfault {
    chain input { type filter hook input priority 0; policy accept; iifname "$device" ${match:+$match }drop; }
    chain output { type filter hook output priority 0; policy accept; oifname "$device" ${match:+$match }drop; }
}
RULES
}

# cut_link SERVER_NS NUMBER: every packet of the link dropped, both ways,
# inside the server's namespace: to either end the other has gone silent,
# as when a server host loses its power or the network between drops.
cut_link() {
    drop_through "$1" "$(server_device "$2")"
}

# lossy_link SERVER_NS NUMBER PERCENT: each packet of the link dropped at
# random with that chance, each way on its own, inside the server's
# namespace: a poor Wi-Fi, say. Nothing else is changed: the packets that
# go through arrive at once and in order.
lossy_link() {
    drop_through "$1" "$(server_device "$2")" "numgen random mod 100 < $3"
}

# cut_link_at SERVER_NS NUMBER input|output PAYLOAD: the link is lost at
# the first TCP segment that comes in (input) or goes out (output) with
# data beginning with the bytes PAYLOAD (hexadecimal, at most 16 bytes):
# that segment and everything after it, both ways, is dropped.
cut_link_at() {
    local ns=$1 device direction=$3 payload=$4
    device=$(server_device "$2")
    local bits=$(((${#payload} - 2) * 4)) input_rule="" output_rule=""
    local match="meta l4proto tcp @ih,0,$bits $payload"
    if [ "$direction" = input ]; then
        input_rule="iifname \"$device\" $match add @lost { iifname } drop"
    else
        output_rule="oifname \"$device\" $match add @lost { oifname } drop"
    fi
    ip netns exec "$ns" nft -f - <<RULES
table inet netfault {
    set lost { type ifname; flags dynamic; }
    chain input {
        type filter hook input priority 0; policy accept;
        iifname @lost drop
        $input_rule
    }
    chain output {
        type filter hook output priority 0; policy accept;
        oifname @lost drop
        $output_rule
    }
}
RULES
}

# Whether a cut_link_at has met its segment yet.
link_cut_met() {
    [ -n "$(ip netns exec "$1" nft list set inet netfault lost | sed -n '/elements/p')" ]
}

# restore_link SERVER_NS: the link carries packets again.
restore_link() {
    ip netns exec "$1" nft delete table inet netfault
}

# in_namespace NS PROGRAM: a command file that runs the program inside the
# namespace, for live_start and run_operator; prints its path.
in_namespace() {
    local ns=$1 program=$2 file
    file=$WORK/$ns-$(basename "$program")
    printf '#!/bin/sh\nexec %s netns exec %s %s "$@"\n' "$(command -v ip)" "$ns" "$program" >"$file"
    chmod 755 "$file"
    echo "$file"
}

# on_host NS COMMAND...: a command, or a function of scripts/lib/common.sh,
# run inside the namespace.
on_host() {
    local ns=$1
    shift
    ip netns exec "$ns" bash -c 'source "$1"; shift; "$@"' _ "$AUCTION_ROOT/scripts/lib/common.sh" "$@"
}

# start_cluster_in NS DIR ADDRESS [server options...]: start_cluster with the
# server inside the namespace, listening on its loopback and on ADDRESS, its
# socket (in DIR, reached from anywhere) as before. Sets CLUSTER_PORT.
start_cluster_in() {
    local ns=$1 dir=$2 address=$3
    shift 3
    STARTED_CLUSTERS+=("$dir")
    on_host "$ns" cluster_start "$dir" -c listen_addresses="localhost,$address" "$@"
    # shellcheck disable=SC2034  # the caller's
    CLUSTER_PORT=$(cat "$dir/port")
}

# allow_hba DIR LINE...: pg_hba.conf lines before the cluster's own, in
# force once it returns: a session started after the reload took effect
# sees a later load time.
allow_hba() {
    local dir=$1 hba loaded
    shift
    hba=$dir/data/pg_hba.conf
    { printf '%s\n' "$@"; cat "$hba"; } >"$dir/hba.new"
    cat "$dir/hba.new" >"$hba"
    loaded=$(query_on "$dir" postgres "SELECT pg_conf_load_time()")
    query_on "$dir" postgres "SELECT pg_reload_conf()" >/dev/null
    wait_for_value "$dir" postgres "SELECT pg_conf_load_time() > '$loaded'" t 10
}
