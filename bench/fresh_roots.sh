#!/usr/bin/env bash
# README's two commands on the machines people have, each a fresh Debian 12
# root (debootstrap's minbase) in a mount and process namespace of its own,
# run exactly as a newcomer would: install git, clone, `printf '0\n' |
# scripts/demo`, then `scripts/test`, each timed. One result line per root:
#
#   1  root, the clone in /root, /etc/hosts as Debian writes it
#      (localhost is ::1 as well as 127.0.0.1, ::1 first)
#   2  an ordinary user with sudo (NOPASSWD), the clone in its home
#   3  an ordinary user without sudo: one line naming what to install and
#      status 1; once root has installed that list, both commands pass
#   4  a root whose / is not a mount point (a plain chroot): the tests that
#      make network namespaces skip with their reason, nothing fails
#   5  the source package: dpkg-buildpackage by an ordinary user in a clean
#      root, then lintian, the autopkgtest (null runner) and
#      scripts/reproducible (two more builds give the same bytes)
#   6  as 1, on two cores (taskset -c 0,1)
#
# Every root has Debian's stock /etc/hosts, this machine's apt sources and
# resolver, /proc, /sys, /dev (with /dev/pts), a fresh /dev/shm and /run;
# all of it is mounted inside the root's own mount namespace, so it goes
# when the case ends, however it ends. Cases other than 4 bind the root onto
# itself there, so that its / is a mount point as on a real machine.
#
# bench/fresh_roots.sh [CASE...]     (or FRESH_ROOTS_CASES=1,5; default all)
#
# Needs root, debootstrap and git. The clone is of this clone's HEAD (a git
# bundle): commit first. The minbase root is made once and kept as a
# tarball in FRESH_ROOTS_CACHE (default /var/cache/aukcionas-fresh-roots),
# with every .deb that apt fetched in a root, so later runs fetch less;
# the roots themselves go under FRESH_ROOTS_WORK (default
# /var/tmp/aukcionas-fresh-roots) and are removed after, their logs kept
# there (caseN.log). FRESH_ROOTS_MIRROR names the mirror for debootstrap
# (default: the first Debian one of this machine's sources). Each case is
# bounded by FRESH_ROOTS_CASE_SECONDS (default 5400). Status 1 when a case
# failed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${FRESH_ROOTS_CACHE:-/var/cache/aukcionas-fresh-roots}
work=${FRESH_ROOTS_WORK:-/var/tmp/aukcionas-fresh-roots}
case_seconds=${FRESH_ROOTS_CASE_SECONDS:-5400}

if [ $# -gt 0 ]; then
    cases=("$@")
else
    IFS=, read -r -a cases <<<"${FRESH_ROOTS_CASES:-1,2,3,4,5,6}"
fi
for n in "${cases[@]}"; do
    case $n in
        [1-6]) ;;
        *) echo "no case $n: the cases are 1 to 6" >&2; exit 2 ;;
    esac
done
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh roots need root (debootstrap, chroot, mounts)" >&2
    exit 2
fi
for tool in debootstrap:debootstrap git:git unshare:util-linux; do
    command -v "${tool%%:*}" >/dev/null ||
        { echo "${tool%%:*} is not installed (Debian package ${tool#*:})" >&2; exit 2; }
done

