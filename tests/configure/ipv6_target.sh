#!/usr/bin/env bash
# The build's connection target as cmake judges it: one that names an
# IPv6 address in a form libecpg cannot connect to (bracketed, without a
# port, in a host list) is refused with what works instead; the forms it
# reaches (the one host, unbracketed, its port after it), host names and
# IPv4 addresses, with or without a port, are taken. Each target is judged
# by the build's own rule run alone (cmake -P); one refused and one taken
# go through a whole configure too, which must judge them the same.
#
set -euo pipefail
source "$(dirname "$0")/../support/basics.sh"
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# judge TARGET: the rule alone; the whole configure as well for the
# targets that stand for the rest.
judge() {
    cmake -DAUCTION_DB_TARGET="$1" -P "$source_dir/cmake/db_target.cmake" >"$work/out" 2>&1 ||
        return 1
}
configure() {
    rm -rf "$work/build"
    cmake -S "$source_dir" -B "$work/build" -DAUCTION_TESTS=OFF -DAUCTION_DB_TARGET="$1" \
        >"$work/out" 2>&1
}
for target in 'aukcionas@[fd00::1]' 'aukcionas@fd00:217:1::2:5432'; do
    judge "$target" && judged=taken || judged=refused
    configure "$target" && configured=taken || configured=refused
    [ "$judged" = "$configured" ] ||
        fail "$target: $judged by the rule alone, $configured by a whole configure"
done

for target in 'aukcionas@fd00::1' 'aukcionas@[fd00::1]' 'aukcionas@[fd00::1]:5432' 'aukcionas@::1' \
    'aukcionas@db1.example.org,fd00::2' 'tcp:postgresql://[fd00::1]:5432/aukcionas' \
    'aukcionas@fd00:217:1::2' 'aukcionas@db1.example.org,fd00:217:1::2:5432' \
    'aukcionas@fd00:217:1::2:65536' 'aukcionas@fd00:217:1:::2:5432' 'aukcionas@fd00:217:1::2::5432' \
    'tcp:postgresql://fd00:217:1::2/aukcionas' 'tcp:postgresql://fd00::2:5432,fd00::3:5432/aukcionas'; do
    ! judge "$target" || fail "$target was taken"
    message=$(tr -s ' \n' ' ' <"$work/out")
    for words in "AUCTION_DB_TARGET=$target" "is an IPv6 address" "a host name that resolves to" \
        "PGHOSTADDR=fd00::1"; do
        [[ $message == *"$words"* ]] || fail "$target refused without \"$words\": $message"
    done
    echo "refused: $target"
done
for target in aukcionas@localhost aukcionas@db.example.org:5433 aukcionas@10.0.0.1 \
    aukcionas@db1.example.org,db2.example.org 'tcp:postgresql://db.example.org:5432/aukcionas' \
    'aukcionas@fd00:217:1::2:5432' 'aukcionas@::1:5432' 'aukcionas@::ffff:10.0.0.1:5432' \
    'tcp:postgresql://fd00:217:1::2:5432/aukcionas' \
    'tcp:postgresql://fd00:217:1::2:5432/aukcionas?target_session_attrs=read-write'; do
    judge "$target" || fail "$target was refused: $(cat "$work/out")"
    echo "taken: $target"
done
echo "configure: every IPv6 target libecpg cannot reach refused, every other taken"
