// The connection check: the program's target, password file and login,
// then the server, TLS, encoding, whether it takes writes, the tables as
// setup judges them, the rights, and the session settings.
#include "admin/check.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/password_file.h"
#include "admin/pq.h"
#include "admin/program_needs.h"
#include "admin/session_settings.h"
#include "admin/table_rights.h"
#include "admin/target.h"
#include "core/connection_environment.h"
#include "core/names.h"
#include "core/password_file.h"

namespace admin {

namespace {

// Prints one finding to standard output, the name padded on the right to 36 columns so that the
// texts line up: "tls" gets 33 blanks and then the separating one, and its text begins in column
// 38. A longer name is not cut; it pushes its own text to the right.
void line(const std::string& name, const std::string& text) {
    std::printf("%-36s %s\n", name.c_str(), text.c_str());
}

// The server must take the program's writes: not a standby, and not
// read-only by default wherever that default comes from.
bool checkWritable(PGconn* conn) {
    std::string error;
    Rows rows;
    // The select has no FROM, so success means exactly one row, and rows[0] may be indexed below
    // without a test. The database name comes through quote_ident because it is pasted into an
    // ALTER statement for the administrator to run.
    if (!run(conn,
             "SELECT pg_is_in_recovery(), current_setting('default_transaction_read_only'),"
             " (SELECT source FROM pg_settings WHERE name = 'default_transaction_read_only'),"
             " quote_ident(current_database())",
             error, {}, &rows)) {
        line("writes", "cannot be looked up: " + error);
        return false;
    }
    // Tested before the read-only default, since a standby may well show that default as off and
    // still refuse writes. Booleans arrive as the text "t" or "f".
    if (rows[0][0] == "t") {
        line("writes",
             "REFUSED: the server is a standby (in recovery), so every change fails "
             "with SQLCODE=-400; reach the primary: with two hosts in the target set "
             "PGTARGETSESSIONATTRS=read-write");
        return false;
    }
    // It is the default that is looked at, not transaction_read_only: runCheck has opened a READ
    // ONLY transaction around this call, so the latter would be on here whatever the server's
    // configuration says.
    if (rows[0][1] != "off") {
        const std::string& source = rows[0][2];
        const std::string& database = rows[0][3];
        // The remedy must act at the level the value comes from, since resetting another level
        // leaves it in force. With source "database" and a database named My Db the text reads
        // ALTER DATABASE "My Db" RESET default_transaction_read_only; a source not listed here,
        // such as "configuration file", falls to the last branch and is named in it.
        std::string fix =
            source == "user" ? "ALTER ROLE zekt4521 RESET default_transaction_read_only"
            : source == "database"
                ? "ALTER DATABASE " + database + " RESET default_transaction_read_only"
            : source == "database user" ? "ALTER ROLE zekt4521 IN DATABASE " + database +
                                              " RESET default_transaction_read_only"
            : source == "client" ? "the operator's PGOPTIONS sets it: leave it out"
                                 : "set default_transaction_read_only = off in the server's "
                                   "configuration (it comes from: " +
                                       source + ")";
        line("writes", "REFUSED: default_transaction_read_only is " + rows[0][1] +
                           ", so every change fails with SQLCODE=-400; " + fix);
        return false;
    }
    line("writes", "taken (a primary, not read-only)");
    return true;
}

// One of the program's tables: missing, each difference and missing right
// with what mends it, or ok with the rights the operations use.
bool checkTable(const TableNeed& table, const std::vector<Fault>& faults) {
    const std::string qualified = std::string(core::kSchema) + "." + table.name;
    std::string missingColumns;
    std::vector<std::string> texts;
    for (const Fault& fault : faults) {
        // The list holds the faults of the whole schema, so each call picks out its own table's by
        // name.
        if (fault.table != table.name) continue;
        // A table that is not there gets this one line and nothing else: its columns and rights
        // have nothing to be judged on.
        if (fault.kind == Fault::MissingTable) {
            line(qualified, "MISSING: run aukcionas-admin setup (it loads sql/schema.sql)");
            return false;
        }
        // Missing columns are gathered into one line, as in "MISSING COLUMNS a, b", while other
        // differences and missing rights keep a line each, because each carries its own remedy.
        if (fault.kind == Fault::MissingColumn)
            missingColumns += (missingColumns.empty() ? "" : ", ") + fault.column;
        else if (fault.kind == Fault::MissingRight)
            texts.push_back(fault.text + " for zekt4521: " + fault.fix);
        else
            texts.push_back("DIFFERS from sql/schema.sql, " + fault.text + ": " +
                            (fault.fix.empty() ? "make it as sql/schema.sql has it (setup refuses "
                                                 "the schema until then)"
                                               : fault.fix));
    }
    if (!missingColumns.empty())
        line(qualified, "MISSING COLUMNS " + missingColumns +
                            ": the table differs from sql/schema.sql; make it as the file has it "
                            "(setup refuses the schema until then)");
    for (const std::string& text : texts) line(qualified, text);
    if (!missingColumns.empty() || !texts.empty()) return false;
    std::string rights;
    // An entry may have a null privilege; it is skipped, since a std::string must not be built
    // from a null pointer.
    for (const RightNeed& need : table.rights)
        if (need.privilege != nullptr)
            rights += (rights.empty() ? "" : ", ") + std::string(need.privilege);
    line(qualified, "ok (" + rights + ")");
    return true;
}

// The schema and its tables, judged as setup judges them, and the rights.
bool checkTables(PGconn* conn) {
    std::string error;
    Rows rows;
    // The schema is looked up by name in pg_namespace, so a missing one gives no row. Passing its
    // name straight to has_schema_privilege would raise an error instead, and that would abort the
    // transaction runCheck opened and fail the lookups after it.
    if (!run(conn, "SELECT has_schema_privilege(oid, 'USAGE') FROM pg_namespace WHERE nspname = $1",
             error, {core::kSchema}, &rows)) {
        line("schema zekt4521", "cannot be looked up: " + error);
        return false;
    }
    // Three outcomes are told apart: no row is a missing schema, "f" a schema without the right,
    // "t" a usable one. The first two do not return, so the lines for the tables still follow.
    bool ok = !rows.empty() && rows[0][0] == "t";
    if (rows.empty())
        line("schema zekt4521", "MISSING: run aukcionas-admin setup (it loads sql/schema.sql)");
    else if (!ok)
        line("schema zekt4521",
             "NO RIGHT to USAGE for zekt4521: GRANT USAGE ON SCHEMA zekt4521 TO zekt4521");
    std::vector<Fault> faults;
    if (!compareSchema(conn, faults, error) || !missingRights(conn, faults, error)) {
        line("tables", "cannot be looked up: " + error);
        return false;
    }
    // checkTable stands to the left of && so that it runs, and prints, for each table even after
    // an earlier one failed. With the operands swapped the first fault would silence the tables
    // after it.
    for (const TableNeed& table : kTables) ok = checkTable(table, faults) && ok;
    // Tables of the schema that the program does not know.
    for (const Fault& fault : faults) {
        bool isKnown = false;
        for (const TableNeed& table : kTables) isKnown = isKnown || fault.table == table.name;
        // Faults of known tables were printed by checkTable in the loop above and would appear
        // twice without this.
        if (isKnown || fault.kind == Fault::MissingTable) continue;
        line("zekt4521." + fault.table, "DIFFERS from sql/schema.sql, " + fault.text +
                                            ": make the schema as sql/schema.sql has it");
        ok = false;
    }
    return ok;
}

// Compares what the session really has with kSessionSettings, going through the whole list so that
// one run shows every difference. The comparison is of text, so an expected value must be spelled
// as the server shows it: a timeout expected as "60s" would not match the server's "1min".
bool checkSettings(PGconn* conn) {
    bool ok = true;
    std::string error;
    Rows rows;
    const char* host = PQhost(conn);
    // For a Unix socket PQhost gives the socket's directory, which begins with a slash, or an
    // abstract name, which begins with @.
    const bool overUnixSocket = host != nullptr && (host[0] == '/' || host[0] == '@');
    for (const SessionSetting& setting : kSessionSettings) {
        // With true as its second argument current_setting gives NULL for a parameter this server
        // does not know, and coalesce turns that into the empty text tested below. Without it the
        // error would abort the surrounding transaction, and the settings after it could not be
        // read either.
        if (!run(conn, "SELECT coalesce(current_setting($1, true), '')", error, {setting.name},
                 &rows)) {
            line(setting.name, "cannot be read: " + error);
            ok = false;
        } else if (rows[0][0].empty()) {
            line(setting.name, "not on this server (ok)");
        } else if (overUnixSocket && std::strncmp(setting.name, "tcp_", 4) == 0) {
            // The server's TCP settings mean nothing on a Unix socket,
            // where they show as 0.
            line(setting.name, "not used over a Unix socket (ok)");
        } else if (rows[0][0] != setting.value) {
            line(setting.name, rows[0][0] + ": NOT " + setting.value + ", " + setting.why +
                                   "; aukcionas-admin setup sets " + setting.value +
                                   " for the role");
            ok = false;
        } else {
            line(setting.name, rows[0][0] + " (ok)");
        }
    }
    return ok;
}

// Informs without judging: it returns nothing, so a connection without TLS does not change the
// verdict.
void reportTls(PGconn* conn) {
    std::string mode = conninfoValue(conn, "sslmode");
    if (PQsslInUse(conn) == 0) {
        line("tls",
             "not in use (sslmode=" + mode + "): the password and the data travel in the clear");
        return;
    }
    const char* protocol = PQsslAttribute(conn, "protocol");
    std::string text = std::string("in use, ") + (protocol != nullptr ? protocol : "?");
    if (mode == "verify-full")
        text += ", certificate verified with the host name (sslmode=verify-full)";
    else if (mode == "verify-ca")
        text += ", certificate verified but not the host name (sslmode=verify-ca)";
    else
        text += ", certificate NOT verified (sslmode=" + mode +
                "; set PGSSLMODE=verify-full and PGSSLROOTCERT)";
    line("tls", text);
}

// The database's encoding, and the client encoding the program asks for.
bool checkEncoding(PGconn* conn) {
    // Both values were reported by the server at login and are kept by libpq, so no query is sent
    // and this can run before the transaction begins. Either pointer may be null.
    const char* encoding = PQparameterStatus(conn, "server_encoding");
    const char* client = PQparameterStatus(conn, "client_encoding");
    const std::string server = encoding != nullptr ? encoding : "?";
    const std::string problem = encodingFault(server);
    if (!problem.empty()) {
        line("database encoding", "NOT UTF8: the database is " + problem +
                                      "; dump it, drop it and let aukcionas-admin setup make "
                                      "it anew in UTF8");
        return false;
    }
    if (client == nullptr || std::strcmp(client, core::kClientEncoding) != 0) {
        line("database encoding", server + ", but the client encoding is " +
                                      (client != nullptr ? client : "?") + ": NOT UTF8");
        return false;
    }
    line("database encoding", server + " (the program talks UTF8 with it)");
    return true;
}

// The program's own connection: the same keywords libecpg passes, the
// same client encoding and bound on the attempt, everything else from
// libpq's environment.
Connection connectAsProgram(const Target& target, const std::string& password) {
    // Has to precede connectWith, because libpq reads its environment variables when the attempt
    // is made.
    core::prepareConnectionEnvironment();
    // libpq takes an empty value for one not given.
    Keywords keywords = {{"dbname", target.database}, {"host", target.host}, {"port", target.port}};
    keywords.insert(keywords.end(), target.options.begin(), target.options.end());
    keywords.emplace_back("user", core::kLoginUser);
    keywords.emplace_back("password", password);
    return connectWith(keywords);
}

// The password file as the program will meet it, read the safe way: the
// password, or false with the line that says why not.
bool checkPasswordFile(std::string& password) {
    std::string error;
    if (!readPasswordFile(core::kPasswordFileName, password, error)) {
        struct stat planted;
        // lstat looks at the name itself, so a symbolic link counts as not regular even when it
        // leads to a plain file. If nothing is there lstat fails, and the other branch reports it.
        if (lstat(core::kPasswordFileName, &planted) == 0 && !S_ISREG(planted.st_mode)) {
            // The program follows a link, opens a directory as an empty
            // file and waits on a FIFO for ever.
            line("password.txt", "CANNOT BE OPENED: " + error +
                                     "; put there the file itself, the role's password on its "
                                     "first line");
            line("verdict", "NOT READY: password.txt is not a plain file");
        } else {
            line("password.txt", "CANNOT BE OPENED: " + error +
                                     " (the program stops at start); aukcionas-admin setup "
                                     "writes it (with --password-stdin when the role exists)");
            line("verdict", "NOT READY: aukcionas stops with \"Error opening password file.\"");
        }
        return false;
    }
    // An empty password is noted but does not fail the check here: whether the server wants one
    // shows at the connection.
    std::string state = password.empty() ? "read, EMPTY first line" : "read";
    struct stat file;
    // The mask keeps the bits of group and others: 0644 & 077 is 044 and is reported, 0600 & 077
    // is 0 and is not. This too only adds to the line.
    if (lstat(core::kPasswordFileName, &file) == 0 && (file.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(file.st_mode & 0777));
        state +=
            std::string(", but mode ") + mode + " lets other users read it: chmod 600 password.txt";
    }
    line("password.txt", state);
    return true;
}

}  // namespace

// Returns the exit status, 0 for ready and 1 otherwise. The password file and the connection each
// end the run on failure, since what follows depends on them; after that the checks go on past a
// fault, so that one run lists them all. targetText must not be null.
int runCheck(const char* targetText) {
    Target target = parseTarget(targetText);
    line("target", std::string(targetText) + " as zekt4521");
    const char* pghost = std::getenv("PGHOST");
    if (!target.host.empty() && pghost != nullptr && *pghost != '\0')
        line("PGHOST", "the target names " + target.host + "; PGHOST does not apply");
    std::string password;
    if (!checkPasswordFile(password)) return 1;
    Connection connection = connectAsProgram(target, password);
    // Borrowed from connection, which has to stay alive until the last check is done.
    PGconn* conn = connection.get();
    if (PQstatus(conn) != CONNECTION_OK) {
        line("connection", "FAILED: " + oneLine(PQerrorMessage(conn)));
        line("verdict", "NOT READY: aukcionas cannot connect (it shows SQLCODE=-402)");
        return 1;
    }
    line("connection", std::string("reached ") + PQhost(conn) + " port " + PQport(conn) +
                           ", database " + PQdb(conn) + ", as " + PQuser(conn));
    reportTls(conn);
    const char* version = PQparameterStatus(conn, "server_version");
    line("server", std::string("PostgreSQL ") + (version != nullptr ? version : "?"));
    bool ok = checkEncoding(conn);
    std::string error;
    // The lookups share one transaction that cannot write. An SQL error in one of them aborts it,
    // and PostgreSQL then refuses further queries until the ROLLBACK, so the first "cannot be"
    // line names the cause and later ones may merely follow from it.
    if (!run(conn, "BEGIN READ ONLY", error)) {
        line("session", "FAILED: " + error);
        ok = false;
    } else {
        std::string excess;
        if (!excessRights(conn, excess, error)) {
            line("role zekt4521", "cannot be looked up: " + error);
            ok = false;
        } else if (!excess.empty()) {
            // Rights beyond the needed ones hinder no operation, so ok is left as it is.
            line("role zekt4521", "WARNING: " + excessRightsWarning(excess));
        }
        ok = checkWritable(conn) && ok;
        ok = checkTables(conn) && ok;
        ok = checkSettings(conn) && ok;
        run(conn, "ROLLBACK", error);
    }
    line("verdict", ok ? "READY: aukcionas connects and every operation can run"
                       : "NOT READY: see the lines above");
    return ok ? 0 : 1;
}

}  // namespace admin
