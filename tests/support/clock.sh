# shellcheck shell=bash
# Times for the tests' figures, read from bash's own clock: its decimal
# separator is the locale's, a point or a comma.

# micro-seconds since the epoch
now_us() {
    echo "${EPOCHREALTIME/[.,]/}"
}

# seconds_since START_US: the time since then, to a tenth of a second.
seconds_since() {
    local elapsed=$(($(now_us) - $1))
    printf '%d.%d' $((elapsed / 1000000)) $((elapsed % 1000000 / 100000))
}
