#!/usr/bin/env bash
# AUCTION_DB_TARGET=TARGET package_test.sh SOURCE_DIR: scripts/package builds
# the source package and from it a Debian package that holds the programs,
# their manual pages and the SQL files, depends on what the binaries link
# (found by dpkg-shlibdeps), and passes lintian, source and binary, without
# an error or a warning; the aukcionas-admin extracted from it sets up a
# cluster of the test's own and the program extracted from it registers
# and finds a participant there; the package's own autopkgtest passes on
# the extracted programs. (That a second build of the same source package
# gives the same bytes, scripts/reproducible shows; the fresh roots' proof,
# bench/fresh_roots.sh, runs it in a clean root: it is one more build of
# both programs, and the package's files do not change between two runs.)
set -euo pipefail
export LC_ALL=C  # the listing pads by bytes, as printf does here
tree=$1
# The package is built for the test build's target.
database=${AUCTION_DB_TARGET%@*}
work=$(mktemp -d)
# The cluster's owner (postgres, when we are root) has to reach its folder.
chmod 755 "$work"
trap 'cluster_stop "$work/pg" immediate 2>/dev/null || true; rm -rf "$work"' EXIT
source "$tree/scripts/lib/common.sh"
source "$(dirname "$0")/../support/basics.sh"

# The package build's own test step runs what scripts/test, which runs this,
# runs anyway.
export DEB_BUILD_OPTIONS=nocheck
started=$SECONDS
AUCTION_PACKAGE_BUILD_DIR="$work/build" "$tree/scripts/package" >"$work/package.out" ||
    { cat "$work/package.out"; fail "scripts/package failed"; }
