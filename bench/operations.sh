# shellcheck shell=bash
# The per-operation part of bench/run, sourced by it with what it needs
# besides run's functions:
#   source bench/operations.sh PROGRAM WORK DATABASE REPEATS OPERATION_REPEATS BEGAN SECTION_FILE
# (BEGAN: the run's start, in seconds since the epoch). Each operation's
# whole dialogue against BENCH_OPERATION_SIZES rows; writes the section
# "# Per-operation benchmark" of RESULTS.md to SECTION_FILE.
program=$1 work=$2 database=$3 repeats=$4 operation_repeats=$5 began=$6 section_file=$7

# Sizes smallest first.
read -r -a operation_sizes <<<"${BENCH_OPERATION_SIZES:-1000 100000 1000000}"
# Every round runs each operation. Those whose work does not grow with the
# tables take a millisecond or less, less than the start's own spread: they
# run this many times over in one session (the unsold listing, some tens of
# milliseconds, ten times), and their session, like the run that only
# starts and quits, this many times a round.
in_session=50
short_runs=3
unsold_items=1000

# A number in the letters a-j, digit by digit: the names the load gave.
letters() { echo "$1" | tr 0-9 a-j; }

# The operations, in the order of the tables; "start" only starts and quits,
# and its time is taken from every other's.
operation_keys=(start unsold bid register item remove rename search report)
short_keys=(start unsold register item rename search report)
declare -A per_session=([start]=1 [unsold]=10 [bid]=1 [remove]=1
    [register]=$in_session [item]=$in_session [rename]=$in_session [search]=$in_session [report]=$in_session)
declare -A operation_label=(
    [start]="start and quit"
    [unsold]="1 bid entry, its listing of unsold items"
    [bid]="1 bid entry, whole (a bid that does not win)"
    [register]="2 participant registration"
    [item]="3 item entry"
    [remove]="4 item removal"
    [rename]="5 auction renaming"
    [search]="6 participant search"
    [report]="7 bid report"
)

# operation_input KEY N RUN: the operator's input for one operation. The
# unsold listing ends at the item prompt, with an ID refused; bid entry
# bids for the newest item, which stays unsold; removal takes the sold item
# RUN; search and report look up the participant in the middle, the search
# typing the names in lower case.
operation_input() {
    local middle=$(($2 / 2))
    case $1 in
        start) ;;
        unsold) printf '1\nx\n' ;;
        bid) printf '1\n%d\n150\n1\nNe\n' "$2" ;;
        register) printf '2\nJurgis\nJurgaitis\n' ;;
        item) printf '3\nNaujas daiktas\n100\n1\n' ;;
        remove) printf '4\n%d\n' "$3" ;;
        rename) printf '5\n1\nKauno senienos\n' ;;
        search) printf '6\njonas%s\npetraitis%s\n' "$(letters "$middle")" "$(letters "$middle")" ;;
        report) printf '7\n%d\n' "$middle" ;;
    esac
}

# operation_done KEY N: what the output holds when the operation went through.
operation_done() {
    local middle=$(($2 / 2))
    case $1 in
        start) printf 'Pasirinkite veiksmą: ' ;;
        unsold) printf 'Įveskite Daikto ID iš sąrašo: ' ;;
        bid) printf 'Naujas kainos siūlymas sėkmingai įvestas.' ;;
        register) printf 'Naujas dalyvis užregistruotas sėkmingai.' ;;
        item) printf 'Naujas Daiktas įvestas sėkmingai.' ;;
        remove) printf 'Daiktas ir susiję pasiūlymai pašalinti sėkmingai.' ;;
        rename) printf 'Aukciono pavadinimas sėkmingai pakeistas.' ;;
        search) printf '%-15d jonas%s' "$middle" "$(letters "$middle")" ;;
        report) printf '%-15d Jonas%s' "$middle" "$(letters "$middle")" ;;
    esac
}

# The program's statements in the server log, in the order first sent:
# "ORDER<TAB>TEXT<TAB>CALLS<TAB>MICROSECONDS", the time being the sum of
# every simple query, or every parse, bind and execute step, of that text;
# calls and time per operation, of the COUNT operations of the session.
statement_times() {
    awk -v count="$1" '
    index($0, "/zekt4521/LOG:  duration: ") {
        rest = substr($0, index($0, "/zekt4521/LOG:  duration: ") + 26)
        us = (rest + 0) * 1000
        rest = substr(rest, index(rest, " ms  ") + 5)
        if (substr(rest, 1, 11) == "statement: ") {
            text = substr(rest, 12); call = 1
        } else {
            call = (substr(rest, 1, 8) == "execute "); text = substr(rest, index(rest, ": ") + 2)
        }
        if (!(text in calls)) { order[++k] = text; calls[text] = 0 }
        calls[text] += call; spent[text] += us
    }
    END {
        for (i = 1; i <= k; i++)
            printf "%d\t%s\t%d\t%.1f\n", i, order[i], calls[order[i]] / count, spent[order[i]] / count
    }
    ' "$work/pg/server.log"
}

