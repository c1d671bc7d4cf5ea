// The steps of setup. Everything that can be refused is looked at before
// anything is made. The role with its settings is one transaction, the
// schema with the auctions another, on a session of the role itself;
// CREATE DATABASE cannot be in a transaction, so when a later step fails
// the database, the role and password.txt that this run made are removed.
#include "admin/setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/password_file.h"
#include "admin/pq.h"
#include "admin/schema_compare.h"
#include "admin/schema_file.h"
#include "admin/session_settings.h"
#include "admin/target.h"

namespace admin {

namespace {

constexpr const char* kRole = "zekt4521";

void say(const std::string& text) { std::printf("%s\n", text.c_str()); }

void fail(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "aukcionas-admin: %s\n", text.c_str());
}

// What this run made, so that a failure can take it back.
struct Made {
    bool role = false;
    bool database = false;
    std::string passwordFile;
};

// What is on the server before anything is made.
struct Found {
    bool role = false;
    bool roleCanLogin = false;
    bool roleWithoutPassword = false;  // known only to a superuser
    bool database = false;
    std::string databaseEncoding, databaseOwner;
    std::vector<std::string> roleSettings;  // "name=value", for every database
    std::string maxConnections;
};

PGconn* connectAdmin(const std::string& conninfo) {
    Keywords keywords;
    bool namesDatabase = std::getenv("PGDATABASE") != nullptr;
    if (!conninfo.empty()) {
        keywords.emplace_back("dbname", conninfo);
        char* parseError = nullptr;
        PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parseError);
        PQfreemem(parseError);
        for (PQconninfoOption* option = parsed; option != nullptr && option->keyword != nullptr;
             ++option)
            if (std::strcmp(option->keyword, "dbname") == 0 && option->val != nullptr &&
                *option->val != '\0')
                namesDatabase = true;
        PQconninfoFree(parsed);
    }
    // The role and the database are made from the maintenance database
    // unless the administrator names another.
    if (!namesDatabase) keywords.emplace_back("dbname", "postgres");
    return connectWith(keywords, !conninfo.empty());
}

bool look(PGconn* conn, const std::string& database, Found& found, std::string& error) {
    Rows rows;
    if (!run(conn, "SELECT rolcanlogin FROM pg_roles WHERE rolname = $1", error, {kRole}, &rows))
        return false;
    found.role = !rows.empty();
    found.roleCanLogin = found.role && rows[0][0] == "t";
    if (found.role) {
        // Only a superuser may read the password column; for anyone else the
        // role is taken to have one.
        std::string ignored;
        if (run(conn, "SELECT rolpassword IS NULL FROM pg_authid WHERE rolname = $1", ignored,
                {kRole}, &rows) &&
            !rows.empty())
            found.roleWithoutPassword = rows[0][0] == "t";
        if (!run(conn,
                 "SELECT unnest(setconfig) FROM pg_db_role_setting"
                 " WHERE setrole = $1::regrole AND setdatabase = 0",
                 error, {kRole}, &rows))
            return false;
        for (const auto& row : rows) found.roleSettings.push_back(row[0]);
    }
    if (!run(conn,
             "SELECT pg_encoding_to_char(encoding), pg_get_userbyid(datdba)"
             " FROM pg_database WHERE datname = $1",
             error, {database}, &rows))
        return false;
    found.database = !rows.empty();
    if (found.database) {
        found.databaseEncoding = rows[0][0];
        found.databaseOwner = rows[0][1];
    }
    if (!run(conn, "SHOW max_connections", error, {}, &rows)) return false;
    found.maxConnections = rows[0][0];
    return true;
}

// The role, its password and its settings, in one transaction.
bool makeRole(PGconn* conn, const Found& found, const std::string* newPassword, Made& made,
              std::vector<std::string>& lines, std::string& error) {
    std::vector<std::string> statements;
    if (newPassword != nullptr) {
        // The server gets the SCRAM verifier, never the password itself, so
        // no statement log can hold it.
        char* verifier =
            PQencryptPasswordConn(conn, newPassword->c_str(), kRole, "scram-sha-256");
        if (verifier == nullptr) {
            error = "the password cannot be encrypted: " + oneLine(PQerrorMessage(conn));
            return false;
        }
        std::string password = literal(conn, verifier);
        PQfreemem(verifier);
        if (!found.role) {
            statements.push_back(std::string("CREATE ROLE ") + kRole + " LOGIN PASSWORD " +
                                 password);
            lines.push_back("role zekt4521: created, login with a password");
        } else {
            statements.push_back(std::string("ALTER ROLE ") + kRole + " PASSWORD " + password);
            lines.push_back("role zekt4521: already there without a password; password set");
        }
    } else {
        lines.push_back("role zekt4521: already there; its password is kept");
    }
    if (found.role && !found.roleCanLogin) {
        statements.push_back(std::string("ALTER ROLE ") + kRole + " LOGIN");
        lines.push_back("role zekt4521: allowed to log in");
    }
    std::vector<std::pair<std::string, std::string>> settings;
    for (const SessionSetting& setting : kSessionSettings) {
        // A server older than a setting has no such timeout to switch off.
        Rows known;
        if (!run(conn, "SELECT 1 FROM pg_settings WHERE name = $1", error, {setting.name}, &known))
            return false;
        if (!known.empty()) settings.emplace_back(setting.name, setting.value);
    }
    settings.emplace_back("client_encoding", "UTF8");
    for (const auto& [name, value] : settings) {
        bool present = false;
        for (const std::string& entry : found.roleSettings)
            present = present || entry == name + "=" + value;
        if (present) {
            lines.push_back("role zekt4521: " + name + " already " + value);
            continue;
        }
        statements.push_back(std::string("ALTER ROLE ") + kRole + " SET " + name + " = " +
                             literal(conn, value));
        lines.push_back("role zekt4521: " + name + " set to " + value);
    }
    if (statements.empty()) return true;
    if (!run(conn, "BEGIN", error)) return false;
    for (const std::string& statement : statements)
        if (!run(conn, statement, error)) {
            std::string ignored;
            run(conn, "ROLLBACK", ignored);
            return false;
        }
    if (!run(conn, "COMMIT", error)) return false;
    made.role = !found.role;
    return true;
}

