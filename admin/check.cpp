// The connection check: the program's target, password file and login,
// then the server, TLS, encoding, tables, rights and session settings.
#include "admin/check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/password_file.h"
#include "admin/pq.h"
#include "admin/session_settings.h"
#include "admin/table_rights.h"
#include "admin/target.h"

namespace admin {

namespace {

void line(const char* name, const std::string& text) {
    std::printf("%-36s %s\n", name, text.c_str());
}

// One table: present, and every right that the operations need.
bool checkTable(PGconn* conn, const TableNeed& table) {
    std::string qualified = std::string("zekt4521.") + table.name;
    std::string error;
    Rows rows;
    if (!run(conn, "SELECT to_regclass($1) IS NOT NULL", error, {qualified}, &rows)) {
        line(qualified.c_str(), "cannot be looked up: " + error);
        return false;
    }
    if (rows[0][0] != "t") {
        line(qualified.c_str(), "MISSING: run aukcionas-admin setup (it loads sql/schema.sql)");
        return false;
    }
    if (!run(conn,
             "SELECT string_agg(lower(name), ', ') FROM unnest($2::text[]) name"
             " WHERE NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = $1::regclass"
             " AND attname = lower(name) AND attnum > 0 AND NOT attisdropped)",
             error, {qualified, table.columns}, &rows)) {
        line(qualified.c_str(), "cannot be looked up: " + error);
        return false;
    }
    if (!rows[0][0].empty()) {
        line(qualified.c_str(), "MISSING COLUMNS " + rows[0][0] +
                                    ": the table differs from sql/schema.sql");
        return false;
    }
    std::string granted, missing;
    for (const char* right : table.rights) {
        if (right == nullptr) break;
        if (!run(conn, "SELECT has_table_privilege($1, $2)", error, {qualified, right}, &rows)) {
            line(qualified.c_str(), "cannot be looked up: " + error);
            return false;
        }
        std::string& list = rows[0][0] == "t" ? granted : missing;
        list += list.empty() ? right : std::string(", ") + right;
    }
    if (!missing.empty()) {
        line(qualified.c_str(), "NO RIGHT to " + missing + " for zekt4521 (has " +
                                    (granted.empty() ? std::string("none") : granted) + ")");
        return false;
    }
    line(qualified.c_str(), "ok (" + granted + ")");
    return true;
}

bool checkSession(PGconn* conn) {
    bool ok = true;
    std::string error;
    Rows rows;
    if (!run(conn,
             "SELECT has_schema_privilege(oid, 'USAGE') FROM pg_namespace"
             " WHERE nspname = 'zekt4521'",
             error, {}, &rows)) {
        line("schema zekt4521", "cannot be looked up: " + error);
        ok = false;
    } else if (rows.empty()) {
        line("schema zekt4521", "MISSING: run aukcionas-admin setup (it loads sql/schema.sql)");
        ok = false;
    } else if (rows[0][0] != "t") {
        line("schema zekt4521", "NO RIGHT to USAGE for zekt4521");
        ok = false;
    }
    for (const TableNeed& table : kTables) ok = checkTable(conn, table) && ok;
    const char* host = PQhost(conn);
    const bool overUnixSocket = host != nullptr && (host[0] == '/' || host[0] == '@');
    for (const SessionSetting& setting : kSessionSettings) {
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

void reportTls(PGconn* conn) {
    std::string mode = conninfoValue(conn, "sslmode");
    if (PQsslInUse(conn) == 0) {
        line("tls", "not in use (sslmode=" + mode + "): the password and the data travel in the clear");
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

}  // namespace

int runCheck(const char* targetText) {
    Target target = parseTarget(targetText);
    line("target", std::string(targetText) + " as zekt4521");
    std::string password;
    if (!readPasswordFile("password.txt", password)) {
        line("password.txt", std::string("CANNOT BE OPENED: ") + std::strerror(errno) +
                                 " (the program stops at start)");
        line("verdict", "NOT READY: aukcionas stops with \"Error opening password file.\"");
        return 1;
    }
    std::string state = password.empty() ? "read, EMPTY first line" : "read";
    struct stat file;
    if (stat("password.txt", &file) == 0 && (file.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(file.st_mode & 0777));
        state += std::string(", but mode ") + mode +
                 " lets other users read it: chmod 600 password.txt";
    }
    line("password.txt", state);

    // The program's own connection: the same keywords libecpg passes, the
    // same client encoding, everything else from libpq's environment.
    setenv("PGCLIENTENCODING", "UTF8", 1);
    Keywords keywords;
    if (!target.database.empty()) keywords.emplace_back("dbname", target.database);
    if (!target.host.empty()) keywords.emplace_back("host", target.host);
    if (!target.port.empty()) keywords.emplace_back("port", target.port);
    for (const auto& option : target.options) keywords.push_back(option);
    keywords.emplace_back("user", "zekt4521");
    if (!password.empty()) keywords.emplace_back("password", password);
    PGconn* conn = connectWith(keywords);
    if (PQstatus(conn) != CONNECTION_OK) {
        line("connection", "FAILED: " + oneLine(PQerrorMessage(conn)));
        line("verdict", "NOT READY: aukcionas cannot connect (it shows SQLCODE=-402)");
        PQfinish(conn);
        return 1;
    }
    line("connection", std::string("reached ") + PQhost(conn) + " port " + PQport(conn) +
                           ", database " + PQdb(conn) + ", as " + PQuser(conn));
    reportTls(conn);
    const char* version = PQparameterStatus(conn, "server_version");
    line("server", std::string("PostgreSQL ") + (version != nullptr ? version : "?"));
    const char* encoding = PQparameterStatus(conn, "server_encoding");
    const char* clientEncoding = PQparameterStatus(conn, "client_encoding");
    bool ok = clientEncoding != nullptr && std::strcmp(clientEncoding, "UTF8") == 0;
    line("database encoding", std::string(encoding != nullptr ? encoding : "?") +
                                  (ok ? " (the program talks UTF8 with it)"
                                      : std::string(", but the client encoding is ") +
                                            (clientEncoding != nullptr ? clientEncoding : "?") +
                                            ": NOT UTF8"));

    std::string error;
    if (!run(conn, "BEGIN READ ONLY", error)) {
        line("session", "FAILED: " + error);
        ok = false;
    } else {
        ok = checkSession(conn) && ok;
        run(conn, "ROLLBACK", error);
    }
    PQfinish(conn);
    line("verdict", ok ? "READY: aukcionas connects and every operation can run"
                       : "NOT READY: see the lines above");
    return ok ? 0 : 1;
}

}  // namespace admin