mirror=${FRESH_ROOTS_MIRROR:-$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
    /etc/apt/sources.list.d/*.list 2>/dev/null |
    grep -oE 'https?://[^ ]*/debian/?( |$)' | head -n 1 | tr -d ' ' || true)}
mirror=${mirror:-http://deb.debian.org/debian}

mkdir -p "$cache/debs" "$work"
base=$cache/bookworm-minbase.tar.gz
# The minbase root, made once; two runs at once make it once.
make_base() {
    exec 8>"$cache/lock"
    flock 8
    [ -s "$base" ] && return 0
    local tree=$cache/base.new
    rm -rf "$tree"
    echo "making the minbase root of Debian 12 from $mirror (once; kept in $base)"
    debootstrap --variant=minbase bookworm "$tree" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log" >&2; return 1; }
    tar -C "$tree" -czf "$base.new" .
    mv "$base.new" "$base"
    rm -rf "$tree"
}
make_base
exec 8>&-

bundle=$work/aukcionas.bundle.$$
git -C "$repo" bundle create "$bundle" HEAD 2>/dev/null
trap 'rm -f "$bundle"' EXIT
commit=$(git -C "$repo" rev-parse --short HEAD)

# What a newcomer's machine has that minbase does not write: Debian's own
# /etc/hosts, this machine's apt sources and its resolver.
prepare_root() {
    local root=$1 file
    mkdir -p "$root"
    tar -C "$root" -xzf "$base"
    cat >"$root/etc/hosts" <<'HOSTS'
127.0.0.1	localhost
::1		localhost ip6-localhost ip6-loopback
ff02::1		ip6-allnodes
ff02::2		ip6-allrouters
HOSTS
    rm -f "$root/etc/apt/sources.list"
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && cp "$file" "$root$file"
    done
    for file in /etc/apt/apt.conf.d/99*; do
        [ -f "$file" ] && cp "$file" "$root$file"
    done
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    cp "$bundle" "$root/tmp/aukcionas.bundle"
    chmod 644 "$root/tmp/aukcionas.bundle"
    # apt's downloads of earlier roots; what this one fetches goes back after.
    find "$cache/debs" -name '*.deb' -exec cp -l -t "$root/var/cache/apt/archives/" {} + 2>/dev/null || true
}

# The case's own steps, run inside the root as root: shell functions
# written into the root, each step timed, the result line in /result.
write_case_script() {
    local root=$1 n=$2
    cat >"$root/fresh-case.sh" <<'COMMON'
set -uo pipefail
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=xterm
export DEBIAN_FRONTEND=noninteractive
cd /
parts=()
ok=1
started=$SECONDS
took() { local s=$(($1)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }
# step NAME COMMAND...: a step, timed; its output in /steps/NAME.log (and
# the case's log); its status in $status.
step() {
    local name=$1 t0=$SECONDS
    shift
    echo "=== $name: $*"
    "$@" > >(tee "/steps/$name.log") 2>&1
    status=$?
    sleep 0.2
    echo "=== $name: status $status in $(took SECONDS-t0)"
    last_time=$(took SECONDS-t0)
    return $status
}
note() { parts+=("$1"); }
failed() { parts+=("$1"); ok=0; }
finish() {
    local line verdict=PASS
    [ "$ok" = 1 ] || verdict=FAIL
    line=$(printf '%s; ' "${parts[@]}")
    echo "$verdict in $(took SECONDS-started): ${line%; }" >/result
    exit 0
}
mkdir -p /steps
# The newcomer's first lines: git, then the clone.
newcomer_git() {
    apt-get update -q >/steps/git-apt.log 2>&1 && apt-get install -y -q git >>/steps/git-apt.log 2>&1
}
# as USER COMMAND: a login shell of the user, in its home.
as() {
    local user=$1
    shift
    runuser -l "$user" -c "$*"
}
closing() { tail -n 1 "/steps/$1.log" | sed 's/^== //'; }
# step_in NAME WHO COMMAND: a step whose shell command runs as WHO.
step_in() {
    if [ "$2" = root ]; then
        step "$1" bash -c "$3"
    else
        step "$1" as "$2" "$3"
    fi
}
demo_step() {
    # demo NAME WHO DIR [PREFIX]: printf '0\n' | scripts/demo, and the menu seen.
    local name=$1 who=$2 dir=$3 prefix=${4:-}
    step_in "$name" "$who" "cd $dir && printf '0\n' | $prefix scripts/demo"
    if [ "$status" = 0 ] && grep -q 'Pasirinkite veiksmą' "/steps/$name.log"; then
        note "demo: status 0 in $last_time, the menu shown"
    else
        failed "demo: status $status in $last_time$(grep -q 'Pasirinkite veiksmą' "/steps/$name.log" || echo ', no menu'): $(tail -n 1 "/steps/$name.log")"
    fi
}
test_step() {
    # test NAME WHO DIR [PREFIX]: scripts/test, its closing line.
    local name=$1 who=$2 dir=$3 prefix=${4:-}
    step_in "$name" "$who" "cd $dir && $prefix scripts/test </dev/null"
    if [ "$status" = 0 ]; then
        note "test: status 0 in $last_time: $(closing "$name")"
    else
        failed "test: status $status in $last_time: $(closing "$name")$(failed_tests "$name")"
    fi
}
# failed_tests NAME: "; failed: TEST..." from ctest's lists, or nothing.
failed_tests() {
    local names
    names=$(grep -E '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Not Run|Subprocess aborted|Exception)\)' "/steps/$1.log" | sed -E 's/^[[:space:]]*[0-9]+ - //' | tr '\n' ' ')
    [ -z "$names" ] || echo "; failed: $names"
}
trap finish EXIT
step git newcomer_git || { failed "apt-get install git: status $status"; exit; }
COMMON
    case $n in
        1 | 4 | 6)
            local prefix=""
            [ "$n" = 6 ] && prefix="taskset -c 0,1"
            cat >>"$root/fresh-case.sh" <<CASE
step clone git clone -q /tmp/aukcionas.bundle /root/aukcionas || { failed "clone: status \$status"; exit; }
demo_step demo root /root/aukcionas "$prefix"
test_step test root /root/aukcionas "$prefix"
CASE
            if [ "$n" = 4 ]; then
                # Which tests skipped, and why: the namespace tests must say so.
                cat >>"$root/fresh-case.sh" <<'CASE'
skips=$(grep -c '^skipped: ' /steps/test.log)
note "skipped lines: $skips ($(sed -n 's/^skipped: \([^:]*\):.*/\1/p' /steps/test.log | sort -u | tr '\n' ' '))"
grep -q 'skipped: lost_network_link: .*make-rslave' /steps/test.log ||
    failed "lost_network_link did not skip with the mount's reason"
CASE
            fi
            ;;
        2)
            cat >>"$root/fresh-case.sh" <<'CASE'
apt-get install -y -q sudo >/steps/sudo-apt.log 2>&1 || { failed "apt-get install sudo"; exit; }
useradd -m -s /bin/bash ona
echo 'ona ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/ona
chmod 440 /etc/sudoers.d/ona
step clone as ona "git clone -q /tmp/aukcionas.bundle ~/aukcionas" || { failed "clone: status $status"; exit; }
demo_step demo ona '~/aukcionas'
test_step test ona '~/aukcionas'
CASE
            ;;
        3)
            cat >>"$root/fresh-case.sh" <<'CASE'
useradd -m -s /bin/bash jonas
step clone as jonas "git clone -q /tmp/aukcionas.bundle ~/aukcionas" || { failed "clone: status $status"; exit; }
step refused as jonas "cd ~/aukcionas && scripts/test </dev/null"
# The message, then the test command's own two closing lines ("== ...").
lines=$(grep -vc -e '^===' -e '^== ' /steps/refused.log)
list=$(sed -n 's/.*as root, run: apt-get install \(.*\) (with sudo.*/\1/p' /steps/refused.log)
if [ "$status" = 1 ] && [ "$lines" = 1 ] && [ -n "$list" ]; then
    note "without sudo: status 1, one line ($(grep -v -e '^===' -e '^== ' /steps/refused.log | cut -c1-60)...), $(wc -w <<<"$list") packages"
else
    failed "without sudo: status $status, $lines lines: $(grep -v -e '^===' -e '^== ' /steps/refused.log | head -n 3 | tr '\n' ' ')"
fi
# shellcheck disable=SC2086  # the list as printed
step install apt-get install -y -q $list || failed "root's apt-get install of the list: status $status"
note "root installed the $(wc -w <<<"$list") packages named in $last_time"
demo_step demo jonas '~/aukcionas'
test_step test jonas '~/aukcionas'
CASE
            ;;
        5)
            cat >>"$root/fresh-case.sh" <<'CASE'
