# shellcheck shell=bash
# For a test that runs a program in a real terminal: a folder of the
# test's own, TERMINAL_DIR, and a tmux server of its own on a socket there
# (never one the caller runs in, whose socket $TMUX names, nor another
# run's), both gone at exit; the terminal's screen read and waited on.
# Source it after `set -euo pipefail`.

TERMINAL_DIR=$(mktemp -d)
TERMINAL_SESSION=program
unset TMUX TMUX_PANE
tmux() { command tmux -S "$TERMINAL_DIR/tmux.socket" "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$TERMINAL_DIR"' EXIT

# terminal_start COLUMNS COMMAND: the shell command in a terminal of that
# width and 40 lines.
terminal_start() {
    tmux -u new-session -d -s "$TERMINAL_SESSION" -x "$1" -y 40 "$2"
}

# type_keys KEY...: tmux's send-keys to the terminal.
type_keys() {
    tmux send-keys -t "$TERMINAL_SESSION" "$@"
}

screen() { tmux capture-pane -p -t "$TERMINAL_SESSION"; }

# wait_for TEXT: until the screen shows the text. The program may take a
# while to start on a busy machine; half a minute at most.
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
