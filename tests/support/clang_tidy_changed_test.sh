#!/usr/bin/env bash
# scripts/lib/clang-tidy-changed on a project of one source file and one
# header: a file is left out only while nothing its findings depend on has
# changed since a clean run (its header, .clang-tidy, its compile flags),
# and a file with a finding runs again every time, its finding in the log.
set -euo pipefail
source "$(dirname "$0")/basics.sh"
changed=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)/clang-tidy-changed
if ! command -v clang-tidy >/dev/null || ! command -v c++ >/dev/null; then
    echo "SKIPPED: clang-tidy or a C++ compiler is not installed"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

project=$work/project
mkdir "$project"
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(tidy CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_executable(tidy main.cpp)
CMAKE
printf '%s\n' '#include "shown.h"' 'int main() { return shown(2); }' >"$project/main.cpp"
clean_header='inline int shown(int value) { return value - 2; }'
finding_header='inline int shown(int value) { int zero = 0; return value / zero; }'
printf '%s\n' "$clean_header" >"$project/shown.h"
printf '%s\n' 'Checks: "-*,clang-analyzer-core.*"' >"$project/.clang-tidy"
cmake -S "$project" -B "$work/build" >/dev/null
cmake --build "$work/build" >/dev/null

# tidy EXPECTED FINDINGS: a run, whose last line must be EXPECTED and whose
# log must hold that many findings.
step=0
tidy() {
    local expected=$1 findings=$2 out found
    step=$((step + 1))
    out=$("$changed" "$work/build" "$work/tidy.log" 2>&1) || fail "step $step: status $?: $out"
    [ "$(tail -n 1 <<<"$out")" = "clang-tidy: $expected" ] ||
        fail "step $step: '$(tail -n 1 <<<"$out")', expected 'clang-tidy: $expected'"
    found=$(grep -cE ': (warning|error): ' "$work/tidy.log" || true)
    [ "$found" = "$findings" ] || { cat "$work/tidy.log" >&2; fail "step $step: $found findings, expected $findings"; }
    echo "ok: step $step: $expected, $found findings"
}

tidy "1 files run, 0 unchanged since their last clean run" 0
tidy "0 files run, 1 unchanged since their last clean run" 0
# The header, which the source file's dependency file names.
printf '%s\n' "$finding_header" >"$project/shown.h"
tidy "1 files run, 0 unchanged since their last clean run" 1
# A finding is never kept as clean.
tidy "1 files run, 0 unchanged since their last clean run" 1
printf '%s\n' "$clean_header" >"$project/shown.h"
tidy "1 files run, 0 unchanged since their last clean run" 0
tidy "0 files run, 1 unchanged since their last clean run" 0
# The configuration.
printf '%s\n' 'Checks: "-*,clang-analyzer-core.*,bugprone-*"' >"$project/.clang-tidy"
tidy "1 files run, 0 unchanged since their last clean run" 0
# The compile flags.
cmake -S "$project" -B "$work/build" -DCMAKE_CXX_FLAGS=-DSHOWN=1 >/dev/null
tidy "1 files run, 0 unchanged since their last clean run" 0
tidy "0 files run, 1 unchanged since their last clean run" 0