// A session of the role itself, over TCP with its password to the server
// that the administrator reached, so that no peer rule applies.
PGconn* connectRole(PGconn* admin, const std::string& database, const std::string& password) {
    std::string host = PQhost(admin) != nullptr ? PQhost(admin) : "";
    if (host.empty() || host[0] == '/' || host[0] == '@') host = "localhost";
    Keywords keywords = {{"host", host},
                         {"port", PQport(admin) != nullptr ? PQport(admin) : ""},
                         {"dbname", database},
                         {"user", kRole},
                         {"password", password},
                         {"client_encoding", "UTF8"}};
    for (const char* keyword : {"sslmode", "sslrootcert", "connect_timeout"}) {
        std::string value = conninfoValue(admin, keyword);
        if (!value.empty()) keywords.emplace_back(keyword, value);
    }
    return connectWith(keywords);
}

bool makeAuctions(PGconn* conn, const std::vector<std::string>& names,
                  std::vector<std::string>& lines, std::string& error) {
    for (const std::string& name : names) {
        Rows rows;
        if (!run(conn, "SELECT Aukciono_id FROM zekt4521.Aukcionas WHERE Pavadinimas = $1",
                 error, {name}, &rows))
            return false;
        if (!rows.empty()) {
            lines.push_back("auction \"" + name + "\": already there, ID " + rows[0][0]);
            continue;
        }
        if (!run(conn,
                 "INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ($1) RETURNING Aukciono_id",
                 error, {name}, &rows))
            return false;
        lines.push_back("auction \"" + name + "\": created, ID " + rows[0][0]);
    }
    return true;
}

// The schema and the auctions, in one transaction of the role.
bool makeSchema(PGconn* conn, const std::string& schemaSql, const std::string& schemaPath,
                const std::vector<std::string>& auctions, std::string& error) {
    if (!run(conn, "BEGIN", error)) return false;
    std::vector<std::string> lines;
    SchemaOutcome outcome = applySchema(conn, schemaSql, lines, error);
    bool ok = outcome == SchemaOutcome::Created || outcome == SchemaOutcome::Matched;
    if (ok) ok = makeAuctions(conn, auctions, lines, error);
    if (ok) ok = run(conn, "COMMIT", error);
    if (!ok) {
        std::string ignored;
        run(conn, "ROLLBACK", ignored);
        if (outcome == SchemaOutcome::Differs) {
            for (const std::string& text : lines) fail(text);
            error = "the existing schema zekt4521 differs from " + schemaPath +
                    "; nothing in it was changed";
        }
        return false;
    }
    for (const std::string& text : lines) say(text);
    return true;
}

// Why setup must not start, or empty: looked at before anything is made.
std::string refusalOf(const Found& found, const std::string& database,
                      const std::string& passwordPath, bool fileThere, bool passwordGiven) {
    if (found.database && found.databaseEncoding != "UTF8")
        return "the database " + database + " exists in the encoding " +
               found.databaseEncoding +
               ", not UTF8; the program's names and titles need UTF8 (drop it, or name "
               "another database in the program's target)";
    bool needPassword = !found.role || found.roleWithoutPassword;
    if (fileThere && needPassword)
        return passwordPath + " already exists, but the role zekt4521 " +
               (found.role ? "has no password" : "does not exist") +
               "; move the file away first";
    if (fileThere && passwordGiven)
        return passwordPath + " already holds the role's password; give none on standard input";
    if (!fileThere && !needPassword && !passwordGiven)
        return "the role zekt4521 exists with a password, but " + passwordPath +
               " does not exist; give the role's password on standard input with "
               "--password-stdin (to choose a new one, set it with psql's "
               "\\password zekt4521 first)";
    return "";
}

