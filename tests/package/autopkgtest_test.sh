#!/usr/bin/env bash
# The package's autopkgtest (debian/tests/seven-operations) on the programs
# of this build laid out as the package installs them, against a server of
# this test's own: it passes, and it fails when its expected dialogue
# differs from the program's by a single blank, inside a line or at its
# end, since the program's dialogue is fixed to the byte.
# Arguments: PROGRAM ADMIN TARGET (the compiled database@host).
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
program=$(realpath "$1")
admin=$(realpath "$2")
target=$3
root=$WORK/root
mkdir -p "$root/usr/bin" "$root/usr/share/aukcionas"
cp "$program" "$admin" "$root/usr/bin/"
cp "$AUCTION_ROOT/sql/schema.sql" "$root/usr/share/aukcionas/"
# The server is a cluster of this test's own on a free port, which the
# autopkgtest takes from the environment in place of its pg_virtualenv:
# that one's port is the first free from 5432, which another run on the
# machine may take at the same moment.
start_cluster "$WORK/pg" -c fsync=off

# autopkgtest FOLDER: the autopkgtest of FOLDER (a copy of debian/tests)
# on those programs and a fresh server (no role, no database); its output
# in FOLDER.out.
autopkgtest() {
    cluster_psql "$WORK/pg" -d postgres -c "DROP DATABASE IF EXISTS ${target%@*} WITH (FORCE)" \
        -c "DROP ROLE IF EXISTS zekt4521" 2>/dev/null
    env -i PATH="$PATH" HOME="$WORK" "${SANITIZER_ENV[@]}" SEVEN_OPERATIONS_CLUSTER="$WORK/pg" \
        PGHOST="$WORK/pg" PGPORT="$CLUSTER_PORT" PGUSER=postgres \
        AUCTION_INSTALLED_ROOT="$root" AUCTION_PACKAGE_TARGET="$target" "$1/seven-operations" >"$1.out" 2>&1
}

cp -r "$AUCTION_ROOT/debian/tests" "$WORK/same"
autopkgtest "$WORK/same" || { cat "$WORK/same.out"; fail "the autopkgtest failed on this build"; }
grep -qF 'the seven operations, byte for byte' "$WORK/same.out" || { cat "$WORK/same.out"; fail "the autopkgtest did not say it compared the dialogue"; }
echo "ok: the autopkgtest passes on this build's programs"

# A listing's row of the expected dialogue, one blank fewer.
row='1               Vaza                          '
grep -qxF "$row" "$AUCTION_ROOT/debian/tests/seven-operations.expected" ||
    fail "the expected dialogue has no row '$row'"
while IFS='|' read -r what changed; do
    variant=$WORK/${what// /_}
    cp -r "$AUCTION_ROOT/debian/tests" "$variant"
    awk -v row="$row" -v changed="$changed" '$0 == row && !done { $0 = changed; done = 1 } { print }' \
        "$AUCTION_ROOT/debian/tests/seven-operations.expected" >"$variant/seven-operations.expected"
    [ "$(cmp "$AUCTION_ROOT/debian/tests/seven-operations.expected" "$variant/seven-operations.expected" |
        wc -l)" = 1 ] || fail "$what: the expected dialogue was not changed once"
    if autopkgtest "$variant"; then
        cat "$variant.out"
        fail "the autopkgtest passed with $what in the expected dialogue"
    fi
    grep -qF 'FAILED: the dialogue differs' "$variant.out" ||
        { cat "$variant.out"; fail "$what: the autopkgtest failed, but not on the dialogue"; }
    echo "ok: the autopkgtest fails with $what"
done <<'VARIANTS'
one blank fewer between columns|1              Vaza                          
one blank fewer at the end of a line|1               Vaza                         
VARIANTS
