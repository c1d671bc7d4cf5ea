#!/usr/bin/env bash
# The password prompt of setup --password-stdin in a real terminal: Ctrl-C
# there ends setup as the signal does, and the terminal echoes again; a
# password typed there is not echoed. No server is reached before the read.
# Arguments: ADMIN.
set -euo pipefail
admin=$(realpath "$1")
work=$(mktemp -d)
session="aukcionas-admin-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/home"

screen() { tmux capture-pane -p -t "$session"; }
wait_for() {
    local deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    echo "not on screen: $1"
    screen
    exit 1
}

# The shell traps SIGINT (which the command gets as its default) so that
# it lives on to tell the status and the terminal's echo setting.
tmux -u new-session -d -s "$session" -x 150 -y 40 \
    "cd '$work' && trap true INT; env -i PATH='$PATH' HOME='$work/home' PGHOST=/nonexistent \
     '$admin' setup --password-stdin; echo \"exit=\$?\"; \
     stty -a | tr ' ;' '\n\n' | grep -x -- '-\\?echo' | sed 's/^/setting:/'; sleep 30"
wait_for "password for zekt4521:"
tmux send-keys -t "$session" "typed-secret"
sleep 0.3
screen | grep -qF typed-secret && { screen; echo "the password typed was echoed"; exit 1; }
tmux send-keys -t "$session" C-c
wait_for "exit=130"
wait_for "setting:"
screen | grep -qx "setting:echo" || { screen; echo "echo is still off after Ctrl-C at the prompt"; exit 1; }
echo "Ctrl-C at the password prompt: status 130, echo on again; the typed password not echoed"