# statement_medians FILE: of the runs' statement_times lines, per text in
# the order first sent, "TEXT<TAB>CALLS<TAB>MICROSECONDS", the median run's.
statement_medians() {
    LC_ALL=C sort -t "$(printf '\t')" -k2,2 -k4,4n "$1" | awk -F '\t' '
    function flush() {
        if (n) printf "%d\t%s\t%d\t%.1f\n", first, text, c[int((n + 1) / 2)],
            (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    $2 != text { flush(); text = $2; n = 0; first = $1 }
    { n++; v[n] = $4; c[n] = $3; if ($1 < first) first = $1 }
    END { flush() }' | sort -n | cut -f 2-
}

# run_operation KEY N RUN: one session of the operation, its wall time,
# peak memory and the server's times for its statements appended to the
# files of KEY at N. Every session ends with choice 0.
run_operation() {
    local key=$1 n=$2 run=$3 count=${per_session[$1]} input="" finished t0 t1
    for _ in $(seq 1 "$count"); do input+=$(operation_input "$key" "$n" "$run"; echo .); input=${input%.}; done
    input+=$'0\n'
    as_cluster_owner truncate -s 0 "$work/pg/server.log"
    t0=${EPOCHREALTIME/[.,]/}
    printf '%s' "$input" |
        as_program /usr/bin/time -f %M -o "$work/out/rss.txt" "$program" >"$work/out/operation.txt"
    t1=${EPOCHREALTIME/[.,]/}
    finished=$(grep -oF -- "$(operation_done "$key" "$n")" "$work/out/operation.txt" | wc -l)
    [ "$finished" -ge "$count" ] ||
        { echo "$key at $n did not go through; its output is in $work/out/operation.txt" >&2; exit 1; }
    echo $((t1 - t0)) >>"$work/out/e2e-$n-$key"
    tail -n 1 "$work/out/rss.txt" >>"$work/out/rss-$n-$key"
    statement_times "$count" >>"$work/out/statements-$n-$key"
    # What the session added, item entries and registrations, goes again,
    # so that the tables keep their size and their stock of unsold items.
    case $key in
        register | item) cluster_psql "$work/pg" -d "$database" -c \
            "DELETE FROM zekt4521.Dalyvis WHERE Vardas = 'Jurgis'; DELETE FROM zekt4521.Daiktas WHERE Pavadinimas = 'Naujas daiktas'" ;;
    esac
}

if [ "$operation_repeats" -gt 0 ]; then
    # From here on the server logs every statement of the program's login
    # with its duration; the listing table above ran without that cost.
    cluster_psql "$work/pg" -d postgres -c \
        "ALTER ROLE zekt4521 IN DATABASE \"$database\" SET log_min_duration_statement = 0"
    declare -A e2e rss calls spent texts load_seconds
    for n in "${operation_sizes[@]}"; do
        loaded=${EPOCHREALTIME/[.,]/}
        load_tables "$n" "$unsold_items"
        load_seconds[$n]=$(quotient $((${EPOCHREALTIME/[.,]/} - loaded)) 1000000 1)
        echo "per operation, $n rows: loaded in ${load_seconds[$n]} s"
        for key in "${operation_keys[@]}"; do
            : >"$work/out/e2e-$n-$key"; : >"$work/out/rss-$n-$key"; : >"$work/out/statements-$n-$key"
        done
        for _ in $(seq 1 "$operation_repeats"); do
            # Removal takes an item sold before, with its winning bid, put
            # there for it: the tables keep their size and their stock.
            removal=$(cluster_psql "$work/pg" -d "$database" -At <<'SQL'
WITH sold AS (INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina, Yra_parduotas)
                  VALUES (1, 'Parduota skrynia', 100, true) RETURNING Daikto_id)
INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)
    SELECT 1, Daikto_id, 120, true FROM sold RETURNING Daikto_id;
