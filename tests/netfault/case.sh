#!/usr/bin/env bash
# One case of the lost network link, on servers of its own, each in a
# network namespace of its own, and the program in the operator's
# namespace at the link's other end, with the settings that setup and the
# program give by default (except where the case says otherwise). Prints
# "figure:" lines for the driver.
#
# case.sh CASE PROGRAM TWO_HOSTS_PROGRAM ADMIN DATABASE IPV6_PROGRAM OLDER_KERNEL IPV6_ADMIN
#   PROGRAM's target names DATABASE on the server 10.213.0.2;
#   TWO_HOSTS_PROGRAM's on 10.213.0.2 and then 10.213.0.6; IPV6_PROGRAM's
#   on fd00:213::2, port 5432. OLDER_KERNEL, preloaded into a program,
#   refuses the retransmission cap as a kernel older than 6.15 does.
#   IPV6_ADMIN is aukcionas-admin built for IPV6_PROGRAM's target.
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
source "$(dirname "$0")/link.sh"
source "$(dirname "$0")/../support/live_menu.sh"
source "$(dirname "$0")/../support/side_by_side.sh"
case_name=$1
program=$(realpath "$2")
two_hosts_program=$(realpath "$3")
admin=$(realpath "$4")
database=$5
ipv6_program=$(realpath -m "$6")
ipv6_admin=${8:+$(realpath -m "$8")}
# A program on the older kernel's path: its retransmissions back off as
# there. The sanitizers' runtime then comes after the preloaded library.
OLDER_KERNEL_ENV=(LD_PRELOAD="$(realpath -m "$7")")
[ -z "${ASAN_OPTIONS:-}" ] || OLDER_KERNEL_ENV+=(ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0")
# How soon the operator is told of a dead link: 40 s where the kernel caps
# the retransmission interval (this one), 65 s where it cannot. A case
# named ...-uncapped runs its programs on the older kernel's path.
TOLD_WITHIN=40
UNCAPPED=
if [[ $case_name == *-uncapped ]]; then
    TOLD_WITHIN=65
    UNCAPPED=1
fi

CLIENT_ADDRESS=10.213.0.1
SERVER_ADDRESS=10.213.0.2
# The second server of the two-host target, on a link of its own.
SECOND_CLIENT_ADDRESS=10.213.0.5
SECOND_SERVER_ADDRESS=10.213.0.6
# Link 1's IPv6 addresses, for the cases that reach the server over IPv6.
CLIENT_ADDRESS6=fd00:213::1
SERVER_ADDRESS6=fd00:213::2

# --- the servers

# server_host NAME NUMBER CLIENT_ADDRESS SERVER_ADDRESS: a namespace for a
# server's host, linked to the operator's (made once). Sets SERVER_NS_<NAME>.
OPERATOR_NS=
server_host() {
    local name=$1 number=$2 client_address=$3 server_address=$4
    [ -n "$OPERATOR_NS" ] || make_namespace OPERATOR_NS operator
    make_namespace "SERVER_NS_$name" "$name"
    local ns_variable=SERVER_NS_$name
    make_link "$number" "$OPERATOR_NS" "$client_address" "${!ns_variable}" "$server_address"
}

# start_server NAME ADDRESS [server options...]: the server in WORK/NAME on
# its host, logging connections.
start_server() {
    local name=$1 address=$2 ns_variable=SERVER_NS_$1
    shift 2
    start_cluster_in "${!ns_variable}" "$WORK/$name" "$address" -c log_connections=on \
        -c log_disconnections=on -c fsync=off "$@"
}

# setup_server NAME: aukcionas-admin setup, run by the administrator on the
# server's host over its socket, writes the operator's password.txt; then
# the small auction.
FOLDER=$WORK/operator
mkdir -p "$FOLDER/home"
setup_server() {
    local ns_variable=SERVER_NS_$1
    on_host "${!ns_variable}" cluster_setup "$WORK/$1" "$admin" "$FOLDER" || fail "setup on $1 failed"
    cluster_psql "$WORK/$1" -d "$database" -c "$SMALL_AUCTION_SQL"
}

# One server, reached at 10.213.0.2 over link 1; with OVER_IPV6 set, at
# fd00:213::2 instead: OVER_IPV6=hostaddr, the program's PGHOSTADDR taking
# it there; OVER_IPV6=target, the IPv6 program's target naming it, the
# server then on port 5432 (its host's own, so no other server's).
one_server() {
    server_host server 1 "$CLIENT_ADDRESS" "$SERVER_ADDRESS"
    local listen=$SERVER_ADDRESS
    if [ -n "${OVER_IPV6:-}" ]; then
        # shellcheck disable=SC2154  # made by server_host
        link_ipv6 1 "$OPERATOR_NS" "$CLIENT_ADDRESS6" "$SERVER_NS_server" "$SERVER_ADDRESS6"
        listen+=",$SERVER_ADDRESS6"
    fi
    start_server server "$listen"
    SERVER=$WORK/server
    SERVER_NS=$SERVER_NS_server
    if [ "${OVER_IPV6:-}" = target ]; then
        cluster_stop "$SERVER"
        sed -i "s/^-p $(cat "$SERVER/port") /-p 5432 /" "$SERVER/options"
        echo 5432 >"$SERVER/port"
        on_host "$SERVER_NS" cluster_resume "$SERVER"
    fi
    allow_hba "$SERVER" "host all zekt4521 $CLIENT_ADDRESS/32 scram-sha-256" \
        "host all zekt4521 $CLIENT_ADDRESS6/128 scram-sha-256"
    setup_server server
    program_in_ns=$(in_namespace "$OPERATOR_NS" "$program")
    program_env=(PGPORT="$(cat "$SERVER/port")" "${SANITIZER_ENV[@]}")
    [ -z "$UNCAPPED" ] || program_env+=("${OLDER_KERNEL_ENV[@]}")
    case ${OVER_IPV6:-} in
        hostaddr) program_env+=(PGHOSTADDR="$SERVER_ADDRESS6") ;;
        # The target's port is the program's: PGPORT does not apply.
        target) program_in_ns=$(in_namespace "$OPERATOR_NS" "$ipv6_program")
            program_env=(PGPORT=1 "${SANITIZER_ENV[@]}") ;;
    esac
}

# The program's session on a server, by its process id there.
program_backend() {
    query_on "$1" postgres "SELECT pid FROM pg_stat_activity WHERE usename = 'zekt4521' AND client_addr IS NOT NULL"
}

# backend_gone DIR PID CUT_US [WHAT]: the dead session ends by itself within
# 120 seconds of the cut, the link still lost, so no word from the
# operator's side can end it. Its backend is a process of this machine,
# watched in /proc until it ends (by its start time, so that the id given
# to another process since is not taken for it); the server's view of its
# sessions then confirms it.
backend_gone() {
    local dir=$1 pid=$2 cut=$3 what=${4:-the dead backend} deadline=$((SECONDS + 120)) started
    started=$(process_start "$pid")
    while [ $SECONDS -lt $deadline ]; do
        if [ -z "$started" ] || [ "$(process_start "$pid")" != "$started" ]; then
            if [ -z "$(query_on "$dir" postgres "SELECT pid FROM pg_stat_activity WHERE pid = $pid")" ]; then
                figure "$what gone after $(seconds_since "$cut") s"
                return 0
            fi
        fi
        pause 0.5
    done
    query_on "$dir" postgres "SELECT pid, state, wait_event FROM pg_stat_activity WHERE pid = $pid" >&2
    fail "$what ($pid) still there 120 s after the cut"
}

