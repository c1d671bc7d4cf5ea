// check's judgement of the schema zekt4521 beyond what the proof shows.
#include "admin/check/check_tables.h"

#include <string>

#include "admin/common/pq.h"
#include "admin/common/report.h"
#include "admin/common/session_origin.h"
#include "admin/schema/table_rights.h"
#include "core/names.h"

namespace admin {

namespace {

// An empty role.current means the statements run as zekt4521 itself, so the fault's own fix
// applies. Otherwise the right is lacking because of the role set in its place, and the line
// offers role.fix, which mends the setting, instead of the fault's fix.
std::string rightText(const Fault& fault, const SessionRole& role) {
    if (role.current.empty()) return fault.text + " for zekt4521: " + fault.fix;
    return fault.text + " for " + role.current +
           ", whom every statement runs as (the setting role " + role.origin + "): " + role.fix;
}

// The order of the tests decides the wording. A fault weighed by the proof is a warning after
// AllWork and NotRun; after SomeFail it falls through to operationsWork, and becomes DIFFERS
// unless that is set. checkTable counts faults by the same rule, so a change here needs one there.
std::string differenceText(const Fault& fault, Proven proven) {
    if (fault.weighedByProof && proven == Proven::AllWork)
        return "WARNING: differs from sql/schema.sql, " + fault.text +
               "; the operations work with it in the proof above, though it may refuse other "
               "values than the proof's";
    if (fault.weighedByProof && proven == Proven::NotRun)
        return "WARNING: differs from sql/schema.sql, " + fault.text +
               "; only aukcionas-admin check's proof shows whether the operations work with it";
    if (fault.operationsWork)
        return "WARNING: differs from sql/schema.sql, " + fault.text +
               "; the operations work with it" +
               (fault.fix.empty() ? std::string() : " (as the file has it: " + fault.fix + ")");
    return "DIFFERS from sql/schema.sql, " + fault.text + ": " +
           (fault.fix.empty() ? "make it as sql/schema.sql has it (setup refuses the schema "
                                "until then)"
                              : fault.fix);
}

// One of the program's tables: missing, each difference and missing right
// with what mends it, or ok with the rights the operations use.
bool checkTable(const TableNeed& table, const std::vector<Fault>& faults, const SessionRole& role,
                Proven proven) {
    // The faults of all tables arrive in one list. The lines of this table are gathered first and
    // printed after the loop, so that its missing columns share a single line.
    const std::string qualified = std::string(core::kSchema) + "." + table.name;
    std::string missingColumns;
    std::vector<std::string> texts;
    bool ok = true;
    for (const Fault& fault : faults) {
        if (fault.table != table.name) continue;
        // Nothing else about an absent table is worth telling: the return drops whatever texts
        // were gathered so far and prints no rights.
        if (fault.kind == Fault::MissingTable) {
            line(qualified, "MISSING: run aukcionas-admin setup (it loads sql/schema.sql)");
            return false;
        }
        // NotRun counts as working here: a fault weighed by the proof fails the table only when
        // the proof ran and some operation failed.
        const bool works =
            fault.operationsWork || (fault.weighedByProof && proven != Proven::SomeFail);
        ok = ok && works;
        // A missing column that the operations can do without is not listed among the missing
        // ones; it takes the last branch and is worded as a warning.
        if (fault.kind == Fault::MissingColumn && !fault.operationsWork)
            missingColumns += (missingColumns.empty() ? "" : ", ") + fault.column;
        else if (fault.kind == Fault::MissingRight)
            texts.push_back(rightText(fault, role));
        else
            texts.push_back(differenceText(fault, proven));
    }
    if (!missingColumns.empty())
        line(qualified, "MISSING COLUMNS " + missingColumns +
                            ": the table differs from sql/schema.sql; make it as the file has it "
                            "(setup refuses the schema until then)");
    for (const std::string& text : texts) line(qualified, text);
    // Warnings leave ok true, so a table may show several of them and still end with its ok line.
    if (!ok) return false;
    std::string rights;
    // An entry without a privilege name has nothing to print and is passed over.
    for (const RightNeed& need : table.rights)
        if (need.privilege != nullptr)
            rights += (rights.empty() ? "" : ", ") + std::string(need.privilege);
    line(qualified, "ok (" + rights + ")");
    return true;
}

// The foreign-key checks run as the owner of the table they read: an
// owner who may not use the schema has every bid and every removal of an
// item refused.
bool checkOwners(PGconn* conn) {
    // Each row holds the table, its owner as plain text for the message, and the owner quoted for
    // use in the GRANT. Where the schema does not exist, to_regnamespace gives null, no row
    // matches and the result is true; checkTables has named the missing schema by then.
    std::string error;
    Rows rows;
    if (!run(conn,
             "SELECT c.relname, pg_get_userbyid(c.relowner), "
             "quote_ident(pg_get_userbyid(c.relowner))"
             " FROM pg_class c WHERE c.relnamespace = to_regnamespace($1)"
             " AND c.relkind IN ('r', 'p')"
             " AND NOT has_schema_privilege(c.relowner, c.relnamespace, 'USAGE')"
             " ORDER BY 1",
             error, {core::kSchema}, &rows)) {
        line("owners", "cannot be looked up: " + error);
        return false;
    }
    for (const auto& row : rows)
        line("zekt4521." + tableName(row[0]),
             "OWNED BY " + row[1] +
                 ", which has no USAGE on the schema zekt4521: the foreign-key checks run as "
                 "the table's owner and are refused (\"permission denied for schema "
                 "zekt4521\"): GRANT USAGE ON SCHEMA zekt4521 TO " +
                 row[2]);
    return rows.empty();
}

}  // namespace

// The schema comes first, then the differences and rights, then each known table, then unknown
// tables and owners. The faults found are left in the caller's vector, which checkReferences needs
// later.
bool checkTables(PGconn* conn, const SessionRole& role, std::vector<Fault>& faults, Proven proven) {
    std::string error;
    Rows rows;
    // No row means that the schema does not exist; a row holding false means that it exists but
    // the session's role may not use it. The two cases have different remedies.
    if (!run(conn, "SELECT has_schema_privilege(oid, 'USAGE') FROM pg_namespace WHERE nspname = $1",
             error, {core::kSchema}, &rows)) {
        line("schema zekt4521", "cannot be looked up: " + error);
        return false;
    }
    bool ok = !rows.empty() && asBool(rows[0][0]);
    if (rows.empty())
        line("schema zekt4521", "MISSING: run aukcionas-admin setup (it loads sql/schema.sql)");
    else if (!ok)
        line("schema zekt4521",
             "NO RIGHT to USAGE for " +
                 (role.current.empty() ? std::string("zekt4521") : role.current) + ": " +
                 (role.current.empty() ? "GRANT USAGE ON SCHEMA zekt4521 TO zekt4521"
                                       : role.fix + " (the setting role " + role.origin + ")"));
    // Nothing in the schema can be named without it: that line is the cause.
    if (!rows.empty() && !ok) return false;
    // Both calls add to the same faults, and missingRights is not reached when compareSchema
    // fails. A missing schema also comes this way, with ok already false.
    if (!compareSchema(conn, faults, error) || !missingRights(conn, faults, error)) {
        line("tables", "cannot be looked up: " + error);
        return false;
    }
    // checkTable stands before "&& ok" so that it runs, and prints, for every table even after one
    // has failed. The other way round, the first failure would silence the rest.
    for (const TableNeed& table : kTables) ok = checkTable(table, faults, role, proven) && ok;
    // Tables of the schema that the program does not know.
    for (const Fault& fault : faults) {
        // A table counts as unknown when no entry of kTables bears its name. Its warning leaves ok
        // as it is, since no operation depends on such a table.
        bool isKnown = false;
        for (const TableNeed& table : kTables) isKnown = isKnown || fault.table == table.name;
        if (isKnown || fault.kind == Fault::MissingTable) continue;
        line("zekt4521." + fault.table,
             "WARNING: not in sql/schema.sql, " + fault.text + "; no operation uses it");
    }
    // The owners are looked up first for the same reason: their lines appear even when a table has
    // already failed.
    return checkOwners(conn) && ok;
}

namespace {

// The table whose new rows an operation makes, and the room the proof
// needs in it.
struct Inserted {
    // Spelled as the program writes it; insertedInto compares without regard to case, because the
    // catalogs hold unquoted names in lower case.
    const char* table;
    const char* operation;  // null: no operation inserts into the table
    // Points to the flag in IdentityRoom to clear when the values run short. It is null exactly
    // where operation is null, so operation must be tested before it is used.
    bool IdentityRoom::*room;
};

// The first entry doubles as the answer for tables not listed here, so it must remain one without
// an operation.
const Inserted kInserted[] = {
    {"Aukcionas", nullptr, nullptr},
    {"Daiktas", "item entry", &IdentityRoom::items},
    {"Dalyvis", "participant registration", &IdentityRoom::participants},
    {"Kainos_siulymai", "bid entry", &IdentityRoom::bids},
};

const Inserted& insertedInto(const std::string& relname) {
    for (const Inserted& table : kInserted)
        if (strcasecmp(table.table, relname.c_str()) == 0) return table;
    // An unlisted table is treated like Aukcionas: no operation inserts into it, so its sequences
    // can neither fail the check nor clear a flag.
    return kInserted[0];
}

// The program's spelling of a column of its tables ("Dalyvio_id"), or the
// catalog's for another.
std::string programColumn(const std::string& attname) {
    static const char* const kColumns[] = {
        "Aukciono_id",   "Daikto_id", "Dalyvio_id", "Siulymo_id", "Pavadinimas",   "Kaina",
        "Yra_parduotas", "Vardas",    "Pavarde",    "Suma",       "Yra_laimetojas"};
    for (const char* column : kColumns)
        if (strcasecmp(column, attname.c_str()) == 0) return column;
    return attname;
}

// Fewer values left than this: a warning, and the proof draws none.
constexpr long long kFewValues = 1000;

// Every sequence a column of the schema's tables draws from, an identity's
// or a default's nextval, with the values it has left (empty: it cycles,
// or zekt4521 may not read it). From the catalogs alone: no table is read
// and no value drawn.
constexpr const char* kSequencesQuery = R"SQL(
WITH t AS (SELECT oid, relname FROM pg_class
            WHERE relnamespace = to_regnamespace($1) AND relkind IN ('r', 'p')),
     f AS (SELECT d.refobjid AS tab, d.refobjsubid AS col, d.objid AS seq
             FROM pg_depend d JOIN t ON t.oid = d.refobjid
            WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass
              AND d.deptype IN ('a', 'i')
           UNION
           SELECT ad.adrelid, ad.adnum, d.refobjid
             FROM pg_attrdef ad JOIN t ON t.oid = ad.adrelid
             JOIN pg_depend d ON d.classid = 'pg_attrdef'::regclass AND d.objid = ad.oid
                             AND d.refclassid = 'pg_class'::regclass
             JOIN pg_class q ON q.oid = d.refobjid AND q.relkind = 'S')
SELECT t.relname, a.attname, a.attidentity <> '',
       (SELECT quote_ident(nspname) || '.' || quote_ident(q.relname)
          FROM pg_class q JOIN pg_namespace n ON n.oid = q.relnamespace WHERE q.oid = f.seq),
       s.seqmax,
       CASE WHEN s.seqcycle OR NOT has_sequence_privilege(f.seq, 'SELECT, USAGE') THEN ''
            ELSE greatest(0, CASE WHEN s.seqincrement > 0
                 THEN div(s.seqmax::numeric - coalesce(v.last::numeric + s.seqincrement, s.seqstart),
                          s.seqincrement) + 1
                 ELSE div(coalesce(v.last::numeric + s.seqincrement, s.seqstart) - s.seqmin,
                          -s.seqincrement) + 1 END)::text END
  FROM f JOIN t ON t.oid = f.tab
  JOIN pg_attribute a ON a.attrelid = f.tab AND a.attnum = f.col
  JOIN pg_sequence s ON s.seqrelid = f.seq
  CROSS JOIN LATERAL (SELECT CASE WHEN has_sequence_privilege(f.seq, 'SELECT, USAGE')
                                  THEN pg_sequence_last_value(f.seq) END) v(last)
 ORDER BY 1, 2, 4
)SQL";

// One sequence's room: exhausted, nearly so, or plenty.
bool judgeRoom(const std::vector<std::string>& row, IdentityRoom& room) {
    const Inserted& table = insertedInto(row[0]);
    const std::string subject =
        std::string(core::kSchema) + "." + tableName(row[0]) + "." + programColumn(row[1]);
    // With no count to judge, the sequence passes without a line and room is not touched.
    if (row[5].empty()) return true;
    // The count includes the next value. With step 1, a maximum of 2147483647 and 2147483000 drawn
    // last, the next is 2147483001 and 647 are left; once the maximum itself is drawn, the count
    // is 0.
    const long long left = std::stoll(row[5]);
    const bool identity = asBool(row[2]);
    const std::string source =
        identity ? "its identity" : "its default, which draws from the sequence " + row[3] + ",";
    const bool inserted = table.operation != nullptr;
    // The flag is only ever cleared here, so one short sequence is enough whatever the others
    // have. 999 values left clear it, 1000 do not, and an exhausted sequence clears it too.
    if (left < kFewValues && inserted) room.*table.room = false;
    if (left == 0) {
        std::string text = inserted ? "EXHAUSTED" : "WARNING: exhausted";
        text += ": " + source + " has given its greatest value, " + row[4];
        if (inserted)
            text += "; " + std::string(table.operation) +
                    " fails (\"reached maximum value\", SQLCODE=-400)";
        line(subject, text);
        // Exhaustion fails the check only where an operation needs new values; elsewhere it was
        // printed as a warning.
        return !inserted;
    }
    if (left < kFewValues && inserted)
        line(subject, "WARNING: " + source + " has " + row[5] + " value" + (left == 1 ? "" : "s") +
                          " left before " + table.operation +
                          " fails (check's proof draws none of them)");
    return true;
}

}  // namespace

