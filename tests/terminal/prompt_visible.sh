#!/usr/bin/env bash
# In a real terminal, the menu prompt is on screen while the program waits
# for the choice, and choice 0 ends it.
set -euo pipefail
program=$1
work=$(mktemp -d)
session="aukcionas-$$"
# A tmux server of the test's own on a socket in its folder: never one the
# caller runs in (whose socket $TMUX names), nor another run's.
unset TMUX TMUX_PANE
tmux() { command tmux -S "$work/tmux.socket" "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
printf '%s\n' "$AUCTION_TEST_PASSWORD" >"$work/password.txt"
mkdir "$work/home"
tmux -u new-session -d -s "$session" -x 120 -y 40 \
    "cd '$work' && env -i HOME='$work/home' PGPORT='$AUCTION_TEST_PGPORT' '$program'; echo \"exit=\$?\"; sleep 30"

screen() { tmux capture-pane -p -t "$session"; }
# The program may take a while to start on a busy machine; half a minute
# at most.
wait_for() {
    local deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    echo "not on screen: $1"
    screen
    return 1
}

wait_for "Pasirinkite veiksmą:"
# The prompt is the last thing on the screen: the program waits after it.
last=$(screen | sed '/^$/d' | tail -n 1)
[ "$last" = "Pasirinkite veiksmą:" ] || { echo "last line: '$last'"; exit 1; }
tmux send-keys -t "$session" "0" Enter
wait_for "exit=0"
echo "prompt shown before the read; exit status 0"
