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

std::string rightText(const Fault& fault, const SessionRole& role) {
    if (role.current.empty()) return fault.text + " for zekt4521: " + fault.fix;
    return fault.text + " for " + role.current +
           ", whom every statement runs as (the setting role " + role.origin + "): " + role.fix;
}

std::string differenceText(const Fault& fault) {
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
bool checkTable(const TableNeed& table, const std::vector<Fault>& faults, const SessionRole& role) {
    const std::string qualified = std::string(core::kSchema) + "." + table.name;
    std::string missingColumns;
    std::vector<std::string> texts;
    bool ok = true;
    for (const Fault& fault : faults) {
        if (fault.table != table.name) continue;
        if (fault.kind == Fault::MissingTable) {
            line(qualified, "MISSING: run aukcionas-admin setup (it loads sql/schema.sql)");
            return false;
        }
        ok = ok && fault.operationsWork;
        if (fault.kind == Fault::MissingColumn && !fault.operationsWork)
            missingColumns += (missingColumns.empty() ? "" : ", ") + fault.column;
        else if (fault.kind == Fault::MissingRight)
            texts.push_back(rightText(fault, role));
        else
            texts.push_back(differenceText(fault));
    }
    if (!missingColumns.empty())
        line(qualified, "MISSING COLUMNS " + missingColumns +
                            ": the table differs from sql/schema.sql; make it as the file has it "
                            "(setup refuses the schema until then)");
    for (const std::string& text : texts) line(qualified, text);
    if (!ok) return false;
    std::string rights;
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

bool checkTables(PGconn* conn, const SessionRole& role, std::vector<Fault>& faults) {
    std::string error;
    Rows rows;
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
    if (!compareSchema(conn, faults, error) || !missingRights(conn, faults, error)) {
        line("tables", "cannot be looked up: " + error);
        return false;
    }
    for (const TableNeed& table : kTables) ok = checkTable(table, faults, role) && ok;
    // Tables of the schema that the program does not know.
    for (const Fault& fault : faults) {
        bool isKnown = false;
        for (const TableNeed& table : kTables) isKnown = isKnown || fault.table == table.name;
        if (isKnown || fault.kind == Fault::MissingTable) continue;
        line("zekt4521." + fault.table,
             "WARNING: not in sql/schema.sql, " + fault.text + "; no operation uses it");
    }
    return checkOwners(conn) && ok;
}

namespace {

struct Identity {
    const char* table;
    const char* column;
    const char* operation;  // null: no operation inserts into the table
};

// One identity's state: the greatest value it may give, the one it gives
// next, and the greatest already in the table (empty: no row). True
// unless the operation that draws from it fails.
bool judgeIdentity(const Identity& identity, const std::vector<std::string>& values) {
    const std::string table = std::string(core::kSchema) + "." + identity.table;
    const long long most = std::stoll(values[0]), next = std::stoll(values[1]);
    const long long greatest = values[2].empty() ? 0 : std::stoll(values[2]);
    const std::string subject = table + "." + identity.column;
    const bool inserted = identity.operation != nullptr;
    const std::string fails = inserted ? std::string(identity.operation) + " fails" : "";
    if (next > most) {
        std::string text = inserted ? "EXHAUSTED" : "WARNING: exhausted";
        text += ": its identity has given its greatest value, " + values[0];
        if (inserted) text += "; " + fails + " (\"reached maximum value\", SQLCODE=-400)";
        line(subject, text);
        return !inserted;
    }
    if (greatest >= next) {
        std::string text = inserted ? "BEHIND THE ROWS" : "WARNING: behind the rows";
        text += ": its identity gives " + std::to_string(next) + " next, but the table holds ";
        text += values[2] + " already (a row stored with its own ID)";
        if (inserted) text += "; " + fails + " when it draws an ID in use (SQLCODE=-403)";
        text += ": ALTER TABLE " + table + " ALTER " + identity.column + " RESTART WITH ";
        text += std::to_string(greatest + 1);
        line(subject, text);
        return !inserted;
    }
    if (most - next < 1000 && inserted)
        line(subject, "WARNING: its identity has " + std::to_string(most - next + 1) +
                          " values left before " + fails);
    return true;
}

}  // namespace

bool checkIdentities(PGconn* conn) {
    static const Identity kIdentities[] = {
        {"Aukcionas", "Aukciono_id", nullptr},
        {"Daiktas", "Daikto_id", "item entry"},
        {"Dalyvis", "Dalyvio_id", "participant registration"},
        {"Kainos_siulymai", "Siulymo_id", "bid entry"},
    };
    bool ok = true;
    for (const Identity& identity : kIdentities) {
        const std::string table = std::string(core::kSchema) + "." + identity.table;
        std::string error;
        Rows rows;
        Savepoint savepoint(conn, "identity");
        // The value the next insert draws, the greatest it may draw and
        // the greatest already in the table.
        std::string query =
            "SELECT s.seqmax, CASE WHEN v.last IS NULL THEN s.seqstart"
            " ELSE v.last + s.seqincrement END, (SELECT max(";
        query.append(identity.column).append(") FROM ").append(table).append(")");
        query +=
            " FROM pg_sequence s CROSS JOIN LATERAL (SELECT CASE"
            " WHEN has_sequence_privilege(s.seqrelid, 'SELECT')"
            " THEN pg_sequence_last_value(s.seqrelid) END) v(last)"
            " WHERE s.seqrelid = pg_get_serial_sequence($1, lower($2))::regclass"
            " AND s.seqincrement = 1 AND has_sequence_privilege(s.seqrelid, 'SELECT')";
        if (!run(conn, query, error, {table, identity.column}, &rows)) {
            // No such table or column, or a right missing: named above.
            continue;
        }
        savepoint.release();
        // No identity: the comparison names it.
        if (!rows.empty()) ok = judgeIdentity(identity, rows[0]) && ok;
    }
    return ok;
}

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
        for (const Fault& fault : faults)
            if (fault.text.find(reference) != std::string::npos) return true;
        return false;
    };
    if (ok && proof.bidWithoutParticipantStored && !missing("foreign key (dalyvio_id)")) {
        line("references",
             "NOT ENFORCED: a bid for a participant that does not exist was stored "
             "although zekt4521.Kainos_siulymai's foreign key is there");
        ok = false;
    }
    if (ok && proof.itemWithoutAuctionStored && !missing("foreign key (aukciono_id)")) {
        line("references",
             "NOT ENFORCED: an item of an auction that does not exist was stored "
             "although zekt4521.Daiktas's foreign key is there");
        ok = false;
    }
    return ok;
}

}  // namespace admin