apt-get install -y -q dpkg-dev >/steps/dpkg-dev-apt.log 2>&1 || { failed "apt-get install dpkg-dev"; exit; }
useradd -m -s /bin/bash builder
step clone as builder "git clone -q /tmp/aukcionas.bundle ~/aukcionas" || { failed "clone: status $status"; exit; }
# The source package, as scripts/package makes it: the tree's tarball
# unpacked into a folder named after the version, then dpkg-source.
step source as builder 'set -e; v=$(dpkg-parsechangelog -l ~/aukcionas/debian/changelog -S Version);
    mkdir -p ~/src/aukcionas-$v; ~/aukcionas/scripts/lib/source-tarball ~/aukcionas | tar -x -C ~/src/aukcionas-$v;
    cd ~/src && dpkg-source -b aukcionas-$v && rm -rf aukcionas-$v && ls' || { failed "the source package: status $status"; exit; }
dsc=$(ls /home/builder/src/*.dsc)
step unpack as builder "cd ~/build 2>/dev/null || mkdir ~/build && cd ~/build && dpkg-source -x $dsc" ||
    { failed "dpkg-source -x: status $status"; exit; }
tree=$(ls -d /home/builder/build/aukcionas-*/)
step build-dep apt-get build-dep -y -q "$tree" || { failed "apt-get build-dep: status $status"; exit; }
step build as builder "cd $tree && dpkg-buildpackage -us -uc -j\$(nproc)"
if [ "$status" = 0 ]; then
    note "dpkg-buildpackage: status 0 in $last_time ($(grep -E '^[0-9]+% tests passed' /steps/build.log | tail -n 1))"