SQL
            )
            for key in bid remove; do run_operation "$key" "$n" "$removal"; done
            for _ in $(seq 1 "$short_runs"); do
                for key in "${short_keys[@]}"; do run_operation "$key" "$n" 0; done
            done
        done
        for key in "${operation_keys[@]}"; do
            read -r median _ < <(summary <"$work/out/e2e-$n-$key")
            e2e[$n,$key]=$median
            rss[$n,$key]=$(sort -n "$work/out/rss-$n-$key" | tail -n 1)
            texts[$n,$key]=$(statement_medians "$work/out/statements-$n-$key")
            while IFS=$'\t' read -r text count us; do
                calls[$n,$key,$text]=$count
                spent[$n,$key,$text]=$us
            done <<<"${texts[$n,$key]}"
        done
    done

    first=${operation_sizes[0]}
    last=${operation_sizes[${#operation_sizes[@]} - 1]}
    size_headings=""; size_rule=""
    for n in "${operation_sizes[@]}"; do size_headings+=" $(with_commas "$n") |"; size_rule+="---|"; done
    per_size() { local out="" n; for n in "${operation_sizes[@]}"; do out+="${out:+ / }$("$@" "$n")"; done; echo "$out"; }

    # What an operation costs beyond starting and quitting, in microseconds.
    net() { echo $(((e2e[$2,$1] - e2e[$2,start]) / per_session[$1])); }
    # The rows that a cursor listed in a run: its fetches, less the last,
    # which finds none.
    listed() { local count=${calls[$3,$1,fetch $2]:-1}; echo $((count - 1)); }
    all_listed() {
        local total=0 text
        while IFS=$'\t' read -r text count _; do
            case $text in "fetch "*) total=$((total + count - 1)) ;; esac
        done <<<"${texts[$2,$1]}"
        echo "$total"
    }
    # Server microseconds of an operation's statements other than fetches.
    fixed_part() {
        awk -F '\t' '$1 !~ /^fetch / { s += $3 } END { printf "%.1f", s }' <<<"${texts[$2,$1]}"
    }

    rss_of() { echo "${rss[$2,$1]}"; }
    end_table="| operation |$size_headings $(with_commas "$last") / $(with_commas "$first") | rows listed | peak RSS KiB |
|---|$size_rule---|---|---|"
    for key in "${operation_keys[@]}"; do
        row="| ${operation_label[$key]} |"
        for n in "${operation_sizes[@]}"; do
            if [ "$key" = start ]; then row+=" $(ms "${e2e[$n,start]}") |"; else row+=" $(ms "$(net "$key" "$n")") |"; fi
        done
        if [ "$key" = start ]; then
            row+=" – | – |"
        else
            row+=" $(quotient "$(net "$key" "$last")" "$(net "$key" "$first")") | $(per_size all_listed "$key") |"
        fi
        row+=" $(per_size rss_of "$key") |"
        end_table+=$'\n'"$row"
    done

    statement_table="| operation | statement |$size_headings $(with_commas "$last") / $(with_commas "$first") |
|---|---|$size_rule---|"
    for key in "${operation_keys[@]}"; do
        [ "$key" = start ] && continue
        while IFS=$'\t' read -r text _ _; do
            [ -n "$text" ] || continue
            short=$text
            [ ${#short} -le 70 ] || short="${short:0:67}..."
            row="| ${operation_label[$key]} | \`$short\` |"
            case $text in
                "fetch "*)
                    for n in "${operation_sizes[@]}"; do
                        row+=" $(quotient "${spent[$n,$key,$text]:-0}" "${calls[$n,$key,$text]:-0}" 1) µs × $(with_commas "${calls[$n,$key,$text]:-0}") |"
                    done
                    row+=" $(quotient "$(quotient "${spent[$last,$key,$text]:-0}" "${calls[$last,$key,$text]:-0}" 3)" \
                        "$(quotient "${spent[$first,$key,$text]:-0}" "${calls[$first,$key,$text]:-0}" 3)") |" ;;
                *)
                    for n in "${operation_sizes[@]}"; do row+=" $(quotient "${spent[$n,$key,$text]:-0}" 1000 3) ms |"; done
                    row+=" $(quotient "${spent[$last,$key,$text]:-0}" "${spent[$first,$key,$text]:-0}") |" ;;
            esac
            statement_table+=$'\n'"$row"
        done <<<"${texts[$first,$key]}"
        row="| ${operation_label[$key]} | all but the fetches |"
        for n in "${operation_sizes[@]}"; do row+=" $(quotient "$(fixed_part "$key" "$n")" 1000 3) ms |"; done
        row+=" $(quotient "$(fixed_part "$key" "$last")" "$(fixed_part "$key" "$first")") |"
        statement_table+=$'\n'"$row"
    done

    # The listings, per row: the server's time for the cursor's fetches, the
    # operation's end-to-end time (less its other work, where another run
    # measured that) over the rows it listed, and the growth of that time
    # from the size before over the rows added, where the fixed costs cancel.
    unsold_rows() { listed unsold c_daiktai "$1"; }
    participant_rows() { listed bid c_dalyviai "$1"; }
    item_rows() { listed remove c_items "$1"; }
    unsold_time() { net unsold "$1"; }
    participant_time() { echo $(($(net bid "$1") - $(net unsold "$1"))); }
    item_time() { net remove "$1"; }
    server_per_row() {
        local key cursor
        case $kind in unsold) key=unsold cursor=c_daiktai ;; participant) key=bid cursor=c_dalyviai ;; item) key=remove cursor=c_items ;; esac
        quotient "${spent[$1,$key,fetch $cursor]:-0}" "$("${kind}_rows" "$1")" 1
    }
    e2e_per_row() { quotient "$("${kind}_time" "$1")" "$("${kind}_rows" "$1")" 1; }
    e2e_per_added_row() {
        local previous="" size
        for size in "${operation_sizes[@]}"; do [ "$size" -lt "$1" ] && previous=$size; done
        if [ -z "$previous" ] || [ "$kind" = unsold ]; then
            echo "–"
            return
        fi
        quotient $(($("${kind}_time" "$1") - $("${kind}_time" "$previous"))) \
            $(($("${kind}_rows" "$1") - $("${kind}_rows" "$previous"))) 1
    }
    rows_of() { with_commas "$("${kind}_rows" "$1")"; }
    listing_table="| listing | rows | server µs per row | end to end µs per row | end to end µs per row added |