# process_start PID: when the process started (clock ticks since boot, from
# /proc), or nothing when there is no such process to be seen.
process_start() {
    local stat fields
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
    read -r -a fields <<<"${stat##*) }"
    echo "${fields[19]}"
}

# The program's sessions on the server, their process ids in order.
program_backends() {
    query_on "$SERVER" postgres "SELECT string_agg(pid::text, ' ' ORDER BY pid) FROM pg_stat_activity WHERE usename = 'zekt4521' AND client_addr IS NOT NULL"
}

# participants DIR: every participant stored, "id name surname;..."
participants() {
    query_on "$1" "$database" "SELECT string_agg(Dalyvio_id || ' ' || Vardas || ' ' || Pavarde, ';' ORDER BY Dalyvio_id) FROM zekt4521.Dalyvis"
}

# --- the operator

# search_works NAME SECONDS: the participant search, its answer awaited
# SECONDS at most; whether it found Ona Onaite (rather than reporting a
# failure).
FOUND_ONA=$(printf '%-15d %-30s %-30s' 1 Ona Onaite)
search_works() {
    local name=$1 seconds=$2 offset menus
    offset=$(output_size "$name")
    menus=$(menus_shown "$name")
    live_send "$name" $'6\nOna\nOnaite\n'
    live_wait "$name" "$PROMPT" $((menus + 1)) "$seconds" >&2
    tail -c +"$((offset + 1))" "$FOLDER/$name.out" | grep -q -F -- "$FOUND_ONA"
}

# start_operator NAME PROGRAM [NAME=value...]: the program at its first menu.
start_operator() {
    local name=$1 command=$2
    shift 2
    live_start "$name" "$command" "$FOLDER" "$@"
    live_wait "$name" "$PROMPT" 1 30
}

# --- the cases

# A registration done, the link lost at the menu, then a choice: the
# registration's first statement waits on the dead link.
case_menu() {
    one_server
    lost_at_menu
}

# On the older kernel's path, a statement on the dead link and the answer
# to a commit lost.
case_menu_uncapped() { case_menu; }
case_commit_reply_uncapped() { case_commit_reply; }

# The same over IPv6, through PGHOSTADDR and through a target naming the
# address with its port: the program's bounds and the server's are those
# of IPv4.
case_ipv6() {
    OVER_IPV6=hostaddr one_server
    ipv6_lost_at_menu
}
case_ipv6_target() {
    OVER_IPV6=target one_server
    ipv6_lost_at_menu
    # With the link back, the administrator's tool built for the same
    # target takes it apart as the program does and finds the operator's
    # login working.
    local status=0
    (cd "$FOLDER" && ip netns exec "$OPERATOR_NS" env -i PATH="$PATH" HOME="$FOLDER/home" PGPORT=1 \
        "${SANITIZER_ENV[@]}" timeout 60 "$ipv6_admin" check) >"$WORK/check.out" 2>&1 || status=$?
    if [ "$status" != 0 ] || ! grep -q -F "READY: aukcionas connects and every operation can run" "$WORK/check.out"; then
        fail "check through the IPv6 target ended with $status: $(cat "$WORK/check.out")"
    fi
}
ipv6_lost_at_menu() {
    start_operator op "$program_in_ns" "${program_env[@]}"
    [ "$(query_on "$SERVER" postgres "SELECT client_addr FROM pg_stat_activity WHERE usename = 'zekt4521' AND client_addr IS NOT NULL")" = "$CLIENT_ADDRESS6" ] ||
        fail "the program's session is not over IPv6"
    lost_at_menu
}

# lost_at_menu: the operator's program (started here unless the case has
# started it) registers a participant, the link is lost at the menu, and
# the next registration is reported failed within the bound; every later
# operation fails at once, and the dead session ends on the server.
lost_at_menu() {
    [ -n "${LIVE_PID[op]:-}" ] || start_operator op "$program_in_ns" "${program_env[@]}"
    answer op $'2\nJonas\nJonaitis\n' "${REGISTRATION_PROMPTS}Naujas dalyvis užregistruotas sėkmingai.
$MENU" 10
    local backend cut
    backend=$(program_backend "$SERVER")
    cut_link "$SERVER_NS" 1
    cut=$(now_us)
    answer op $'2\nPetras\nPetraitis\n' \
        "${REGISTRATION_PROMPTS}Įvyko klaida registruojant naują dalyvį. SQLCODE=-400
$MENU" "$TOLD_WITHIN"
    figure "the choice reported after $ANSWERED_AFTER s"
    # Every later operation reports the lost connection at once.
    answer op $'6\nJonas\nJonaitis\n' \
        "${REGISTRATION_PROMPTS}Įvyko klaida ieškant dalyvio. SQLCODE=-400
$MENU" 5
    end_operator op
    backend_gone "$SERVER" "$backend" "$cut"
    restore_link "$SERVER_NS"
    [ "$(participants "$SERVER")" = "1 Ona Onaite;2 Jonas Jonaitis" ] ||
        fail "participants: $(participants "$SERVER")"
}

# The link lost while two programs wait at the menu. The first one's choice
# comes 40 s later (the probes have not yet given up): it fails within half
# a minute of being sent. The second waits until the probes find the server
# gone and its connection ends by itself; its choice then fails at once.
case_menu_waiting() {
    one_server
    start_operator first "$program_in_ns" "${program_env[@]}" PGAPPNAME=first
    start_operator second "$program_in_ns" "${program_env[@]}" PGAPPNAME=second
    local second_port cut deadline
    second_port=$(query_on "$SERVER" postgres "SELECT client_port FROM pg_stat_activity WHERE application_name = 'second'")
    established() {
        ip netns exec "$OPERATOR_NS" ss -Htn state established "( sport = :$second_port )" | wc -l
    }
    [ "$(established)" = 1 ] || fail "no connection of the second program to the server"
    cut_link "$SERVER_NS" 1
    cut=$(now_us)
    sleep 40
    {
        answer first $'6\nOna\nOnaite\n' "${REGISTRATION_PROMPTS}Įvyko klaida ieškant dalyvio. SQLCODE=-400
$MENU" "$TOLD_WITHIN"
        figure "a choice 40 s after the link was lost reported after $ANSWERED_AFTER s"
    } &
    local answering=$!
    STARTED_PIDS+=("$answering")
    deadline=$((SECONDS + 50))
    while [ "$(established)" != 0 ]; do
        [ $SECONDS -lt $deadline ] || fail "the idle connection still open 90 s after the cut"
        sleep 0.2
    done
    figure "the idle connection ended by the probes after $(seconds_since "$cut") s"
    wait "$answering" || fail "the first program's choice was not reported in time"
    reaped "$answering"
    answer second $'6\nOna\nOnaite\n' "${REGISTRATION_PROMPTS}Įvyko klaida ieškant dalyvio. SQLCODE=-400
$MENU" 5
    figure "the choice then reported after $ANSWERED_AFTER s"
    end_operator first
    end_operator second
}

