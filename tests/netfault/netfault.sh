#!/usr/bin/env bash
# The network link between the operator and the server lost, every packet
# dropped inside the server's network namespace: at the menu (over IPv4 and
# IPv6), mid-dialogue, at a commit (the commit, or its answer), before
# start-up, with the operator's own service file and its keepalives, on a
# statement that is merely slow, behind pgbouncer, and a primary whose host
# is lost with its standby promoted (the group "lost"). And a link that is
# poor but live (the group "live"): programs idle at the menu while it
# loses packets at random, an outage of half a minute at the menu, a
# listing of 1,000 rows under loss; none of them may lose its connection.
# Each case (case.sh) runs on servers of its own, all the group's side by
# side, each at most 200 seconds; their figures are printed at the end.
#
# Network namespaces need root. Where they cannot be made the test says so
# and ends with status 77, which ctest reports as skipped.
#
# netfault.sh lost|live PROGRAM TWO_HOSTS_PROGRAM ADMIN DATABASE
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
here=$(cd "$(dirname "$0")" && pwd)
group=$1
shift
case $group in
    lost)
        cases=(menu menu-waiting mid-dialogue commit-sent commit-reply start-up service-file
            service-keepalives slow-statement lost-primary ipv6 pooler) ;;
    live) cases=(idle-loss outage-menu listing-loss) ;;
    *) fail "no group of cases $group" ;;
esac

# Whether a namespace, a veth pair inside it and an nftables table in it
# can be made here; the reason when not.
namespaces_unavailable() {
    local ns=nf-$$-probe reason=""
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
    if ! reason=$(ip -n "$ns" link add nfpa$$ type veth peer name nfpb$$ 2>&1); then
        reason="a veth pair: $reason"
    elif ! reason=$(ip netns exec "$ns" nft add table inet probe 2>&1); then
        reason="nftables in a namespace: $reason"
    else
        reason=""
    fi
    ip netns delete "$ns"
    [ -n "$reason" ] && echo "$reason"
    return 0
}
unavailable=$(namespaces_unavailable)
if [ -n "$unavailable" ]; then
    echo "SKIPPED: network namespaces cannot be made here ($unavailable);" \
        "the lost-link cases did not run"
    exit 77
fi

start=${EPOCHREALTIME/[.,]/}
declare -A case_pid
for name in "${cases[@]}"; do
    timeout 200 bash "$here/case.sh" "$name" "$@" >"$WORK/$name.log" 2>&1 &
    case_pid[$name]=$!
    STARTED_PIDS+=("$!")
done
failed=()
for name in "${cases[@]}"; do
    status=0
    wait "${case_pid[$name]}" || status=$?
    echo "=== $name: $([ "$status" = 0 ] && echo passed || echo "FAILED (status $status)")"
    [ "$status" = 0 ] || { cat "$WORK/$name.log"; failed+=("$name"); }
done
STARTED_PIDS=()

echo "=== figures (the program's and setup's default settings unless said)"
for name in "${cases[@]}"; do
    sed -n 's/^figure: //p' "$WORK/$name.log"
done
elapsed=$((${EPOCHREALTIME/[.,]/} - start))
echo "the whole test: $((elapsed / 1000000)).$((elapsed % 1000000 / 100000)) s, ${#cases[@]} cases side by side"
[ ${#failed[@]} -eq 0 ] || fail "cases failed: ${failed[*]}"
echo "lost network link: all checks passed"
