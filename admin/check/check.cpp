// The connection check: the program's target, password file and login,
// then the server the program reaches (check_host.cpp).
#include "admin/check/check.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/check/check_host.h"
#include "admin/check/cluster_check.h"
#include "admin/common/login_route.h"
#include "admin/common/password_file.h"
#include "admin/common/pq.h"
#include "admin/common/report.h"
#include "admin/common/sessions.h"
#include "core/connection_environment.h"
#include "core/names.h"
#include "core/password_file.h"
#include "core/target.h"

namespace admin {

namespace {

// The length of the file's first line, up to a bound: the program takes
// only core::kPasswordSize - 1 bytes of it.
std::size_t firstLineLength(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return 0;
    std::size_t length = 0;
    for (int c = std::fgetc(file); c != EOF && c != '\n' && length < 65536; c = std::fgetc(file))
        ++length;
    std::fclose(file);
    return length;
}

// What in the password the program sends is likely not the role's: a
// carriage return or a blank at either end, or a line cut short.
std::string passwordDoubts(const std::string& password) {
    std::string doubts;
    auto add = [&doubts](const std::string& doubt) {
        doubts += (doubts.empty() ? "" : "; ") + doubt;
    };
    const std::size_t length = firstLineLength(core::kPasswordFileName);
    if (length >= core::kPasswordSize)
        add("its first line is " + std::to_string(length) +
            " bytes, and the program sends only "
            "the first " +
            std::to_string(core::kPasswordSize - 1) +
            " of them: give the role a password of at most that many bytes and write it there");
    if (!password.empty() && password.back() == '\r')
        add("its first line ends in a carriage return (a file saved with Windows line ends), "
            "which the program sends as part of the password: sed -i 's/\\r$//' password.txt");
    else if (!password.empty() && (password.back() == ' ' || password.back() == '\t'))
        add("its first line ends in a blank, which the program sends as part of the password: "
            "remove it, unless the role's password ends so");
    if (!password.empty() && (password.front() == ' ' || password.front() == '\t'))
        add("its first line begins with a blank, which the program sends as part of the "
            "password: remove it, unless the role's password begins so");
    return doubts;
}

// Why a login is refused, where the server's answer alone does not say:
// it tells a client only that the password failed, whether the password
// is another or the role's has expired.
void loginFailure(PGconn* conn, const std::string& password) {
    const std::string message = oneLine(PQerrorMessage(conn));
    line("connection", "FAILED: " + message);
    if (message.find("password authentication failed") == std::string::npos) return;
    const std::string doubts = passwordDoubts(password);
    if (!doubts.empty()) line("password.txt", "LIKELY THE CAUSE: " + doubts);
    line("login",
         "the server says only this for each of: the password in password.txt is not the "
         "role's (changed on the server since: write the new one into password.txt; to choose "
         "one, ALTER ROLE zekt4521 PASSWORD as an administrator), or the role's password has "
         "expired (VALID UNTIL: ALTER ROLE zekt4521 VALID UNTIL 'infinity'); the server's log "
         "names which");
}

// The password file as the program will meet it, read the safe way: the
// password, or false with the line that says why not.
bool checkPasswordFile(std::string& password) {
    std::string error;
    if (!readPasswordFile(core::kPasswordFileName, password, error)) {
        struct stat planted;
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
    std::string state = password.empty() ? "read, EMPTY first line" : "read";
    const std::size_t length = firstLineLength(core::kPasswordFileName);
    if (length >= core::kPasswordSize)
        state += "; its first line is " + std::to_string(length) +
                 " bytes, of which the program uses only the first " +
                 std::to_string(core::kPasswordSize - 1);
    struct stat file;
    if (lstat(core::kPasswordFileName, &file) == 0 && (file.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(file.st_mode & 0777));
        state +=
            std::string(", but mode ") + mode + " lets other users read it: chmod 600 password.txt";
    }
    line("password.txt", state);
    return true;
}

// Which host libpq keeps among several: another choice than the writable
// one may reach the leader today and a standby after a failover.
void reportHostChoice(PGconn* conn) {
    const std::string choice = conninfoValue(conn, "target_session_attrs");
    if (choice == "read-write" || choice == "primary")
        line("target_session_attrs", choice + " (the host that takes writes)");
    else
        line("target_session_attrs",
             "WARNING: " + choice +
                 " (PGTARGETSESSIONATTRS or a service): the program keeps whichever host this "
                 "names, which may be a standby after a failover; leave it out");
}

// Each host of a target of several, with its part; false when more than
// one takes writes (operators started at different times would write to
// different servers).
bool checkHosts(const core::Target& target, const std::string& password) {
    int leaders = 0;
    for (const HostPart& part : surveyHosts(target, password)) {
        line("host " + part.host, describePart(part));
        if (part.kind == HostPart::kLeader) ++leaders;
    }
    if (leaders == 0)
        line("cluster",
             "no host takes writes now: the program reports -402 at start until one "
             "does (a failover under way, or every host lost)");
    if (leaders > 1)
        line("cluster", "SPLIT: " + std::to_string(leaders) +
                            " hosts take writes at once; stop all but the cluster manager's "
                            "leader before any operator works");
    return leaders <= 1;
}

// Another user's listener that the program's login meets before the
// server's own on this machine (the server on its Unix socket only, a
// stranger on its port): setup's judgement of where the password may go.
// Its line, or empty where the login may go ahead.
std::string strangerAhead(const core::Target& target) {
    std::string host = target.host;
    const char* pghost = std::getenv("PGHOST");
    if (host.empty() && pghost != nullptr) host = pghost;
    const char* hostaddr = std::getenv("PGHOSTADDR");
    if (host.empty() || host[0] == '/' || host[0] == '@' || host.find(',') != std::string::npos ||
        (hostaddr != nullptr && *hostaddr != '\0'))
        return "";
    std::string port = target.port;
    const char* pgport = std::getenv("PGPORT");
    if (port.empty() && pgport != nullptr) port = pgport;
    if (port.empty()) port = "5432";
    if (port.find_first_not_of("0123456789") != std::string::npos) return "";
    const LoginRoute route = localServerRoute(host, port);
    if (!route.serverKnown || route.strangersBefore.empty()) return "";
    std::string text;
    for (const std::string& stranger : route.strangersBefore)
        text += (text.empty() ? "" : "; ") + stranger;
    return text;
}

}  // namespace

int runCheck(const char* targetText, bool monitor) {
    // As pg_isready separates them, for the monitoring form; the proof
    // keeps 0 and 1, which scripts of today read.
    const int noConnection = monitor ? 2 : 1, noAttempt = monitor ? 3 : 1;
    core::Target target = core::parseTarget(targetText);
    line("target", std::string(targetText) + " as zekt4521");
    const char* pghost = std::getenv("PGHOST");
    if (!target.host.empty() && pghost != nullptr && *pghost != '\0')
        line("PGHOST", "the target names " + target.host + "; PGHOST does not apply");
    std::string password;
    if (!checkPasswordFile(password)) return noAttempt;
    // The same client encoding, bound on the attempt and choice among
    // several hosts as the program's.
    core::prepareConnectionEnvironment(target, core::kAdminName);
    const Keywords keywords = programKeywords(target, password);
    const bool severalHosts = core::namesSeveralHosts(target);
    const std::string stranger = strangerAhead(target);
    if (!stranger.empty()) {
        line("connection", "NOT TRIED: " + stranger +
                               ": check sends zekt4521's password to no one but the server, "
                               "while the program, which tries the addresses in turn, hands "
                               "it to that listener; make the server listen there "
                               "(listen_addresses) or stop the other listener");
        line("verdict", "NOT READY: aukcionas would give its password to another user's listener");
        return noAttempt;
    }
    const bool clusterSound = !severalHosts || checkHosts(target, password);
    Connection connection = connectWith(keywords);
    PGconn* conn = connection.get();
    if (PQstatus(conn) != CONNECTION_OK) {
        loginFailure(conn, password);
        line("verdict", "NOT READY: aukcionas cannot connect (it shows SQLCODE=-402)");
        return noConnection;
    }
    line("connection", std::string("reached ") + PQhost(conn) + " port " + PQport(conn) +
                           ", database " + PQdb(conn) + ", as " + PQuser(conn));
    if (severalHosts) reportHostChoice(conn);
    const bool ok = checkHost(conn, keywords, severalHosts, monitor) && clusterSound;
    line("verdict", ok ? monitor ? "READY: aukcionas connects, and what every operation needs "
                                   "is there (the operations themselves not run)"
                                 : "READY: aukcionas connects and every operation can run"
                       : "NOT READY: see the lines above");
    return ok ? 0 : 1;
}

}  // namespace admin
