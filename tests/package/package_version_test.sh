#!/usr/bin/env bash
# package_version_test.sh SOURCE_DIR: the version of a package built for a
# target (scripts/lib/package-version, which scripts/package uses): the
# changelog's own for the default target and where the changelog gives a
# local part already; for any other target the target after a +, a valid
# version that sorts after the one-host package's, so apt installs it in
# its place. The source package made with that changelog entry has the
# version, and lintian finds no error and no warning in it.
set -euo pipefail
tree=$1
source "$(dirname "$0")/../support/own_servers.sh"
version_of() { "$tree/scripts/lib/package-version" "$@"; }
mkdir -p "$WORK/rudens/debian"
sed '1s/(\([0-9.]*\))/(\1+rudens1)/' "$tree/debian/changelog" >"$WORK/rudens/debian/changelog"
own=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
[[ $own != *+* ]] || fail "debian/changelog's version $own has a local part already"

# TREE TARGET EXPECTED
while read -r from target expected; do
    [ "$from" = tree ] && from=$tree
    [ "$from" = rudens ] && from=$WORK/rudens
    got=$(version_of "$from" "$target") || fail "no version for $target"
    [ "$got" = "${expected//VERSION/$own}" ] || fail "for $target from $from: $got, not ${expected//VERSION/$own}"
    dpkg --validate-version "$got" || fail "$got is no valid version"
    if [ "$got" != "$own" ] && [ "$from" = "$tree" ]; then
        dpkg --compare-versions "$got" gt "$own" || fail "$got does not sort after $own"
    fi
    echo "ok: $target: $got"
done <<CASES
tree aukcionas@localhost VERSION
tree aukcionas@10.0.0.11,10.0.0.12,10.0.0.13 VERSION+aukcionas.10.0.0.11.10.0.0.12.10.0.0.13
tree auction@db.example.org VERSION+auction.db.example.org
tree auction@localhost VERSION+auction.localhost
tree unix:postgresql://localhost/aukcionas VERSION+unix.postgresql.localhost.aukcionas
rudens auction@db.example.org VERSION+rudens1
CASES

# The source package as scripts/package makes it for the cluster's hosts,
# of debian/ alone: the changelog entry is what is checked, and the tree
# may be an unpacked source package that is being built.
target=aukcionas@10.0.0.11,10.0.0.12,10.0.0.13
version=$(version_of "$tree" "$target")
mkdir "$WORK/aukcionas-$version"
cp -r "$tree/debian" "$WORK/aukcionas-$version/"
[ "$(version_of --write "$WORK/aukcionas-$version" "$target")" = "$version" ] || fail "--write printed another version"
[ "$(dpkg-parsechangelog -l "$WORK/aukcionas-$version/debian/changelog" -S Version)" = "$version" ] ||
    fail "the changelog written does not give $version"
grep -qxF "  * Built for the target $target." "$WORK/aukcionas-$version/debian/changelog" ||
    fail "the changelog entry does not name the target"
(cd "$WORK" && dpkg-source -b "aukcionas-$version" >source.out 2>&1) || { cat "$WORK/source.out"; fail "dpkg-source -b"; }
[ -f "$WORK/aukcionas_$version.dsc" ] || fail "no aukcionas_$version.dsc"
if command -v lintian >/dev/null; then
    status=0
    lintian --fail-on error,warning "$WORK/aukcionas_$version.dsc" >"$WORK/lintian.out" 2>&1 || status=$?
    if grep -q '^[EW]: ' "$WORK/lintian.out" || [ "$status" != 0 ]; then
        cat "$WORK/lintian.out"
        fail "lintian on the source package for $target: status $status"
    fi
    echo "ok: lintian finds no error and no warning in aukcionas_$version.dsc"
fi
echo "ok: the source package for $target is version $version"
