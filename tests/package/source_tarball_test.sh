#!/usr/bin/env bash
# source_tarball_test.sh SOURCE_DIR: the source tarball that scripts/package
# builds from is made from a copy of a clone (cp -a, as tar or a restored
# backup leaves it, its index stale) as from the clone itself: the same
# files, a change made in the copy included.
set -euo pipefail
tree=$1
source "$(dirname "$0")/../support/own_servers.sh"
if [ ! -e "$tree/.git" ] || ! command -v git >/dev/null; then
    echo "SKIPPED: $tree is no git clone (an unpacked tarball): no copy of a clone to make"
    exit 77
fi
git clone -q "$tree" "$WORK/clone"
cp -a "$WORK/clone" "$WORK/unchanged"
cp -a "$WORK/clone" "$WORK/changed"
echo "a change made in the copy" >>"$WORK/changed/README.md"

"$tree/scripts/lib/source-tarball" "$WORK/clone" >"$WORK/clone.tar" || fail "no tarball of the clone"
for copy in unchanged changed; do
    status=0
    "$tree/scripts/lib/source-tarball" "$WORK/$copy" >"$WORK/$copy.tar" 2>"$WORK/$copy.err" || status=$?
    [ "$status" = 0 ] || fail "no tarball of the $copy copy (status $status): $(cat "$WORK/$copy.err")"
    [ "$(tar -tf "$WORK/clone.tar" | sort)" = "$(tar -tf "$WORK/$copy.tar" | sort)" ] ||
        fail "the $copy copy's tarball holds other files than the clone's"
done
cmp -s <(tar -xOf "$WORK/clone.tar" README.md) <(tar -xOf "$WORK/unchanged.tar" README.md) ||
    fail "the unchanged copy's README.md differs from the clone's"
tar -xOf "$WORK/changed.tar" README.md | tail -n 1 | grep -qx "a change made in the copy" ||
    fail "the change made in the copy is not in its tarball"
echo "ok: a copy of a clone gives the clone's files, and a change made in it, $(tar -tf "$WORK/unchanged.tar" | wc -l) entries"
