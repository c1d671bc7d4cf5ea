// Reading what remove may take away. What setup made is found by name (the
// schema zekt4521 and the program's four tables) and by the server's own
// record of what belongs to them (pg_depend: their indexes, constraints,
// identities, types, triggers); everything else a user made in the
// database is found by its object identifier, which the server gives from
// 16384 up to whatever is made after initdb, and pg_shdepend names every
// object that the role owns or holds rights on in any database.
#include "admin/remove/removal_plan.h"

#include <cctype>
#include <map>

#include "admin/common/pq.h"
#include "admin/common/sessions.h"
#include "admin/schema/table_rights.h"

namespace admin {

namespace {

// The first object identifier the server gives to an object made after
// initdb (FirstNormalObjectId).
constexpr const char* kFirstUserObject = "16384";

// The longest list of one kind that a plan names in full.
constexpr std::size_t kNamedAtMost = 12;

// Every catalog of one database whose rows are objects with identifiers:
// the query that lists the objects made after initdb, one per row.
constexpr const char* kCatalogsQuery = R"SQL(
SELECT string_agg(format('SELECT %L::regclass::oid AS classid, oid AS objid FROM pg_catalog.%I'
                         ' WHERE oid >= %s', c.relname, c.relname, $1::oid), ' UNION ALL ')
  FROM pg_class c
 WHERE c.relnamespace = 'pg_catalog'::regnamespace AND c.relkind = 'r' AND NOT c.relisshared
   AND c.relname <> 'pg_enum'
   AND EXISTS (SELECT 1 FROM pg_attribute a
                WHERE a.attrelid = c.oid AND a.attname = 'oid' AND a.attnum > 0)
)SQL";

// What the target's database holds, by kind: "schema" and "table" for what
// setup made (the schema zekt4521 of the role, the table quoted); "foreign" for each object that
// setup did not make and that is no part of another (with its owner); "inside" for such an object
// in the schema zekt4521; "upon" for one that depends on what setup made; "tie" for what the role
// owns or is granted outside what setup made, unless it lies in the schema zekt4521 and is named
// there. Temporary schemas, which sessions make and leave behind, are no one's. $1 the role, $2 the
// four tables' names, lower case.
constexpr const char* kContentsQuery = R"SQL(
WITH RECURSIVE setup_schema(oid) AS (
    SELECT oid FROM pg_namespace WHERE nspname = $1 AND pg_get_userbyid(nspowner) = $1
), setup_tables(oid, name) AS (
    SELECT c.oid, quote_ident(n.nspname) || '.' || quote_ident(c.relname)
      FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
     WHERE n.oid IN (SELECT oid FROM setup_schema) AND c.relname = ANY ($2::text[])
       AND c.relkind IN ('r', 'p')
), made(classid, objid) AS (
    SELECT 'pg_namespace'::regclass::oid, oid FROM setup_schema
    UNION
    SELECT 'pg_class'::regclass::oid, oid FROM setup_tables
    UNION
    SELECT d.classid, d.objid
      FROM pg_depend d JOIN made m ON d.refclassid = m.classid AND d.refobjid = m.objid
     WHERE d.deptype IN ('a', 'i')
), everything(classid, objid) AS (
    %EVERYTHING%
), temporary(oid) AS (
    SELECT oid FROM pg_namespace WHERE nspname ~ '^pg_(toast_)?temp_'
), foreign_(classid, objid) AS (
    SELECT classid, objid FROM everything
    EXCEPT SELECT classid, objid FROM made
    EXCEPT SELECT 'pg_namespace'::regclass::oid, oid FROM temporary
    EXCEPT SELECT d.classid, d.objid FROM pg_depend d JOIN temporary t
             ON d.refclassid = 'pg_namespace'::regclass AND d.refobjid = t.oid
), this_database AS (
    SELECT oid FROM pg_database WHERE datname = current_database()
)
SELECT 'schema', '', '' FROM setup_schema
UNION ALL
SELECT 'table', name, '' FROM setup_tables
UNION ALL
SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_depend d
                          WHERE d.classid = f.classid AND d.objid = f.objid
                            AND d.refclassid = 'pg_namespace'::regclass
                            AND d.refobjid IN (SELECT oid FROM setup_schema))
            THEN 'inside' ELSE 'foreign' END,
       pg_describe_object(f.classid, f.objid, 0),
       coalesce((SELECT pg_get_userbyid(s.refobjid) FROM pg_shdepend s
                  WHERE s.dbid = (SELECT oid FROM this_database) AND s.classid = f.classid
                    AND s.objid = f.objid AND s.deptype = 'o'), '')
  FROM foreign_ f
 WHERE NOT EXISTS (SELECT 1 FROM pg_depend d
                    WHERE d.classid = f.classid AND d.objid = f.objid
                      AND d.deptype IN ('a', 'i', 'e'))
