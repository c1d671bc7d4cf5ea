# shellcheck shell=bash
# For a test that needs network namespaces of its own: whether they can be
# made here, asked before anything is started, so that the test can say
# why it is skipped.

# namespaces_unavailable [--no-nft] NAME WHAT DEVICE...: why a namespace
# NAME, a command run inside it (ip netns exec, which needs / to be a mount
# point), a device in it (WHAT, made by `ip link add DEVICE...`) and an
# nftables table in it (unless --no-nft) cannot be made here, or nothing.
# The namespace is removed.
namespaces_unavailable() {
    local nft=1 reason=""
    if [ "$1" = --no-nft ]; then
        nft=0
        shift
    fi
    local ns=$1 what=$2
    shift 2
    if [ "$(id -u)" -ne 0 ]; then
        echo "not root"
        return 0
    fi
    if ! command -v ip >/dev/null; then
        echo "ip is not installed (Debian package iproute2)"
        return 0
    fi
    if [ "$nft" = 1 ] && ! command -v nft >/dev/null; then
        echo "nft is not installed (Debian package nftables)"
        return 0
    fi
    if ! reason=$(ip netns add "$ns" 2>&1); then
        echo "ip netns add: $reason"
        return 0
    fi
    if ! reason=$(ip netns exec "$ns" true 2>&1); then
        reason="ip netns exec: $reason"
    elif ! reason=$(ip -n "$ns" link add "$@" 2>&1); then
        reason="$what: $reason"
    elif [ "$nft" = 1 ] && ! reason=$(ip netns exec "$ns" nft add table inet probe 2>&1); then
        reason="nftables in a namespace: $reason"
    else
        reason=""
    fi
    ip netns delete "$ns"
    [ -n "$reason" ] && echo "$reason"
    return 0
}
