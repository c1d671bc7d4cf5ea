// A setting's origin, from the same sources the server reads at the start
// of a session, highest first: the client's options, the role in this
// database, the role, the database, the configuration.
#include "admin/common/session_origin.h"

#include "admin/common/pq.h"

namespace admin {

// Names the source of a setting by going down the ranking and stopping at the first that has it.
// The connection's options are searched as text; the catalog levels come from one query, whose
// first row wins; no row leaves the configuration. A failed query returns false before origin is
// written.
bool settingOrigin(PGconn* conn, const std::string& name, SettingOrigin& origin,
                   std::string& error) {
    // Quoted, since the name goes into ALTER statements that the administrator can run.
    Rows named;
    if (!run(conn, "SELECT quote_ident(current_database())", error, {}, &named)) return false;
    const std::string database = named[0][0];
    if (conninfoValue(conn, "options").find(name) != std::string::npos) {
        origin = {"client", "from the operator's PGOPTIONS or the target's options",
                  "leave it out of PGOPTIONS (and the target's options)"};
        return true;
    }
    Rows rows;
    // An entry such as idle_session_timeout=0 is matched by the part before its equals sign. True
    // sorts first under DESC: the role in this database, then the role, then the database.
    if (!run(conn,
             "SELECT s.setrole <> 0, s.setdatabase <> 0 FROM pg_db_role_setting s,"
             " unnest(s.setconfig) c"
             " WHERE s.setrole IN (0, (SELECT oid FROM pg_roles WHERE rolname = session_user))"
             " AND s.setdatabase IN (0, (SELECT oid FROM pg_database"
             " WHERE datname = current_database()))"
             " AND split_part(c, '=', 1) = $1"
             " ORDER BY s.setrole <> 0 AND s.setdatabase <> 0 DESC, s.setrole <> 0 DESC",
             error, {name}, &rows))
        return false;
    if (rows.empty()) {
        // A role's setting outranks the configuration, so other users keep theirs.
        origin = {"server", "from the server's configuration",
                  "ALTER ROLE zekt4521 SET " + name + " = 0 keeps it from the program"};
    } else if (asBool(rows[0][0]) && asBool(rows[0][1])) {
        origin = {"database user", "set for the role zekt4521 IN DATABASE " + database,
                  "ALTER ROLE zekt4521 IN DATABASE " + database + " RESET " + name};
    } else if (asBool(rows[0][0])) {
        origin = {"user", "set for the role zekt4521", "ALTER ROLE zekt4521 RESET " + name};
    } else {
        origin = {"database", "set for the database " + database,
                  "ALTER DATABASE " + database + " RESET " + name +
                      ", or ALTER ROLE zekt4521 SET " + name + " = 0"};
    }
    return true;
}

}  // namespace admin
