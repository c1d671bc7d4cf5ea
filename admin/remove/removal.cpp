// The reverse of setup, in the order that keeps every step safe to repeat:
// the sessions, the database, the role, then the files, which stay while
// the role that they hold the password of is still there.
#include "admin/remove/removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/common/login_route.h"
#include "admin/common/password_file.h"
#include "admin/common/pq.h"
#include "admin/common/sessions.h"
#include "core/target.h"
#include "core/names.h"
#include "core/password_file.h"

namespace admin {

namespace {

void say(const std::string& text) { std::printf("%s\n", text.c_str()); }

void fail(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "aukcionas-admin: %s\n", text.c_str());
}

// A password.txt named on the command line, as remove found it.
struct FoundFile {
    std::string path;  // as named: DIR/password.txt
    WrittenFile file;  // the folder as opened, the file's device and inode
    bool present = false;
    std::string password;
    bool proven = false;  // its password logged in as zekt4521
    std::string why;      // why it is kept
};

// What remove finds on the server before it changes anything.
struct Server {
    bool role = false;
    bool database = false;
    std::string databaseOwner;
    std::vector<std::string> sessions;  // "pid 123 on aukcionas from 10.0.0.5 (aukcionas)"
};

// Reads DIR/password.txt relative to the folder opened once: never through
// a link, never waiting on a FIFO, only a regular file.
FoundFile openFound(const std::string& directory) {
    FoundFile found;
    found.path = directory + "/" + core::kPasswordFileName;
    found.file.folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (found.file.folder < 0) {
        found.why = "the folder " + directory + " cannot be opened: " + std::strerror(errno);
        return found;
    }
    int fd = openat(found.file.folder, core::kPasswordFileName,
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        found.why = errno == ELOOP    ? std::string("a symbolic link, which remove never follows")
                    : errno == ENOENT ? std::string("not there")
                                      : std::string(std::strerror(errno));
        return found;
    }
    struct stat state {};
    std::FILE* file = nullptr;
    char line[core::kPasswordSize] = "";
    if (fstat(fd, &state) != 0 || !S_ISREG(state.st_mode)) {
        found.why = "not a regular file";
        close(fd);
        return found;
    }
    file = fdopen(fd, "r");
    if (file == nullptr || !core::readPasswordLine(file, line)) {
        found.why = std::strerror(errno);
    } else {
        found.present = true;
        found.password = line;
        found.file.device = state.st_dev;
        found.file.inode = state.st_ino;
    }
    if (file != nullptr)
        std::fclose(file);
    else
        close(fd);
    return found;
}

// Whether the file's password logs in as zekt4521, on a route to the
// administrator's server only.
void prove(PGconn* admin, const core::Target& target, const std::string& database, FoundFile& found) {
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
    if (PQstatus(role.get()) != CONNECTION_OK)
        found.why = "it does not log in as zekt4521 (" + oneLine(PQerrorMessage(role.get())) + ")";
    else if (!seenByAdministrator(admin, role.get(), error))
        found.why = error;
    else
        found.proven = true;
}

bool look(PGconn* admin, const std::string& database, Server& server, std::string& error) {
    Rows rows;
    if (!run(admin, "SELECT 1 FROM pg_roles WHERE rolname = $1", error, {core::kLoginUser}, &rows))
        return false;
    server.role = !rows.empty();
    if (!run(admin, "SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = $1", error,
             {database}, &rows))
        return false;
    server.database = !rows.empty();
    if (server.database) server.databaseOwner = rows[0][0];
    if (!run(admin,
             "SELECT pid, coalesce(datname, ''), coalesce(host(client_addr), 'a local socket'),"
             " application_name FROM pg_stat_activity"
             " WHERE usename = $1 AND pid <> pg_backend_pid() ORDER BY pid",
             error, {core::kLoginUser}, &rows))
        return false;
    for (const auto& row : rows)
        server.sessions.push_back("pid " + row[0] + " on " + row[1] + " from " + row[2] +
                                  (row[3].empty() ? "" : " (" + row[3] + ")"));
    return true;
}

// Asked on the terminal, or read from standard input: only "yes" goes on.
bool confirmed() {
    std::fputs("remove what is listed above? type yes to go on: ", stderr);
    std::fflush(stderr);
    char answer[16] = "";
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) return false;
    answer[std::strcspn(answer, "\n")] = '\0';
    return std::strcmp(answer, "yes") == 0;
}

