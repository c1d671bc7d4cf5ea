#!/usr/bin/env bash
# The program on a Patroni cluster set up as examples/ describes it (three
# PostgreSQL hosts under Patroni, a store of three etcd members, each host
# a network namespace of the test's own): the leader's host lost, a
# planned switchover, and the leader's server process killed. Each case
# (case.sh) runs on a cluster of its own, all side by side, each at most
# 170 seconds; their figures are printed at the end.
#
# Network namespaces need root, and the cluster needs Debian's patroni,
# etcd-server and etcd-client. Where either is missing the test says so
# and ends with status 77, which ctest reports as skipped.
#
# patroni.sh PROGRAM ADMIN CLUSTER_ADMIN DATABASE
#   PROGRAM's and CLUSTER_ADMIN's target names DATABASE on 10.0.0.11,
#   10.0.0.12 and 10.0.0.13; ADMIN's is the ordinary build's.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
here=$(cd "$(dirname "$0")" && pwd)
cases=(lost-host switchover killed-server)

# Why the cluster cannot be made here, or nothing.
cluster_unavailable() {
    local ns=pc-$$-probe reason="" tool
    if [ "$(id -u)" -ne 0 ]; then
        echo "not root"
        return 0
    fi
    for tool in nft:nftables patroni:patroni patronictl:patroni etcd:etcd-server etcdctl:etcd-client; do
        if ! command -v "${tool%%:*}" >/dev/null; then
            echo "${tool%%:*} is not installed (Debian package ${tool#*:})"
            return 0
        fi
    done
    if ! reason=$(ip netns add "$ns" 2>&1); then
        echo "ip netns add: $reason"
        return 0
    fi
    if ! reason=$(ip -n "$ns" link add pcpb$$ type bridge 2>&1); then
        reason="a bridge: $reason"
    elif ! reason=$(ip netns exec "$ns" nft add table inet probe 2>&1); then
        reason="nftables in a namespace: $reason"
    else
        reason=""
    fi
    ip netns delete "$ns"
    [ -n "$reason" ] && echo "$reason"
    return 0
}
unavailable=$(cluster_unavailable)
if [ -n "$unavailable" ]; then
    echo "SKIPPED: the Patroni cluster cannot be made here ($unavailable); its cases did not run"
    exit 77
fi

start=${EPOCHREALTIME/./}
declare -A case_pid
for name in "${cases[@]}"; do
    timeout 170 bash "$here/case.sh" "$name" "$@" >"$WORK/$name.log" 2>&1 &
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

echo "=== figures (examples/patroni.yml's ttl, loop_wait and retry_timeout; the program's defaults)"
for name in "${cases[@]}"; do
    sed -n 's/^figure: //p' "$WORK/$name.log"
done
elapsed=$((${EPOCHREALTIME/./} - start))
echo "the whole test: $((elapsed / 1000000)).$((elapsed % 1000000 / 100000)) s, ${#cases[@]} cases side by side"
[ ${#failed[@]} -eq 0 ] || fail "cases failed: ${failed[*]}"
echo "Patroni cluster: all checks passed"
