# shellcheck shell=bash
# scripts/test's passes and its closing lines: each ctest pass's counts,
# with the failed tests named, and the run's status, which is 1 once any
# part failed. Source it after common.sh; it defines functions and the two
# variables below, and changes nothing else.
#
# outcomes: each part's outcome, in order, for the last line.
# failed: 1 once a part failed; the run's status.
outcomes=()
failed=0
# The step under way; a step that stops the run is named in the last line.
stage=""

# How many failed tests the last line names before it counts the rest.
NAMED_FAILURES=5

# finish: the EXIT trap. The script's own cleanup (finish_cleanup, when it
# defines one) first, then the run's time and every part's outcome as the
# last line, whatever stopped the run; the status is 1 if any part failed.
finish() {
    local status=$?
    if [ -n "$stage" ]; then
        outcomes+=("stopped while $stage (status $status)")
        failed=1
    fi
    if declare -F finish_cleanup >/dev/null; then finish_cleanup || true; fi
    local line
    line=$(printf '%s; ' "${outcomes[@]}")
    echo "== the whole run: $((SECONDS / 60))m$((SECONDS % 60))s"
    echo "== ${line%; }"
    exit "$failed"
}

# skip_reasons DIR NAME...: each skipped test's reason, from its output in
# ctest's log: a script's "SKIPPED: ..." line, or the line after
# GoogleTest's "Skipped".
skip_reasons() {
    local log=$1/Testing/Temporary/LastTest.log
    shift
    NAMES="$*" awk '
        BEGIN { n = split(ENVIRON["NAMES"], list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
        /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; next_reason = 0; next }
        !(name in wanted) { next }
        next_reason { reason = $0; next_reason = 0 }
        /SKIPPED: / && reason == "" { reason = substr($0, index($0, "SKIPPED: ") + 9) }
        / Skipped$/ && reason == "" { next_reason = 1 }
        /^<end of output>$/ { print "skipped: " name ": " (reason == "" ? "(no reason given)" : reason); delete wanted[name] }
    ' "$log"
}

# listed_tests LOG KIND: the tests of ctest's closing list of that kind
# ("The following tests FAILED:", "The following tests did not run:"), one
# name a line, without GoogleTest's "# GetParam() = ..." note.
listed_tests() {
    awk -v header="The following tests $2:" '
        $0 == header { listing = 1; next }
        listing && /^[[:space:]]+[0-9]+ - / {
            sub(/^[[:space:]]+[0-9]+ - /, ""); sub(/ \([^()]*\)$/, ""); sub(/[[:space:]]+#.*$/, "")
            print; next
        }
        { listing = 0 }
    ' "$1"
}

# named_list NAME...: the names for the last line, the first few of them and
# how many more.
named_list() {
    local shown=("${@:1:$NAMED_FAILURES}") text
    text=$(printf '%s, ' "${shown[@]}")
    text=${text%, }
    [ $# -le "$NAMED_FAILURES" ] || text+=" and $(($# - NAMED_FAILURES)) more"
    echo "$text"
}

# run_pass NAME BUILD LOG [ctest arguments...]: the build's tests, side by
# side (those on the shared test cluster one at a time), with their output
# also in LOG, and the pass's outcome: how many passed, failed (named) and
# were skipped (with each one's reason above).
run_pass() {
    local -
    set -o pipefail
    local name=$1 dir=$2 log=$3 status=0 summary total failures outcome
    local -a skipped failing
    shift 3
    ctest --test-dir "$dir" --output-on-failure -j"$(test_jobs)" "$@" | tee "$log" || status=$?
    # "97% tests passed, 2 tests failed out of 60": the skipped are among the
    # passed there, and listed as "  12 - name (Skipped)".
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$log" | tail -n 1 || true)
    mapfile -t skipped < <(sed -n -E 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/p' "$log")
    mapfile -t failing < <(listed_tests "$log" FAILED)
    if [ ${#skipped[@]} -gt 0 ]; then
        skip_reasons "$dir" "${skipped[@]}"
    fi
    if [ -n "$summary" ]; then
        total=${summary##* }
        failures=$(sed -E 's/.* ([0-9]+) tests? failed .*/\1/' <<<"$summary")
        outcome="$name: $((total - failures - ${#skipped[@]})) passed, $failures failed"
        [ ${#failing[@]} -eq 0 ] || outcome+=" ($(named_list "${failing[@]}"))"
        outcome+=", ${#skipped[@]} skipped"
        [ "$failures" -eq 0 ] || failed=1
        [ "$status" -eq 0 ] || [ "$failures" -ne 0 ] || outcome+=", but ctest ended with status $status"
    elif [ "$status" -eq 0 ]; then
        outcome="$name: 0 passed, 0 failed, 0 skipped"
    else
        outcome="$name: FAILED before any test ran (ctest status $status)"
    fi
    outcomes+=("$outcome")
    [ "$status" -eq 0 ] || failed=1
}