void undo(PGconn* admin, const Made& made, const std::string& database) {
    std::string error;
    if (made.database) {
        if (run(admin, "DROP DATABASE " + identifier(admin, database) + " WITH (FORCE)", error))
            fail("removed the database " + database + " that this run created");
        else
            fail("could not remove the database " + database + ": " + error);
    }
    if (made.role) {
        if (run(admin, std::string("DROP ROLE ") + kRole, error))
            fail("removed the role zekt4521 that this run created");
        else
            fail("could not remove the role zekt4521: " + error);
    }
    if (!made.passwordFile.empty()) {
        if (unlink(made.passwordFile.c_str()) == 0)
            fail("removed " + made.passwordFile + " that this run wrote");
        else
            fail("could not remove " + made.passwordFile);
    }
}

}  // namespace

int runSetup(const Options& options, const char* targetText) {
    Target target = parseTarget(targetText);
    if (target.database.empty()) {
        fail(std::string("the program's target ") + targetText + " names no database");
        return 1;
    }
    std::string schemaPath = findSchemaFile(options.schemaFile);
    std::string schemaSql, error;
    if (!readWholeFile(schemaPath, schemaSql, error)) {
        fail("cannot read the schema file: " + error);
        return 1;
    }
    std::string givenPassword;
    if (options.passwordFromInput && !readPasswordFromInput(givenPassword, error)) {
        fail(error);
        return 1;
    }
    std::string passwordPath = options.directory + "/password.txt";

    PGconn* admin = connectAdmin(options.adminConnection);
    if (PQstatus(admin) != CONNECTION_OK) {
        fail("cannot connect as the administrator: " + oneLine(PQerrorMessage(admin)));
        PQfinish(admin);
        return 1;
    }
    say(std::string("connected as ") + PQuser(admin) + " to " + PQhost(admin) + " port " +
        PQport(admin) + "; the program's target " + targetText + " names the database " +
        target.database);

    Found found;
    if (!look(admin, target.database, found, error)) {
        fail("cannot read the server's catalogs: " + error);
        PQfinish(admin);
        return 1;
    }

    struct stat fileState;
    bool fileThere = lstat(passwordPath.c_str(), &fileState) == 0;
    bool needPassword = !found.role || found.roleWithoutPassword;
    std::string refusal = refusalOf(found, target.database, passwordPath, fileThere,
                                    options.passwordFromInput);
    if (!refusal.empty()) {
        fail(refusal);
        PQfinish(admin);
        return 1;
    }

    Made made;
    std::string password = givenPassword;
    if (!fileThere) {
        if (password.empty() && !generatePassword(password)) {
            fail("the system's random source cannot be read");
            PQfinish(admin);
            return 1;
        }
        if (!writePasswordFile(passwordPath, password, error)) {
            fail("cannot write the password file: " + error);
            PQfinish(admin);
            return 1;
        }
        made.passwordFile = passwordPath;
        say(passwordPath + ": written, mode 0600, with the " +
            (options.passwordFromInput ? "password given" : "generated password"));
    } else {
        // The role's session below logs in with it: a file that cannot be
        // read is named as such, not as a refused login.
        if (!readPasswordFile(passwordPath, password)) {
            fail("cannot read " + passwordPath + ": " + std::strerror(errno));
            PQfinish(admin);
            return 1;
        }
        say(passwordPath + ": already there, kept");
    }

    std::vector<std::string> roleLines;
    bool ok = makeRole(admin, found, needPassword ? &password : nullptr, made, roleLines, error);
    if (!ok) error = "cannot make the role zekt4521: " + error;
    for (const std::string& text : roleLines)
        if (ok) say(text);

    if (ok && !found.database) {
        ok = run(admin,
                 "CREATE DATABASE " + identifier(admin, target.database) + " OWNER " + kRole +
                     " ENCODING 'UTF8' TEMPLATE template0",
                 error);
        if (ok) {
            made.database = true;
            say("database " + target.database + ": created, owned by zekt4521, in UTF8");
        } else {
            error = "cannot create the database " + target.database + ": " + error;
        }
    } else if (ok) {
        say("database " + target.database + ": already there, UTF8, owned by " +
            found.databaseOwner);
    }

    if (ok) {
        PGconn* role = connectRole(admin, target.database, password);
        if (PQstatus(role) != CONNECTION_OK) {
            ok = false;
            error = std::string("cannot log in as zekt4521 over TCP to ") +
                    (PQhost(role) != nullptr ? PQhost(role) : "?") + " port " +
                    (PQport(role) != nullptr ? PQport(role) : "?") + ": " +
                    oneLine(PQerrorMessage(role));
        } else {
            ok = makeSchema(role, schemaSql, schemaPath, options.auctions, error);
        }
        PQfinish(role);
    }

    if (!ok) {
        fail(error);
        undo(admin, made, target.database);
        PQfinish(admin);
        return 1;
    }
    PQfinish(admin);
    say("still to do: a pg_hba.conf line that lets the operators' machines in, e.g.");
    say("  host " + target.database + " zekt4521 192.0.2.0/24 scram-sha-256");
    say("still to do: max_connections (now " + found.maxConnections +
        ") must leave one connection for each operator running aukcionas");
    return 0;
}

}  // namespace admin
