// The existing schema is compared with a fresh one made from the schema
// file in the same transaction: the existing one is renamed aside, the file
// runs, the catalogs of the two are compared, and the fresh one is dropped
// again. No parser of the file is needed, and whatever the file holds is
// compared as the server understands it.
#include "admin/schema_compare.h"

#include <set>

#include "admin/pq.h"
#include "admin/table_rights.h"

namespace admin {

namespace {

constexpr const char* kSchema = "zekt4521";
constexpr const char* kAside = "zekt4521_before_setup";

// Tables, columns with their types and nullability, and constraints of one
// schema, each as a line that names no schema.
constexpr const char* kShapeQuery = R"SQL(
SELECT format('table %s: column %s %s%s', c.relname, a.attname,
              format_type(a.atttypid, a.atttypmod),
              CASE WHEN a.attnotnull THEN ' not null' ELSE '' END)
  FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid
 WHERE c.relnamespace = $1::regnamespace AND c.relkind IN ('r', 'p')
   AND a.attnum > 0 AND NOT a.attisdropped
UNION ALL
SELECT format('table %s: %s', c.relname,
              CASE WHEN k.contype = 'f' THEN
                format('foreign key (%s) references %s (%s)',
                  (SELECT string_agg(attname, ', ' ORDER BY n.o) FROM unnest(k.conkey)
                          WITH ORDINALITY n(num, o)
                     JOIN pg_attribute ON attrelid = k.conrelid AND attnum = n.num),
                  (SELECT relname FROM pg_class WHERE oid = k.confrelid),
                  (SELECT string_agg(attname, ', ' ORDER BY n.o) FROM unnest(k.confkey)
                          WITH ORDINALITY n(num, o)
                     JOIN pg_attribute ON attrelid = k.confrelid AND attnum = n.num))
              ELSE lower(pg_get_constraintdef(k.oid)) END)
  FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid
 WHERE c.relnamespace = $1::regnamespace AND k.contype IN ('p', 'u', 'f', 'c')
)SQL";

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

bool lineSet(PGconn* conn, const char* query, const char* schema, std::set<std::string>& out,
             std::string& error) {
    Rows rows;
    if (!run(conn, query, error, {schema}, &rows)) return false;
    out.clear();
    for (const auto& row : rows) out.insert(row[0]);
    return true;
}

// Every right the operations need, on the existing tables.
bool rightsMissing(PGconn* conn, std::vector<std::string>& lines, std::string& error) {
    bool missing = false;
    for (const TableNeed& table : kTables)
        for (const char* right : table.rights) {
            if (right == nullptr) break;
            Rows rows;
            std::string name = std::string(kSchema) + "." + table.name;
            if (!run(conn, "SELECT has_table_privilege($1, $2)", error, {name, right}, &rows))
                return true;
            if (rows[0][0] != "t") {
                lines.push_back("table " + name + ": zekt4521 has no right to " + right);
                missing = true;
            }
        }
    return missing;
}

}  // namespace

SchemaOutcome applySchema(PGconn* conn, const std::string& schemaSql,
                          std::vector<std::string>& lines, std::string& error) {
    error.clear();
    Rows rows;
    if (!run(conn, "SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = $1",
             error, {kSchema}, &rows))
        return SchemaOutcome::Failed;
    if (rows.empty()) {
        if (!run(conn, schemaSql, error)) return SchemaOutcome::Failed;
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

    // The existing schema aside, a fresh one from the file, both compared.
    std::string aside = std::string("ALTER SCHEMA ") + kSchema + " RENAME TO " + kAside;
    if (!run(conn, aside, error) || !run(conn, schemaSql, error) ||
        !run(conn, "SET LOCAL search_path = pg_catalog", error))
        return SchemaOutcome::Failed;
    std::set<std::string> fresh, existing, freshIndexes, existingIndexes;
    if (!lineSet(conn, kShapeQuery, kSchema, fresh, error) ||
        !lineSet(conn, kShapeQuery, kAside, existing, error) ||
        !lineSet(conn, kIndexQuery, kAside, existingIndexes, error))
        return SchemaOutcome::Failed;
    bool differs = false;
    for (const std::string& item : fresh)
        if (existing.count(item) == 0) {
            lines.push_back("only in the schema file: " + item);
            differs = true;
        }
    for (const std::string& item : existing)
        if (fresh.count(item) == 0) {
            lines.push_back("only in the database: " + item);
            differs = true;
        }
    if (differs) return SchemaOutcome::Differs;

    // The indexes of the file that the existing tables lack, with the
    // definitions the server made of them.
    Rows indexes;
    if (!run(conn, kIndexQuery, error, {kSchema}, &indexes)) return SchemaOutcome::Failed;
    std::vector<std::string> missing;
    for (const auto& index : indexes)
        if (existingIndexes.count(index[0]) == 0) missing.push_back(index[1]);
    std::string back = std::string("DROP SCHEMA ") + kSchema + " CASCADE; ALTER SCHEMA " +
                       kAside + " RENAME TO " + kSchema;
    if (!run(conn, back, error)) return SchemaOutcome::Failed;
    if (rightsMissing(conn, lines, error)) return error.empty() ? SchemaOutcome::Differs
                                                                : SchemaOutcome::Failed;
    lines.push_back("schema zekt4521: already there, its tables as in the schema file");
    for (const std::string& definition : missing) {
        if (!run(conn, definition, error)) return SchemaOutcome::Failed;
        lines.push_back("index added: " + definition);
    }
    if (missing.empty()) lines.push_back("indexes: every one of the schema file already there");
    return SchemaOutcome::Matched;
}

}  // namespace admin
