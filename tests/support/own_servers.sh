# shellcheck shell=bash
# For test scripts that start servers of their own (clusters, a pooler):
# one temporary folder, every server and program they start recorded by its
# data folder or process id and stopped at exit, and the program run as an
# operator would, in a folder with its password file and a clean
# environment. Source it after `set -euo pipefail`.

source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/lib/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/basics.sh"

WORK=$(mktemp -d)
# The clusters' owner (postgres, when we are root) has to reach its folders.
chmod 755 "$WORK"
STARTED_CLUSTERS=()

# The tests' waits poll every few tens of milliseconds, dozens of them side
# by side for minutes: a sleep, grep and wc each time would cost more CPU
# than the programs they wait for. So they wait without starting a
# process. pause SECONDS: a read with a timeout on a FIFO that nobody
# writes (opened for the read alone, so no program inherits it).
PAUSE_FIFO=$WORK/.pause
mkfifo "$PAUSE_FIFO"
pause() {
    read -r -t "$1" _ <>"$PAUSE_FIFO" || true
}

# wait_for_text FILE TEXT COUNT SECONDS: until FILE holds TEXT COUNT times
# (status 0), or SECONDS have passed (status 1). The shell reads the file
# as it grows, each byte once, and counts the text where it stands whole
# (a text cut between two reads is kept until the rest comes; one cannot
# stand across a NUL byte).
wait_for_text() {
    local file=$1 text=$2 count=$3 seconds=$4 LC_ALL=C
    local deadline=$((SECONDS + seconds)) fd seen=0 held="" chunk rest status keep=$((${#2} - 1))
    until [ -e "$file" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        pause 0.05
    done
    exec {fd}<"$file"
    while :; do
        chunk=""
        status=0
        IFS= read -r -d '' -u "$fd" chunk || status=$?
        if [ -n "$chunk" ]; then
            chunk=$held$chunk
            rest=${chunk//"$text"/}
            seen=$((seen + (${#chunk} - ${#rest}) / ${#text}))
            rest=${chunk##*"$text"}
            held=""
            if [ "$keep" -gt 0 ]; then
                if [ ${#rest} -le "$keep" ]; then held=$rest; else held=${rest:${#rest}-keep}; fi
            fi
        fi
        if [ "$status" -eq 0 ]; then
            held=""  # a NUL byte
            continue
        fi
        if [ "$seen" -ge "$count" ]; then
            exec {fd}<&-
            return 0
        fi
        if [ $SECONDS -ge $deadline ]; then
            exec {fd}<&-
            return 1
        fi
        pause 0.05
    done
}
STARTED_PIDS=()
declare -A LIVE_FD LIVE_PID LIVE_DIR

servers_cleanup() {
    local pid dir
    for pid in "${STARTED_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    local tries
    for pid in "${STARTED_PIDS[@]}"; do
        for ((tries = 0; tries < 50; tries++)); do
            kill -0 "$pid" 2>/dev/null || break
            pause 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    done
    for dir in "${STARTED_CLUSTERS[@]}"; do
        cluster_stop "$dir" immediate 2>/dev/null || true
    done
    if [ -n "${KEEP_WORK:-}" ]; then
        echo "work folder kept: $WORK"
    else
        rm -rf "$WORK"
    fi
}
trap servers_cleanup EXIT

# make_certificates DIR: two certificate authorities of the test's own, ca
# and other-ca, and three server keys with their certificates: good (for
# localhost, from ca), foreign (for localhost, from other-ca) and otherhost
# (for other.example, from ca). The server reads its key as the cluster's
# owner and refuses a key that others can read.
make_certificates() {
    local dir=$1 name issuer host names
    mkdir -p "$dir"
    for name in ca other-ca; do
        openssl req -x509 -new -noenc -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 2 \
            -keyout "$dir/$name.key" -out "$dir/$name.crt" -subj "/CN=aukcionas test $name" 2>/dev/null
    done
    while read -r name issuer host names; do
        openssl req -new -noenc -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
            -keyout "$dir/$name.key" -out "$dir/$name.csr" -subj "/CN=$host" 2>/dev/null
        openssl x509 -req -in "$dir/$name.csr" -CA "$dir/$issuer.crt" -CAkey "$dir/$issuer.key" \
            -CAcreateserial -days 2 -out "$dir/$name.crt" \
            -extfile <(printf 'subjectAltName=%s\n' "$names") 2>/dev/null
    done <<'CERTIFICATES'
good      ca        localhost      DNS:localhost,IP:127.0.0.1,IP:::1
foreign   other-ca  localhost      DNS:localhost,IP:127.0.0.1,IP:::1
otherhost ca        other.example  DNS:other.example
CERTIFICATES
    chmod 600 "$dir"/*.key
    if [ "$(id -u)" -eq 0 ]; then chown -R postgres "$dir"; fi
}

# start_cluster DIR [server options...]: cluster_start, and the cluster is
# stopped at exit.
start_cluster() {
    STARTED_CLUSTERS+=("$1")
    cluster_start "$@"
}

# The value of one query, unaligned and without headings.
query_on() {
    local dir=$1 database=$2 query=$3
    cluster_psql "$dir" -d "$database" -A -t -c "$query"
}

# Waits until a query on the cluster prints the expected value.
wait_for_value() {
    local dir=$1 database=$2 query=$3 expected=$4 seconds=${5:-30}
    local deadline=$((SECONDS + seconds))
    while [ $SECONDS -lt $deadline ]; do
        [ "$(query_on "$dir" "$database" "$query" 2>/dev/null)" = "$expected" ] && return 0
        pause 0.1
    done
    fail "'$query' on $dir did not give '$expected' within ${seconds}s"
}

# operator_folder NAME CLUSTER ADMIN: a folder to run the program in, with
# the password.txt that aukcionas-admin setup wrote when it set the cluster
# up, and an empty home, so that libpq finds no ~/.pgpass or certificates
# of the user who runs the tests.
operator_folder() {
    local dir=$WORK/$1
    mkdir -p "$dir/home"
    cluster_setup "$2" "$3" "$dir" && echo "$dir"
}

# run_operator PROGRAM FOLDER INPUT_FILE OUTPUT_FILE [NAME=value...]: the
# program in the folder, the whole input at once, at most 60 seconds.
# Standard error goes to OUTPUT_FILE.err; the exit status is returned.
run_operator() {
    local program=$1 dir=$2 input=$3 output=$4
    shift 4
    local status=0
    (cd "$dir" && timeout 60 env -i HOME="$dir/home" "$@" "$program") \
        <"$input" >"$output" 2>"$output.err" || status=$?
    return $status
}

# live_start NAME PROGRAM FOLDER [NAME=value...]: the program waits for
# input that the test sends step by step (live_send); its output goes to
# FOLDER/NAME.out. At most 120 seconds (LIVE_SECONDS for longer).
live_start() {
    local name=$1 program=$2 dir=$3
    shift 3
    mkfifo "$dir/$name.in"
    # Emptied here, before the program starts: the redirection below happens
    # in the background, and until it has, live_wait would read the output
    # of an earlier program of the same name.
    : >"$dir/$name.out"
    : >"$dir/$name.err"
    (cd "$dir" && exec timeout "${LIVE_SECONDS:-120}" env -i HOME="$dir/home" "$@" "$program") \
        <"$dir/$name.in" >"$dir/$name.out" 2>"$dir/$name.err" &
    LIVE_PID[$name]=$!
    STARTED_PIDS+=("$!")
    LIVE_DIR[$name]=$dir
    local fd
    exec {fd}>"$dir/$name.in"
    LIVE_FD[$name]=$fd
}

live_send() {
    printf '%s' "$2" >&"${LIVE_FD[$1]}"
}

live_output() {
    cat "${LIVE_DIR[$1]}/$1.out"
}

# live_wait NAME TEXT [COUNT] [SECONDS]: until the output holds TEXT COUNT
# times in all.
live_wait() {
    local name=$1 text=$2 count=${3:-1} seconds=${4:-20}
    wait_for_text "${LIVE_DIR[$name]}/$name.out" "$text" "$count" "$seconds" && return 0
    echo "--- output of $name:" >&2
    live_output "$name" >&2
    fail "$name did not print '$text' $count time(s) within ${seconds}s"
}

# live_end NAME: ends the input and returns the program's exit status.
live_end() {
    local name=$1 status=0 fd=${LIVE_FD[$1]}
    exec {fd}>&-
    wait "${LIVE_PID[$name]}" || status=$?
    reaped "${LIVE_PID[$name]}"
    return $status
}

# reaped PID: a process of ours that has ended and been waited for; its id
# is no longer ours to stop at exit.
reaped() {
    local kept=() pid
    for pid in "${STARTED_PIDS[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
    STARTED_PIDS=("${kept[@]}")
}

# starts_with FILE TEXT: the file begins with the text.
starts_with() {
    [ "$(head -c "$(printf '%s' "$2" | wc -c)" "$1"; echo .)" = "$2." ] ||
        fail "$1 begins: $(head -n 4 "$1")"
}

# Counts the lines of a file that are the text, or end with it after a
# prompt (the operator's answers are not in the output, so what follows a
# prompt shares its line).
count_lines() {
    TEXT=$2 awk '{ n = length(ENVIRON["TEXT"]) }
        $0 == ENVIRON["TEXT"] || (length($0) > n + 1 &&
            substr($0, length($0) - n - 1) == ": " ENVIRON["TEXT"]) { c++ }
        END { print c + 0 }' "$1"
}

# expect_line FILE TEXT [COUNT]: the file holds the line exactly COUNT
# times (default once).
expect_line() {
    local file=$1 text=$2 count=${3:-1} seen
    seen=$(count_lines "$file" "$text")
    [ "$seen" -eq "$count" ] || {
        echo "--- $file:" >&2
        cat "$file" >&2
        fail "'$text' $seen time(s) in $file, expected $count"
    }
}

# The auction every dialogue below works on: one auction, one item, one
# participant.
# shellcheck disable=SC2034  # the tests'
SMALL_AUCTION_SQL="INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Senienos');
INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina) VALUES (1, 'Vaza', 100);
INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Ona', 'Onaite');"

# The seven operations in one session, on the small auction: a winning bid
# for item 1, a registration, an item entry (item 2), its removal, a
# renaming, a search and a report, then 0.
# shellcheck disable=SC2034  # the tests'
SEVEN_OPERATIONS_INPUT='1
1
150
1
Taip
2
Jonas
Jonaitis
3
Laikrodis
300
1
4
2
5
1
Rudenine
6
Jonas
Jonaitis
7
1
0
'

# check_seven_operations TRANSCRIPT: each operation reported its success.
check_seven_operations() {
    local out=$1
    expect_line "$out" "Daiktas pažymėtas kaip parduotas."
    expect_line "$out" "Naujas kainos siūlymas sėkmingai įvestas."
    expect_line "$out" "Naujas dalyvis užregistruotas sėkmingai."
    expect_line "$out" "Naujas Daiktas įvestas sėkmingai."
    expect_line "$out" "Daiktas ir susiję pasiūlymai pašalinti sėkmingai."
    expect_line "$out" "Aukciono pavadinimas sėkmingai pakeistas."
    expect_line "$out" "$(printf '%-15d %-30s %-30s' 2 Jonas Jonaitis)"
    expect_line "$out" "$(printf '%-15d %-30s %-30s %-15d %-15d %-30s' 1 Ona Onaite 1 150 Vaza)"
    ! grep -q 'SQLCODE=-' "$out" || fail "an error in $out"
}

# check_seven_operations_stored DIR DATABASE: the rows the seven operations
# leave.
check_seven_operations_stored() {
    local dir=$1 db=$2 got
    got=$(query_on "$dir" "$db" "SELECT string_agg(x, ';' ORDER BY x) FROM (
        SELECT 'a' || Aukciono_id || Pavadinimas AS x FROM zekt4521.Aukcionas
        UNION ALL SELECT 'd' || Daikto_id || Pavadinimas || Kaina || Yra_parduotas FROM zekt4521.Daiktas
        UNION ALL SELECT 'p' || Dalyvio_id || Vardas || Pavarde FROM zekt4521.Dalyvis
        UNION ALL SELECT 'b' || Dalyvio_id || '/' || Daikto_id || '/' || Suma || Yra_laimetojas
          FROM zekt4521.Kainos_siulymai) rows")
    [ "$got" = "a1Rudenine;b1/1/150true;d1Vaza100true;p1OnaOnaite;p2JonasJonaitis" ] ||
        fail "stored rows on $dir/$db: $got"
}
