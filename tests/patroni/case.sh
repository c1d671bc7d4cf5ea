#!/usr/bin/env bash
# One case of the Patroni cluster (cluster.sh), on a cluster of its own:
# db1 leads, set up by aukcionas-admin setup on its host; the operators run
# the program built for the three hosts with nothing set by them. Prints
# "figure:" lines for the driver.
#
# case.sh CASE PROGRAM ADMIN CLUSTER_ADMIN DATABASE
#   ADMIN's target is the ordinary build's (localhost: setup runs on the
#   leader's host); CLUSTER_ADMIN's is PROGRAM's, the three hosts.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
source "$(dirname "$0")/../netfault/link.sh"
source "$(dirname "$0")/cluster.sh"
source "$(dirname "$0")/../support/live_menu.sh"
source "$(dirname "$0")/../support/side_by_side.sh"
case_name=$1
PROGRAM=$(realpath "$2")
ADMIN=$(realpath "$3")
CLUSTER_ADMIN=$(realpath "$4")
DATABASE=$5

FOLDER=$WORK/operator
REGISTERED="Naujas dalyvis užregistruotas sėkmingai."
LOST_REGISTRATION="${REGISTRATION_PROMPTS}Įvyko klaida registruojant naują dalyvį. SQLCODE=-400
$MENU"
LOST_BID="Įvyko klaida įdedant naują kainos siūlymą. SQLCODE=-400
$MENU"

# Every participant whose registration a program reported done, one
# "name surname" a line.
REPORTED=$WORK/reported
: >"$REPORTED"

# --- the operators

# start_operator NAME NAMESPACE: the program at its first menu, connected.
start_operator() {
    live_start "$1" "$(in_namespace "$2" "$PROGRAM")" "$FOLDER" "${SANITIZER_ENV[@]}"
    live_wait "$1" "$PROMPT" 1 30
    starts_with "$FOLDER/$1.out" "$CONNECTED"
}

# register NAME FIRST LAST: a registration that must succeed.
register() {
    answer "$1" $'2\n'"$2"$'\n'"$3"$'\n' "${REGISTRATION_PROMPTS}$REGISTERED
$MENU" 10
    echo "$2 $3" >>"$REPORTED"
}

# told_of_loss NAME INPUT EXPECTED: in the background, the operator's next
# operation reports the lost server within the program's bound on a dead
# link (40 s where the kernel caps retransmissions, as here); the seconds
# in WORK/NAME.told.
told_of_loss() {
    (
        answer "$1" "$2" "$3" 40
        echo "$ANSWERED_AFTER" >"$WORK/$1.told"
    ) &
    TOLD_PIDS+=("$!")
}
TOLD_PIDS=()
wait_told() {
    local pid
    for pid in "${TOLD_PIDS[@]}"; do wait "$pid" || fail "a running program was not told in time"; done
    TOLD_PIDS=()
}

