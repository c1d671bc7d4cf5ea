# shellcheck shell=bash
# For a test that drives programs running at their menu (live_start's, in
# FOLDER) and reads what each printed in answer. Source it after
# tests/support/own_servers.sh.
source "$(dirname "${BASH_SOURCE[0]}")/clock.sh"

PROMPT="Pasirinkite veiksmą: "
# shellcheck disable=SC2034  # the tests'
REGISTRATION_PROMPTS="Įveskite dalyvio vardą: Įveskite dalyvio pavardę: "

# Bytes of the program's output so far, and how many menus it has shown.
output_size() {
    stat -c %s "$FOLDER/$1.out"
}
menus_shown() {
    (grep -o -F -- "$PROMPT" "$FOLDER/$1.out" || true) | wc -l
}

# answer NAME INPUT EXPECTED SECONDS: sends the answers, waits (at most
# SECONDS) for the next menu and expects exactly EXPECTED, menu included,
# after what was there before. ANSWERED_AFTER: the seconds it took.
answer() {
    local name=$1 input=$2 expected=$3 seconds=$4 offset menus start got
    offset=$(output_size "$name")
    menus=$(menus_shown "$name")
    start=$(now_us)
    live_send "$name" "$input"
    live_wait "$name" "$PROMPT" $((menus + 1)) "$seconds" >&2
    # shellcheck disable=SC2034  # the caller's
    ANSWERED_AFTER=$(seconds_since "$start")
    got=$(tail -c +"$((offset + 1))" "$FOLDER/$name.out"; echo .)
    [ "${got%.}" = "$expected" ] || fail "$name printed:
${got%.}
instead of:
$expected"
}

# end_operator NAME: choice 0 ends the program with status 0, as after any
# failure.
end_operator() {
    local status=0
    live_send "$1" $'0\n'
    live_end "$1" || status=$?
    [ "$status" -eq 0 ] || fail "$1 ended with status $status"
}