UNION ALL
SELECT 'upon', dependent, string_agg(DISTINCT made_table, ', ')
  FROM (SELECT CASE WHEN f.classid = 'pg_rewrite'::regclass
                    THEN pg_describe_object('pg_class'::regclass,
                                            (SELECT ev_class FROM pg_rewrite WHERE oid = f.objid), 0)
                    ELSE pg_describe_object(f.classid, f.objid, 0) END,
               CASE WHEN d.refclassid = 'pg_class'::regclass
                    THEN coalesce((SELECT indrelid FROM pg_index WHERE indexrelid = d.refobjid),
                                  d.refobjid)::regclass::text
                    ELSE pg_describe_object(d.refclassid, d.refobjid, 0) END
          FROM foreign_ f
          JOIN pg_depend d ON d.classid = f.classid AND d.objid = f.objid
          JOIN made m ON m.classid = d.refclassid AND m.objid = d.refobjid
         WHERE d.refclassid <> 'pg_namespace'::regclass) AS upon(dependent, made_table)
 GROUP BY dependent
UNION ALL
SELECT 'tie', pg_describe_object(s.classid, s.objid, s.objsubid), s.deptype::text
  FROM pg_shdepend s
 WHERE s.dbid = (SELECT oid FROM this_database) AND s.refclassid = 'pg_authid'::regclass
   AND s.refobjid = (SELECT oid FROM pg_roles WHERE rolname = $1)
   AND (s.classid, s.objid) NOT IN (SELECT classid, objid FROM made)
   AND NOT EXISTS (SELECT 1 FROM pg_depend d
                    WHERE d.classid = s.classid AND d.objid = s.objid
                      AND d.refclassid = 'pg_namespace'::regclass
                      AND d.refobjid IN (SELECT oid FROM setup_schema))
ORDER BY 1, 2, 3
)SQL";

// What the role owns or is granted in a database, as the server describes
// it there. $1 the role.
constexpr const char* kTiesQuery = R"SQL(
SELECT pg_describe_object(s.classid, s.objid, s.objsubid), s.deptype::text
  FROM pg_shdepend s
 WHERE s.dbid = (SELECT oid FROM pg_database WHERE datname = current_database())
   AND s.refclassid = 'pg_authid'::regclass
   AND s.refobjid = (SELECT oid FROM pg_roles WHERE rolname = $1)
 ORDER BY 1, 2
)SQL";

// The role's ties outside the target's database: shared objects (other
// databases, tablespaces, parameters) described here, and for each other
// database the number of its objects. $1 the role, $2 the target's
// database.
constexpr const char* kElsewhereQuery = R"SQL(
SELECT coalesce(d.datname, ''),
       CASE WHEN s.dbid = 0 THEN pg_describe_object(s.classid, s.objid, s.objsubid) END,
       s.deptype::text
  FROM pg_shdepend s LEFT JOIN pg_database d ON d.oid = s.dbid
 WHERE s.refclassid = 'pg_authid'::regclass
   AND s.refobjid = (SELECT oid FROM pg_roles WHERE rolname = $1)
   AND s.dbid IS DISTINCT FROM (SELECT oid FROM pg_database WHERE datname = $2)
   AND NOT (s.dbid = 0 AND s.classid = 'pg_database'::regclass
            AND s.objid IS NOT DISTINCT FROM (SELECT oid FROM pg_database WHERE datname = $2))
 ORDER BY 1, 2
)SQL";

