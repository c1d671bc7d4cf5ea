#!/usr/bin/env bash
# The test command's closing line and status, as scripts/test makes them
# (scripts/lib/test-outcomes.sh), on a project of four tests, one that
# passes, two that fail and one that skips: a failed test fails the run and
# is named in the last line, a skipped test is counted as skipped and not as
# passed, and a step that stops the run is named there too.
set -euo pipefail
source "$(dirname "$0")/basics.sh"
lib=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/project"
printf '%s\n' 'echo "SKIPPED: no such server here"' 'exit 77' >"$work/project/skip.sh"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(outcomes NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME fails_too COMMAND sh -c "echo 'not what was expected'; exit 3")
add_test(NAME skips COMMAND sh ${CMAKE_SOURCE_DIR}/skip.sh)
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null

# run STEPS [ctest arguments...]: what scripts/test does around a pass, with
# STEPS (shell text) run before it; sets status and out.
run() {
    local steps=$1
    shift
    status=0
    out=$(cd "$work" && bash -c '
        set -euo pipefail
        source "$1/common.sh"
        source "$1/test-outcomes.sh"
        trap finish EXIT
        eval "$2"
        shift 3
        run_pass tiny "$0" "$0/ctest.log" "$@"
    ' "$work/build" "$lib" "$steps" -- "$@" 2>&1) || status=$?
}

# Each case: the steps before the pass # ctest's arguments # the status #
# the last line.
cases=(
    ':#-R ^passes$#0#== tiny: 1 passed, 0 failed, 0 skipped'
    ':#-R ^(passes|skips)$#0#== tiny: 1 passed, 0 failed, 1 skipped'
    ':##1#== tiny: 1 passed, 2 failed (fails, fails_too), 1 skipped'
    'NAMED_FAILURES=1#-R ^fails#1#== tiny: 0 passed, 2 failed (fails and 1 more), 0 skipped'
    'stage="building the program"; false#-R ^passes$#1#== stopped while building the program (status 1)'
)
for entry in "${cases[@]}"; do
    IFS='#' read -r steps arguments expected_status expected_line <<<"$entry"
    read -r -a ctest_arguments <<<"$arguments"
    run "$steps" "${ctest_arguments[@]}"
    last=$(tail -n 1 <<<"$out")
    if [ "$status" != "$expected_status" ] || [ "$last" != "$expected_line" ]; then
        printf '%s\n' "$out" >&2
        fail "steps '$steps', ctest $arguments: status $status, last line '$last'; expected status $expected_status, '$expected_line'"
    fi
    case $expected_line in
        *" 1 skipped")
            grep -qxF 'skipped: skips: no such server here' <<<"$out" ||
                { printf '%s\n' "$out" >&2; fail "ctest $arguments: the skipped test's reason is not shown"; }
            ;;
    esac
    echo "ok: steps '$steps', ctest $arguments: status $status, $last"
done