# Bid entry's listing shown and its item prompt waiting (the listing's
# transaction open, its table lock held), then the link lost: the item's
# lookup fails; the dead session keeps the lock until it ends by itself.
case_mid_dialogue() {
    one_server
    start_operator op "$program_in_ns" "${program_env[@]}"
    local backend cut
    live_send op $'1\n'
    live_wait op "Įveskite Daikto ID iš sąrašo: "
    backend=$(program_backend "$SERVER")
    [ "$(query_on "$SERVER" postgres "SELECT state FROM pg_stat_activity WHERE pid = $backend")" = "idle in transaction" ] ||
        fail "the listing left no transaction open"
    local exclusive="BEGIN; LOCK TABLE zekt4521.Daiktas IN ACCESS EXCLUSIVE MODE NOWAIT; ROLLBACK"
    ! query_on "$SERVER" "$database" "$exclusive" 2>/dev/null || fail "the listing holds no lock on Daiktas"
    cut_link "$SERVER_NS" 1
    cut=$(now_us)
    answer op $'1\n' "Įvyko klaida įdedant naują kainos siūlymą. SQLCODE=-400
$MENU" "$TOLD_WITHIN"
    figure "the item's lookup reported after $ANSWERED_AFTER s"
    end_operator op
    backend_gone "$SERVER" "$backend" "$cut"
    query_on "$SERVER" "$database" "$exclusive" || fail "Daiktas still locked after the session ended"
    restore_link "$SERVER_NS"
    [ "$(query_on "$SERVER" "$database" "SELECT count(*) FROM zekt4521.Kainos_siulymai")" = 0 ] ||
        fail "a bid was stored"
}

# registration_lost_at DIRECTION PAYLOAD WHAT: the link lost at the
# registration's commit going in, or its answer coming out (cut_link_at);
# the operator is told it failed, and the dead session ends by itself.
registration_lost_at() {
    local backend cut
    backend=$(program_backend "$SERVER")
    cut_link_at "$SERVER_NS" 1 "$1" "$2"
    cut=$(now_us)
    answer op $'2\nPetras\nPetraitis\n' \
        "${REGISTRATION_PROMPTS}Įvyko klaida registruojant naują dalyvį. SQLCODE=-400
$MENU" "$TOLD_WITHIN"
    link_cut_met "$SERVER_NS" || fail "no $3 went by"
    figure "the lost $3 reported after $ANSWERED_AFTER s"
    end_operator op
    backend_gone "$SERVER" "$backend" "$cut"
    restore_link "$SERVER_NS"
}

# A registration whose commit is lost on the way: the insert reached the
# server, the commit never did. Nothing is stored.
case_commit_sent() {
    one_server
    start_operator op "$program_in_ns" "${program_env[@]}"
    answer op $'2\nJonas\nJonaitis\n' "${REGISTRATION_PROMPTS}Naujas dalyvis užregistruotas sėkmingai.
$MENU" 10
    # The simple query "commit": 'Q', its length 11, the text and its zero.
    registration_lost_at input 0x510000000b636f6d6d6974 commit
    [ "$(participants "$SERVER")" = "1 Ona Onaite;2 Jonas Jonaitis" ] ||
        fail "participants: $(participants "$SERVER")"
}

# A registration whose commit reached the server but whose answer is lost:
# the operator is told it failed, and the participant is stored: the
# outcome the operator must look up before typing it again.
case_commit_reply() {
    one_server
    start_operator op "$program_in_ns" "${program_env[@]}"
    # The server's answer to it: 'C', its length 11, "COMMIT" and its zero.
    registration_lost_at output 0x430000000b434f4d4d4954 "answer to the commit"
    [ "$(participants "$SERVER")" = "1 Ona Onaite;2 Petras Petraitis" ] ||
        fail "participants: $(participants "$SERVER")"
}

# The link lost before the program starts: the connection attempt gives up
# (-402), the menu runs, choice 0 ends it; with the link back it connects.
# An empty PGCONNECT_TIMEOUT names no bound: the program's own holds, and
# with the link back it connects.
case_start_up() {
    one_server
    cut_link "$SERVER_NS" 1
    local start elapsed
    start=$(now_us)
    start_operator op "$program_in_ns" "${program_env[@]}"
    figure "the connection attempt reported after $(seconds_since "$start") s"
    # shellcheck disable=SC2153  # basics.sh's
    [ "$(cat "$FOLDER/op.out")" = "$REFUSED$MENU" ] || fail "op printed: $(cat "$FOLDER/op.out")"
    end_operator op
    start=$(now_us)
    start_operator empty "$program_in_ns" "${program_env[@]}" PGCONNECT_TIMEOUT=
    elapsed=$(seconds_since "$start")
    figure "the connection attempt with an empty PGCONNECT_TIMEOUT reported after $elapsed s"
    [ "$(cat "$FOLDER/empty.out")" = "$REFUSED$MENU" ] || fail "empty printed: $(cat "$FOLDER/empty.out")"
    [ "${elapsed%.*}" -ge 8 ] || fail "with an empty PGCONNECT_TIMEOUT the program did not try to connect"
    end_operator empty
    restore_link "$SERVER_NS"
    start_operator again "$program_in_ns" "${program_env[@]}"
    starts_with "$FOLDER/again.out" "$CONNECTED"
    end_operator again
    start_operator again_empty "$program_in_ns" "${program_env[@]}" PGCONNECT_TIMEOUT=
    starts_with "$FOLDER/again_empty.out" "$CONNECTED"
    end_operator again_empty
}

# The operator's own service file and PGCONNECT_TIMEOUT come before the
# program's bounds: shorter values than the program's own (about 25 s for
# a statement on a dead link, 10 s for the connection attempt, as the other
# cases measure) are what the operator sees.
case_service_file() {
    one_server
    cat >"$FOLDER/pg_service.conf" <<'SERVICE'
[aukcionas]
connect_timeout=3
keepalives_idle=2
keepalives_interval=1
keepalives_count=2
tcp_user_timeout=4000
SERVICE
    local service=(PGSERVICEFILE="$FOLDER/pg_service.conf" PGSERVICE=aukcionas) start elapsed
    start_operator op "$program_in_ns" "${program_env[@]}" "${service[@]}"
    cut_link "$SERVER_NS" 1
    answer op $'6\nOna\nOnaite\n' "${REGISTRATION_PROMPTS}Įvyko klaida ieškant dalyvio. SQLCODE=-400
$MENU" 30
    figure "a statement on the dead link, with the service's tcp_user_timeout=4000, reported after $ANSWERED_AFTER s"
    [ "${ANSWERED_AFTER%.*}" -lt 10 ] || fail "the service's tcp_user_timeout was not used"
    end_operator op

    start=$(now_us)
    start_operator service "$program_in_ns" "${program_env[@]}" "${service[@]}"
    elapsed=$(seconds_since "$start")
    figure "the connection attempt, with the service's connect_timeout=3, reported after $elapsed s"
    [ "${elapsed%.*}" -lt 7 ] || fail "the service's connect_timeout was not used"
    starts_with "$FOLDER/service.out" "$REFUSED"
    end_operator service

    start=$(now_us)
    start_operator environment "$program_in_ns" "${program_env[@]}" PGCONNECT_TIMEOUT=3
    elapsed=$(seconds_since "$start")
    figure "the connection attempt, with PGCONNECT_TIMEOUT=3, reported after $elapsed s"
    [ "${elapsed%.*}" -lt 7 ] || fail "PGCONNECT_TIMEOUT was not used"
    starts_with "$FOLDER/environment.out" "$REFUSED"
    end_operator environment
}