// "table t, owned by zekt4521", "the rights of zekt4521 on table t".
std::string tieText(const std::string& object, const std::string& dependency) {
    const std::string role = core::kLoginUser;
    if (dependency == "o") return object + ", owned by " + role;
    if (dependency == "a") return "the rights of " + role + " on " + object;
    if (dependency == "r") return object + ", which names " + role;
    return object + ", which depends on " + role;
}

// A list of one kind, cut short when it is long.
void named(std::vector<std::string>& into, const std::vector<std::string>& items) {
    for (std::size_t i = 0; i < items.size() && i < kNamedAtMost; ++i) into.push_back(items[i]);
    if (items.size() > kNamedAtMost)
        into.push_back("and " + std::to_string(items.size() - kNamedAtMost) + " more");
}

bool readServer(PGconn* admin, const std::string& database, RemovalPlan& plan, std::string& error) {
    Rows rows;
    if (!run(admin,
             "SELECT current_user, EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1),"
             " (SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = $2)",
             error, {core::kLoginUser, database}, &rows))
        return false;
    plan.administrator = rows[0][0];
    plan.role = asBool(rows[0][1]);
    plan.database = !rows[0][2].empty();
    plan.databaseOwner = rows[0][2];
    if (!run(admin,
             "SELECT pid, coalesce(datname, ''), coalesce(host(client_addr), 'a local socket'),"
             " application_name FROM pg_stat_activity"
             " WHERE usename = $1 AND pid <> pg_backend_pid() ORDER BY pid",
             error, {core::kLoginUser}, &rows))
        return false;
    for (const auto& row : rows)
        plan.sessions.push_back({row[0], "pid " + row[0] + " on " + row[1] + " from " + row[2] +
                                             (row[3].empty() ? "" : " (" + row[3] + ")")});
    if (!run(admin,
             "SELECT pid, coalesce(usename, ''), coalesce(host(client_addr), 'a local socket')"
             " FROM pg_stat_activity WHERE datname = $2 AND backend_type = 'client backend'"
             " AND usename IS DISTINCT FROM $1 AND pid <> pg_backend_pid() ORDER BY pid",
             error, {core::kLoginUser, database}, &rows))
        return false;
    for (const auto& row : rows)
        plan.otherSessions.push_back("the session pid " + row[0] + " of " + row[1] + " from " +
                                     row[2] + " on the database " + database +
                                     ", which DROP DATABASE does not end");
    if (!run(admin,
             "SELECT pg_get_userbyid(setrole) FROM pg_db_role_setting"
             " WHERE setdatabase = (SELECT oid FROM pg_database WHERE datname = $2)"
             " AND setrole <> 0 AND pg_get_userbyid(setrole) <> $1 ORDER BY 1",
             error, {core::kLoginUser, database}, &rows))
        return false;
    for (const auto& row : rows)
        plan.foreign.push_back("the settings of the role " + row[0] + " in this database");
    if (!run(admin,
             "SELECT pg_get_userbyid(roleid), pg_get_userbyid(member) FROM pg_auth_members"
             " WHERE $1 IN (pg_get_userbyid(roleid), pg_get_userbyid(member)) ORDER BY 1, 2",
             error, {core::kLoginUser}, &rows))
        return false;
    for (const auto& row : rows)
        plan.memberships.push_back("the membership of " + row[1] + " in the role " + row[0]);
    return true;
}

