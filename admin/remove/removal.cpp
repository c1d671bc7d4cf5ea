// The reverse of setup, planned whole before anything changes: when the
// plan finds the role tied to anything setup did not make, nothing is
// removed. Then, in the order that keeps every step safe to repeat: the
// sessions, the database (or, where it holds what setup did not make, the
// schema zekt4521 alone, with the role, in one transaction), the role, and
// last the files, which stay while the role that they hold the password of
// is still there.
#include "admin/remove/removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/common/login_route.h"
#include "admin/common/password_file.h"
#include "admin/common/pq.h"
#include "admin/common/report.h"
#include "admin/common/sessions.h"
#include "admin/remove/removal_plan.h"
#include "core/names.h"
#include "core/password_file.h"
#include "core/target.h"

namespace admin {

namespace {

// A password.txt named on the command line, as remove found it.
struct FoundFile {
    std::string path;  // as named: DIR/password.txt
    WrittenFile file;  // the folder as opened, the file's device and inode
    bool present = false;
    std::string password;
    bool proven = false;   // its password logged in as zekt4521
    std::string proofPid;  // the server process of that login, remove's own session
    std::string why;       // why it is kept
};

// Reads DIR/password.txt relative to the folder opened once, as setup
// reads it: never through a link, never waiting on a FIFO, only a regular
// file.
FoundFile openFound(const std::string& directory) {
    FoundFile found;
    found.path = directory + "/" + core::kPasswordFileName;
    found.file.folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (found.file.folder < 0) {
        found.why = "the folder " + directory + " cannot be opened: " + std::strerror(errno);
        return found;
    }
    struct stat state {};
    int cause = 0;
    found.present = readPasswordFileAt(found.file.folder, core::kPasswordFileName, found.password,
                                       found.why, cause, &state);
    if (cause == ELOOP) found.why = "a symbolic link, which remove never follows";
    if (cause == ENOENT) found.why = "not there";
    found.file.device = state.st_dev;
    found.file.inode = state.st_ino;
    return found;
}

// Whether the file's password logs in as zekt4521, on a route to the
// administrator's server only.
void prove(PGconn* admin, const core::Target& target, const std::string& database,
           FoundFile& found) {
    const LoginRoute route = loginRoute(admin, core::programHost(target));
    if (!route.verified) {
        found.why =
            "its password cannot be proven to be the role's, since it goes to no one "
            "but this server: " +
            route.how;
        return;
    }
    Connection role = connectRole(admin, route, database, found.password);
    std::string error;
    if (PQstatus(role.get()) == CONNECTION_OK)
        found.proofPid = std::to_string(PQbackendPID(role.get()));
    if (PQstatus(role.get()) != CONNECTION_OK)
        found.why = "it does not log in as zekt4521 (" + oneLine(PQerrorMessage(role.get())) + ")";
    else if (!seenByAdministrator(admin, role.get(), error))
        found.why = error;
    else
        found.proven = true;
}

// Asked on the terminal, or read from standard input: only the answer
// "yes", the whole line, goes on.
bool confirmed() {
    std::fputs("remove what is listed above? type yes to go on: ", stderr);
    std::fflush(stderr);
    char* answer = nullptr;
    std::size_t size = 0;
    ssize_t length = getline(&answer, &size, stdin);
    const std::string line =
        length > 0 ? std::string(answer, static_cast<std::size_t>(length)) : "";
    std::free(answer);
    return line == "yes\n" || line == "yes";
}

// The password.txt in each folder given (the current one by default),
// each proven to log in as zekt4521 or not.
std::vector<FoundFile> findFiles(PGconn* conn, const Options& options, const core::Target& target,
                                 const RemovalPlan& plan) {
    std::vector<FoundFile> files;
    const std::vector<std::string> folders =
        options.directories.empty() ? std::vector<std::string>{"."} : options.directories;
    for (const std::string& folder : folders) {
        files.push_back(openFound(folder));
        FoundFile& found = files.back();
        if (!found.present) continue;
        if (!plan.role)
            found.why = "the role zekt4521 is not there to prove it holds its password";
        else
            prove(conn, target, plan.database ? target.database : "postgres", found);
    }
    return files;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// What stays and would have to go for the role to go: while there is any,
// nothing is removed. Each line says how the administrator frees it.
std::vector<std::string> blockers(const RemovalPlan& plan, std::vector<std::string>& remedies) {
    std::vector<std::string> all = plan.ties;
    if (!plan.dropsDatabase())
        all.insert(all.end(), plan.tiesInDatabase.begin(), plan.tiesInDatabase.end());
    if (!all.empty())
        remedies.push_back(
            "what zekt4521 owns or is granted beyond what setup made stays while the role does: "
            "in each database named, REASSIGN OWNED BY zekt4521 TO " +
            plan.administrator + " (which keeps those objects, given to " + plan.administrator +
            "), then DROP OWNED BY zekt4521 (which revokes its rights, and drops what it still "
            "owns)");
    all.insert(all.end(), plan.attached.begin(), plan.attached.end());
    if (!plan.attached.empty())
        remedies.push_back(
            "what setup did not make in or upon the schema zekt4521 would go with it: move it "
            "out of the schema (ALTER ... SET SCHEMA), or drop it");
    if (plan.dropsDatabase() && !plan.otherSessions.empty()) {
        all.insert(all.end(), plan.otherSessions.begin(), plan.otherSessions.end());
        remedies.push_back(
            "other users' sessions on the database keep it from being dropped: "
            "end them (SELECT pg_terminate_backend(PID))");
    }
    return all;
}

// What will go and what stays, one line each; false when nothing goes.
bool sayPlan(const RemovalPlan& plan, const std::string& database,
             const std::vector<std::string>& blocking, const std::vector<FoundFile>& files) {
    bool anything = plan.role;
    if (plan.dropsDatabase()) {
        say("to remove: the database " + database +
            ", owned by zekt4521, which holds nothing but what setup made");
        anything = true;
    } else if (plan.database && plan.databaseOwner != core::kLoginUser) {
        say("to keep: the database " + database + ", owned by " + plan.databaseOwner +
            ", not by zekt4521: setup did not make it");
    } else if (plan.database) {
        say("to keep: the database " + database + ", since it holds what setup did not make (" +
            joined(plan.foreign.empty() ? plan.attached : plan.foreign, "; ") +
            "); it is given to " + plan.administrator);
    }
    if (plan.database && !plan.dropsDatabase() && plan.schema && plan.role)
        say("to remove: the schema zekt4521 in the database " + database +
            (plan.tables.empty() ? std::string(", empty")
                                 : ", with the program's tables " + joined(plan.tables, ", ")));
    if (plan.databaseRights) say("to remove: the rights of zekt4521 on the database " + database);
    if (plan.role) say("to remove: the role zekt4521, with its settings");
    for (const std::string& membership : plan.memberships) say("to remove: " + membership);
    for (const std::string& blocker : blocking) say("to keep: " + blocker);
    for (const FoundFile& found : files) {
        if (found.proven) {
            say("to remove: " + found.path + ", whose password logs in as zekt4521");
            anything = true;
        } else {
            say((found.present ? "to keep: " : "") + found.path + ": " + found.why);
        }
    }
    return anything;
}

// Whether the removal may go ahead: nothing that stays ties the role, no
// session of zekt4521 open unless --force ends them, and the
// administrator's yes.
bool mayGoAhead(const RemovalPlan& plan, const Options& options,
                const std::vector<std::string>& blocking,
                const std::vector<std::string>& remedies) {
    if (!blocking.empty()) {
        fail("nothing was removed, since zekt4521 cannot go without what is kept above: " +
             joined(remedies, "; ") + "; then run remove again");
        return false;
    }
    if (!plan.sessions.empty() && !options.force) {
        std::string list;
        for (const RoleSession& session : plan.sessions)
            list += (list.empty() ? "" : "; ") + session.text;
        fail(std::to_string(plan.sessions.size()) + " session(s) of zekt4521 are open: " + list +
             ". Let the operators end their programs first, or give --force to end those "
             "sessions; nothing was removed");
        return false;
    }
    if (!options.yes && !confirmed()) {
        fail("not confirmed; nothing was removed");
        return false;
    }
    return true;
}

// "{1,2,3}", for a parameter of type integer[].
std::string pidArray(const std::vector<std::string>& pids) {
    std::string array = "{";
    for (const std::string& pid : pids) array += (array.size() > 1 ? "," : "") + pid;
    return array + "}";
}

// With --force, the sessions that the plan named are ended, each waited
// for, and counted only when it did end. Then no session of zekt4521 may
// be left but the logins that proved the files (ending on their own): one
// opened since the plan was read was never confirmed, and stops the
// removal before anything is dropped.
bool endSessions(PGconn* conn, const RemovalPlan& plan, const Options& options,
                 const std::vector<FoundFile>& files) {
    Rows rows;
    std::string error;
    std::vector<std::string> pids;
    for (const RoleSession& session : plan.sessions) pids.push_back(session.pid);
    if (options.force && !pids.empty()) {
        if (!run(conn,
                 "SELECT count(*) FILTER (WHERE pg_terminate_backend(pid, 5000))"
                 " FROM pg_stat_activity WHERE pid = ANY ($1::integer[]) AND usename = $2",
                 error, {pidArray(pids), core::kLoginUser}, &rows)) {
            fail("cannot end the sessions of zekt4521: " + error + "; nothing was removed");
            return false;
        }
        say("sessions of zekt4521: " + rows[0][0] + " ended");
    }
    std::vector<std::string> own;
    for (const FoundFile& found : files)
        if (!found.proofPid.empty()) own.push_back(found.proofPid);
    if (!run(conn,
             "SELECT pid, coalesce(datname, ''), coalesce(host(client_addr), 'a local socket')"
             " FROM pg_stat_activity WHERE usename = $1 AND pid <> pg_backend_pid()"
             " AND pid <> ALL ($2::integer[]) ORDER BY pid",
             error, {core::kLoginUser, pidArray(own)}, &rows)) {
        fail("cannot read the sessions of zekt4521: " + error + "; nothing was removed");
        return false;
    }
    if (rows.empty()) return true;
    std::string left;
    for (const auto& row : rows)
        left +=
            (left.empty() ? "" : "; ") + ("pid " + row[0] + " on " + row[1] + " from " + row[2]);
    fail("a session of zekt4521 that the plan did not name is open (" + left +
         "): nothing was removed; run remove again to see it named");
    return false;
}

// The role alone, where it has no database; after the database, when the
// plan found nothing else of the role's anywhere.
bool dropRole(PGconn* conn, const char* since) {
    std::string error;
    if (!run(conn, std::string("DROP ROLE ") + core::kLoginUser, error)) {
        fail("cannot drop the role zekt4521: " + error + since +
             "; its password.txt files are kept");
        return false;
    }
    say("role zekt4521: dropped, with its settings");
    return true;
}

// The whole database, then the role.
bool dropDatabaseAndRole(PGconn* conn, const std::string& database) {
    std::string error;
    if (!run(conn, "DROP DATABASE " + identifier(conn, database), error)) {
        fail("cannot drop the database " + database + ": " + error + "; nothing was removed");
        return false;
    }
    say("database " + database + ": dropped");
    return dropRole(conn,
                    " (the database is dropped; what holds the role was made since remove "
                    "looked: free it, then remove again)");
}

// The database kept: in one transaction on it, the schema zekt4521 with
// the program's tables (never with anything else: no CASCADE), the role's
// rights on the database, the database given to the administrator when
// zekt4521 owns it, and the role. All of it, or nothing.
bool takeFromKeptDatabase(PGconn* admin, const RemovalPlan& plan, const std::string& database) {
    Connection conn = connectAdministratorTo(admin, database);
    std::string error;
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        fail("cannot connect to the database " + database + ": " +
             oneLine(PQerrorMessage(conn.get())) + "; nothing was removed");
        return false;
    }
    PGconn* there = conn.get();
    std::vector<std::string> statements;
    if (!plan.tables.empty()) statements.push_back("DROP TABLE " + joined(plan.tables, ", "));
    if (plan.schema) statements.push_back(std::string("DROP SCHEMA ") + core::kSchema);
    const std::string name = identifier(there, database);
    if (plan.databaseRights)
        statements.push_back("REVOKE ALL ON DATABASE " + name + " FROM " + core::kLoginUser);
    if (plan.databaseOwner == core::kLoginUser)
        statements.push_back("ALTER DATABASE " + name + " OWNER TO CURRENT_USER");
    statements.push_back(std::string("DROP ROLE ") + core::kLoginUser);
    Transaction transaction(there, error);
    bool ran = transaction.begun();
    for (const std::string& statement : statements)
        if (ran) ran = run(there, statement, error);
    if (ran) ran = transaction.commit(error);
    if (!ran) {
        fail("cannot remove from the database " + database + ": " + error +
             "; nothing was removed");
        return false;
    }
    if (plan.schema)
        say("schema zekt4521 in the database " + database + ": dropped, with its tables");
    if (plan.databaseRights) say("rights of zekt4521 on the database " + database + ": revoked");
    say("role zekt4521: dropped, with its settings");
    if (plan.databaseOwner == core::kLoginUser)
        say("database " + database + ": kept, now owned by " + plan.administrator +
            ", with what setup did not make in it; once no one needs that, drop it by hand: "
            "DROP DATABASE " +
            name);
    return true;
}

// The proven password.txt files removed; 1 when one could not be.
int removeFiles(std::vector<FoundFile>& files) {
    int status = 0;
    std::string error;
    for (FoundFile& found : files) {
        if (!found.proven) continue;
        if (removeWrittenFile(found.file, error)) {
            say(found.path + ": removed");
        } else {
            fail("could not remove " + found.path + ": " + error);
            status = 1;
        }
    }
    return status;
}

void closeFolders(std::vector<FoundFile>& files) {
    for (FoundFile& found : files)
        if (found.file.folder >= 0) close(found.file.folder);
}

}  // namespace

int runRemove(const Options& options, const char* targetText) {
    const core::Target target = core::parseTarget(targetText);
    const std::string& database = target.database;
    if (database.empty()) {
        fail(std::string("the program's target ") + targetText + " names no database");
        return 1;
    }
    Connection admin = connectAdministrator(options.adminConnection);
    if (PQstatus(admin.get()) != CONNECTION_OK) {
        fail("cannot connect as the administrator: " + oneLine(PQerrorMessage(admin.get())));
        return 1;
    }
    PGconn* conn = admin.get();
    say(std::string("connected as ") + PQuser(conn) + " to " + hostText(conn) +
        "; the program's target " + targetText + " names the database " + database);
    RemovalPlan plan;
    std::string error;
    if (!readPlan(conn, database, plan, error)) {
        fail("cannot read the server's catalogs: " + error);
        return 1;
    }
    std::vector<FoundFile> files = findFiles(conn, options, target, plan);
    std::vector<std::string> remedies;
    const std::vector<std::string> blocking = blockers(plan, remedies);
    if (!sayPlan(plan, database, blocking, files)) {
        closeFolders(files);
        say("nothing to remove: no role zekt4521, no database " + database +
            " of it, no password.txt of it");
        return 0;
    }
    bool done =
        mayGoAhead(plan, options, blocking, remedies) && endSessions(conn, plan, options, files);
    if (done && plan.role)
        done = plan.dropsDatabase() ? dropDatabaseAndRole(conn, database)
               : plan.database      ? takeFromKeptDatabase(conn, plan, database)
                                    : dropRole(conn, "; nothing was removed");
    const int status = done ? removeFiles(files) : 1;
    closeFolders(files);
    if (!done) return 1;
    say("left to the administrator: the pg_hba.conf lines that name zekt4521, and a superuser "
        "made only for setup (DROP ROLE that name, from another superuser)");
    return status;
}

}  // namespace admin
