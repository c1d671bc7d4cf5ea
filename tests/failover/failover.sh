#!/usr/bin/env bash
# A primary with a synchronous streaming standby, and the program built for
# both hosts (PGPORT=p1,p2, PGTARGETSESSIONATTRS=read-write). A winning bid
# and a registration reported as done survive the primary's sudden stop;
# after the standby's promotion a program started again finds them there
# and enters a new bid. The program that ran through the failover reports
# -400 on every operation and still ends with status 0 at choice 0.
#
# failover.sh TWO_HOSTS_PROGRAM DEFAULT_PROGRAM ADMIN
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
program=$(realpath "$1")
default_program=$(realpath "$2")
admin=$(realpath "$3")
bin=$(pg_bindir)

# --- the primary, and a standby copied from it that it waits for
primary=$WORK/primary
standby=$WORK/standby
start_cluster "$primary" -c log_connections=on
folder=$(operator_folder operator "$primary" "$admin")
cluster_psql "$primary" -d aukcionas -c "$SMALL_AUCTION_SQL"
# Set before the copy, so the standby has it too once it is promoted.
cluster_psql "$primary" -d postgres -c "ALTER SYSTEM SET synchronous_standby_names = 'standby'" \
    -c "SELECT pg_reload_conf()" >/dev/null
mkdir "$standby"
[ "$(id -u)" -eq 0 ] && chown postgres "$standby"
as_cluster_owner "$bin/pg_basebackup" -h "$primary" -p "$(cat "$primary/port")" -U postgres \
    -D "$standby/data" -R -X stream -c fast
start_cluster "$standby" -c cluster_name=standby -c log_connections=on
wait_for_value "$primary" postgres \
    "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby'" sync
ports="$(cat "$primary/port"),$(cat "$standby/port")"
environment=(PGPORT="$ports" PGTARGETSESSIONATTRS=read-write PGCONNECT_TIMEOUT=5)

# Which server a program of several hosts reaches, the standby named
# first: the one that takes writes, unless the operator's own
# PGTARGETSESSIONATTRS or service says otherwise (libpq reads a service
# before the environment, so the service's choice wins over both).
standby_first="$(cat "$standby/port"),$(cat "$primary/port")"
printf '[standby-ok]\ntarget_session_attrs=any\n' >"$folder/pg_service.conf"
sessions_on() {
    query_on "$1" postgres "SELECT count(*) FROM pg_stat_activity WHERE usename = 'zekt4521'"
}
while read -r expected settings; do
    read -r -a extra <<<"$settings"
    live_start choice "$program" "$folder" PGPORT="$standby_first" "${extra[@]}"
    live_wait choice "Pasirinkite veiksmą: "
    starts_with "$folder/choice.out" "$CONNECTED"
    [ "$(sessions_on "$expected")" = 1 ] || fail "with ${settings:-nothing set} the program is not on the $expected"
    live_send choice $'0\n'
    live_end choice || fail "the program ended with status $?"
    rm -f "$folder/choice.in"
    wait_for_value "$expected" postgres \
        "SELECT count(*) FROM pg_stat_activity WHERE usename = 'zekt4521'" 0 10
    echo "standby named first, ${settings:-nothing set}: the program reached the $(basename "$expected")"
done <<CHOICES
$primary
$primary PGTARGETSESSIONATTRS=
$standby PGTARGETSESSIONATTRS=any
$standby PGSERVICEFILE=$folder/pg_service.conf PGSERVICE=standby-ok
$standby PGTARGETSESSIONATTRS=read-write PGSERVICEFILE=$folder/pg_service.conf PGSERVICE=standby-ok
CHOICES

# The program built for one host cannot take two ports.
printf '0\n' >"$WORK/zero.in"
run_operator "$default_program" "$folder" "$WORK/zero.in" "$WORK/one-host.out" "${environment[@]}" ||
    fail "exit status $? of the one-host program"
# shellcheck disable=SC2153  # basics.sh's
starts_with "$WORK/one-host.out" "$REFUSED"
echo "one-host target with two ports: SQLCODE=-402"

# --- before the failover: a winning bid and a registration, reported done
live_start first "$program" "$folder" "${environment[@]}"
live_wait first "Pasirinkite veiksmą: "
starts_with "$folder/first.out" "$CONNECTED"
live_send first $'1\n1\n150\n1\nTaip\n'
live_wait first "Naujas kainos siūlymas sėkmingai įvestas."
live_send first $'2\nJonas\nJonaitis\n'
live_wait first "Naujas dalyvis užregistruotas sėkmingai."
live_wait first "Pasirinkite veiksmą: " 3
sessions="SELECT count(*) FROM pg_stat_activity WHERE usename = 'zekt4521'"
[ "$(query_on "$primary" postgres "$sessions")" = 1 ] || fail "the program's session is not on the primary"
echo "winning bid and registration entered on the primary"

