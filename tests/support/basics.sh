# shellcheck shell=bash
# For every shell test: fail, and the program's texts as the tests' one
# catalogue of them, tests/support/texts.h, holds them. Source it after
# `set -euo pipefail`.

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

TEXTS_H=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/texts.h

# catalogue_text NAME: the text NAME of texts.h, with its escapes as the
# C++ literals have them: the literals and the other texts that make it up,
# in their order.
catalogue_text() {
    local part
    awk -v name="$1" '$0 ~ "^inline const std::string " name " =" { on = 1 }
        on { print } on && /;$/ { exit }' "$TEXTS_H" |
        grep -oE '"([^"\\]|\\.)*"|\<k[A-Z][A-Za-z]*\>' | tail -n +2 |
        while read -r part; do
            case $part in
                \"*) part=${part#\"} && printf '%s' "${part%\"}" ;;
                *) catalogue_text "$part" ;;
            esac
        done
}

# The start-up lines, connected or refused, and the menu.
printf -v CONNECTED '%b' "$(catalogue_text kConnected)"
printf -v REFUSED '%b' "$(catalogue_text kConnectionFailed)"
printf -v MENU '%b' "$(catalogue_text kMenu)"
if [ -z "$CONNECTED" ] || [ -z "$REFUSED" ] || [ -z "$MENU" ]; then fail "texts missing from $TEXTS_H"; fi
