#!/usr/bin/env bash
# A database in WIN1257, the Baltic code page: the program asks for UTF-8
# whatever the database's encoding and whatever client encoding the
# operator's environment names, so an item entered with Lithuanian letters
# is stored as those letters and listed as the same UTF-8 bytes. The
# server receives no statement beyond the operations' own.
source "$(dirname "$0")/lib.sh"
admin_cluster_start
cd "$WORK"
# The role and password.txt made by setup; the database, which setup makes
# only in UTF8, made again in WIN1257 with the schema.
mkdir op
(cd op && as_admin "$ADMIN" setup >../out 2>&1) || { cat out; fail "setup failed"; }
sql postgres -c "DROP DATABASE $DATABASE"
as_cluster_owner createdb -h "$CLUSTER" -p "$CLUSTER_PORT" -U postgres -E WIN1257 -T template0 \
    --locale=C -O zekt4521 "$DATABASE"
psql -X -q -v ON_ERROR_STOP=1 -h "$CLUSTER" -p "$CLUSTER_PORT" -U zekt4521 -d "$DATABASE" \
    -f "$AUCTION_ROOT/sql/schema.sql"
PGCLIENTENCODING=UTF8 sql "$DATABASE" -c "INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Rudens aukcionas')"
[ "$(sql "$DATABASE" -c 'SHOW server_encoding')" = WIN1257 ] || fail "the database is not in WIN1257"

title='Kėdė ąžuolinė, šviesi'
log_lines=$(wc -l <"$CLUSTER/server.log")
# Item entry, then item removal's listing with an ID that is not there.
(cd op && printf '3\n%s\n1500\n1\n4\n999\n0\n' "$title" |
    as_operator PGCLIENTENCODING=WIN1257 "$PROGRAM" >../program.out 2>&1) || fail "the program failed"
expect_in program.out "Naujas Daiktas įvestas sėkmingai."
listed=$(LC_ALL=C printf '%-15d %-30s' 1 "$title")
grep -qxF -- "$listed" program.out || { cat program.out; fail "the listing does not show the title's UTF-8 bytes"; }
expect_in program.out "Daiktas su ID 999 neegzistuoja."
# Stored as the letters themselves, one WIN1257 byte each (e with dot
# EB, a with ogonek E0, z and s with caron FE and F0), and read back as
# the same text by another client asking for UTF-8.
[ "$(sql "$DATABASE" -c "SELECT encode(convert_to(Pavadinimas, 'WIN1257'), 'hex') FROM zekt4521.Daiktas")" = \
    4beb64eb20e0fe756f6c696eeb2c20f07669657369 ] || fail "the title is not stored as its WIN1257 letters"
[ "$(PGCLIENTENCODING=UTF8 sql "$DATABASE" -c "SELECT Pavadinimas FROM zekt4521.Daiktas")" = "$title" ] ||
    fail "the title does not read back as entered"
# The program's session sent the operations' statements and nothing else:
# no setting before the first operation's transaction.
tail -n +"$((log_lines + 1))" "$CLUSTER/server.log" | grep '/zekt4521/LOG: ' |
    sed 's/^.*LOG: *//' >program.log
[ "$(head -n 1 program.log)" = "statement: begin transaction" ] || { cat program.log; fail "the session began otherwise"; }
if grep -i 'client_encoding\|^statement: set ' program.log; then fail "the program sent a setting of its own"; fi
echo "WIN1257 database: '$title' stored as its letters and listed as UTF-8"