else
    failed "dpkg-buildpackage: status $status in $last_time: $(grep -E 'tests passed|The following tests FAILED' -A3 /steps/build.log | tr '\n' ' ' | cut -c1-300)"
    exit
fi
apt-get install -y -q lintian autopkgtest >/steps/tools-apt.log 2>&1 || { failed "apt-get install lintian autopkgtest"; exit; }
step lintian as builder "cd ~/build && lintian --fail-on error,warning aukcionas_*.changes"
if [ "$status" = 0 ]; then note "lintian: no error, no warning ($(grep -c . /steps/lintian.log) lines)"; else failed "lintian: status $status: $(grep -E '^(E|W):' /steps/lintian.log | head -n 3 | tr '\n' ' ')"; fi
step autopkgtest bash -c 'cd /home/builder/build && autopkgtest aukcionas_*.deb aukcionas_*.dsc -- null'
if [ "$status" = 0 ]; then note "autopkgtest: $(grep -E '^seven-operations +[A-Z]+' /steps/autopkgtest.log | tail -n 1)"; else failed "autopkgtest: status $status: $(grep -E '^seven-operations ' /steps/autopkgtest.log | tail -n 1)"; fi
# Two builds of the same source package, in other folders, times, zones,
# locales and umasks, give the same bytes.
step reproducible as builder "cd ~/aukcionas && DEB_BUILD_OPTIONS=nocheck scripts/reproducible"
if [ "$status" = 0 ]; then note "reproducible: $(tail -n 1 /steps/reproducible.log)"; else failed "reproducible: status $status: $(grep -E 'DIFFERENT|MISSING|failed' /steps/reproducible.log | head -n 2 | tr '\n' ' ')"; fi
CASE
            ;;
    esac
}

# run_case N: the case in a root of its own; prints its result line.
run_case() {
    local n=$1
    local root=$work/root$n.$$ bind=1 log=$work/case$n.log t0=$SECONDS status=0
    [ "$n" = 4 ] && bind=0
    prepare_root "$root"
    write_case_script "$root" "$n"
    # The mounts live only in the namespace, which ends with the case (its
    # processes with it: pid 1 there is the case's shell).
    timeout --kill-after=30 "$case_seconds" unshare --mount --pid --fork --kill-child --propagation private \
        bash -c '
            set -e
            root=$1
            [ "$2" = 1 ] && mount --bind "$root" "$root"
            mount -t proc proc "$root/proc"
            mount -t sysfs sys "$root/sys"
            mount --rbind /dev "$root/dev"
            mount --make-rslave "$root/dev"
            mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
            mount -t tmpfs -o mode=755 run "$root/run"
            exec chroot "$root" env -i /bin/bash /fresh-case.sh
        ' _ "$root" "$bind" </dev/null >"$log" 2>&1 || status=$?
    local result
    if [ -s "$root/result" ]; then
        result=$(cat "$root/result")
    else
        result="FAIL: ended with status $status before its result (see $log)"
    fi
    local took=$((SECONDS - t0))
    printf 'fresh root %s (%s, at %s): %s [whole case %dm%02ds; log %s]\n' "$n" "$(case_name "$n")" \
        "$commit" "$result" $((took / 60)) $((took % 60)) "$log"
    # Keep what apt fetched for the next root.
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -l -t "$cache/debs/" {} + 2>/dev/null || true
    # Nothing is mounted there any more (the namespace is gone); say so
    # rather than remove through a mount.
    if findmnt -rn -o TARGET | grep -q "^$root"; then
        echo "still mounted under $root: left in place" >&2
    else
        rm -rf "$root"
    fi
    [[ $result == PASS* ]]
}

case_name() {
    case $1 in
        1) echo "root, clone in /root, Debian's /etc/hosts" ;;
        2) echo "an ordinary user with sudo, clone in its home" ;;
        3) echo "an ordinary user without sudo" ;;
        4) echo "a root whose / is not a mount point" ;;
        5) echo "the source package: dpkg-buildpackage, lintian, autopkgtest, reproducible" ;;
        6) echo "as 1, on two cores" ;;
    esac
}

overall=0
for n in "${cases[@]}"; do
    run_case "$n" || overall=1
done
exit "$overall"