// What ties the role outside the target's database, each other database
// looked into for the names of its objects.
bool readElsewhere(PGconn* admin, const std::string& database, RemovalPlan& plan,
                   std::string& error) {
    Rows rows;
    if (!run(admin, kElsewhereQuery, error, {core::kLoginUser, database}, &rows)) return false;
    std::map<std::string, int> counts;  // other databases, by name
    for (const auto& row : rows) {
        if (row[0].empty())
            plan.ties.push_back(tieText(row[1], row[2]));
        else
            ++counts[row[0]];
    }
    for (const auto& [name, count] : counts) {
        Connection there = connectAdministratorTo(admin, name);
        Rows ties;
        std::string why;
        if (PQstatus(there.get()) != CONNECTION_OK) {
            why = oneLine(PQerrorMessage(there.get()));
        } else if (run(there.get(), kTiesQuery, why, {core::kLoginUser}, &ties)) {
            for (const auto& tie : ties)
                plan.ties.push_back("in the database " + name + ": " + tieText(tie[0], tie[1]));
            continue;
        }
        std::string text = "in the database " + name + ": " + std::to_string(count);
        text.append(" object(s) of zekt4521, which cannot be looked at (").append(why).append(")");
        plan.ties.push_back(text);
    }
    return true;
}

// What the target's database holds, read on a session of its own there.
bool readDatabase(PGconn* admin, const std::string& database, RemovalPlan& plan,
                  std::string& error) {
    Connection conn = connectAdministratorTo(admin, database);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        error = "cannot connect to the database " + database + ": " +
                oneLine(PQerrorMessage(conn.get()));
        return false;
    }
    Rows rows;
    if (!run(conn.get(), kCatalogsQuery, error, {kFirstUserObject}, &rows)) return false;
    std::string query = kContentsQuery;
    const std::string mark = "%EVERYTHING%";
    query.replace(query.find(mark), mark.size(), rows[0][0]);
    std::string tables = "{";
    for (const TableNeed& table : kTables) {
        std::string name = table.name;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tables += (tables.size() > 1 ? "," : "") + name;
    }
    tables += "}";
    if (!run(conn.get(), query, error, {core::kLoginUser, tables}, &rows)) return false;
    std::vector<std::string> foreign, inside, upon, ties;
    for (const auto& row : rows) {
        const std::string& kind = row[0];
        const std::string owned = row[2].empty() ? "" : ", owned by " + row[2];
        if (kind == "schema") plan.schema = true;
        if (kind == "table") plan.tables.push_back(row[1]);
        if (kind == "foreign") foreign.push_back(row[1] + owned);
        if (kind == "inside")
            inside.push_back("in the schema zekt4521: " + row[1] + owned +
                             ", which setup did not make");
        if (kind == "upon") upon.push_back(row[1] + ", which depends on " + row[2]);
        if (kind == "tie")
            ties.push_back("in the database " + database + ": " + tieText(row[1], row[2]));
    }
    named(plan.foreign, foreign);
    named(plan.attached, inside);
    named(plan.attached, upon);
    named(plan.tiesInDatabase, ties);
    return true;
}

}  // namespace

bool readPlan(PGconn* admin, const std::string& database, RemovalPlan& plan, std::string& error) {
    if (!readServer(admin, database, plan, error)) return false;
    if (!plan.role) return true;
    if (!readElsewhere(admin, database, plan, error)) return false;
    Rows rows;
    if (!run(admin,
             "SELECT 1 FROM pg_database d, aclexplode(d.datacl) a"
             " WHERE d.datname = $2 AND a.grantee = (SELECT oid FROM pg_roles WHERE rolname = $1)"
             " AND d.datdba <> a.grantee",
             error, {core::kLoginUser, database}, &rows))
        return false;
    plan.databaseRights = !rows.empty();
    return !plan.database || readDatabase(admin, database, plan, error);
}

}  // namespace admin
