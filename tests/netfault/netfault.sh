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
# netfault.sh lost|live PROGRAM TWO_HOSTS_PROGRAM ADMIN DATABASE IPV6_PROGRAM OLDER_KERNEL IPV6_ADMIN
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
source "$(dirname "$0")/../support/side_by_side.sh"
source "$(dirname "$0")/../support/namespaces_probe.sh"
here=$(cd "$(dirname "$0")" && pwd)
group=$1
shift
case $group in
    lost)
        cases=(menu menu-waiting mid-dialogue commit-sent commit-reply start-up service-file
            service-keepalives slow-statement lost-primary ipv6 ipv6-target pooler menu-uncapped
            commit-reply-uncapped) ;;
    live) cases=(idle-loss outage-menu listing-loss outage-sweep) ;;
    *) fail "no group of cases $group" ;;
esac

unavailable=$(namespaces_unavailable "nf-$$-probe" "a veth pair" "nfpa$$" type veth peer name "nfpb$$")
if [ -n "$unavailable" ]; then
    echo "SKIPPED: network namespaces cannot be made here ($unavailable);" \
        "the lost-link cases did not run"
    exit 77
fi

run_cases_side_by_side "$here/case.sh" 200 "the program's and setup's default settings unless said" \
    "${cases[@]}" -- "$@"
echo "lost network link: all checks passed"
