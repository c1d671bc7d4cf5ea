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

# localhost_addresses: the addresses that localhost names on this machine,
# one a line, in getaddrinfo's order (the order in which libpq and
# aukcionas-admin try them): 127.0.0.1 alone on some machines, ::1 first
# on a stock Debian.
localhost_addresses() {
    perl -MSocket=getaddrinfo,getnameinfo,SOCK_STREAM,NI_NUMERICHOST,NIx_NOSERV -e '
        my ($error, @found) = getaddrinfo("localhost", "", { socktype => SOCK_STREAM });
        die "localhost: $error\n" if $error;
        my %seen;
        for (@found) {
            my (undef, $address) = getnameinfo($_->{addr}, NI_NUMERICHOST, NIx_NOSERV);
            print "$address\n" unless $seen{$address}++;
        }'
}
