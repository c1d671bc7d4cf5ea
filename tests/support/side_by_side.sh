# shellcheck shell=bash
# For a test made of cases that each start servers of their own, so that
# they can run side by side: the driver runs one script per case and
# reports them; each case prints its figures as "figure:" lines, which the
# driver gathers. Source it after tests/support/own_servers.sh.
source "$(dirname "${BASH_SOURCE[0]}")/clock.sh"

# run_cases_side_by_side SCRIPT SECONDS HEADING CASE... -- ARGUMENTS...:
# `bash SCRIPT CASE ARGUMENTS...` for every case at once, each at most
# SECONDS, its output in WORK/CASE.log; then each case's outcome (with the
# log of one that failed), under "=== figures (HEADING)" every case's
# figures, and the whole run's time. Fails when any case failed.
run_cases_side_by_side() {
    local script=$1 seconds=$2 heading=$3 case_names=() name status start failed_cases=()
    shift 3
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        case_names+=("$1")
        shift
    done
    if [ "${1:-}" = -- ]; then shift; fi
    local -A case_pid=()
    start=$(now_us)
    for name in "${case_names[@]}"; do
        timeout "$seconds" bash "$script" "$name" "$@" >"$WORK/$name.log" 2>&1 &
        case_pid[$name]=$!
        STARTED_PIDS+=("$!")
    done
    for name in "${case_names[@]}"; do
        status=0
        wait "${case_pid[$name]}" || status=$?
        echo "=== $name: $([ "$status" = 0 ] && echo passed || echo "FAILED (status $status)")"
        [ "$status" = 0 ] || { cat "$WORK/$name.log"; failed_cases+=("$name"); }
    done
    STARTED_PIDS=()

    echo "=== figures ($heading)"
    for name in "${case_names[@]}"; do
        sed -n 's/^figure: //p' "$WORK/$name.log"
    done
    echo "the whole test: $(seconds_since "$start") s, ${#case_names[@]} cases side by side"
    [ ${#failed_cases[@]} -eq 0 ] || fail "cases failed: ${failed_cases[*]}"
}

# run_case NAME: in a case's script, its function case_NAME (the dashes of
# NAME as underscores), then the time it took as a figure.
run_case() {
    CASE_NAME=$1
    local run_case_start
    run_case_start=$(now_us)
    "case_${1//-/_}"
    figure "done in $(seconds_since "$run_case_start") s"
}

# figure TEXT...: one of the running case's figures, for the driver.
figure() {
    echo "figure: $CASE_NAME: $*"
}
