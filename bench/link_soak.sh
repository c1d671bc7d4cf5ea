#!/usr/bin/env bash
# bench/link_soak.sh [BUILD]: the live link's long run. Programs wait at the
# menu for ten minutes on links that lose packets at random (each loss rate
# a server and a link of its own), and others meet outages of several
# lengths again and again over the same ten minutes, and others meet an
# outage of 1 to 30 s at a random moment of every operation (a statement
# or its answer in flight, a prompt, mid-listing), half of them with the
# retransmission cap and half on an older kernel's backoff; it counts the
# connections cut, on the program's side and the server's, and for the
# random outages each path's cuts. Everything runs
# side by side, each case with the lost-link test's own machinery
# (tests/netfault/case.sh): servers in network namespaces, the loss made by
# nftables inside them. Needs root.
#
# BUILD is a build folder with the tests (default build/, built here);
# another build (of an older tree, say) measures that tree. The figures go
# to standard output and to bench/work/link_soak-BUILD.txt (BUILD the
# folder's name), so that two builds can be measured side by side.
#
# SOAK_SECONDS (600): how long each case runs; SOAK_PROGRAMS (6): programs
# per case; SOAK_LOSS_RATES ("2 5 10 15"): loss each way, in percent;
# SOAK_OUTAGES ("7 15 30"): outage lengths in seconds.
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
source "$bench/../scripts/lib/common.sh"

build=$(realpath "${1:-$AUCTION_ROOT/build}")
seconds=${SOAK_SECONDS:-600}
programs=${SOAK_PROGRAMS:-6}
read -r -a loss_rates <<<"${SOAK_LOSS_RATES:-2 5 10 15}"
read -r -a outages <<<"${SOAK_OUTAGES:-7 15 30}"
[ "$(id -u)" -eq 0 ] || { echo "link_soak.sh makes network namespaces: run it as root" >&2; exit 1; }

[ -n "${1:-}" ] || build_program "$build" -DAUCTION_TESTS=ON >/dev/null
arguments=("$build/tests/aukcionas_netfault" "$build/tests/aukcionas_netfault_two_hosts"
    "$build/aukcionas-admin" "$(target_database "$build")" "$build/tests/aukcionas_netfault_ipv6"
    "$build/tests/libnetfault_older_kernel.so" "$build/tests/aukcionas-admin_netfault_ipv6")

name=$(basename "$build")
work=$bench/work/link_soak/$name
rm -rf "$work"
mkdir -p "$work"
# The cases run from a copy of the scripts they need, so that the tree may
# change during the long run: bash reads a script as it goes.
mkdir -p "$work/tree/tests" "$work/tree/scripts"
cp -r "$AUCTION_ROOT/tests/netfault" "$AUCTION_ROOT/tests/support" "$work/tree/tests/"
cp -r "$AUCTION_ROOT/scripts/lib" "$work/tree/scripts/"
case_script=$work/tree/tests/netfault/case.sh
started=()
# Only the cases started here are stopped, by their process ids.
trap 'for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

for rate in "${loss_rates[@]}"; do
    LOSS_PERCENT=$rate OPERATORS=$programs IDLE_SECONDS=$seconds \
        timeout $((seconds + 300)) bash "$case_script" idle-loss "${arguments[@]}" \
        >"$work/loss-$rate.log" 2>&1 &
    started+=("$!")
done
for outage in "${outages[@]}"; do
    # Each round: the programs' last exchanges over 9 s, the outage, then
    # an operation each.
    OUTAGE_SECONDS=$outage OUTAGES=$((seconds / (outage + 12))) OPERATORS=$programs \
        timeout $((seconds + 300)) bash "$case_script" outage-menu "${arguments[@]}" \
        >"$work/outage-$outage.log" 2>&1 &
    started+=("$!")
done

OPERATORS=$programs SOAK_SECONDS=$seconds timeout $((seconds + 400)) bash "$case_script" outage-random \
    "${arguments[@]}" >"$work/outage-random.log" 2>&1 &
started+=("$!")

for pid in "${started[@]}"; do wait "$pid" || true; done
started=()
{
    echo "Link soak of $build on $(date -u '+%Y-%m-%d %H:%M UTC'), $programs programs per case, $seconds s each:"
    for rate in "${loss_rates[@]}"; do
        sed -n 's/^figure: idle-loss: \(idle.*\)/\1/p' "$work/loss-$rate.log" | grep . ||
            echo "loss $rate %: no figure (see $work/loss-$rate.log)"
    done
    for outage in "${outages[@]}"; do
        sed -n 's/^figure: outage-menu: \(.*outage.*\)/\1/p' "$work/outage-$outage.log" | grep . ||
            echo "outage $outage s: no figure (see $work/outage-$outage.log)"
    done
    sed -n 's/^figure: outage-random: \(outages .*\)/\1/p' "$work/outage-random.log" | grep . ||
        echo "outages at random moments: no figure (see $work/outage-random.log)"
} | tee "$bench/work/link_soak-$name.txt"