# A statement that waits half a minute on a live server, longer than any
# of the program's bounds, is not cut: the server's host answers the
# probes. The item's removal waits for a row lock held by another session.
case_slow_statement() {
    one_server
    start_operator op "$program_in_ns" "${program_env[@]}"
    cluster_psql "$SERVER" -d "$database" -c "BEGIN" \
        -c "SELECT 1 FROM zekt4521.Daiktas WHERE Daikto_id = 1 FOR UPDATE" \
        -c "SELECT pg_sleep(35)" -c "COMMIT" >/dev/null &
    local holder=$!
    STARTED_PIDS+=("$holder")
    wait_for_value "$SERVER" postgres \
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'" 1 10
    local backend start elapsed
    backend=$(program_backend "$SERVER")
    live_send op $'4\n'
    live_wait op "Iveskite Daikto ID, kuri norite pasalinti: "
    start=$(now_us)
    answer op $'1\n' "Daiktas ir susiję pasiūlymai pašalinti sėkmingai.
$MENU" 60 &
    local answering=$!
    wait_for_value "$SERVER" postgres \
        "SELECT wait_event_type FROM pg_stat_activity WHERE pid = $backend" Lock 10
    wait "$answering" || fail "the removal failed"
    elapsed=$(seconds_since "$start")
    wait "$holder" || fail "the session holding the lock failed"
    reaped "$holder"
    [ "${elapsed%.*}" -ge 25 ] || fail "the removal waited only $elapsed s: no longer than the bounds"
    figure "a removal that waited $elapsed s for a lock on a live server succeeded"
    end_operator op
    [ "$(query_on "$SERVER" "$database" "SELECT count(*) FROM zekt4521.Daiktas")" = 0 ] ||
        fail "the item was not removed"
}

# --- a live link that is poor, not lost

# established_ports: the local ports of the operator's connections to the
# server that are open.
established_ports() {
    ip netns exec "$OPERATOR_NS" ss -Htn state established "( dport = :$(cat "$SERVER/port") )" |
        awk '{ n = split($3, a, ":"); print a[n] }' | sort -n
}

# connection_ends_on_server WHY: how many sessions the server's log says it
# ended for a silent client ("Connection timed out"), or that the client's
# kernel reset ("Connection reset by peer").
connection_ends_on_server() {
    (grep -c -F -e "data from client: $1" -e "data to client: $1" "$SERVER/server.log" || true)
}

# Programs idle at the menu on a link that loses packets at random, each
# way: a probe or its answer lost now and then must end no connection on
# either side, and every program's next operation works. With several
# programs at once the probes of all of them are at stake. The soak
# (bench/link_soak.sh) runs it longer: LOSS_PERCENT, OPERATORS and
# IDLE_SECONDS.
case_idle_loss() {
    local loss=${LOSS_PERCENT:-10} count=${OPERATORS:-20} idle=${IDLE_SECONDS:-90}
    export LIVE_SECONDS=$((idle + 120))
    one_server
    local i start deadline before now port failed=0
    for i in $(seq 1 "$count"); do
        start_operator "op$i" "$program_in_ns" "${program_env[@]}"
    done
    before=$(established_ports)
    [ "$(wc -l <<<"$before")" = "$count" ] || fail "not every program connected"
    lossy_link "$SERVER_NS" 1 "$loss"
    start=$(now_us)
    deadline=$((SECONDS + idle))
    local -A ended=()
    while [ $SECONDS -lt $deadline ]; do
        sleep 1
        now=$(established_ports)
        for port in $before; do
            [ -n "${ended[$port]:-}" ] || [[ $'\n'$now$'\n' == *$'\n'$port$'\n'* ]] ||
                ended[$port]=$(seconds_since "$start")
        done
    done
    local -A searching=()
    for i in $(seq 1 "$count"); do
        search_works "op$i" 60 >"$WORK/op$i.search" 2>&1 &
        searching[$i]=$!
    done
    for i in $(seq 1 "$count"); do
        wait "${searching[$i]}" || failed=$((failed + 1))
    done
    restore_link "$SERVER_NS"
    local cuts="" timed_out reset
    for port in "${!ended[@]}"; do cuts+=" ${ended[$port]}"; done
    timed_out=$(connection_ends_on_server "Connection timed out")
    reset=$(connection_ends_on_server "Connection reset by peer")
    figure "idle ${idle} s at ${loss} % loss each way: $failed of $count programs' next operation failed;" \
        "${#ended[@]} connections closed${cuts:+ (at$cuts s)}; the server ended $timed_out for silence," \
        "$reset reset by the program's host"
    if [ "$failed" != 0 ] || [ "${#ended[@]}" != 0 ] || [ "$timed_out" != 0 ]; then
        fail "a live connection was cut"
    fi
    for i in $(seq 1 "$count"); do end_operator "op$i"; done
}

# Programs at the menu while the link goes silent for OUTAGE_SECONDS (30),
# OUTAGES times (1): before each outage every program's last exchange comes
# at its own time, 0 to 9 s before it, so that the outage meets the probes
# of each at another point. With the link back every program's next
# operation works, on the same session.
case_outage_menu() {
    local outage=${OUTAGE_SECONDS:-30} outages=${OUTAGES:-1} count=${OPERATORS:-4}
    export LIVE_SECONDS=$((outages * (outage + 40) + 60))
    one_server
    local i round backends exposed=0 lead
    local -A lost=()
    for i in $(seq 1 "$count"); do
        start_operator "op$i" "$program_in_ns" "${program_env[@]}"
    done
    backends=$(query_on "$SERVER" postgres "SELECT string_agg(pid::text, ' ' ORDER BY pid) FROM pg_stat_activity WHERE usename = 'zekt4521' AND client_addr IS NOT NULL")
    for round in $(seq 1 "$outages"); do
        for i in $(seq 1 "$count"); do
            [ -n "${lost[$i]:-}" ] || search_works "op$i" 60 || lost[$i]="before outage $round"
            lead=$(((9 * i / count) - (9 * (i - 1) / count)))
            [ "$i" = "$count" ] || sleep "$lead"
        done
        cut_link "$SERVER_NS" 1
        sleep "$outage"
        restore_link "$SERVER_NS"
        for i in $(seq 1 "$count"); do
            [ -z "${lost[$i]:-}" ] || continue
            exposed=$((exposed + 1))
            search_works "op$i" 60 || lost[$i]="after outage $round"
        done
    done
    local now cuts=""
    for i in "${!lost[@]}"; do cuts+="; op$i ${lost[$i]}"; done
    now=$(query_on "$SERVER" postgres "SELECT string_agg(pid::text, ' ' ORDER BY pid) FROM pg_stat_activity WHERE usename = 'zekt4521' AND client_addr IS NOT NULL")
    figure "$outages outage(s) of $outage s at the menu, $count programs: ${#lost[@]} cut of" \
        "$exposed programs' outages${cuts}; the server kept $(wc -w <<<"$now") of $count sessions"
    [ "${#lost[@]}" = 0 ] || fail "a connection was cut by an outage of $outage s"
    [ "$now" = "$backends" ] || fail "the server ended sessions: $backends before, $now after"
    for i in $(seq 1 "$count"); do end_operator "op$i"; done
}

