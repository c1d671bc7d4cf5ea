// The steps of setup. Everything that can be refused is looked at before
// anything is made. The role with its settings is one transaction, the
// schema with the auctions another, on a session of the role itself;
// CREATE DATABASE cannot be in a transaction, so when a later step fails,
// or an interrupt comes, the database, the role and password.txt that this
// run made are removed and what it changed on an existing role is put back.
// One setup at a time holds a lock on the server.
#include "admin/setup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/interruption.h"
#include "admin/password_file.h"
#include "admin/pq.h"
#include "admin/program_needs.h"
#include "admin/schema_compare.h"
#include "admin/schema_file.h"
#include "admin/session_settings.h"
#include "admin/target.h"

namespace admin {

namespace {

// The ROLE statements splice this name in bare, while the catalog queries compare it exactly as a
// parameter. The two agree because it is plain lower case, which the server's folding of unquoted
// names leaves alone. Messages and the auction queries spell the name out themselves, so a change
// here has to be made there too.
constexpr const char* kRole = "zekt4521";
// The key of the advisory lock that one setup at a time holds.
constexpr const char* kSetupLock = "4521";

void say(const std::string& text) { std::printf("%s\n", text.c_str()); }

void fail(const std::string& text) {
    // Standard output may be buffered, so it is flushed first: the progress lines then come before
    // the error when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "aukcionas-admin: %s\n", text.c_str());
}

// What this run made, so that a failure can take it back.
struct Made {
    // Set after the role's transaction has committed, so a rolled back CREATE ROLE is not dropped
    // again. It and roleUndo are never both filled: one is for a new role, the other for an
    // existing one.
    bool role = false;
    std::vector<std::string> roleUndo;  // puts an existing role's changes back
    bool database = false;
    // Empty until the file has been written whole; undo takes empty to mean that there is nothing
    // to remove.
    std::string passwordFile;
};

// What is on the server before anything is made.
struct Found {
    bool role = false;
    bool roleCanLogin = false;
    // False also covers the case where the column could not be read, so false does not prove that
    // a password is set.
    bool roleWithoutPassword = false;  // known only to a superuser
    bool database = false;
    // Filled when the database exists; otherwise both stay empty.
    std::string databaseEncoding, databaseOwner;
    std::vector<std::string> roleSettings;  // "name=value", for every database
    std::string roleExcessRights;           // "SUPERUSER, BYPASSRLS"; empty: none
    std::string maxConnections;
};

// Builds the keyword list from the given connection string and decides whether "postgres" must be
// added as the database. The caller has to check PQstatus and to call PQfinish, also when the
// connection failed.
PGconn* connectAdmin(const std::string& conninfo) {
    Keywords keywords;
    bool namesDatabase = std::getenv("PGDATABASE") != nullptr;
    if (!conninfo.empty()) {
        keywords.emplace_back("dbname", conninfo);
        // The string is parsed here just to learn whether it names a database. One that does not
        // parse gives a null list, so the loop finds nothing, and the parse message is freed
        // without being reported here.
        char* parseError = nullptr;
        PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parseError);
        PQfreemem(parseError);
        // The parsed list holds every keyword libpq knows, with a null value where the string did
        // not set it. So "host=db1" does not count as naming a database, while "host=db1
        // dbname=ops" does.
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

// Fills found with plain reads. False means that a query failed; a missing role or database is a
// normal answer and leaves its flag false.
bool look(PGconn* conn, const std::string& database, Found& found, std::string& error) {
    Rows rows;
    if (!run(conn, "SELECT rolcanlogin FROM pg_roles WHERE rolname = $1", error, {kRole}, &rows))
        return false;
    found.role = !rows.empty();
    // The test of found.role comes first because rows is empty when there is no such role, and
    // rows[0] would then be out of range.
    found.roleCanLogin = found.role && rows[0][0] == "t";
    if (found.role) {
        // Only a superuser may read the password column; for anyone else the
        // role is taken to have one.
        std::string ignored;
        // The error goes to a string of its own since a refusal here is expected and must not fail
        // the look. No transaction is open, so the failed statement does not spoil the queries
        // after it.
        if (run(conn, "SELECT rolpassword IS NULL FROM pg_authid WHERE rolname = $1", ignored,
                {kRole}, &rows) &&
            !rows.empty())
            found.roleWithoutPassword = rows[0][0] == "t";
        // The cast to regrole raises an error for an unknown role, which is why this query stays
        // inside the found.role branch. The value 0 in setdatabase selects the settings that hold
        // for all databases, and unnest gives one "name=value" per row.
        if (!run(conn,
                 "SELECT unnest(setconfig) FROM pg_db_role_setting"
                 " WHERE setrole = $1::regrole AND setdatabase = 0",
                 error, {kRole}, &rows))
            return false;
        for (const auto& row : rows) found.roleSettings.push_back(row[0]);
        if (!excessRights(conn, found.roleExcessRights, error)) return false;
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
    // Statements are collected first and run later in one transaction. Each change to an existing
    // role gets a matching entry in undo, and a new kind of change needs one as well, or a failed
    // run would leave it behind.
    std::vector<std::string> statements, undo;
    if (newPassword != nullptr) {
        // The server gets the SCRAM verifier, never the password itself, so
        // no statement log can hold it.
        char* verifier = PQencryptPasswordConn(conn, newPassword->c_str(), kRole, "scram-sha-256");
        // libpq returns null when it cannot build the verifier and leaves the reason on the
        // connection. Nothing has been sent to change the role at this point, so a plain return is
        // enough.
        if (verifier == nullptr) {
            error = "the password cannot be encrypted: " + oneLine(PQerrorMessage(conn));
            return false;
        }
        // CREATE ROLE and ALTER ROLE take no query parameters, so the verifier has to be quoted
        // into the text. The quoted copy is made before the libpq buffer is freed.
        std::string password = literal(conn, verifier);
        PQfreemem(verifier);
        if (!found.role) {
            statements.push_back(std::string("CREATE ROLE ") + kRole + " LOGIN PASSWORD " +
                                 password);
            lines.push_back("role zekt4521: created, login with a password");
        } else {
            statements.push_back(std::string("ALTER ROLE ") + kRole + " PASSWORD " + password);
            // The caller passes a password for an existing role just when that role was found
            // without one, so NULL is the state to go back to.
            undo.push_back(std::string("ALTER ROLE ") + kRole + " PASSWORD NULL");
            lines.push_back("role zekt4521: already there without a password; password set");
        }
    } else {
        lines.push_back("role zekt4521: already there; its password is kept");
    }
    // A new role needs no such step, as its CREATE ROLE already says LOGIN.
    if (found.role && !found.roleCanLogin) {
        statements.push_back(std::string("ALTER ROLE ") + kRole + " LOGIN");
        undo.push_back(std::string("ALTER ROLE ") + kRole + " NOLOGIN");
        lines.push_back("role zekt4521: allowed to log in");
    }
    std::vector<std::pair<std::string, std::string>> settings;
    for (const SessionSetting& setting : kSessionSettings) {
        // A server older than a setting has no such timeout to switch off.
        Rows known;
        // Naming an unknown setting in ALTER ROLE would be an error and would roll back the whole
        // transaction, the role included, so each timeout is looked up first.
        if (!run(conn, "SELECT 1 FROM pg_settings WHERE name = $1", error, {setting.name}, &known))
            return false;
        if (!known.empty()) settings.emplace_back(setting.name, setting.value);
    }
    settings.emplace_back("client_encoding", "UTF8");
    for (const auto& [name, value] : settings) {
        bool present = false;
        std::string before;  // the role's own value, to put back; empty: none
        for (const std::string& entry : found.roleSettings) {
            present = present || entry == name + "=" + value;
            // The "=" belongs to the compared prefix, so a setting whose name merely begins the
            // same does not match. For "idle_session_timeout=5min" the first 21 characters match
            // and before becomes "5min".
            if (entry.compare(0, name.size() + 1, name + "=") == 0)
                before = entry.substr(name.size() + 1);
        }
        // The comparison is by text: an entry of "0" is left alone, while "0ms" counts as
        // different and is set again to "0", which does no harm.
        if (present) {
            lines.push_back("role zekt4521: " + name + " already " + value);
            continue;
        }
        statements.push_back(std::string("ALTER ROLE ") + kRole + " SET " + name + " = " +
                             literal(conn, value));
        // With an earlier value of "5min" the undo statement sets '5min' again; with no earlier
        // entry it is a RESET, which removes the role's own value instead of inventing one.
        undo.push_back(before.empty() ? std::string("ALTER ROLE ") + kRole + " RESET " + name
                                      : std::string("ALTER ROLE ") + kRole + " SET " + name +
                                            " = " + literal(conn, before));
        lines.push_back("role zekt4521: " + name + " set to " + value);
    }
    // An existing role that already has everything ends here with made untouched, so a later
    // failure does not alter it.
    if (statements.empty()) return true;
    if (!run(conn, "BEGIN", error)) return false;
    for (const std::string& statement : statements)
        if (!run(conn, statement, error)) {
            // The rollback reports into a separate string, so that error keeps the reason of the
            // statement that failed.
            std::string ignored;
            run(conn, "ROLLBACK", ignored);
            return false;
        }
    if (!run(conn, "COMMIT", error)) return false;
    // Recorded after the COMMIT succeeded, because a transaction that was rolled back leaves
    // nothing to take back.
    made.role = !found.role;
    if (found.role) made.roleUndo = undo;
    return true;
}

// A session of the role itself, over TCP with its password to the server
// that the administrator reached, so that no peer rule applies.
PGconn* connectRole(PGconn* admin, const std::string& database, const std::string& password) {
    std::string host = PQhost(admin) != nullptr ? PQhost(admin) : "";
    // For a socket connection PQhost gives the socket's directory, such as "/var/run/postgresql",
    // or a name starting with "@". Neither can be reached over TCP, so both become localhost.
    if (host.empty() || host[0] == '/' || host[0] == '@') host = "localhost";
    Keywords keywords = {
        {"host", host},         {"port", PQport(admin) != nullptr ? PQport(admin) : ""},
        {"dbname", database},   {"user", kRole},
        {"password", password}, {"client_encoding", "UTF8"}};
    // These may have been given just for the administrator's connection, so they are carried over
    // by hand. Empty ones are left out, and libpq's own defaults then apply.
    for (const char* keyword : {"sslmode", "sslrootcert", "connect_timeout"}) {
        std::string value = conninfoValue(admin, keyword);
        if (!value.empty()) keywords.emplace_back(keyword, value);
    }
    return connectWith(keywords);
}

// Runs inside the caller's transaction and may be repeated: a name that exists is reported with
// its ID and not inserted again. A name given twice in one run finds its own first row, so it is
// created once and then reported as already there.
bool makeAuctions(PGconn* conn, const std::vector<std::string>& names,
                  std::vector<std::string>& lines, std::string& error) {
    for (const std::string& name : names) {
        Rows rows;
        if (!run(conn, "SELECT Aukciono_id FROM zekt4521.Aukcionas WHERE Pavadinimas = $1", error,
                 {name}, &rows))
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
    // The lines are held back until the outcome is known. After the COMMIT they are progress for
    // standard output; when the schema differs they are the differences and go to standard error.
    std::vector<std::string> lines;
    SchemaOutcome outcome = applySchema(conn, schemaSql, lines, error);
    bool ok = outcome == SchemaOutcome::Created || outcome == SchemaOutcome::Matched;
    // Each step runs if the one before it succeeded, so error still holds the first failure when
    // the rollback comes.
    if (ok) ok = makeAuctions(conn, auctions, lines, error);
    if (ok) ok = run(conn, "COMMIT", error);
    if (!ok) {
        std::string ignored;
        // This also runs after a failed COMMIT. If no transaction is open by then, the server
        // answers with just a warning.
        run(conn, "ROLLBACK", ignored);
        if (outcome == SchemaOutcome::Differs) {
            for (const std::string& text : lines) fail(text);
            if (error.empty())
                error = "the existing schema zekt4521 differs from " + schemaPath +
                        "; nothing in it was changed";
            else
                error += " (" + schemaPath + ")";
        }
        return false;
    }
    for (const std::string& text : lines) say(text);
    return true;
}

// Why setup must not start, or empty: looked at before anything is made.
std::string refusalOf(const Found& found, const std::string& database,
                      const std::string& passwordPath, bool fileThere, bool passwordGiven) {
    if (found.database && !encodingFault(found.databaseEncoding).empty())
        return "the database " + database + " exists " + encodingFault(found.databaseEncoding) +
               "; drop it, or name another database in the program's target";
    // A password must be set in two cases: the role is missing, or it is known to have none.
    // runSetup works out the same condition to choose what it passes to makeRole, so the two must
    // stay alike.
    bool needPassword = !found.role || found.roleWithoutPassword;
    if (fileThere && needPassword)
        return passwordPath + " already exists, but the role zekt4521 " +
               (found.role ? "has no password" : "does not exist") + "; move the file away first";
    if (fileThere && passwordGiven)
        return passwordPath + " already holds the role's password; give none on standard input";
    // The server holds a verifier and cannot give the password back, so without the file the
    // administrator has to supply it.
    if (!fileThere && !needPassword && !passwordGiven)
        return "the role zekt4521 exists with a password, but " + passwordPath +
               " does not exist; give the role's password on standard input with "
               "--password-stdin (to choose a new one, set it with psql's "
               "\\password zekt4521 first)";
    // What passes is a password file with a role that has a password, or no file with either a
    // password to set or one given. In the case of an existing password and a given one, the role
    // is not changed and the given one goes into the file.
    return "";
}

// The database goes before the role because the server refuses to drop a role that still owns one.
// Each part is tried even when an earlier one failed, and each result is reported on standard
// error.
void undo(PGconn* admin, const Made& made, const std::string& database) {
    std::string error;
    if (made.database) {
        // FORCE ends other sessions on the database, which would otherwise block the drop. Like
        // CREATE DATABASE, this cannot run inside a transaction, so it stands outside the one
        // below.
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
    if (!made.roleUndo.empty()) {
        bool ok = run(admin, "BEGIN", error);
        // After the first failure the remaining statements are skipped, so error names the one
        // that failed. The order does not matter, as each statement restores a different property
        // of the role.
        for (const std::string& statement : made.roleUndo) ok = ok && run(admin, statement, error);
        if (ok && run(admin, "COMMIT", error)) {
            fail("put back the role zekt4521 as it was before this run");
        } else {
            std::string ignored;
            run(admin, "ROLLBACK", ignored);
            fail("could not put back the role zekt4521 as it was: " + error);
        }
    }
    if (!made.passwordFile.empty()) {
        if (unlink(made.passwordFile.c_str()) == 0)
            fail("removed " + made.passwordFile + " that this run wrote");
        else
            fail("could not remove " + made.passwordFile);
    }
}

// One setup at a time on the server, by a lock of the administrator's
// session: a second one waits a while, then gives up with the reason,
// instead of meeting the first one's half-made role.
bool lockSetup(PGconn* admin, std::string& error) {
    Rows rows;
    // The try form answers at once, so the waiting message appears just when there is something to
    // wait for. The lock belongs to the session and ends with the administrator's connection;
    // there is no unlock call.
    if (!run(admin, "SELECT pg_try_advisory_lock($1)", error, {kSetupLock}, &rows)) return false;
    if (rows[0][0] == "t") return true;
    say("another aukcionas-admin setup is at work on this server; waiting for it to end "
        "(at most 60 seconds)");
    if (!run(admin, "SET lock_timeout = '60s'", error)) return false;
    bool locked = run(admin, "SELECT pg_advisory_lock($1)", error, {kSetupLock});
    std::string ignored;
    // Without the reset, the 60 second limit would also apply to the role and database statements
    // that later run on this session.
    run(admin, "RESET lock_timeout", ignored);
    if (!locked && !interrupted())
        error =
            "another aukcionas-admin setup has been at work on this server for over 60 "
            "seconds; try again when it has ended (" +
            error + ")";
    return locked;
}

}  // namespace

// Returns 0 when all is made and 1 otherwise. Up to the password file a failure just closes the
// connection; from makeRole on, failures fall through to one place near the end that takes back
// what was made.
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
    // Standard input is read before the server is reached, so no connection or lock is held while
    // someone types.
    std::string givenPassword;
    if (options.passwordFromInput && !readPasswordFromInput(givenPassword, error)) {
        fail(error);
        return 1;
    }
    std::string passwordPath = options.directory + "/password.txt";

    catchInterrupts();
    PGconn* admin = connectAdmin(options.adminConnection);
    if (PQstatus(admin) != CONNECTION_OK) {
        fail("cannot connect as the administrator: " + oneLine(PQerrorMessage(admin)));
        // libpq wants PQfinish for a failed connection too. The finish helper does not exist yet,
        // so it is called directly.
        PQfinish(admin);
        return 1;
    }
    cancelOnInterrupt(admin);
    // Every return after this point goes through here once. The interrupt target is cleared before
    // the connection is freed, so it does not point to a closed one.
    auto finish = [&](int status) {
        cancelOnInterrupt(nullptr);
        PQfinish(admin);
        return status;
    };
    say(std::string("connected as ") + PQuser(admin) + " to " + PQhost(admin) + " port " +
        PQport(admin) + "; the program's target " + targetText + " names the database " +
        target.database);
    if (!lockSetup(admin, error)) {
        fail(interrupted() ? std::string("interrupted; nothing was made") : error);
        return finish(1);
    }

    Found found;
    if (!look(admin, target.database, found, error)) {
        fail("cannot read the server's catalogs: " + error);
        return finish(1);
    }

    struct stat fileState;
    // lstat does not follow links, so a symbolic link at that path counts as a file that is there,
    // even when its target is missing.
    bool fileThere = lstat(passwordPath.c_str(), &fileState) == 0;
    bool needPassword = !found.role || found.roleWithoutPassword;
    std::string refusal =
        refusalOf(found, target.database, passwordPath, fileThere, options.passwordFromInput);
    if (!refusal.empty()) {
        fail(refusal);
        return finish(1);
    }

    Made made;
    std::string password = givenPassword;
    if (!fileThere) {
        if (password.empty() && !generatePassword(password)) {
            fail("the system's random source cannot be read");
            return finish(1);
        }
        // The file comes before the role, so a password that cannot be stored is not given to the
        // server.
        if (!writePasswordFile(options.directory, password, error)) {
            fail("cannot write the password file: " + error);
            return finish(1);
        }
        made.passwordFile = passwordPath;
        struct stat written {};
        std::string owner;
        if (stat(passwordPath.c_str(), &written) == 0 && written.st_uid != geteuid()) {
            const passwd* user = getpwuid(written.st_uid);
            // An owner without an entry in the user database is shown by number, for example
            // "owned by 1005".
            owner =
                ", owned by " +
                (user != nullptr ? std::string(user->pw_name) : std::to_string(written.st_uid)) +
                ", the folder's owner";
        }
        say(passwordPath + ": written, mode 0600" + owner + ", with the " +
            (options.passwordFromInput ? "password given" : "generated password"));
    } else {
        // The role's session below logs in with it: a file that cannot be
        // read is named as such, not as a refused login.
        if (!readPasswordFile(passwordPath, password, error)) {
            fail("cannot read " + passwordPath + ": " + error +
                 "; put the file itself there, or move it away and give the role's password "
                 "with --password-stdin");
            return finish(1);
        }
        say(passwordPath + ": already there, kept");
    }

    std::vector<std::string> roleLines;
    // An interrupt also makes ok false; the message composed below is then replaced by the one
    // about the interruption at the end.
    bool ok = !interrupted() &&
              makeRole(admin, found, needPassword ? &password : nullptr, made, roleLines, error);
    // Another client made it meanwhile: a setup through another database
    // than this one's, which the lock does not keep out.
    if (!ok && (lastFailureCode() == "23505" || lastFailureCode() == "42710"))
        error =
            "the role zekt4521 was made by another client while this setup ran (another "
            "aukcionas-admin setup?): run setup again";
    else if (!ok)
        error = "cannot make the role zekt4521: " + error;
    for (const std::string& text : roleLines)
        if (ok) say(text);
    if (ok && !found.roleExcessRights.empty())
        say("WARNING: the role zekt4521 has " + found.roleExcessRights +
            ", which the program does not need, and its password lies in password.txt on "
            "every operator's desk: ALTER ROLE zekt4521 NOSUPERUSER NOCREATEROLE NOBYPASSRLS");

    if (ok && !found.database) {
        // The server accepts an encoding other than the template's just from template0, so UTF8
        // works here whatever template1 uses.
        ok = !interrupted() && run(admin,
                                   "CREATE DATABASE " + identifier(admin, target.database) +
                                       " OWNER " + kRole + " ENCODING 'UTF8' TEMPLATE template0",
                                   error);
        if (ok) {
            // Set at once after the statement succeeded, since CREATE DATABASE takes effect
            // without a COMMIT and any later failure has to drop it.
            made.database = true;
            say("database " + target.database + ": created, owned by zekt4521, in UTF8");
        } else if (lastFailureCode() == "42P04" || lastFailureCode() == "23505") {
            error = "the database " + target.database +
                    " was made by another client while "
                    "this setup ran (another aukcionas-admin setup?): run setup again";
        } else {
            error = "cannot create the database " + target.database + ": " + error;
        }
    } else if (ok) {
        say("database " + target.database + ": already there, UTF8, owned by " +
            found.databaseOwner);
    }

    if (ok && !interrupted()) {
        // This login also tests the password: where the server asks for it, a wrong one given for
        // a role that kept its own is refused here, and undo then removes the file written with
        // it.
        PGconn* role = connectRole(admin, target.database, password);
        cancelOnInterrupt(role);
        if (PQstatus(role) != CONNECTION_OK) {
            ok = false;
            error = std::string("cannot log in as zekt4521 over TCP to ") +
                    (PQhost(role) != nullptr ? PQhost(role) : "?") + " port " +
                    (PQport(role) != nullptr ? PQport(role) : "?") + ": " +
                    oneLine(PQerrorMessage(role));
        } else {
            ok = makeSchema(role, schemaSql, schemaPath, options.auctions, error);
        }
        // Interrupts are pointed back at the administrator's session before the role's is freed.
        // The role's session is closed before undo, which may drop the database it was using.
        cancelOnInterrupt(admin);
        PQfinish(role);
    }

    // An interrupt that came after the last step succeeded still counts, so ok alone does not
    // decide.
    if (!ok || interrupted()) {
        fail(interrupted() ? std::string("interrupted; taking back what this run made") : error);
        // This must come before finish, as it needs the administrator's connection and the setup
        // lock is still held while the objects are removed.
        undo(admin, made, target.database);
        return finish(1);
    }
    finish(0);
    say("still to do: a pg_hba.conf line that lets the operators' machines in, e.g.");
    say("  host " + target.database + " zekt4521 192.0.2.0/24 scram-sha-256");
    // The number was copied as text by look, so it can be printed after the connection is closed.
    say("still to do: max_connections (now " + found.maxConnections +
        ") must leave one connection for each operator running aukcionas");
    return 0;
}

}  // namespace admin
