#!/usr/bin/env bash
# bench/crowd.sh [OPERATORS [RUNS...]]: the full-size crowd, 1,000
# operators at once by default, each a program of its own running a whole
# working session, directly ("direct"), through pgbouncer with only a small
# house's settings ("defaults": pgbouncer's own max_client_conn and
# descriptor limit) and through pgbouncer as docs/pooling.md sets it up
# for them ("pooled"); RUNS chooses among them. It runs the crowd test
# (tests/crowd/crowd.sh) at that size and writes its lines of figures into
# the section "# Crowd: N operators" of bench/RESULTS.md with the date
# and commit (AUCTION_CROWD_POOLERS, as the test takes it, in the heading). A
# run that fails its checks (the defaults refuse operators) is reported,
# not hidden. Not part of the tests; as root, or as a user who owns the
# clusters it starts.
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
source "$bench/../scripts/lib/common.sh"
operators=${1:-1000}
shift || true
runs=${*:-direct defaults pooled}
need_packages "${BUILD_PACKAGES[@]}" libpq-dev pgbouncer

build="$AUCTION_ROOT/build"
build_program "$build" -DAUCTION_TESTS=ON >/dev/null
mkdir -p "$bench/work"
log="$bench/work/crowd.log"
started=$(date +%s)
commit=$(git -C "$AUCTION_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
status=0
AUCTION_CROWD=$operators AUCTION_CROWD_MODES=$runs bash "$AUCTION_ROOT/tests/crowd/crowd.sh" \
    "$build/aukcionas" "$build/tests/operators_driver" "$build/aukcionas-admin" 2>&1 | tee "$log" ||
    status=$?
lines=$(grep -E '^(crowd |pooler: )' "$log" | sed 's/^/    /')
heading="# Crowd: $operators operators${AUCTION_CROWD_POOLERS:+, $AUCTION_CROWD_POOLERS pooler processes}"
section="$heading

Measured by \`bench/crowd.sh $operators $runs\` on $(date -u +%Y-%m-%d) at commit $commit, $(nproc) cores,
$(psql --version | head -n 1), $($(command -v pgbouncer || echo /usr/sbin/pgbouncer) --version | head -n 1);
the whole run took $((($(date +%s) - started + 30) / 60)) minutes (status $status: any refused operator or error fails a run).
Each run: $operators programs at once on one server (max_connections $((operators + 10))), each
three registrations, two item entries, five bids (every other one on 20 items that all share,
one of the five winning), a search and a report, with up to 1 s before each choice. \`direct\`:
to the server; \`defaults\`: through one pgbouncer with a pool of $operators and otherwise
pgbouncer's defaults (max_client_conn 100, the descriptor limit of a process started by hand);
\`pooled\`: through pgbouncer as docs/pooling.md sets it up. An answer is the time from an
answer typed to the next prompt; a listing row, bid entry's two listings' time divided by their
rows. Every row a program reported stored is then looked for in the database (lost: not there;
doubled: there twice).

$lines
"
others=$(awk -v heading="$heading" '/^# / { keep = ($0 != heading) } keep' "$bench/RESULTS.md" 2>/dev/null)
{ printf '%s\n' "$others"; echo; printf '%s' "$section"; } >"$bench/work/RESULTS.md"
mv "$bench/work/RESULTS.md" "$bench/RESULTS.md"
echo "the crowd's figures are in $bench/RESULTS.md"