# --- an outage of up to 30 s, whenever it begins

# The sweep's outages are made for each program's connection on its own,
# inside the server's namespace: its packets are dropped both ways, as a
# lost link drops them, while the other programs' go through, so that the
# lengths and moments of the whole table run at once on one server. An
# outage that begins with a packet is started by that packet's rule (a
# port in sent_L, listing_L or commit_L arms it, once: the rule takes the
# port out, and records it in "met"); one that begins at
# a prompt is started by the test. Every outage lasts its length exactly:
# the port's element of "lost" expires then.
read -r -a SWEEP_OUTAGES <<<"${SWEEP_OUTAGES:-5 15 25 30}"
read -r -a SWEEP_MOMENTS <<<"${SWEEP_MOMENTS:-sent prompt listing commit}"
read -r -a SWEEP_PATHS <<<"${SWEEP_PATHS:-capped uncapped}"

sweep_rules() {
    local device length rules_in="" rules_out="" sets=""
    device=$(server_device 1)
    for length in "${SWEEP_OUTAGES[@]}"; do
        sets+="set sent$length { type inet_service; flags dynamic; }
            set listing$length { type inet_service; flags dynamic; }
            set commit$length { type inet_service; flags dynamic; }
"
        # The first data segment of a statement from the program: a
        # simple query ('Q') or the parse of one with parameters ('P').
        rules_in+="iifname \"$device\" tcp sport @sent$length @ih,0,8 0x50-0x51 \\
            delete @sent$length { tcp sport } add @met { tcp sport } add @lost { tcp sport timeout ${length}s } drop
"
        # The server's answer to the commit: 'C', its length 11, "COMMIT".
        rules_out+="oifname \"$device\" tcp dport @commit$length \\
            @ih,0,88 0x430000000b434f4d4d4954 delete @commit$length { tcp dport } add @met { tcp dport } add @lost { tcp dport timeout ${length}s } drop
"
        # The item listing's answer that carries item 500 (after the fetch's
        # row description, 65 bytes, and the row's own 11: "500" and the
        # length of "Daiktas nr. 500") goes through; everything after it
        # is lost, the next fetch first.
        rules_out+="oifname \"$device\" tcp dport @listing$length \\
            @ih,608,56 0x3530300000000f delete @listing$length { tcp dport } add @met { tcp dport } add @lost { tcp dport timeout ${length}s }
"
    done
    ip netns exec "$SERVER_NS" nft -f - <<RULES
table inet sweep {
    set met { type inet_service; flags dynamic; }
    set lost { type inet_service; flags dynamic, timeout; }
    $sets
    chain input {
        type filter hook input priority 0; policy accept;
        iifname "$device" tcp sport @lost drop
        $rules_in
    }
    chain output {
        type filter hook output priority 0; policy accept;
        oifname "$device" tcp dport @lost drop
        $rules_out
    }
}
RULES
}

sweep_nft() {
    ip netns exec "$SERVER_NS" nft "$@"
}

# The surname that program NAME (moment-length-path) registers: letters only.
sweep_surname() {
    local moment length path
    IFS=- read -r moment length path <<<"$1"
    printf 'Sweep%s%s%s' "${moment^}" "$(tr 0-9 A-J <<<"$length")" "${path^}"
}

# outage_at NAME PORT MOMENT LENGTH SURNAME: the program's operation (the
# registration of Sweep SURNAME, or the removal's listing) with an outage
# of LENGTH seconds beginning at MOMENT; it must complete as with no
# outage. Prints "returned SECONDS" (from the link's return to the result).
outage_at() {
    local name=$1 port=$2 moment=$3 length=$4 surname=$5 start back offset
    local registered="Naujas dalyvis užregistruotas sėkmingai.
$MENU"
    case $moment in
        sent | commit)
            sweep_nft add element inet sweep "$moment$length" "{ $port }"
            start=$(now_us)
            answer "$name" $'2\nSweep\n'"$surname"$'\n' "$REGISTRATION_PROMPTS$registered" $((length + 80)) ;;
        prompt)
            local asked
            asked=$( (grep -o -F -- "Įveskite dalyvio pavardę: " "$FOLDER/$name.out" || true) | wc -l)
            live_send "$name" $'2\nSweep\n'
            live_wait "$name" "Įveskite dalyvio pavardę: " $((asked + 1)) >&2
            sweep_nft add element inet sweep lost "{ $port timeout ${length}s }"
            sweep_nft add element inet sweep met "{ $port }"
            start=$(now_us)
            sleep 1
            answer "$name" "$surname"$'\n' "$registered" $((length + 80)) ;;
        listing)
            offset=$(output_size "$name")
            local prompts
            prompts=$( (grep -o -F -- "Iveskite Daikto ID, kuri norite pasalinti: " "$FOLDER/$name.out" || true) | wc -l)
            sweep_nft add element inet sweep "listing$length" "{ $port }"
            start=$(now_us)
            live_send "$name" $'4\n'
            live_wait "$name" "Iveskite Daikto ID, kuri norite pasalinti: " $((prompts + 1)) $((length + 80)) >&2
            local rows
            rows=$(tail -c +"$((offset + 1))" "$FOLDER/$name.out" |
                grep -c -E '^(1 +Vaza|[0-9]+ +Daiktas nr\. [0-9]+) *$' || true)
            [ "$rows" = 1000 ] || fail "$name: $rows of 1,000 items listed"
            answer "$name" $'5000\n' "Daiktas su ID 5000 neegzistuoja.
$MENU" 20 ;;
    esac
    back=$(((start + length * 1000000) / 1000))
    echo "returned $(awk -v now="$(now_us)" -v back="$back" 'BEGIN { printf "%.1f", (now / 1000 - back) / 1000 }')"
}

# sweep_one NAME PORT: outage_at for the sweep's program NAME
# (moment-length-path).
sweep_one() {
    local moment length path
    IFS=- read -r moment length path <<<"$1"
    outage_at "$1" "$2" "$moment" "$length" "$(sweep_surname "$1")"
}

