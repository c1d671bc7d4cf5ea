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
source "$(dirname "$0")/../support/side_by_side.sh"
source "$(dirname "$0")/../support/namespaces_probe.sh"
here=$(cd "$(dirname "$0")" && pwd)
cases=(lost-host switchover killed-server)

# Why the cluster cannot be made here, or nothing.
cluster_unavailable() {
    local reason tool
    reason=$(namespaces_unavailable "pc-$$-probe" "a bridge" "pcpb$$" type bridge)
    if [ -n "$reason" ]; then
        echo "$reason"
        return 0
    fi
    for tool in patroni:patroni patronictl:patroni etcd:etcd-server etcdctl:etcd-client; do
        if ! command -v "${tool%%:*}" >/dev/null; then
            echo "${tool%%:*} is not installed (Debian package ${tool#*:})"
            return 0
        fi
    done
}
unavailable=$(cluster_unavailable)
if [ -n "$unavailable" ]; then
    echo "SKIPPED: the Patroni cluster cannot be made here ($unavailable); its cases did not run"
    exit 77
fi

run_cases_side_by_side "$here/case.sh" 170 \
    "examples/patroni.yml's ttl, loop_wait and retry_timeout; the program's defaults" "${cases[@]}" -- "$@"
echo "Patroni cluster: all checks passed"
