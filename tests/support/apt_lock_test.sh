#!/usr/bin/env bash
# apt-get as scripts/lib/common.sh runs it (quiet_apt) waits while another
# apt holds its locks, and goes on once they are free: the lock of the
# package lists (apt-get update), which apt-get itself does not wait for,
# and dpkg's, which it waits for when told to. Both on folders of the
# test's own (apt's options Dir::State::Lists and Dir::State::status, no
# sources to fetch), so that the system's apt and whoever uses it meanwhile
# are never held up.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
source "$(dirname "$0")/basics.sh"
if ! may_be_root; then
    echo "SKIPPED: apt-get needs root, and sudo does not let this user in without a password"
    exit 77
fi
if ! command -v python3 >/dev/null; then
    echo "SKIPPED: python3, which holds the lock here as apt does (fcntl), is not installed"
    exit 77
fi
work=$(mktemp -d)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/dpkg/updates" "$work/sources.list.d" "$work/cache/archives/partial"
cp /var/lib/dpkg/status "$work/dpkg/status"
: >"$work/sources.list"
private=(-o Dir::State::Lists="$work/lists" -o Dir::State::status="$work/dpkg/status"
    -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts="$work/sources.list.d"
    -o Dir::Cache="$work/cache")
APT_LOCK_SECONDS=60

# hold LOCKFILE SECONDS: the lock held as apt holds it, by a process in the
# background (holder), once it says it has it.
hold() {
    python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[2]))
# The moment the lock goes, for the waiter to be compared with.
print("released %.3f" % time.time(), flush=True)
' "$1" "$2" >"$work/held" &
    holder=$!
    for _ in $(seq 1 100); do
        grep -q held "$work/held" && return 0
        sleep 0.05
    done
    fail "the lock on $1 was not taken"
}

for lock in lists/lock dpkg/lock-frontend; do
    case $lock in
        lists/*) command=(update) ;;
        *) command=(check) ;;
    esac
    hold "$work/$lock" 3
    started=$SECONDS
    quiet_apt "$work/apt.log" "${private[@]}" "${command[@]}" ||
        fail "apt-get ${command[*]} did not wait for $lock"
    ended=$(date +%s.%N)
    waited=$((SECONDS - started))
    wait "$holder" || true
    holder=
    # However late this script saw the lock taken on a busy machine, apt
    # must have ended after the holder let it go.
    released=$(sed -n 's/^released //p' "$work/held")
    [ -n "$released" ] || fail "the holder of $lock did not say when it let the lock go"
    awk -v ended="$ended" -v released="$released" 'BEGIN { exit !(ended >= released) }' ||
        fail "apt-get ${command[*]} went on at $ended, while $lock was held until $released"
    echo "ok: apt-get ${command[*]} waited ${waited} s for $lock, then went on"
done
