// The schema, new or existing, is judged as check judges it; the indexes of
// the file that an existing schema lacks are found by loading the file
// beside it in the same transaction and comparing the two, so that no
// parser of the file is needed and the definitions are the server's own.
#include "admin/schema/schema_compare.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "admin/common/pq.h"
#include "admin/schema/program_needs.h"
#include "core/names.h"

namespace admin {

namespace {

using core::kSchema;
constexpr const char* kAside = "zekt4521_before_setup";

// Indexes of one schema that back no constraint: the definition without
// its name and schema, and the whole definition.
constexpr const char* kIndexQuery = R"SQL(
SELECT regexp_replace(pg_get_indexdef(i.indexrelid),
                      '^CREATE (UNIQUE )?INDEX \S+ ON (ONLY )?\S+ ',
                      'CREATE \1INDEX ON ' || quote_ident(t.relname) || ' '),
       pg_get_indexdef(i.indexrelid)
  FROM pg_index i JOIN pg_class t ON t.oid = i.indrelid
 WHERE t.relnamespace = $1::regnamespace
   AND NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conindid = i.indexrelid)
)SQL";

// The schema file's statements, run by the server as the role inside a
// function of the role's own with SECURITY DEFINER: there the server
// refuses any change of the session's user (SET ROLE, RESET ROLE, SET
// SESSION AUTHORIZATION, set_config('role', ...), in the file or in
// anything it calls) and any COMMIT or ROLLBACK, which would end the
// transaction and with it SET LOCAL ROLE. No reading of the file could
// promise as much: set_config and EXECUTE build any statement at run time.
// The function is made again before its call, whatever the file did to it.
constexpr const char* kConfinedLoader =
    "CREATE OR REPLACE FUNCTION pg_temp.zekt4521_schema_file(text) RETURNS void"
    " LANGUAGE plpgsql SECURITY DEFINER AS 'BEGIN EXECUTE $1; END'";

// The line of the file where a position (in characters, from 1) lies.
std::size_t lineOf(const std::string& text, long position) {
    std::size_t line = 1;
    long characters = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80 && ++characters >= position) break;
        if (c == '\n') ++line;
    }
    return line;
}

// The file's statements, as the load asks; error the server's message, with
// the line of the file for a confined load, whose message is otherwise the
// function's.
bool runSchemaFile(PGconn* conn, const std::string& schemaSql, SchemaLoad load,
                   std::string& error) {
    if (load == SchemaLoad::OwnSession) return run(conn, schemaSql, error);
    if (!run(conn, kConfinedLoader, error)) return false;
    const char* values[] = {schemaSql.c_str()};
    PGresult* result = PQexecParams(conn, "SELECT pg_temp.zekt4521_schema_file($1)", 1, nullptr,
                                    values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
    if (!ok) {
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
        const char* position = PQresultErrorField(result, PG_DIAG_INTERNAL_POSITION);
        error =
            primary != nullptr ? std::string("ERROR:  ") + primary : oneLine(PQerrorMessage(conn));
        if (detail != nullptr) error.append("; DETAIL:  ").append(detail);
        if (position != nullptr)
            error.append(" (line ")
                .append(std::to_string(lineOf(schemaSql, std::strtol(position, nullptr, 10))))
                .append(" of the schema file)");
    }
    PQclear(result);
    return ok;
}

// The one judgement that check makes too: false, with what differs in
// lines, when the tables are not those the program needs or the role lacks
// a right on them.
bool judged(PGconn* conn, std::vector<std::string>& lines, std::string& error) {
    std::vector<Fault> faults;
    if (!compareSchema(conn, faults, error) || !missingRights(conn, faults, error)) return false;
    for (const Fault& fault : faults)
        lines.push_back(fault.kind == Fault::MissingRight
                            ? "table zekt4521." + fault.table + ": zekt4521 has no right to " +
                                  fault.text.substr(12) + " (" + fault.fix + ")"
                            : fault.text + (fault.fix.empty() ? "" : " (" + fault.fix + ")"));
    return faults.empty();
}

// The indexes of the file that the existing tables lack, with the
// definitions the server makes of them: the existing schema aside, a fresh
// one from the file, and the two compared.
bool addMissingIndexes(PGconn* conn, const std::string& schemaSql, SchemaLoad load,
                       std::vector<std::string>& lines, std::string& error) {
    Rows rows, indexes;
    if (!run(conn, kIndexQuery, error, {kSchema}, &rows)) return false;
    std::set<std::string> existingIndexes;
    for (const auto& row : rows) existingIndexes.insert(row[0]);
    std::string aside = std::string("ALTER SCHEMA ") + kSchema + " RENAME TO " + kAside;
    std::string back = std::string("DROP SCHEMA ") + kSchema + " CASCADE; ALTER SCHEMA " + kAside +
                       " RENAME TO " + kSchema;
    if (!run(conn, aside, error) || !runSchemaFile(conn, schemaSql, load, error) ||
        !run(conn, "SET LOCAL search_path = pg_catalog", error) ||
        !run(conn, kIndexQuery, error, {kSchema}, &indexes) || !run(conn, back, error))
        return false;
    lines.push_back("schema zekt4521: already there, its tables as in the schema file");
    bool added = false;
    for (const auto& index : indexes) {
        if (existingIndexes.count(index[0]) != 0) continue;
        // Made from the fresh schema's definition, which names the fresh
        // schema by the same name as the existing one.
        if (!run(conn, index[1], error)) return false;
        lines.push_back("index added: " + index[1]);
        added = true;
    }
    if (!added) lines.push_back("indexes: every one of the schema file already there");
    return true;
}

}  // namespace

SchemaOutcome applySchema(PGconn* conn, const std::string& schemaSql, SchemaLoad load,
                          std::vector<std::string>& lines, std::string& error) {
    error.clear();
    Rows rows;
    if (!run(conn, "SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = $1", error,
             {kSchema}, &rows))
        return SchemaOutcome::Failed;
    if (rows.empty()) {
        if (!runSchemaFile(conn, schemaSql, load, error)) return SchemaOutcome::Failed;
        std::vector<std::string> differences;
        if (!judged(conn, differences, error)) {
            if (!error.empty()) return SchemaOutcome::Failed;
            lines = differences;
            error = "the schema file does not make the tables that the program needs";
            return SchemaOutcome::Differs;
        }
        lines.push_back("schema zekt4521: created with its tables");
        return SchemaOutcome::Created;
    }
    if (rows[0][0] != kSchema) {
        lines.push_back("schema zekt4521 belongs to the role " + rows[0][0] +
                        ", not to zekt4521, so its tables cannot be compared or used as "
                        "they must; give it to zekt4521 (ALTER SCHEMA zekt4521 OWNER TO "
                        "zekt4521, and the same for its tables) or drop it");
        return SchemaOutcome::Differs;
    }
    if (!judged(conn, lines, error))
        return error.empty() ? SchemaOutcome::Differs : SchemaOutcome::Failed;

    if (!addMissingIndexes(conn, schemaSql, load, lines, error)) return SchemaOutcome::Failed;
    return SchemaOutcome::Matched;
}

}  // namespace admin
