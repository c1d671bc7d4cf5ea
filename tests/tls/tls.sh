#!/usr/bin/env bash
# The program on a server that takes TLS connections only. The test makes
# its own certificate authorities and server certificates with openssl:
# with PGSSLMODE=verify-full the seven operations run through one session
# over TLS 1.3; a server certificate from another authority, or one for
# another host name, refuses the connection (SQLCODE=-402) and the menu
# still runs and ends with status 0. The same settings work from a libpq
# service file (PGSERVICE), with the time limits an auction house wants.
#
# tls.sh PROGRAM ADMIN
set -euo pipefail
source "$(dirname "$0")/../support/own_servers.sh"
program=$(realpath "$1")
admin=$(realpath "$2")

certs=$WORK/certs
make_certificates "$certs"

# --- the server: TLS on, and pg_hba takes TLS connections only
# (TLS is switched on by a reload, through ALTER SYSTEM, so that the
# certificate can be changed the same way later.)
start_cluster "$WORK/pg" -c log_connections=on
pg=$WORK/pg
cat >"$pg/hba" <<'HBA'
local all all trust
hostssl all all 127.0.0.1/32 scram-sha-256
hostssl all all ::1/128 scram-sha-256
HBA
as_cluster_owner cp "$pg/hba" "$pg/data/pg_hba.conf"
cluster_psql "$pg" -d postgres -c "ALTER SYSTEM SET ssl = on" \
    -c "ALTER SYSTEM SET ssl_cert_file = '$certs/good.crt'" \
    -c "ALTER SYSTEM SET ssl_key_file = '$certs/good.key'" -c "SELECT pg_reload_conf()" >/dev/null
wait_for_value "$pg" postgres "SHOW ssl" on
# The new rules are in force once a plain TCP connection meets no entry.
hba_deadline=$((SECONDS + 30))
while [ $SECONDS -lt $hba_deadline ]; do
    refusal=$(psql -X -w "host=127.0.0.1 port=$CLUSTER_PORT sslmode=disable user=postgres dbname=postgres" \
        -c "SELECT 1" 2>&1 >/dev/null || true)
    grep -q "no pg_hba.conf entry" <<<"$refusal" && break
    sleep 0.1
done
grep -q "no pg_hba.conf entry" <<<"$refusal" || fail "pg_hba not in force: $refusal"
folder=$(operator_folder operator "$pg" "$admin")
cluster_psql "$pg" -d aukcionas -c "$SMALL_AUCTION_SQL"

# Serves another certificate from the next connection on.
serve_certificate() {
    cluster_psql "$pg" -d postgres -c "ALTER SYSTEM SET ssl_cert_file = '$certs/$1.crt'" \
        -c "ALTER SYSTEM SET ssl_key_file = '$certs/$1.key'" -c "SELECT pg_reload_conf()" >/dev/null
    wait_for_value "$pg" postgres "SHOW ssl_cert_file" "$certs/$1.crt"
}

log_mark() { stat -c %s "$pg/server.log"; }
log_since() { tail -c +"$(($1 + 1))" "$pg/server.log"; }

# --- verified TLS: every operation works, through one session
printf '%s' "$SEVEN_OPERATIONS_INPUT" >"$WORK/seven.in"
mark=$(log_mark)
run_operator "$program" "$folder" "$WORK/seven.in" "$WORK/verified.out" \
    PGPORT="$CLUSTER_PORT" PGSSLMODE=verify-full PGSSLROOTCERT="$certs/ca.crt" ||
    fail "exit status $? with verify-full"
expect_line "$WORK/verified.out" "CONNECTING TO DATABASE."
grep -q -F "Programa veikia! SQLCODE=0" "$WORK/verified.out" || fail "no connection with verify-full"
check_seven_operations "$WORK/verified.out"
check_seven_operations_stored "$pg" aukcionas
sessions=$(log_since "$mark" | grep -c 'connection authorized: user=zekt4521 database=aukcionas' || true)
[ "$sessions" -eq 1 ] || fail "$sessions sessions of the program, expected one"
log_since "$mark" | grep -q -F 'connection authorized: user=zekt4521 database=aukcionas application_name=aukcionas SSL enabled (protocol=TLSv1.3' ||
    fail "the server log shows no TLS 1.3 session: $(log_since "$mark" | grep authorized)"
echo "verify-full: seven operations in one TLS 1.3 session"