|---|---|---|---|---|"
    for kind in unsold participant item; do
        case $kind in
            unsold) label="unsold items (\`c_daiktai\`), bid entry up to the item prompt: $(with_commas "$unsold_items") at every size" ;;
            participant) label="every participant (\`c_dalyviai\`), bid entry, less the run up to the item prompt" ;;
            item) label="every item (\`c_items\`), item removal" ;;
        esac
        listing_table+=$'\n'"| $label | $(per_size rows_of) | $(per_size server_per_row) | $(per_size e2e_per_row) | $(per_size e2e_per_added_row) |"
    done

    flat_e2e=""; flat_server=""; rss_low=""; rss_high=""
    for key in "${operation_keys[@]}"; do
        [ "$key" = start ] && continue
        case $key in
            unsold | bid | remove) ;;
            *) flat_e2e+="${flat_e2e:+, }${operation_label[$key]} $(quotient "$(net "$key" "$last")" "$(net "$key" "$first")")" ;;
        esac
        flat_server+="${flat_server:+, }${operation_label[$key]} $(quotient "$(fixed_part "$key" "$last")" "$(fixed_part "$key" "$first")")"
    done
    for key in "${operation_keys[@]}"; do
        for n in "${operation_sizes[@]}"; do
            value=${rss[$n,$key]}
            { [ -z "$rss_low" ] || [ "$value" -lt "$rss_low" ]; } && rss_low=$value
            { [ -z "$rss_high" ] || [ "$value" -gt "$rss_high" ]; } && rss_high=$value
        done
    done
    goals="Against the goals, $(with_commas "$last") rows against $(with_commas "$first"):

- every operation whose listings do not grow with the tables, end to end (at most 2): $flat_e2e
- every operation's statements other than its listings' fetches, server side (at most 2): $flat_server
- the unsold listing, the same $(with_commas "$unsold_items") unsold items among ever more sold ones (about 1: it costs what the unsold items cost, not what the whole history costs): end to end $(quotient "$(net unsold "$last")" "$(net unsold "$first")"), the server's fetches $(quotient "${spent[$last,unsold,fetch c_daiktai]:-0}" "${spent[$first,unsold,fetch c_daiktai]:-0}")
- peak resident memory over every run at every size (about 1): $(quotient "$rss_high" "$rss_low") (${rss_low}–${rss_high} KiB)"

    took=$((($(date +%s) - began + 30) / 60))
    loads=""
    for n in "${operation_sizes[@]}"; do loads+="${loads:+, }$(with_commas "$n") in ${load_seconds[$n]} s"; done
    operation_report="# Per-operation benchmark

Measured by \`bench/run $repeats $operation_repeats\` on $(date -u +%Y-%m-%d), $(nproc) cores, $(psql --version | head -n 1),
server and program on one machine over loopback TCP; the whole run took $took minutes.
The tables hold N participants, N items of one auction (the newest $(with_commas "$unsold_items") unsold, every older one
sold) and N bids, loaded with generate_series ($loads). Each operation runs its
whole dialogue and then quits; its time is its median session's less the median session that
only starts and quits, over $operation_repeats sessions. Those that list no growing table run $in_session times in a
session (the unsold listing ${per_session[unsold]} times), their time divided by that, in $((operation_repeats * short_runs)) sessions. The server logs every statement's duration in this part, which
the listings pay for on every fetch. Peak RSS is the largest of the runs at each size.

End to end, ms:

$end_table

Server side, per statement: the median run's time for every parse, bind and execute of that
text; a fetch shows its time per call and the number of calls.

$statement_table

The listings, per row:

$listing_table

$goals
"
    echo
    echo "$operation_report"
else
    operation_report=$(kept_section "# Per-operation benchmark")
fi
printf '%s\n' "${operation_report%$'\n'}" >"$section_file"
