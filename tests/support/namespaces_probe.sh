# shellcheck shell=bash
# For a test that needs network namespaces of its own: whether they can be
# made here, asked before anything is started, so that the test can say
# why it is skipped.

# namespaces_unavailable NAME WHAT DEVICE...: why a namespace NAME, a
# device in it (WHAT, made by `ip link add DEVICE...`) and an nftables
# table in it cannot be made here, or nothing. The namespace is removed.
namespaces_unavailable() {
    local ns=$1 what=$2 reason=""
    shift 2
    if [ "$(id -u)" -ne 0 ]; then
        echo "not root"
        return 0
    fi
    if ! command -v nft >/dev/null; then
        echo "nft is not installed (Debian package nftables)"
        return 0
    fi
    if ! reason=$(ip netns add "$ns" 2>&1); then
        echo "ip netns add: $reason"
        return 0
    fi
    if ! reason=$(ip -n "$ns" link add "$@" 2>&1); then
        reason="$what: $reason"
    elif ! reason=$(ip netns exec "$ns" nft add table inet probe 2>&1); then
        reason="nftables in a namespace: $reason"
    else
        reason=""
    fi
    ip netns delete "$ns"
    [ -n "$reason" ] && echo "$reason"
    return 0
}