# --- connection cases: server certificate, client settings, outcome.
# A refused connection prints SQLCODE=-402 after the start lines; the menu
# runs anyway, and choice 0 ends the program with status 0.
printf '0\n' >"$WORK/zero.in"
cases=(
    # certificate  environment (- none)                   SQLCODE  TLS in the log
    "foreign       PGSSLMODE=verify-full,PGSSLROOTCERT    -402     -"
    "otherhost     PGSSLMODE=verify-full,PGSSLROOTCERT    -402     -"
    "otherhost     PGSSLMODE=verify-ca,PGSSLROOTCERT      0        TLSv1.3"
    "good          PGSSLMODE=disable,PGSSLROOTCERT        -402     -"
    "good          PGSSLMODE=verify-full,PGSSLROOTCERT    0        TLSv1.3"
    # Without PGSSLMODE TLS is used when offered; the certificate is not
    # checked unless a root certificate is given, and then only its
    # authority, not the host name.
    "foreign       -                                      0        TLSv1.3"
    "foreign       PGSSLROOTCERT                          -402     -"
    "otherhost     PGSSLROOTCERT                          0        TLSv1.3"
    # The same settings, and the time limits, from a libpq service file.
    "good          SERVICE                                0        TLSv1.3"
    "otherhost     SERVICE                                -402     -"
)
cat >"$WORK/pg_service.conf" <<SERVICE
[aukcionas]
port=$CLUSTER_PORT
sslmode=verify-full
sslrootcert=$certs/ca.crt
connect_timeout=5
keepalives=1
keepalives_idle=30
keepalives_interval=10
keepalives_count=3
tcp_user_timeout=30000
SERVICE
for row in "${cases[@]}"; do
    read -r cert settings code tls <<<"$row"
    serve_certificate "$cert"
    environment=()
    [ "$settings" = SERVICE ] || environment+=(PGPORT="$CLUSTER_PORT")
    IFS=, read -r -a names <<<"$settings"
    for setting in "${names[@]}"; do
        case $setting in
            -) ;;
            SERVICE) environment+=(PGSERVICEFILE="$WORK/pg_service.conf" PGSERVICE=aukcionas) ;;
            PGSSLROOTCERT) environment+=("PGSSLROOTCERT=$certs/ca.crt") ;;
            *) environment+=("$setting") ;;
        esac
    done
    out=$WORK/case-$cert-${settings//[=,]/-}.out
    mark=$(log_mark)
    run_operator "$program" "$folder" "$WORK/zero.in" "$out" "${environment[@]}" ||
        fail "exit status $? ($row)"
    if [ "$code" = 0 ]; then
        grep -q -F "Programa veikia! SQLCODE=0" "$out" || fail "no connection ($row): $(cat "$out")"
    else
        expect_line "$out" "SQLCODE=$code"
        # shellcheck disable=SC2153  # basics.sh's
        [ "$(cat "$out"; echo .)" = "$REFUSED$MENU." ] ||
            fail "not the start lines, SQLCODE=$code and the menu ($row): $(cat "$out")"
    fi
    if [ "$tls" = - ]; then
        ! log_since "$mark" | grep -q 'connection authorized: user=zekt4521' ||
            fail "the server let the program in ($row)"
    else
        log_since "$mark" | grep -q -F "connection authorized: user=zekt4521 database=aukcionas application_name=aukcionas SSL enabled (protocol=$tls" ||
            fail "the server log shows no $tls session ($row)"
    fi
    echo "$cert certificate, $settings: SQLCODE=$code"

    # aukcionas-admin check, in the same folder with the same settings,
    # names the cause of each refusal: the certificate's authority or host
    # name, or the server's rule against a connection without TLS.
    if [ "$code" != 0 ]; then
        case $cert in
            foreign) cause='certificate verify failed' ;;
            otherhost) cause='server certificate for "other.example" does not match host name "localhost"' ;;
            good) cause='no pg_hba.conf entry .* no encryption' ;;
        esac
        check_status=0
        (cd "$folder" && timeout 60 env -i HOME="$folder/home" "${environment[@]}" "$admin" check) \
            </dev/null >"$out.check" 2>&1 || check_status=$?
        [ "$check_status" -eq 1 ] || fail "check: status $check_status, not 1 ($row): $(cat "$out.check")"
        grep -qE "^connection +FAILED: .*$cause" "$out.check" ||
            fail "check does not name the cause ($row): $(cat "$out.check")"
    fi
done
echo "TLS: all cases passed"