# --- the primary stops as in a crash
cluster_stop "$primary" immediate
# While the standby is read-only, the program finds no server to write to.
run_operator "$program" "$folder" "$WORK/zero.in" "$WORK/standby-only.out" "${environment[@]}" ||
    fail "exit status $? before the promotion"
starts_with "$WORK/standby-only.out" "$REFUSED"
as_cluster_owner "$bin/pg_ctl" -D "$standby/data" promote -w -t 60 >/dev/null
echo "primary stopped, standby promoted"

# --- the program that ran through it: -400 on every operation, until 0
offset=$(stat -c %s "$folder/first.out")
live_send first $'6\nJonas\nJonaitis\n'
live_wait first "Pasirinkite veiksmą: " 4
live_send first $'1\n'
live_wait first "Pasirinkite veiksmą: " 5
live_send first $'2\nPetras\nPetraitis\n'
live_wait first "Pasirinkite veiksmą: " 6
live_send first $'0\n'
status=0
live_end first || status=$?
[ "$status" -eq 0 ] || fail "the first program ended with status $status"
expected="Įveskite dalyvio vardą: Įveskite dalyvio pavardę: Įvyko klaida ieškant dalyvio. SQLCODE=-400
${MENU}Naujas kainos siulymas, pagal daikto ID (rodomi tik neparduoti daiktai):
Įvyko klaida įdedant naują kainos siūlymą. SQLCODE=-400
${MENU}Įveskite dalyvio vardą: Įveskite dalyvio pavardę: Įvyko klaida registruojant naują dalyvį. SQLCODE=-400
${MENU}"
got=$(tail -c +"$((offset + 1))" "$folder/first.out"; echo .)
[ "${got%.}" = "$expected" ] || fail "after the failover the first program printed:
${got%.}"
echo "the first program: -400 on each operation, status 0 at choice 0"

# --- a program started again: the new primary, with the bid, the sold
# mark and the participant
live_start second "$program" "$folder" "${environment[@]}"
live_wait second "Pasirinkite veiksmą: "
starts_with "$folder/second.out" "$CONNECTED"
[ "$(query_on "$standby" postgres "$sessions")" = 1 ] ||
    fail "the second program's session is not on the promoted standby"
live_send second $'7\n1\n'
live_wait second "$(printf '%-15d %-30s %-30s %-15d %-15d %-30s' 1 Ona Onaite 1 150 Vaza)"
live_send second $'6\nJonas\nJonaitis\n'
live_wait second "$(printf '%-15d %-30s %-30s' 2 Jonas Jonaitis)"
[ "$(query_on "$standby" aukcionas "SELECT Yra_parduotas FROM zekt4521.Daiktas WHERE Daikto_id = 1")" = t ] ||
    fail "item 1 is not marked sold on the promoted standby"
echo "after the failover: the bid, the sold mark and the participant are there"

# The promoted server still names a synchronous standby that no longer
# exists: the new bid's commit waits for it ...
live_send second $'1\n1\n200\n2\nNe\n'
wait_for_value "$standby" postgres \
    "SELECT count(*) FROM pg_stat_activity WHERE usename = 'zekt4521' AND wait_event = 'SyncRep'" 1
sleep 1
[ "$(count_lines "$folder/second.out" "Naujas kainos siūlymas sėkmingai įvestas.")" -eq 0 ] ||
    fail "the bid was reported entered while its commit waited"
# ... until the setting is cleared.
cluster_psql "$standby" -d postgres -c "ALTER SYSTEM RESET synchronous_standby_names" \
    -c "SELECT pg_reload_conf()" >/dev/null
live_wait second "Naujas kainos siūlymas sėkmingai įvestas."
live_send second $'0\n'
status=0
live_end second || status=$?
[ "$status" -eq 0 ] || fail "the second program ended with status $status"
! grep -q "SQLCODE=-" "$folder/second.out" || fail "an error in the second program: $(cat "$folder/second.out")"
bids=$(query_on "$standby" aukcionas \
    "SELECT string_agg(Dalyvio_id || '/' || Daikto_id || '/' || Suma || '/' || Yra_laimetojas, ' ' ORDER BY Siulymo_id) FROM zekt4521.Kainos_siulymai")
[ "$bids" = "1/1/150/true 2/1/200/false" ] || fail "bids on the new primary: $bids"
echo "a new bid commits on the new primary once it waits for no standby"
echo "failover: all checks passed"