// The caller sets the flags of room beforehand, since this only clears them; a failed lookup
// leaves them as they were. judgeRoom runs before "&& ok" so that each sequence gets its line.
bool checkSequences(PGconn* conn, IdentityRoom& room) {
    std::string error;
    Rows rows;
    if (!run(conn, kSequencesQuery, error, {core::kSchema}, &rows)) {
        line("identities", "cannot be looked up: " + error);
        return false;
    }
    bool ok = true;
    for (const auto& row : rows) ok = judgeRoom(row, room) && ok;
    return ok;
}

// Compares what each identity gives next with the greatest ID stored. A table that cannot be
// examined is passed over without a line and does not change the result.
bool checkIdentitiesBehind(PGconn* conn) {
    static const char* const kColumns[][2] = {
        {"Daiktas", "Daikto_id"}, {"Dalyvis", "Dalyvio_id"}, {"Kainos_siulymai", "Siulymo_id"}};
    bool ok = true;
    for (const auto& [name, column] : kColumns) {
        // The name stays unquoted, so PostgreSQL folds it to lower case wherever it is parsed. The
        // column argument of pg_get_serial_sequence is taken literally, hence lower($2) in the
        // query.
        const std::string table = std::string(core::kSchema) + "." + name;
        std::string error;
        Rows rows;
        // The value the next insert draws and the greatest already in the
        // table; nothing where the table, the column or its identity is
        // missing, or a right is (named above), so that no statement fails.
        Rows there;
        // The CASE keeps to_regclass from being evaluated without USAGE on the schema, where it
        // would raise an error. An empty first field means that the column has no sequence of its
        // own.
        if (!run(conn,
                 "SELECT pg_get_serial_sequence($1, lower($2)) FROM pg_attribute"
                 " WHERE has_schema_privilege(to_regnamespace('zekt4521'), 'USAGE')"
                 " AND attrelid = CASE WHEN has_schema_privilege(to_regnamespace('zekt4521'),"
                 " 'USAGE') THEN to_regclass($1) END AND attname = lower($2)"
                 " AND has_column_privilege(attrelid, attnum, 'SELECT')"
                 // a table another session holds: named where the proof waits
                 " AND NOT EXISTS (SELECT 1 FROM pg_locks WHERE relation = attrelid"
                 " AND mode = 'AccessExclusiveLock')",
                 error, {table, column}, &there) ||
            there.empty() || there[0][0].empty())
            continue;
        // A sequence that has not been drawn from has no last value, so its start value comes
        // next.
        std::string query =
            "SELECT CASE WHEN v.last IS NULL THEN s.seqstart ELSE v.last + s.seqincrement END,"
            " (SELECT max(";
        // A table name cannot be bound as a parameter, so the constant names from kColumns go into
        // the text; the sequence's name is bound as $1.
        query.append(column).append(") FROM ").append(table).append(")");
        query +=
            " FROM pg_sequence s CROSS JOIN LATERAL (SELECT CASE"
            " WHEN has_sequence_privilege(s.seqrelid, 'SELECT')"
            " THEN pg_sequence_last_value(s.seqrelid) END) v(last)"
            " WHERE s.seqrelid = $1::regclass AND s.seqincrement = 1"
            " AND has_sequence_privilege(s.seqrelid, 'SELECT')";
        // max() over an empty table is null, read here as an empty field: without rows no ID can
        // be in use. Sequences with a step other than 1 give no row, as the comparison below
        // assumes that step.
        if (!run(conn, query, error, {there[0][0]}, &rows) || rows.empty() || rows[0][1].empty())
            continue;
        const long long next = std::stoll(rows[0][0]), greatest = std::stoll(rows[0][1]);
        // Equality already collides: if 5 was drawn last, 6 comes next, and a stored 6 makes that
        // insert fail. The line then advises RESTART WITH 7.
        if (greatest < next) continue;
        // Each table of kColumns needs an entry with an operation in kInserted, because the
        // message appends that text without testing it for null.
        const Inserted& inserted = insertedInto(name);
        line(table + "." + column,
             "BEHIND THE ROWS: its identity gives " + rows[0][0] + " next, but the table holds " +
                 rows[0][1] + " already (a row stored with its own ID); later sessions' " +
                 inserted.operation +
                 " fails when it draws an ID in use (SQLCODE=-403): ALTER "
                 "TABLE " +
                 table + " ALTER " + column + " RESTART WITH " + std::to_string(greatest + 1));
        ok = false;
    }
    return ok;
}

