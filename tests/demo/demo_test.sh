#!/usr/bin/env bash
# demo_test.sh SOURCE_DIR: scripts/demo, run from a copy of the clone in a
# folder of mode 0700 (which, as root, the server's owner cannot enter),
# builds the program without touching build/, starts its server and shows
# the menu on the demo data. A second demo started from the same clone
# while the first waits at its menu says so and ends with a non-zero
# status; the first one's server is still there to answer.
set -euo pipefail
export LC_ALL=C  # the listing pads by bytes, as printf does here
tree=$1
copy=$(mktemp -d)
work=$(mktemp -d)
chmod 700 "$copy"
demo_pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then
        kill -TERM "$demo_pid" 2>/dev/null || true  # the demo stops its server on the way out
        for _ in $(seq 1 100); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
    fi
    # Wherever the demo kept its cluster, this copy's cluster goes too.
    key=$(printf '%s' "$copy" | sha256sum | cut -c1-16)
    for cluster in "$copy/.demo/pg" "/var/tmp/aukcionas-demo-$key/pg"; do
        if [ -f "$cluster/data/postmaster.pid" ]; then
            cluster_stop "$cluster" immediate || true
        fi
    done
    rm -rf "$copy" "$work" "/var/tmp/aukcionas-demo-$key"
}
trap cleanup EXIT
source "$tree/scripts/lib/common.sh"
source "$(dirname "$0")/../support/basics.sh"

# The tree's files as they are now, from a clone or an unpacked source
# tarball alike: everything but git's own folder and what the scripts and
# builds make in it (the folders that .gitignore names).
(cd "$tree" && find . \( -path ./.git -o -path './build*' -o -path ./.demo -o -path ./bench/work \) \
    -prune -o ! -type d -print0 | xargs -0 cp -P --parents -t "$copy")

mkfifo "$work/input"
"$copy/scripts/demo" <"$work/input" >"$work/first" 2>&1 &
demo_pid=$!
exec 3>"$work/input"

# The first run builds the program: give it time, but not for ever.
prompt='Pasirinkite veiksmą: '
for _ in $(seq 1 1800); do
    grep -qF "$prompt" "$work/first" && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.2
done
grep -qF "$prompt" "$work/first" || { cat "$work/first"; fail "the first demo shows no menu"; }
grep -qF ' Sėkmingai prisijungete prie aukciono!' "$work/first" ||
    { cat "$work/first"; fail "the first demo did not connect"; }
[ ! -e "$copy/build" ] || fail "the demo made build/"

second_status=0
timeout 60 "$copy/scripts/demo" </dev/null >"$work/second" 2>&1 || second_status=$?
cat "$work/second"
[ "$second_status" != 0 ] || fail "the second demo ended with status 0"
[ "$second_status" != 124 ] || fail "the second demo did not end by itself"
[ "$(wc -l <"$work/second")" = 1 ] || fail "the second demo says more than one line"
grep -q 'demo is already running' "$work/second" || fail "the second demo does not say why"

# The first demo's server still answers: the demo data's first participant.
printf '6\nJonas\nPetraitis\n0\n' >&3
exec 3>&-
for _ in $(seq 1 300); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$demo_pid" 2>/dev/null && fail "the first demo did not end at choice 0"
status=0
wait "$demo_pid" || status=$?
demo_pid=
row=$(printf '%-15d %-30s %-30s' 1 Jonas Petraitis)
grep -qxF "$row" "$work/first" || { cat "$work/first"; fail "the first demo did not find Jonas Petraitis"; }
[ "$status" = 0 ] || { cat "$work/first"; fail "the first demo ended with status $status"; }
echo "first demo: menu, search answered, status 0; second demo refused with status $second_status"