// The password.txt in each folder given (the current one by default),
// each proven to log in as zekt4521 or not.
std::vector<FoundFile> findFiles(PGconn* conn, const Options& options, const core::Target& target,
                                 const Server& server) {
    std::vector<FoundFile> files;
    const std::vector<std::string> folders =
        options.directories.empty() ? std::vector<std::string>{"."} : options.directories;
    for (const std::string& folder : folders) {
        files.push_back(openFound(folder));
        FoundFile& found = files.back();
        if (!found.present) continue;
        if (!server.role)
            found.why = "the role zekt4521 is not there to prove it holds its password";
        else
            prove(conn, target, server.database ? target.database : "postgres", found);
    }
    return files;
}

// What will go and what stays, one line each; false when nothing goes.
bool sayPlan(const Server& server, const std::string& database, bool dropDatabase,
             const std::vector<FoundFile>& files) {
    bool anything = dropDatabase || server.role;
    if (dropDatabase) say("to remove: the database " + database + ", owned by zekt4521");
    if (server.database && !dropDatabase)
        say("to keep: the database " + database + ", owned by " + server.databaseOwner +
            ", not by zekt4521: setup did not make it");
    if (server.role) say("to remove: the role zekt4521, with its settings");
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

// Whether the removal may go ahead: no session of zekt4521 open unless
// --force ends them, and the administrator's yes.
bool mayGoAhead(const Server& server, const Options& options) {
    if (!server.sessions.empty() && !options.force) {
        std::string list;
        for (const std::string& session : server.sessions)
            list += (list.empty() ? "" : "; ") + session;
        fail(std::to_string(server.sessions.size()) + " session(s) of zekt4521 are open: " + list +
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

// The server's part: the sessions ended (with --force), the database and
// the role dropped.
bool removeFromServer(PGconn* conn, const Server& server, const Options& options,
                      const std::string& database, bool dropDatabase) {
    std::string error;
    if (options.force && !server.sessions.empty()) {
        Rows rows;
        if (!run(conn,
                 "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                 " WHERE usename = $1 AND pid <> pg_backend_pid()",
                 error, {core::kLoginUser}, &rows)) {
            fail("cannot end the sessions of zekt4521: " + error);
            return false;
        }
        say("sessions of zekt4521: " + rows[0][0] + " ended");
    }
    if (dropDatabase) {
        if (!run(conn,
                 "DROP DATABASE " + identifier(conn, database) +
                     (options.force ? " WITH (FORCE)" : ""),
                 error)) {
            fail("cannot drop the database " + database + ": " + error);
            return false;
        }
        say("database " + database + ": dropped");
    }
    if (server.role) {
        if (!run(conn, "DROP ROLE " + identifier(conn, core::kLoginUser), error)) {
            fail("cannot drop the role zekt4521: " + error +
                 " (it owns objects or holds rights in another database: there, run "
                 "REASSIGN OWNED BY zekt4521 TO postgres and DROP OWNED BY zekt4521, then "
                 "remove again); its password.txt files are kept");
            return false;
        }
        say("role zekt4521: dropped, with its settings");
    }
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
    Server server;
    std::string error;
    if (!look(conn, database, server, error)) {
        fail("cannot read the server's catalogs: " + error);
        return 1;
    }
    std::vector<FoundFile> files = findFiles(conn, options, target, server);
    const bool dropDatabase = server.database && server.databaseOwner == core::kLoginUser;
    if (!sayPlan(server, database, dropDatabase, files)) {
        say("nothing to remove: no role zekt4521, no database " + database +
            " of it, no password.txt of it");
        return 0;
    }
    if (!mayGoAhead(server, options) ||
        !removeFromServer(conn, server, options, database, dropDatabase))
        return 1;
    const int status = removeFiles(files);
    closeFolders(files);
    say("left to the administrator: the pg_hba.conf lines that name zekt4521, and a superuser "
        "made only for setup (DROP ROLE that name, from another superuser)");
    return status;
}

}  // namespace admin
