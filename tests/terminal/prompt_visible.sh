#!/usr/bin/env bash
# In a real terminal, the menu prompt is on screen while the program waits
# for the choice, and choice 0 ends it.
set -euo pipefail
source "$(dirname "$0")/../support/terminal.sh"
program=$1
work=$TERMINAL_DIR
printf '%s\n' "$AUCTION_TEST_PASSWORD" >"$work/password.txt"
mkdir "$work/home"
terminal_start 120 \
    "cd '$work' && env -i HOME='$work/home' PGPORT='$AUCTION_TEST_PGPORT' '$program'; echo \"exit=\$?\"; sleep 30"

wait_for "Pasirinkite veiksmą:"
# The prompt is the last thing on the screen: the program waits after it.
last=$(screen | sed '/^$/d' | tail -n 1)
[ "$last" = "Pasirinkite veiksmą:" ] || { echo "last line: '$last'"; exit 1; }
type_keys "0" Enter
wait_for "exit=0"
echo "prompt shown before the read; exit status 0"