echo "package built in $((SECONDS - started)) s"
package=$(tail -n 1 "$work/package.out")
case "$package" in "$work"/build/*.deb) ;; *) cat "$work/package.out"; fail "last line is not the package: $package" ;; esac
[ -f "$package" ] || fail "no file $package"

# The changelog's version is the project's, or the project's with a local
# part after a + (1.0.0+rudens1: a build for another server).
project_version=$(sed -n 's/^project(aukcionas VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")
version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
case "$version" in
    "$project_version" | "$project_version"+[0-9A-Za-z]*) ;;
    *) fail "debian/changelog's version $version is neither the project's $project_version nor $project_version+LOCAL" ;;
esac
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package's version is not $version"
[ "$(basename "$package")" = "aukcionas_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "file name $(basename "$package")"
dsc="$work/build/aukcionas_$version.dsc"
if [ ! -f "$dsc" ] || [ ! -f "$work/build/aukcionas_$version.tar.xz" ]; then fail "no source package beside it"; fi
# The source tarball unpacks into one folder, aukcionas-VERSION, as README
# says.
tops=$(tar -tf "$work/build/aukcionas_$version.tar.xz" | cut -d / -f 1 | sort -u)
[ "$tops" = "aukcionas-$version" ] || fail "the source tarball's top folders: $tops"

depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
for library in libc6 libecpg6 libpq5; do
    [[ ", $depends," =~ ,\ $library\ \(\>=\ [^\)]+\), ]] || fail "Depends lacks a versioned $library"
done

# Every program and page of the tree, and nothing outside /usr's usual places.
dpkg-deb -c "$package" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
expected=(/usr/share/aukcionas/schema.sql /usr/share/aukcionas/demo-data.sql
    /usr/share/doc/aukcionas/copyright /usr/share/doc/aukcionas/changelog.gz)
# The cluster's configuration to copy, as the administrator edits it.
for example in "$tree"/examples/*; do
    expected+=("/usr/share/doc/aukcionas/examples/$(basename "$example")")
done
for page in "$tree"/man/*.1; do
    name=$(basename "$page" .1)
    expected+=("/usr/bin/$name" "/usr/share/man/man1/$name.1.gz")
done
[ -f "$tree/man/aukcionas.1" ] || fail "no manual page aukcionas(1) in the tree"
for file in "${expected[@]}"; do
    grep -qxF "$file" "$work/files" || fail "$file is not in the package"
done
if grep -v -e '^/usr/bin/' -e '^/usr/share/' "$work/files" | grep -vxE '/|/usr/'; then
    fail "files outside /usr/bin and /usr/share"
fi

command -v lintian >/dev/null || fail "lintian is not installed"
# The source package and the binary package: not an error, not a warning.
for checked in "$dsc" "$package"; do
    lintian_status=0
    lintian --fail-on error,warning "$checked" >"$work/lintian.out" 2>&1 || lintian_status=$?
    grep -v 'running with root privileges' "$work/lintian.out" || true
    if grep -q '^[EW]: ' "$work/lintian.out"; then fail "lintian reports on $(basename "$checked")"; fi
    [ "$lintian_status" -eq 0 ] || fail "lintian on $(basename "$checked"): status $lintian_status"
done

# The pages as installed render without a warning, on a UTF-8 terminal, a
# plain ASCII one (the C locale) and on paper.
dpkg-deb -x "$package" "$work/root"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    zcat "$page" >"$work/page.1"
    lint=$(for device in ps utf8 ascii; do groff -ww -z -man -T"$device" "$work/page.1" 2>&1; done
        mandoc -T lint "$work/page.1" 2>&1 || true)
    [ -z "$lint" ] || fail "$(basename "$page"): $lint"
done

# The extracted programs, run as an administrator and an operator would, in
# a clean environment: setup, by the package's aukcionas-admin, on a cluster
# of the test's own, then the program.
cluster_start "$work/pg" -c fsync=off
cluster_setup "$work/pg" "$work/root/usr/bin/aukcionas-admin" "$work/run" ||
    fail "the package's aukcionas-admin setup failed"
mkdir -p "$work/home"
status=0
(cd "$work/run" && printf '2\nPaketas\nBandymas\n6\nPaketas\nBandymas\n0\n' |
    timeout 30 env -i HOME="$work/home" PGPORT="$CLUSTER_PORT" "$work/root/usr/bin/aukcionas" \
        >"$work/out" 2>"$work/err") || status=$?
id=$(cluster_psql "$work/pg" -At -d "$database" \
    -c "select Dalyvio_id from zekt4521.Dalyvis where Vardas = 'Paketas' and Pavarde = 'Bandymas'")

names=$'Įveskite dalyvio vardą: Įveskite dalyvio pavardę: '
{
    printf '%s' "$CONNECTED"
    printf '%s%sNaujas dalyvis užregistruotas sėkmingai.\n' "$MENU" "$names"
    printf '%s%s' "$MENU" "$names"
    printf '%-15s %-30s %-30s\n' 'Dalyvio ID' Vardas 'Pavardė'
    printf '==============================================================\n'
    printf '%-15d %-30s %-30s\n' "${id:-0}" Paketas Bandymas
    printf '%s' "$MENU"
} >"$work/expected"
[ "$status" = 0 ] || fail "the program ended with status $status: $(cat "$work/err")"
[[ "$id" =~ ^[0-9]+$ ]] || fail "the participant was not stored once: '$id'"
[ ! -s "$work/err" ] || fail "standard error: $(cat "$work/err")"
cmp -s "$work/expected" "$work/out" || { diff "$work/expected" "$work/out" || true; fail "the dialogue differs"; }

# The package's autopkgtest, on the programs as unpacked, on a server of its
# own (pg_virtualenv's), on a free port: the first free from 5432, which it
# takes by itself, is every other run's too. The description names the
# target, on a line of its own.
description=$(dpkg-deb -f "$package" Description)
grep -qxF " $AUCTION_DB_TARGET:" <<<"$description" ||
    fail "the description does not name the target $AUCTION_DB_TARGET: $description"
AUCTION_VIRTUALENV_PORT=$(free_port) AUCTION_INSTALLED_ROOT="$work/root" \
    AUCTION_PACKAGE_TARGET=$("$work/root/usr/bin/aukcionas-admin" --version | sed -n 's/.*, for the target //p') \
    "$work/build/aukcionas-$version/debian/tests/seven-operations" >"$work/autopkgtest.out" 2>&1 ||
    { cat "$work/autopkgtest.out"; fail "the autopkgtest failed"; }
grep -F 'the seven operations, byte for byte' "$work/autopkgtest.out"
echo "package $(basename "$package"): files, Depends, lintian, manual pages, a dialogue and the autopkgtest checked"