// Looks for the cause from the widest to the narrowest: the session's setting, then disabled
// triggers, then what the proof managed to store. faults must already be filled by checkTables;
// with an empty list, a key that is absent would be reported as present but not enforced.
bool checkReferences(PGconn* conn, const ProofOutcome& proof, const std::vector<Fault>& faults) {
    std::string error;
    Rows rows;
    bool ok = true;
    if (!run(conn, "SELECT current_setting('session_replication_role')", error, {}, &rows)) {
        line("session_replication_role", "cannot be read: " + error);
        return false;
    }
    if (rows[0][0] != "origin") {
        SettingOrigin origin;
        // When the setting's source cannot be found, the line still offers a remedy: resetting it
        // for the role.
        if (!settingOrigin(conn, "session_replication_role", origin, error))
            origin.fix = "ALTER ROLE zekt4521 RESET session_replication_role";
        line("session_replication_role",
             rows[0][0] + " (" + origin.text +
                 "): NOT origin, so no foreign key and no trigger is enforced in the program's "
                 "sessions (a bid for a participant that does not exist is stored, and no report "
                 "shows it): " +
                 origin.fix);
        ok = false;
    }
    // The references' own triggers switched off (DISABLE TRIGGER ALL).
    if (!run(conn,
             "SELECT DISTINCT c.relname, k.conname FROM pg_trigger t"
             " JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_constraint k ON k.oid = t.tgconstraint"
             " WHERE c.relnamespace = to_regnamespace($1) AND t.tgisinternal"
             " AND k.contype = 'f' AND t.tgenabled IN ('D', 'R') ORDER BY 1, 2",
             error, {core::kSchema}, &rows)) {
        line("references", "cannot be looked up: " + error);
        return false;
    }
    // A foreign key has several internal triggers, on the referencing and the referenced table
    // alike. DISTINCT leaves one row for each table and key, so one key may be named under both
    // tables. Triggers marked D never fire, and those marked R not in a session whose setting is
    // origin.
    for (const auto& row : rows) {
        line("zekt4521." + tableName(row[0]),
             "NOT ENFORCED: the triggers of the foreign key " + row[1] +
                 " are disabled, so rows that it refuses are stored: ALTER TABLE zekt4521." +
                 row[0] + " ENABLE TRIGGER ALL");
        ok = false;
    }
    // A reference that the file makes and the catalogs show, yet stored
    // what it refuses: enforcement is off some other way.
    auto missing = [&faults](const char* reference) {
        // The search relies on the wording of fault.text, column in lower case included. If that
        // wording changes, an absent key is no longer recognised here.
        for (const Fault& fault : faults)
            if (fault.text.find(reference) != std::string::npos) return true;
        return false;
    };
    // Only when nothing above explains it: a setting or disabled trigger already named clears ok,
    // and an absent key is a difference in faults, not a lapse of enforcement.
    if (ok && proof.bidWithoutParticipantStored && !missing("foreign key (dalyvio_id)")) {
        line("references",
             "NOT ENFORCED: a bid for a participant that does not exist was stored "
             "although zekt4521.Kainos_siulymai's foreign key is there");
        ok = false;
    }
    // ok is also false after the bid's line above, so at most one of these two lines is printed.
    if (ok && proof.itemWithoutAuctionStored && !missing("foreign key (aukciono_id)")) {
        line("references",
             "NOT ENFORCED: an item of an auction that does not exist was stored "
             "although zekt4521.Daiktas's foreign key is there");
        ok = false;
    }
    return ok;
}

}  // namespace admin