# Every length of outage at every moment, for programs with the
# retransmission cap and programs on the older kernel's backoff, all at
# once: at a registration's first statement, at its surname prompt (the
# surname typed 1 s into the outage), mid-listing (the 1,000 items of the
# removal, from the fetch after item 500), and at the server's answer to
# the registration's commit. Each operation completes as without an
# outage, no -400 shown, each registration stored once; each program's
# session is the one it had.
case_outage_sweep() {
    export LIVE_SECONDS=180
    one_server
    cluster_psql "$SERVER" -d "$database" -c "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina)
        SELECT 1, 'Daiktas nr. ' || g, g FROM generate_series(2, 1000) g" >/dev/null
    local name moment length path backends
    local -a names=()
    local -A port=() driver=()
    for path in "${SWEEP_PATHS[@]}"; do
        for moment in "${SWEEP_MOMENTS[@]}"; do
            for length in "${SWEEP_OUTAGES[@]}"; do
                name=$moment-$length-$path
                names+=("$name")
                if [ "$path" = capped ]; then
                    start_operator "$name" "$program_in_ns" "${program_env[@]}" PGAPPNAME="$name"
                else
                    start_operator "$name" "$program_in_ns" "${program_env[@]}" "${OLDER_KERNEL_ENV[@]}" \
                        PGAPPNAME="$name"
                fi
                port[$name]=$(query_on "$SERVER" postgres "SELECT client_port FROM pg_stat_activity WHERE application_name = '$name'")
                [ -n "${port[$name]}" ] || fail "no session of $name"
            done
        done
    done
    backends=$(program_backends)
    sweep_rules
    for name in "${names[@]}"; do
        sweep_one "$name" "${port[$name]}" >"$WORK/$name.sweep" 2>&1 &
        driver[$name]=$!
        STARTED_PIDS+=("$!")
    done
    # Halfway through the 30 s outages the cap shows in each path's
    # retransmission interval: at most a second with it, the backoff's
    # several seconds without.
    sleep 15
    local rto wrong_interval=""
    for path in "${SWEEP_PATHS[@]}"; do
        [ -n "${port[sent-30-$path]:-}" ] || continue
        rto=$(ip netns exec "$OPERATOR_NS" ss -Htni state established "( sport = :${port[sent-30-$path]} )" |
            grep -o 'rto:[0-9.]*' | cut -d: -f2)
        figure "15 s into a 30 s outage, the program's retransmission interval $path: ${rto:-?} ms"
        if [ "$path" = capped ]; then
            [ -n "$rto" ] && [ "${rto%.*}" -le 1000 ] || wrong_interval+=" $path ${rto:-unknown} ms"
        else
            [ -n "$rto" ] && [ "${rto%.*}" -gt 1000 ] || wrong_interval+=" $path ${rto:-unknown} ms"
        fi
    done
    local failures=0 returned
    local -A cut_at=()
    for name in "${names[@]}"; do
        if ! wait "${driver[$name]}"; then
            failures=$((failures + 1))
            cut_at[$name]=1
        fi
        reaped "${driver[$name]}"
    done
    local met
    met=$(sweep_nft list set inet sweep met)
    for path in "${SWEEP_PATHS[@]}"; do
        local summary="" path_kept=0 path_all=0
        for moment in "${SWEEP_MOMENTS[@]}"; do
            summary+="; $moment:"
            for length in "${SWEEP_OUTAGES[@]}"; do
                name=$moment-$length-$path
                path_all=$((path_all + 1))
                grep -q -w "${port[$name]}" <<<"$met" || fail "$name: its outage never began"
                if [ -n "${cut_at[$name]:-}" ]; then
                    summary+=" ${length} s cut"
                else
                    path_kept=$((path_kept + 1))
                    returned=$(sed -n 's/^returned //p' "$WORK/$name.sweep")
                    summary+=" ${length} s +${returned}"
                fi
            done
        done
        figure "outage sweep, $path: $path_kept of $path_all kept (seconds from the link's return to the result)$summary"
    done
    for name in "${!cut_at[@]}"; do
        echo "--- $name:" >&2
        cat "$WORK/$name.sweep" >&2
    done
    [ "$failures" = 0 ] || fail "$failures of ${#names[@]} operations cut by an outage of at most 30 s"
    [ -z "$wrong_interval" ] || fail "a program's retransmission interval is not its path's:$wrong_interval"
    [ "$(program_backends)" = "$backends" ] || fail "sessions ended: $backends before, $(program_backends) after"
    local stored
    stored=$(query_on "$SERVER" "$database" "SELECT string_agg(Pavarde || ' ' || n, ';' ORDER BY Pavarde) FROM
        (SELECT Pavarde, count(*) AS n FROM zekt4521.Dalyvis WHERE Vardas = 'Sweep' GROUP BY Pavarde) s")
    local expected=""
    for name in "${names[@]}"; do
        [[ $name == listing-* ]] || expected+="$(sweep_surname "$name") 1;"
    done
    expected=$(tr ';' '\n' <<<"${expected%;}" | LC_ALL=C sort | paste -sd';')
    [ "$stored" = "$expected" ] || fail "registrations stored: $stored instead of $expected"
    sweep_nft delete table inet sweep
    for name in "${names[@]}"; do end_operator "$name"; done
}

# For the soak (bench/link_soak.sh): OPERATORS programs (6), half with the
# retransmission cap and half on the older kernel's path, each running
# operations for SOAK_SECONDS (600), every one met by an outage of 1 to
# 30 s at a moment drawn at random: as its statement is sent, at its
# prompt, mid-listing or at the commit's answer; a few seconds' thought
# between them. A program whose operation fails is cut and stops. Reports
# each path's cuts, and registrations stored twice or reported stored and
# missing.
case_outage_random() {
    local seconds=${SOAK_SECONDS:-600} count=${OPERATORS:-6}
    export LIVE_SECONDS=$((seconds + 200))
    read -r -a SWEEP_OUTAGES <<<"$(seq -s ' ' 1 30)"
    one_server
    cluster_psql "$SERVER" -d "$database" -c "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina)
        SELECT 1, 'Daiktas nr. ' || g, g FROM generate_series(2, 1000) g" >/dev/null
    local i name path
    local -a names=()
    local -A port=() driver=()
    for i in $(seq 1 "$count"); do
        path=capped
        [ $((i % 2)) = 1 ] || path=uncapped
        name=random$i-$path
        names+=("$name")
        if [ "$path" = capped ]; then
            start_operator "$name" "$program_in_ns" "${program_env[@]}" PGAPPNAME="$name"
        else
            start_operator "$name" "$program_in_ns" "${program_env[@]}" "${OLDER_KERNEL_ENV[@]}" PGAPPNAME="$name"
        fi
        port[$name]=$(query_on "$SERVER" postgres "SELECT client_port FROM pg_stat_activity WHERE application_name = '$name'")
    done
    sweep_rules
    for name in "${names[@]}"; do
        random_outages "$name" "${port[$name]}" "$seconds" >"$WORK/$name.random" 2>&1 &
        driver[$name]=$!
        STARTED_PIDS+=("$!")
    done
    for name in "${names[@]}"; do
        wait "${driver[$name]}" || true
        reaped "${driver[$name]}"
    done
    local kept cut stored twice missing surname
    stored=$(query_on "$SERVER" "$database" "SELECT Pavarde || ' ' || count(*) FROM zekt4521.Dalyvis WHERE Vardas = 'Sweep' GROUP BY Pavarde")
    twice=$(awk '$2 > 1' <<<"$stored" | grep -c . || true)
    missing=0
    while read -r surname; do
        grep -q "^$surname " <<<"$stored" || missing=$((missing + 1))
    done < <(cat "$WORK"/*.random | sed -n 's/^stored //p')
    local programs
    for path in capped uncapped; do
        programs=$(printf '%s\n' "${names[@]}" | grep -c -- "-$path$" || true)
        kept=$(cat "$WORK"/random*-"$path".random | grep -c '^kept' || true)
        cut=$(cat "$WORK"/random*-"$path".random | sed -n 's/^cut //p')
        figure "outages at random moments, $path: $(grep -c . <<<"$cut" || true) of $programs programs cut," \
            "$kept operations kept${cut:+ (cut at: ${cut//$'\n'/; })}"
    done
    figure "outages at random moments: $twice registrations stored twice, $missing reported stored and missing"
    for name in "${names[@]}"; do live_send "$name" $'0\n'; done
}

# random_outages NAME PORT SECONDS: for case_outage_random, one program's
# operations until SECONDS have passed or one fails. Prints "kept MOMENT
# LENGTH" or "cut MOMENT LENGTH s", and "stored SURNAME" for each
# registration reported stored.
random_outages() {
    local name=$1 its_port=$2 deadline=$((SECONDS + $3)) run=0 moment length surname
    local moments=(sent prompt listing commit)
    while [ $SECONDS -lt $deadline ]; do
        run=$((run + 1))
        moment=${moments[RANDOM % 4]}
        length=$((RANDOM % 30 + 1))
        surname=Sweep$(tr 0-9- A-JZ <<<"$name-$run")
        if (outage_at "$name" "$its_port" "$moment" "$length" "$surname") >/dev/null 2>&1; then
            echo "kept $moment $length"
            [ "$moment" = listing ] || echo "stored $surname"
        else
            echo "cut $moment $length s"
            return 1
        fi
        sleep $((RANDOM % 5))
    done
}

# A listing of 1,000 items, the item removal's, on a link that loses one
# packet in ten each way: every row arrives, and the dialogue goes on.
case_listing_loss() {
    local loss=${LOSS_PERCENT:-10}
    export LIVE_SECONDS=200
    one_server
    cluster_psql "$SERVER" -d "$database" -c "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina)
        SELECT 1, 'Daiktas nr. ' || g, g FROM generate_series(2, 1000) g" >/dev/null
    start_operator op "$program_in_ns" "${program_env[@]}"
    lossy_link "$SERVER_NS" 1 "$loss"
    local start rows
    start=$(now_us)
    live_send op $'4\n'
    live_wait op "Iveskite Daikto ID, kuri norite pasalinti: " 1 150
    figure "1,000 items listed at $loss % loss each way in $(seconds_since "$start") s"
    rows=$(grep -c -E '^(1 +Vaza|[0-9]+ +Daiktas nr\. [0-9]+) *$' "$FOLDER/op.out" || true)
    [ "$rows" = 1000 ] || fail "$rows of 1,000 items listed"
    answer op $'5000\n' "Daiktas su ID 5000 neegzistuoja.
$MENU" 60
    restore_link "$SERVER_NS"
    end_operator op
}

# --- the keepalives setting of a service file

# keepalives=1 keeps the program's probes (the first after 10 s of
# silence, not the system's two hours); 0, also written 00, turns them off
# as libpq reads it. A statement on a dead link is bounded all the same.
case_service_keepalives() {
    one_server
    local value port timer
    for value in 1 0 00; do
        printf '[aukcionas]\nkeepalives=%s\n' "$value" >"$FOLDER/keepalives$value.conf"
        start_operator "k$value" "$program_in_ns" "${program_env[@]}" \
            PGSERVICEFILE="$FOLDER/keepalives$value.conf" PGSERVICE=aukcionas PGAPPNAME="k$value"
    done
    for value in 1 0 00; do
        port=$(query_on "$SERVER" postgres "SELECT client_port FROM pg_stat_activity WHERE application_name = 'k$value'")
        [ -n "$port" ] || fail "no session of the program with keepalives=$value"
        timer=$(ip netns exec "$OPERATOR_NS" ss -Htno state established "( sport = :$port )" |
            grep -o 'timer:(keepalive,[^,]*' || true)
        figure "keepalives=$value: ${timer:-no keepalive timer}"
        if [ "$value" = 1 ]; then
            if ! [[ $timer =~ ^timer:\(keepalive,([0-9]+)(\.[0-9]+)?(ms|sec)$ ]] ||
                { [ "${BASH_REMATCH[3]}" = sec ] && [ "${BASH_REMATCH[1]}" -ge 10 ]; }; then
                fail "keepalives=1: the program's probes are not on the connection ($timer)"
            fi
        else
            [ -z "$timer" ] || fail "keepalives=$value: probes on the connection ($timer)"
        fi
    done
    cut_link "$SERVER_NS" 1
    for value in 0 00; do
        answer "k$value" $'6\nOna\nOnaite\n' "${REGISTRATION_PROMPTS}Įvyko klaida ieškant dalyvio. SQLCODE=-400
$MENU" "$TOLD_WITHIN" &
        STARTED_PIDS+=("$!")
    done
    local answering
    for answering in "${STARTED_PIDS[@]: -2}"; do
        wait "$answering" || fail "a statement on the dead link, keepalives off, was not reported"
        reaped "$answering"
    done
    figure "a statement on the dead link with keepalives off reported within $TOLD_WITHIN s"
    restore_link "$SERVER_NS"
    for value in 1 0 00; do end_operator "k$value"; done
}

# --- behind pgbouncer

# start_pooler_in_ns MODE PORT: pgbouncer on the server's host, in MODE,
# listening on the server's address only, with the client-side keepalives
# and user timeout that README's pooler section gives.
start_pooler_in_ns() {
    local mode=$1 port=$2 dir=$WORK/pooler-$1 secret
    secret=$(query_on "$SERVER" postgres "SELECT rolpassword FROM pg_authid WHERE rolname = 'zekt4521'")
    mkdir "$dir"
    (umask 077 && printf '"zekt4521" "%s"\n' "$secret" >"$dir/userlist.txt")
    cat >"$dir/pgbouncer.ini" <<INI
[databases]
$database = host=127.0.0.1 port=$(cat "$SERVER/port") dbname=$database
[pgbouncer]
listen_addr = $SERVER_ADDRESS
listen_port = $port
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $dir/userlist.txt
pool_mode = $mode
logfile = $dir/pgbouncer.log
pidfile = $dir/pgbouncer.pid
tcp_keepalive = 1
tcp_keepidle = 20
tcp_keepintvl = 10
tcp_keepcnt = 7
tcp_user_timeout = 85000
INI
    chown -R postgres "$dir"
    on_host "$SERVER_NS" as_cluster_owner "$(command -v pgbouncer || echo /usr/sbin/pgbouncer)" -d -q "$dir/pgbouncer.ini" ||
        fail "pgbouncer did not start: $(cat "$dir/pgbouncer.log")"
    for _ in $(seq 1 100); do [ -s "$dir/pgbouncer.pid" ] && break; sleep 0.1; done
    [ -s "$dir/pgbouncer.pid" ] || fail "pgbouncer wrote no pid file: $(cat "$dir/pgbouncer.log")"
    STARTED_PIDS+=("$(cat "$dir/pgbouncer.pid")")
}

# Two operators behind pgbouncer on the server's host, one in session mode
# and one in transaction mode, each at bid entry's item prompt (the
# listing's transaction open, its lock on Daiktas held through the
# pooler's server connection); then their link is lost. The pooler finds
# each client gone and closes its server connection: the backends and the
# lock are gone within the bound, and each operator is told.
case_pooler() {
    one_server
    start_pooler_in_ns session 6432
    start_pooler_in_ns transaction 6433
    local mode port backend cut exclusive
    local -A backends=()
    exclusive="BEGIN; LOCK TABLE zekt4521.Daiktas IN ACCESS EXCLUSIVE MODE NOWAIT; ROLLBACK"
    for mode in session transaction; do
        port=6432
        [ "$mode" = session ] || port=6433
        start_operator "$mode" "$program_in_ns" "${program_env[@]}" PGPORT=$port
        starts_with "$FOLDER/$mode.out" "$CONNECTED"
        live_send "$mode" $'1\n'
        live_wait "$mode" "Įveskite Daikto ID iš sąrašo: "
        backends[$mode]=$(query_on "$SERVER" postgres "SELECT pid FROM pg_stat_activity WHERE usename = 'zekt4521' AND state = 'idle in transaction' AND NOT pid = ANY('{${backends[session]:-0}}'::int[])")
        [ -n "${backends[$mode]}" ] || fail "no open transaction through the $mode pooler"
    done
    ! query_on "$SERVER" "$database" "$exclusive" 2>/dev/null || fail "the listings hold no lock on Daiktas"
    cut_link "$SERVER_NS" 1
    cut=$(now_us)
    for mode in session transaction; do
        answer "$mode" $'1\n' "Įvyko klaida įdedant naują kainos siūlymą. SQLCODE=-400
$MENU" "$TOLD_WITHIN" &
        STARTED_PIDS+=("$!")
    done
    local answering
    for answering in "${STARTED_PIDS[@]: -2}"; do
        wait "$answering" || fail "an operator behind the pooler was not told"
        reaped "$answering"
    done
    for mode in session transaction; do
        backend_gone "$SERVER" "${backends[$mode]}" "$cut" "the lost operator's backend behind the $mode pooler"
    done
    query_on "$SERVER" "$database" "$exclusive" || fail "Daiktas still locked after the sessions ended"
    restore_link "$SERVER_NS"
    for mode in session transaction; do end_operator "$mode"; done
}

# A primary and its synchronous standby, each a host of its own, with the
# two-host build; the primary's host is lost (its link dropped, nothing
# stopped). The operator is told within 30 s; once the standby is
# promoted, the program started again reaches it, past the dead first host.
case_lost_primary() {
    server_host primary 1 "$CLIENT_ADDRESS" "$SERVER_ADDRESS"
    server_host standby 2 "$SECOND_CLIENT_ADDRESS" "$SECOND_SERVER_ADDRESS"
    # The standby replicates over the network: the operator's namespace
    # routes between the two links.
    ip netns exec "$OPERATOR_NS" sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'
    # shellcheck disable=SC2154  # made by server_host
    ip -n "$SERVER_NS_primary" route add default via "$CLIENT_ADDRESS"
    # shellcheck disable=SC2154
    ip -n "$SERVER_NS_standby" route add default via "$SECOND_CLIENT_ADDRESS"
    local primary=$WORK/primary standby=$WORK/standby
    start_server primary "$SERVER_ADDRESS"
    allow_hba "$primary" "host all zekt4521 $CLIENT_ADDRESS/32 scram-sha-256" \
        "host all zekt4521 $SECOND_CLIENT_ADDRESS/32 scram-sha-256" \
        "host replication postgres $SECOND_SERVER_ADDRESS/32 trust"
    setup_server primary
    mkdir "$standby"
    [ "$(id -u)" -eq 0 ] && chown postgres "$standby"
    on_host "$SERVER_NS_standby" as_cluster_owner "$(pg_bindir)/pg_basebackup" -h "$SERVER_ADDRESS" \
        -p "$(cat "$primary/port")" -U postgres -D "$standby/data" -R -X stream -c fast
    start_server standby "$SECOND_SERVER_ADDRESS" -c cluster_name=standby
    cluster_psql "$primary" -d postgres -c "ALTER SYSTEM SET synchronous_standby_names = 'standby'" \
        -c "SELECT pg_reload_conf()" >/dev/null
    wait_for_value "$primary" postgres \
        "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby'" sync 30

    local two_hosts_in_ns environment cut start
    two_hosts_in_ns=$(in_namespace "$OPERATOR_NS" "$two_hosts_program")
    environment=(PGPORT="$(cat "$primary/port"),$(cat "$standby/port")" PGTARGETSESSIONATTRS=read-write
        "${SANITIZER_ENV[@]}")
    start_operator first "$two_hosts_in_ns" "${environment[@]}"
    starts_with "$FOLDER/first.out" "$CONNECTED"
    answer first $'2\nJonas\nJonaitis\n' "${REGISTRATION_PROMPTS}Naujas dalyvis užregistruotas sėkmingai.
$MENU" 10

    cut_link "$SERVER_NS_primary" 1
    cut=$(now_us)
    answer first $'6\nJonas\nJonaitis\n' "${REGISTRATION_PROMPTS}Įvyko klaida ieškant dalyvio. SQLCODE=-400
$MENU" "$TOLD_WITHIN"
    figure "the operator told after $ANSWERED_AFTER s"
    end_operator first
    on_host "$SERVER_NS_standby" as_cluster_owner "$(pg_bindir)/pg_ctl" -D "$standby/data" promote \
        -w -t 60 >/dev/null

    start=$(now_us)
    start_operator second "$two_hosts_in_ns" "${environment[@]}"
    figure "the program started again reached the promoted standby after $(seconds_since "$start") s"
    starts_with "$FOLDER/second.out" "$CONNECTED"
    [ -n "$(program_backend "$standby")" ] || fail "the second program's session is not on the standby"
    live_send second $'6\nJonas\nJonaitis\n'
    live_wait second "$PROMPT" 2 10
    expect_line "$FOLDER/second.out" "$(printf '%-15d %-30s %-30s' 2 Jonas Jonaitis)"
    end_operator second
}

run_case "$case_name"
