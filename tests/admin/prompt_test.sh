#!/usr/bin/env bash
# The password prompt of setup --password-stdin in a real terminal: Ctrl-C
# there ends setup as the signal does, and the terminal echoes again; a
# password typed there is not echoed. No server is reached before the read.
# Arguments: ADMIN.
set -euo pipefail
source "$(dirname "$0")/../support/terminal.sh"
admin=$(realpath "$1")
work=$TERMINAL_DIR
mkdir "$work/home"

# The shell traps SIGINT (which the command gets as its default) so that
# it lives on to tell the status and the terminal's echo setting.
terminal_start 150 \
    "cd '$work' && trap true INT; env -i PATH='$PATH' HOME='$work/home' PGHOST=/nonexistent \
     '$admin' setup --password-stdin; echo \"exit=\$?\"; \
     stty -a | tr ' ;' '\n\n' | grep -x -- '-\\?echo' | sed 's/^/setting:/'; sleep 30"
wait_for "password for zekt4521:"
type_keys "typed-secret"
sleep 0.3
screen | grep -qF typed-secret && { screen; echo "the password typed was echoed"; exit 1; }
type_keys C-c
wait_for "exit=130"
wait_for "setting:"
screen | grep -qx "setting:echo" || { screen; echo "echo is still off after Ctrl-C at the prompt"; exit 1; }
echo "Ctrl-C at the password prompt: status 130, echo on again; the typed password not echoed"