# keep_writing NAME: in the background, the running program registers one
# participant after another, 0.1 s apart, until one registration fails
# (its server lost) or a hundred are done, so that writes are in flight
# whenever the leader goes. Each one reported done joins the reported.
keep_writing() {
    (
        # The output so far read by the shell itself, its menus counted in
        # it, bytes for bytes: no process started between two registrations.
        local letters=ABCDEFGHIJKLMNOPQRSTUVWXYZ i surname before after rest menus LC_ALL=C
        for ((i = 0; i < 100; i++)); do
            surname=Nr${letters:i/26:1}${letters:i%26:1}
            before=""
            IFS= read -r -d '' before <"$FOLDER/$1.out" || true
            rest=${before//"$PROMPT"/}
            menus=$(((${#before} - ${#rest}) / ${#PROMPT}))
            live_send "$1" $'2\nRasytojas\n'"$surname"$'\n'
            # A registration on the lost leader's host is told within 40 s.
            live_wait "$1" "$PROMPT" $((menus + 1)) 40 >&2
            after=""
            IFS= read -r -d '' after <"$FOLDER/$1.out" || true
            [[ ${after:${#before}} == *"$REGISTERED"* ]] || break
            echo "Rasytojas $surname" >>"$REPORTED"
            pause 0.1
        done
        echo "$i" >"$WORK/$1.written"
    ) &
    WRITER_PID=$!
}
wait_writing() {
    wait "$WRITER_PID" || fail "the writing program did not get its answers in time"
    figure "a program writing back to back had $(cat "$WORK/writer.written") registrations reported done before its first failure"
}

# restart_until_written SECONDS SURNAME: a program started again, with a
# pause of 2 s between tries as an operator would, until its registration
# is reported done, each try a program of its own (at most SECONDS in all).
# WRITTEN_AFTER: seconds from RESTARTS_FROM to the success; TRIES: tries.
restart_until_written() {
    local deadline=$((SECONDS + $1)) surname=$2 out status letters=ABCDEFGHIJKLMNOPQRSTUVWXYZ
    TRIES=0
    while [ $SECONDS -lt $deadline ] && [ $TRIES -lt ${#letters} ]; do
        TRIES=$((TRIES + 1))
        # A name of letters only, one of its own for each try.
        WRITTEN_SURNAME=$surname${letters:TRIES-1:1}
        out=$WORK/restart-$WRITTEN_SURNAME.out
        printf '2\nAtkurtas\n%s\n0\n' "$WRITTEN_SURNAME" >"$WORK/restart.in"
        status=0
        run_operator "$(in_namespace "$OPERATOR_NS" "$PROGRAM")" "$FOLDER" "$WORK/restart.in" "$out" \
            "${SANITIZER_ENV[@]}" || status=$?
        [ "$status" -eq 0 ] || fail "a restarted program ended with status $status"
        if [ "$(count_lines "$out" "$REGISTERED")" = 1 ]; then
            echo "Atkurtas $WRITTEN_SURNAME" >>"$REPORTED"
            WRITTEN_AFTER=$(seconds_since "$RESTARTS_FROM")
            return 0
        fi
        pause 2
    done
    fail "no restarted program wrote within $1 s ($TRIES tries; the last printed: $(cat "$out"))"
}

# every_report_stored HOST: each registration reported done is on the host
# exactly once.
every_report_stored() {
    local reported wrong first_last count
    mapfile -t reported <"$REPORTED"
    # One query for them all: each line "first last" of the list counted on
    # the host; the lines not there exactly once, "first last|count".
    wrong=$(host_psql "$1" -d "$DATABASE" -v reported="$(printf '%s\n' "${reported[@]}")" <<<"
        SELECT r.first || ' ' || r.last, count(d.Vardas)
        FROM (SELECT DISTINCT split_part(line, ' ', 1) AS first,
                  substr(line, strpos(line, ' ') + 1) AS last
              FROM regexp_split_to_table(:'reported', E'\n') AS line WHERE line <> '') r
        LEFT JOIN zekt4521.Dalyvis d ON d.Vardas = r.first AND d.Pavarde = r.last
        GROUP BY r.first, r.last HAVING count(d.Vardas) <> 1 ORDER BY 1")
    if [ -n "$wrong" ]; then
        IFS='|' read -r first_last count <<<"${wrong%%$'\n'*}"
        fail "'$first_last', reported registered, is on $1 $count times"
    fi
    figure "${#reported[@]} registrations reported done, each on $1 once"
}

# stored_on HOST FIRST LAST: how many times the participant is on the host.
stored_on() {
    host_psql "$1" -d "$DATABASE" -v first="$2" -v last="$3" \
        <<<"SELECT count(*) FROM zekt4521.Dalyvis WHERE Vardas = :'first' AND Pavarde = :'last'"
}

# wait_for_stored HOST FIRST LAST SECONDS: until the host has the
# participant (a standby catching up).
wait_for_stored() {
    local deadline=$((SECONDS + $4))
    until [ "$(stored_on "$1" "$2" "$3" 2>/dev/null)" = 1 ]; do
        [ $SECONDS -lt $deadline ] || fail "$1 lacks '$2 $3' after $4 s"
        pause 0.3
    done
}

# The cluster, set up, and three operators of the operators' network: one
# at the menu after a registration, one in the middle of a bid (the
# listing shown, the item's number asked), and one writing back to back
# (keep_writing), started a second before the case's event.
cluster_with_operators() {
    make_network
    start_cluster_hosts
    setup_on_leader db1 "$FOLDER"
    local other=db2
    [ "$SYNC_STANDBY" = db2 ] && other=db3
    cluster_check set-up "$(host_line db1 "leader")" "$(host_line "$SYNC_STANDBY" "synchronous standby, $BEHIND")" \
        "$(host_line "$other" "standby, $BEHIND")" "^connection +reached 10\.0\.0\.11 " \
        "^target_session_attrs +read-write "
    # The operator's own choice reaches the leader today, and is named.
    CHECK_ENV=(PGTARGETSESSIONATTRS=any)
    cluster_check any "^target_session_attrs +WARNING: any "
    CHECK_ENV=()
    start_operator menu "$OPERATOR_NS"
    register menu Jonas Pirmas
    start_operator bid "$OPERATOR_NS"
    live_send bid $'1\n'
    live_wait bid "Įveskite Daikto ID iš sąrašo: "
    start_operator writer "$OPERATOR_NS"
    keep_writing writer
    pause 1
}

# cluster_check NAME PATTERN...: aukcionas-admin check, built for the
# three hosts, run as the operator runs it (the operators' folder and
# namespace, nothing set): READY, and a line matching each pattern (an
# extended regular expression).
# CHECK_ENV: the operator's settings for it (NAME=value...), none unless set.
CHECK_ENV=()
cluster_check() {
    local out=$WORK/check-$1.out pattern
    shift
    (cd "$FOLDER" && ip netns exec "$OPERATOR_NS" env -i HOME="$FOLDER/home" "${SANITIZER_ENV[@]}" \
        "${CHECK_ENV[@]}" "$CLUSTER_ADMIN" check) >"$out" 2>&1 || fail "check is not READY:
$(cat "$out")"
    for pattern in "$@"; do
        grep -qE "$pattern" "$out" || fail "no line of check matches '$pattern':
$(cat "$out")"
    done
}

# The lines check gives a host: "host ADDRESS" and its part.
host_line() {
    echo "^host ${HOST_ADDRESS[$1]//./\\.} +$2"
}
BEHIND="replayed up to [0-9]+ bytes behind the leader"

# --- the cases

# db1's host lost: its link to everything but the desk on its side
# dropped. The running programs are told; the synchronous standby is
# promoted; a program started again writes there. The desk on db1's side
# gets no success line; once the link is back db1 follows the new leader
# without that desk's write.
case_lost_host() {
    cluster_with_operators
    start_operator side "$SIDE_NS"
    local cut leader old_leader_state
    cut_host db1
    cut=$(now_us)
    RESTARTS_FROM=$cut
    told_of_loss menu $'2\nPetras\nAntras\n' "$LOST_REGISTRATION"
    told_of_loss bid $'1\n' "$LOST_BID"
    # The desk's registration reaches db1, which can confirm it with no
    # standby.
    live_send side $'2\nSkilimas\nPuse\n'
    (
        leader=$(wait_for_leader 60 db2 db3) || fail "no new leader within 60 s"
        echo "$leader $(seconds_since "$cut")" >"$WORK/leader"
    ) &
    local leader_pid=$!
    restart_until_written 60 Po
    figure "a restarted program wrote $WRITTEN_AFTER s after the loss (try $TRIES, 2 s apart)"
    wait "$leader_pid" || fail "no new leader"
    read -r leader after <"$WORK/leader"
    figure "new leader $leader $after s after the loss"
    [ "$leader" = "$SYNC_STANDBY" ] || fail "$leader promoted, not the synchronous standby $SYNC_STANDBY"
    wait_told
    figure "running programs told after $(cat "$WORK/menu.told") s (at the menu) and $(cat "$WORK/bid.told") s (mid-bid)"
    wait_writing

    # On db1's side: db1 has stepped down, and a program started there
    # finds nothing to write to.
    old_leader_state=$(in_recovery db1)
    [ "$old_leader_state" != f ] || fail "db1 still takes writes while cut off"
    printf '2\nSkilimas\nAntra\n0\n' >"$WORK/side.in"
    run_operator "$(in_namespace "$SIDE_NS" "$PROGRAM")" "$FOLDER" "$WORK/side.in" "$WORK/side-again.out" \
        "${SANITIZER_ENV[@]}" || fail "the program on db1's side ended with status $?"
    [ "$(count_lines "$WORK/side-again.out" "$REGISTERED")" = 0 ] ||
        fail "a program on db1's side wrote while cut off"
    # shellcheck disable=SC2153 # tests/support/basics.sh
    starts_with "$WORK/side-again.out" "$REFUSED"
    [ "$(count_lines "$FOLDER/side.out" "$REGISTERED")" = 0 ] ||
        fail "the running program on db1's side wrote while cut off"
    every_report_stored "$leader"
    cluster_check cut "$(host_line db1 "UNREACHABLE: ")" "$(host_line "$leader" "leader")" \
        "^connection +reached ${HOST_ADDRESS[$leader]//./\\.} "

    local restored
    restore_host db1
    restored=$(now_us)
    wait_for_follower db1 "$leader" 90
    figure "db1 back as a standby $(seconds_since "$restored") s after its link"
    cluster_check rejoined "$(host_line db1 "(synchronous )?standby, $BEHIND")" "$(host_line "$leader" "leader")"
    wait_for_stored db1 Atkurtas "$WRITTEN_SURNAME" 30
    [ "$(stored_on db1 Skilimas Puse)" = 0 ] || fail "db1 kept the write made while cut off"
    [ "$(stored_on "$leader" Skilimas Puse)" = 0 ] || fail "the write made on db1 while cut off reached $leader"
    figure "db1 $(grep -q 'pg_rewind' "$WORK/db1/patroni.log" && echo "rewound (pg_rewind)" ||
        echo "rejoined without pg_rewind"), without the write made while cut off"
    end_operator side
}

# A planned switchover to the synchronous standby: each running operator's
# next operation reports -400; a program started again writes at once.
case_switchover() {
    cluster_with_operators
    local start leader
    start=$(now_us)
    patronictl_run switchover --leader db1 --candidate "$SYNC_STANDBY" --force >"$WORK/switchover.log" 2>&1 ||
        { cat "$WORK/switchover.log" >&2; fail "patronictl switchover failed"; }
    leader=$(wait_for_leader 30 "$SYNC_STANDBY") || fail "$SYNC_STANDBY does not lead"
    figure "the switchover took $(seconds_since "$start") s, until $leader takes writes"
    answer menu $'6\nJonas\nPirmas\n' "${REGISTRATION_PROMPTS}Įvyko klaida ieškant dalyvio. SQLCODE=-400
$MENU" 5
    answer bid $'1\n' "$LOST_BID" 5
    wait_writing
    end_operator menu
    end_operator bid
    RESTARTS_FROM=$(now_us)
    restart_until_written 10 Po
    [ "$TRIES" = 1 ] || fail "the program started again wrote only at try $TRIES"
    figure "a program started after it wrote in $WRITTEN_AFTER s"
    every_report_stored "$leader"
    wait_for_follower db1 "$leader" 60
    cluster_check switched "$(host_line db1 "(synchronous )?standby, $BEHIND")" "$(host_line "$leader" "leader")"
}

# db1's server process killed (not its host): Patroni starts it again or
# fails over; the running programs are told, a restarted program writes.
case_killed_server() {
    cluster_with_operators
    local killed leader
    kill -KILL "$(head -n 1 "$WORK/db1/data/postmaster.pid")"
    killed=$(now_us)
    RESTARTS_FROM=$killed
    told_of_loss menu $'2\nPetras\nAntras\n' "$LOST_REGISTRATION"
    told_of_loss bid $'1\n' "$LOST_BID"
    restart_until_written 60 Po
    figure "a restarted program wrote $WRITTEN_AFTER s after the kill (try $TRIES, 2 s apart)"
    wait_told
    figure "running programs told after $(cat "$WORK/menu.told") s (at the menu) and $(cat "$WORK/bid.told") s (mid-bid)"
    wait_writing
    leader=$(wait_for_leader 5 db1 db2 db3) || fail "no leader"
    figure "$leader leads after the kill"
    every_report_stored "$leader"
}

run_case "$case_name"
