// The steps of setup, in the order they run, each a function that says
// what it did and returns whether it succeeded. Everything that can be
// refused is looked at before anything is made. The role with its settings is one transaction, the
// schema with the auctions another, on a session of the role itself;
// CREATE DATABASE cannot be in a transaction, so when a later step fails,
// or an interrupt comes, the database, the role and password.txt that this
// run made are removed and what it changed on an existing role is put back.
// One setup at a time holds a lock on the server.
#include "admin/setup/setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "admin/common/interruption.h"
#include "admin/common/login_route.h"
#include "admin/common/password_file.h"
#include "admin/common/pq.h"
#include "admin/common/program_reach.h"
#include "admin/common/report.h"
#include "admin/common/session_settings.h"
#include "admin/common/sessions.h"
#include "admin/schema/program_needs.h"
#include "admin/schema/schema_compare.h"
#include "admin/schema/schema_file.h"
#include "core/names.h"
#include "core/password_file.h"
#include "core/target.h"

namespace admin {

namespace {

// The key of the advisory lock that one setup at a time holds.
constexpr const char* kSetupLock = "4521";

// setup's status when everything is made but zekt4521 has not logged in.
constexpr int kLoginPending = 3;

// What is on the server before anything is made.
struct Found {
    bool role = false;
    bool roleCanLogin = false;
    bool roleWithoutPassword = false;  // known only to a superuser
    bool database = false;
    std::string databaseEncoding, databaseOwner;
    std::vector<std::string> roleSettings;          // "name=value", for every database
    std::vector<std::string> roleDatabaseSettings;  // "name=value", IN DATABASE the target's
    std::string roleExcessRights;                   // "SUPERUSER, BYPASSRLS"; empty: none
    std::string maxConnections;
};

// What this run made, so that a failure can take it back.
struct Made {
    bool role = false;
    std::vector<std::string> roleUndo;  // puts an existing role's changes back
    bool database = false;
    std::string passwordFile;  // empty: none written
    WrittenFile written;
};

// One run of setup: what it was given, what it found and what it made.
struct Setup {
    const Options* options = nullptr;
    const char* targetText = "";
    core::Target target;
    std::string schemaPath, schemaSql;
    std::string passwordPath;
    std::string password;     // given on standard input, generated, or read
    PGconn* admin = nullptr;  // runSetup owns it
    std::string role;         // the login role, quoted as an identifier
    Found found;
    bool fileThere = false;
    Made made;
    bool loginPending = false;  // all made, but zekt4521 did not log in from here
    std::string hbaLine;        // the pg_hba.conf line that would let it in
    std::string error;          // why the step that failed failed
};

// A step's failure, and why.
bool failed(Setup& setup, const std::string& why) {
    setup.error = why;
    return false;
}

// What another client made while this setup ran, which the lock keeps out
// only when it comes through the same database.
std::string madeMeanwhile(const std::string& what) {
    return what +
           " was made by another client while this setup ran (another aukcionas-admin setup?): "
           "run setup again";
}

// A step that is not begun once an interrupt has come.
bool step(bool (*make)(Setup&), Setup& setup) { return !interrupted() && make(setup); }

// The statements in one transaction: all of them, or none; a failure
// carries the failed statement's SQLSTATE.
Ran inTransaction(PGconn* conn, const std::vector<std::string>& statements, std::string& error) {
    if (statements.empty()) return {true, ""};
    Transaction transaction(conn, error);
    Ran ran{transaction.begun(), ""};
    for (const std::string& statement : statements)
        if (ran) ran = run(conn, statement, error);
    return ran ? transaction.commit(error) : ran;
}

// What setup is given, read before any connection: the target's database,
// the schema file and the password on standard input.
bool readInputs(Setup& setup) {
    if (setup.target.database.empty())
        return failed(
            setup, std::string("the program's target ") + setup.targetText + " names no database");
    setup.schemaPath = findSchemaFile(setup.options->schemaFile);
    if (!readWholeFile(setup.schemaPath, setup.schemaSql, setup.error))
        return failed(setup, "cannot read the schema file: " + setup.error);
    return !setup.options->passwordFromInput || readPasswordFromInput(setup.password, setup.error);
}

// One setup at a time on the server, by a lock of the administrator's
// session: a second one waits a while, then gives up with the reason,
// instead of meeting the first one's half-made role.
bool lockSetup(Setup& setup) {
    Rows rows;
    if (!run(setup.admin, "SELECT pg_try_advisory_lock($1)", setup.error, {kSetupLock}, &rows))
        return false;
    if (asBool(rows[0][0])) return true;
    say("another aukcionas-admin setup is at work on this server; waiting for it to end "
        "(at most 60 seconds)");
    if (!run(setup.admin, "SET lock_timeout = '60s'", setup.error)) return false;
    bool locked = run(setup.admin, "SELECT pg_advisory_lock($1)", setup.error, {kSetupLock});
    std::string ignored;
    run(setup.admin, "RESET lock_timeout", ignored);
    if (!locked && !interrupted())
        setup.error =
            "another aukcionas-admin setup has been at work on this server for over 60 "
            "seconds; try again when it has ended (" +
            setup.error + ")";
    return locked;
}

bool readFound(PGconn* conn, const std::string& database, Found& found, std::string& error) {
    Rows rows;
    if (!run(conn, "SELECT rolcanlogin FROM pg_roles WHERE rolname = $1", error, {core::kLoginUser},
             &rows))
        return false;
    found.role = !rows.empty();
    found.roleCanLogin = found.role && asBool(rows[0][0]);
    if (found.role) {
        // Only a superuser may read the password column; for anyone else the
        // role is taken to have one.
        std::string ignored;
        if (run(conn, "SELECT rolpassword IS NULL FROM pg_authid WHERE rolname = $1", ignored,
                {core::kLoginUser}, &rows) &&
            !rows.empty())
            found.roleWithoutPassword = asBool(rows[0][0]);
        if (!run(conn,
                 "SELECT unnest(setconfig) FROM pg_db_role_setting"
                 " WHERE setrole = $1::regrole AND setdatabase = 0",
                 error, {core::kLoginUser}, &rows))
            return false;
        for (const auto& row : rows) found.roleSettings.push_back(row[0]);
        // Settings made for the role IN DATABASE win over the role's own.
        if (!run(conn,
                 "SELECT unnest(setconfig) FROM pg_db_role_setting"
                 " WHERE setrole = $1::regrole"
                 " AND setdatabase = (SELECT oid FROM pg_database WHERE datname = $2)",
                 error, {core::kLoginUser, database}, &rows))
            return false;
        for (const auto& row : rows) found.roleDatabaseSettings.push_back(row[0]);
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

bool look(Setup& setup) {
    return readFound(setup.admin, setup.target.database, setup.found, setup.error) ||
           failed(setup, "cannot read the server's catalogs: " + setup.error);
}

// Whether setup may start, looked at before anything is made.
bool allowed(Setup& setup) {
    const Found& found = setup.found;
    const std::string& path = setup.passwordPath;
    const bool given = setup.options->passwordFromInput;
    struct stat ignored {};
    setup.fileThere = lstat(path.c_str(), &ignored) == 0;
    if (found.database && !encodingFault(found.databaseEncoding).empty())
        return failed(setup, "the database " + setup.target.database + " exists " +
                                 encodingFault(found.databaseEncoding) +
                                 "; drop it, or name another database in the program's target");
    bool needPassword = !found.role || found.roleWithoutPassword;
    if (setup.fileThere && needPassword)
        return failed(setup, path + " already exists, but the role zekt4521 " +
                                 (found.role ? "has no password" : "does not exist") +
                                 "; move the file away first");
    if (setup.fileThere && given)
        return failed(setup,
                      path + " already holds the role's password; give none on standard input");
    if (!setup.fileThere && !needPassword && !given)
        return failed(setup, "the role zekt4521 exists with a password, but " + path +
                                 " does not exist; give the role's password on standard input "
                                 "with --password-stdin (to choose a new one, set it with psql's "
                                 "\\password zekt4521 first)");
    return true;
}

// password.txt: written with the given or a generated password when it is
// not there; else read, since the role's session below logs in with it.
bool preparePasswordFile(Setup& setup) {
    if (setup.fileThere) {
        // A file that cannot be read is named as such, not as a refused login.
        if (!readPasswordFile(setup.passwordPath, setup.password, setup.error))
            return failed(setup, "cannot read " + setup.passwordPath + ": " + setup.error +
                                     "; put the file itself there, or move it away and give "
                                     "the role's password with --password-stdin");
        say(setup.passwordPath + ": already there, kept");
        return true;
    }
    if (setup.password.empty() && !generatePassword(setup.password))
        return failed(setup, "the system's random source cannot be read");
    if (!writePasswordFile(setup.options->directory, setup.password, setup.error,
                           &setup.made.written))
        return failed(setup, "cannot write the password file: " + setup.error);
    setup.made.passwordFile = setup.passwordPath;
    // Run as root, the file was given to the folder's owner.
    std::string owner;
    if (setup.made.written.owner != geteuid())
        owner = ", owned by " + userName(setup.made.written.owner) + ", the folder's owner";
    say(setup.passwordPath + ": written, mode 0600" + owner + ", with the " +
        (setup.options->passwordFromInput ? "password given" : "generated password"));
    return true;
}

// What the role's transaction does, what puts an existing role back, and
// the lines that say it.
struct RoleChange {
    std::vector<std::string> statements, undo, lines;
};

// The role's password when it has none, given to the server as its SCRAM
// verifier, never the password itself, so that no statement log can hold
// it; and its right to log in.
bool loginStatements(Setup& setup, RoleChange& change) {
    const Found& found = setup.found;
    if (found.role && !found.roleWithoutPassword) {
        change.lines.push_back("role zekt4521: already there; its password is kept");
    } else {
        char* verifier = PQencryptPasswordConn(setup.admin, setup.password.c_str(),
                                               core::kLoginUser, "scram-sha-256");
        if (verifier == nullptr)
            return failed(
                setup, "the password cannot be encrypted: " + oneLine(PQerrorMessage(setup.admin)));
        const std::string password = literal(setup.admin, verifier);
        PQfreemem(verifier);
        if (!found.role) {
            change.statements.push_back("CREATE ROLE " + setup.role + " LOGIN PASSWORD " +
                                        password);
            change.lines.push_back("role zekt4521: created, login with a password");
        } else {
            change.statements.push_back("ALTER ROLE " + setup.role + " PASSWORD " + password);
            change.undo.push_back("ALTER ROLE " + setup.role + " PASSWORD NULL");
            change.lines.push_back("role zekt4521: already there without a password; password set");
        }
    }
    if (found.role && !found.roleCanLogin) {
        change.statements.push_back("ALTER ROLE " + setup.role + " LOGIN");
        change.undo.push_back("ALTER ROLE " + setup.role + " NOLOGIN");
        change.lines.push_back("role zekt4521: allowed to log in");
    }
    return true;
}

// One setting of the role, unless it has it already, with what puts back
// the role's own value.
void settingStatement(Setup& setup, RoleChange& change, const std::string& name,
                      const std::string& value) {
    const std::string prefix = name + "=";
    std::string before;  // the role's own value, to put back; empty: none
    for (const std::string& entry : setup.found.roleSettings)
        if (entry.compare(0, prefix.size(), prefix) == 0) before = entry.substr(prefix.size());
    if (before == value) {
        change.lines.push_back("role zekt4521: " + name + " already " + value);
        return;
    }
    const std::string alter = "ALTER ROLE " + setup.role;
    change.statements.push_back(alter + " SET " + name + " = " + literal(setup.admin, value));
    change.undo.push_back(before.empty()
                              ? alter + " RESET " + name
                              : alter + " SET " + name + " = " + literal(setup.admin, before));
    change.lines.push_back("role zekt4521: " + name + " set to " + value);
}

// A setting made for the role IN DATABASE the target's, which overrides
// the role's own: reset unless it is the value the program needs, with
// what puts it back.
void databaseSettingStatement(Setup& setup, RoleChange& change, const std::string& name,
                              const std::string& value) {
    const std::string prefix = name + "=";
    for (const std::string& entry : setup.found.roleDatabaseSettings) {
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string before = entry.substr(prefix.size());
        if (before == value) return;
        const std::string alter = "ALTER ROLE " + setup.role + " IN DATABASE " +
                                  identifier(setup.admin, setup.target.database);
        std::string reset = alter + " RESET ";
        change.statements.push_back(reset.append(name));
        std::string undo = alter + " SET ";
        undo.append(name).append(" = ").append(literal(setup.admin, before));
        change.undo.push_back(undo);
        std::string said = "role zekt4521: " + name;
        said.append(" IN DATABASE ").append(setup.target.database).append(" was ");
        change.lines.push_back(said.append(before).append(", reset"));
    }
}

// The role's session settings that it lacks.
bool settingStatements(Setup& setup, RoleChange& change) {
    for (const SessionSetting& setting : kSessionSettings) {
        // A server older than a setting has no such timeout to switch off.
        Rows known;
        if (!run(setup.admin, "SELECT 1 FROM pg_settings WHERE name = $1", setup.error,
                 {setting.name}, &known))
            return false;
        if (!known.empty()) settingStatement(setup, change, setting.name, setting.value);
        if (!known.empty()) databaseSettingStatement(setup, change, setting.name, setting.value);
    }
    settingStatement(setup, change, "client_encoding", core::kClientEncoding);
    databaseSettingStatement(setup, change, "client_encoding", core::kClientEncoding);
    return true;
}

// The role, its password and its settings, in one transaction.
bool makeRole(Setup& setup) {
    RoleChange change;
    Ran ran;
    if (loginStatements(setup, change) && settingStatements(setup, change))
        ran = inTransaction(setup.admin, change.statements, setup.error);
    if (!ran) {
        const std::string& code = ran.failureCode;
        return failed(setup, code == "23505" || code == "42710"
                                 ? madeMeanwhile("the role zekt4521")
                                 : "cannot make the role zekt4521: " + setup.error);
    }
    setup.made.role = !setup.found.role;
    if (setup.found.role) setup.made.roleUndo = change.undo;
    for (const std::string& text : change.lines) say(text);
    if (!setup.found.roleExcessRights.empty())
        say("WARNING: the role zekt4521 " + excessRightsWarning(setup.found.roleExcessRights));
    return true;
}

bool makeDatabase(Setup& setup) {
    const std::string& database = setup.target.database;
    if (setup.found.database) {
        say("database " + database + ": already there, UTF8, owned by " +
            setup.found.databaseOwner);
        return true;
    }
    const Ran ran = run(setup.admin,
                        "CREATE DATABASE " + identifier(setup.admin, database) + " OWNER " +
                            setup.role + " ENCODING 'UTF8' TEMPLATE template0",
                        setup.error);
    if (!ran) {
        const std::string& code = ran.failureCode;
        return failed(setup, code == "42P04" || code == "23505"
                                 ? madeMeanwhile("the database " + database)
                                 : "cannot create the database " + database + ": " + setup.error);
    }
    setup.made.database = true;
    say("database " + database + ": created, owned by zekt4521, in UTF8");
    return true;
}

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

// The schema and the auctions, in one transaction of the role: its own
// session, or the administrator's as the role (setRole: SET LOCAL ROLE ...).
bool makeSchema(PGconn* conn, const std::string& setRole, const std::string& schemaSql,
                const std::string& schemaPath, const std::vector<std::string>& auctions,
                std::string& error) {
    Transaction transaction(conn, error);
    if (!transaction.begun()) return false;
    std::vector<std::string> lines;
    const SchemaLoad load = setRole.empty() ? SchemaLoad::OwnSession : SchemaLoad::AsRole;
    SchemaOutcome outcome = !setRole.empty() && !run(conn, setRole, error)
                                ? SchemaOutcome::Failed
                                : applySchema(conn, schemaSql, load, lines, error);
    bool ok = outcome == SchemaOutcome::Created || outcome == SchemaOutcome::Matched;
    if (ok) ok = makeAuctions(conn, auctions, lines, error);
    if (ok) ok = transaction.commit(error);
    if (!ok) {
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

// The line of pg_hba.conf that lets the role in from the address the
// server saw, as its refusal names it, else as the administrator's
// session shows it.
std::string hbaLine(Setup& setup, const std::string& refusal) {
    std::string address;
    const std::string mark = "entry for host \"";
    std::string::size_type at = refusal.find(mark);
    if (at != std::string::npos) {
        at += mark.size();
        address = refusal.substr(at, refusal.find('"', at) - at);
    } else {
        Rows rows;
        std::string ignored;
        if (run(setup.admin, "SELECT host(inet_client_addr())", ignored, {}, &rows) &&
            !rows.empty())
            address = rows[0][0];
    }
    if (address.empty()) address = "ADDRESS";
    const char* bits = address.find(':') != std::string::npos ? "/128" : "/32";
    return "host " + setup.target.database + " zekt4521 " + address + bits + " scram-sha-256";
}

// The schema and the auctions made by the administrator as the role, on
// the target's database, where the role cannot log in from here yet.
bool loadSchemaAsAdministrator(Setup& setup) {
    Connection conn = connectAdministratorTo(setup.admin, setup.target.database);
    cancelOnInterrupt(conn.get());
    bool ok = PQstatus(conn.get()) == CONNECTION_OK;
    if (!ok)
        setup.error = "cannot connect as the administrator to the database " +
                      setup.target.database + ": " + oneLine(PQerrorMessage(conn.get()));
    else
        ok = makeSchema(conn.get(), "SET LOCAL ROLE " + setup.role, setup.schemaSql,
                        setup.schemaPath, setup.options->auctions, setup.error);
    cancelOnInterrupt(setup.admin);
    if (ok) {
        say("schema zekt4521: made by the administrator as zekt4521 (SET ROLE), since "
            "zekt4521 did not log in");
        setup.loginPending = true;
    }
    return ok;
}

// The schema and the auctions, on the role's own session, which proves its
// login; its password goes only where the administrator's server is.
bool loadSchema(Setup& setup) {
    LoginRoute route = loginRoute(setup.admin, core::programHost(setup.target));
    if (setup.target.overSocket && overSocket(setup.admin)) {
        // The program's login goes over a socket too: the administrator's.
        route.verified = true;
        route.host = PQhost(setup.admin);
        route.hostaddr.clear();
        route.how =
            "it is the socket that the administrator reached, as the program's unix: "
            "target does";
    }
    if (!route.verified) {
        say("login as zekt4521: not tried, so that its password goes to no one but this "
            "server: " +
            route.how);
        return loadSchemaAsAdministrator(setup);
    }
    Connection role = connectRole(setup.admin, route, setup.target.database, setup.password);
    cancelOnInterrupt(role.get());
    bool ok = PQstatus(role.get()) == CONNECTION_OK;
    const std::string where = (route.hostaddr.empty() ? "over the socket " + route.host
                                                      : "over TCP to " + route.hostaddr) +
                              " port " + route.port;
    if (!ok) {
        const std::string refusal = oneLine(PQerrorMessage(role.get()));
        cancelOnInterrupt(setup.admin);
        if (refusal.find("pg_hba.conf") != std::string::npos && !interrupted()) {
            say("login as zekt4521 " + where + ": refused by pg_hba.conf (" + refusal + ")");
            setup.hbaLine = hbaLine(setup, refusal);
            return loadSchemaAsAdministrator(setup);
        }
        return failed(setup, "cannot log in as zekt4521 " + where + ": " + refusal);
    }
    ok = seenByAdministrator(setup.admin, role.get(), setup.error);
    if (ok)
        say("login as zekt4521: works " + where + ", the password sent there only because " +
            route.how + "; the administrator's server holds that session");
    ok = ok && makeSchema(role.get(), "", setup.schemaSql, setup.schemaPath,
                          setup.options->auctions, setup.error);
    cancelOnInterrupt(setup.admin);
    return ok;
}

void undo(const Setup& setup) {
    const Made& made = setup.made;
    const std::string& database = setup.target.database;
    std::string error;
    auto said = [&error](bool done, const std::string& doneText, const std::string& notDone) {
        fail(done ? doneText : notDone + error);
    };
    if (made.database)
        said(run(setup.admin,
                 "DROP DATABASE " + identifier(setup.admin, database) + " WITH (FORCE)", error),
             "removed the database " + database + " that this run created",
             "could not remove the database " + database + ": ");
    if (made.role)
        said(run(setup.admin, "DROP ROLE " + setup.role, error),
             "removed the role zekt4521 that this run created",
             "could not remove the role zekt4521: ");
    if (!made.roleUndo.empty())
        said(inTransaction(setup.admin, made.roleUndo, error),
             "put back the role zekt4521 as it was before this run",
             "could not put back the role zekt4521 as it was: ");
    if (!made.passwordFile.empty()) {
        // From the folder that was opened, whatever its path names now.
        const std::string& folder = setup.options->directory;
        const std::string which = sameFolder(made.written, folder)
                                      ? made.passwordFile
                                      : "password.txt in the folder that was " + folder +
                                            " when it was written (" + folder +
                                            " is another folder now)";
        said(removeWrittenFile(made.written, error), "removed " + which + " that this run wrote",
             "left " + which + ": ");
    }
}

// The looks first, which change nothing; then the making, taken back whole
// when a step fails or an interrupt comes.
bool setUp(Setup& setup) {
    if (!lockSetup(setup) || !look(setup) || !allowed(setup) || interrupted()) {
        fail(interrupted() ? std::string("interrupted; nothing was made") : setup.error);
        return false;
    }
    if (step(preparePasswordFile, setup) && step(makeRole, setup) && step(makeDatabase, setup) &&
        step(loadSchema, setup) && !interrupted())
        return true;
    fail(interrupted() ? std::string("interrupted; taking back what this run made") : setup.error);
    undo(setup);
    return false;
}

}  // namespace

int runSetup(const Options& options, const char* targetText) {
    Setup setup;
    setup.options = &options;
    setup.targetText = targetText;
    setup.target = core::parseTarget(targetText);
    setup.passwordPath = options.directory + "/" + core::kPasswordFileName;
    if (!readInputs(setup)) {
        fail(setup.error);
        return 1;
    }
    catchInterrupts();
    Connection admin = connectAdministrator(options.adminConnection);
    if (PQstatus(admin.get()) != CONNECTION_OK) {
        fail("cannot connect as the administrator: " + oneLine(PQerrorMessage(admin.get())));
        return 1;
    }
    setup.admin = admin.get();
    setup.role = identifier(setup.admin, core::kLoginUser);
    say(std::string("connected as ") + PQuser(setup.admin) + " to " + PQhost(setup.admin) +
        " port " + PQport(setup.admin) + "; the program's target " + targetText +
        " names the database " + setup.target.database);
    for (const std::string& warning : reachWarnings(setup.admin, setup.target, targetText))
        say("WARNING: " + warning);
    cancelOnInterrupt(setup.admin);
    const bool done = setUp(setup);
    cancelOnInterrupt(nullptr);
    if (setup.made.written.folder >= 0) close(setup.made.written.folder);
    if (!done) return 1;
    if (!setup.hbaLine.empty()) {
        say("still to do: this line in pg_hba.conf, above any line that would match first, and a "
            "reload of the server (SELECT pg_reload_conf()), so that zekt4521 logs in from here:");
        say("  " + setup.hbaLine);
    } else if (setup.loginPending && !loopbackOnly(core::programHost(setup.target))) {
        say("still to do: a pg_hba.conf line that lets the operators' machines in, e.g.");
        say("  host " + setup.target.database + " zekt4521 192.0.2.0/24 scram-sha-256");
    }
    say("still to do: max_connections (now " + setup.found.maxConnections +
        ") must leave one connection for each operator running aukcionas");
    if (!setup.loginPending) return 0;
    say("setup made everything, but zekt4521 has not logged in from here: once it can, run "
        "setup again, which then proves the login and changes nothing else");
    return kLoginPending;
}

}  // namespace admin
