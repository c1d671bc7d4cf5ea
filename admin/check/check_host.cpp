// check's lines for one server: TLS, the server and its encoding, whether
// it takes writes, the proof that the operations work, then what the proof
// cannot show (the tables against sql/schema.sql, the identities, the
// references, the session settings), each a fault where an operation will
// fail and a warning where it will not.
//
// check's own statements are bounded by timeouts of its own, whatever the
// program's sessions have: a table held by another session is named with
// that session, and check ends, within seconds.
#include "admin/check/check_host.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/check/check_tables.h"
#include "admin/check/proof.h"
#include "admin/common/report.h"
#include "admin/common/session_origin.h"
#include "admin/common/session_settings.h"
#include "core/names.h"

namespace admin {

namespace {

// check's own bounds, in milliseconds: a statement of the program takes
// milliseconds, and a lock held longer than this is held by a session
// that does not let go.
constexpr long kStatementBound = 10000;
constexpr long kLockBound = 3000;
// A timeout of the program's sessions shorter than this is a fault even
// where the proof ran within it: the first statements of a session load
// the server's caches, and a busy server is slower still.
constexpr long kShortestTimeout = 100;

// The server must take the program's writes: not a standby, and not
// read-only by default wherever that default comes from.
bool checkWritable(PGconn* conn, bool severalHosts) {
    std::string error;
    Rows rows;
    if (!run(conn,
             "SELECT pg_is_in_recovery(), current_setting('default_transaction_read_only'),"
             " (SELECT source FROM pg_settings WHERE name = 'default_transaction_read_only'),"
             " quote_ident(current_database())",
             error, {}, &rows)) {
        line("writes", "cannot be looked up: " + error);
        return false;
    }
    if (asBool(rows[0][0])) {
        line("writes",
             std::string("REFUSED: the server is a standby (in recovery), so every change "
                         "fails with SQLCODE=-400; ") +
                 (severalHosts ? "the program keeps the host that takes writes unless "
                                 "PGTARGETSESSIONATTRS or a service's target_session_attrs "
                                 "chooses another: leave them out, or set read-write"
                               : "build the program for every host of the cluster "
                                 "(database@host1,host2,...), or for the primary"));
        return false;
    }
    if (rows[0][1] != "off") {
        const std::string& source = rows[0][2];
        const std::string& database = rows[0][3];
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

bool checkSettings(PGconn* conn) {
    bool ok = true;
    std::string error;
    Rows rows;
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
            SettingOrigin origin;
            std::string fix =
                "aukcionas-admin setup sets " + std::string(setting.value) + " for the role";
            if (settingOrigin(conn, setting.name, origin, error)) {
                if (origin.kind == "client") fix = origin.fix;
                if (origin.kind == "database user")
                    fix += " (it is " + origin.text + ", which setup resets: " + origin.fix + ")";
            }
            line(setting.name,
                 rows[0][0] + ": NOT " + setting.value + ", " + setting.why + "; " + fix);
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

// A timeout of the program's sessions, in milliseconds as the session
// began with it (0: none).
struct ProgramTimeout {
    const char* name;
    long bound;  // check's own
    long value = 0;
    std::string proofBound() const {
        return std::to_string(value > 0 && value < bound ? value : bound) + "ms";
    }
};

// The program's timeouts as its sessions begin with them; then check's
// own in their place.
bool boundSession(PGconn* conn, ProgramTimeout& statement, ProgramTimeout& lock) {
    std::string error;
    Rows rows;
    if (!run(conn, "SET statement_timeout = " + std::to_string(kStatementBound), error) ||
        !run(conn, "SET lock_timeout = " + std::to_string(kLockBound), error) ||
        !run(conn,
             "SELECT name, reset_val FROM pg_settings"
             " WHERE name IN ('statement_timeout', 'lock_timeout')",
             error, {}, &rows)) {
        line("session", "FAILED: " + error);
        return false;
    }
    for (const auto& row : rows)
        (row[0] == statement.name ? statement : lock).value = std::atol(row[1].c_str());
    return true;
}

// A timeout of the program's: the cause of a failed proof, or a warning.
bool judgeTimeout(PGconn* conn, const ProgramTimeout& timeout, bool struck) {
    const std::string value = std::to_string(timeout.value) + "ms";
    const bool programs = timeout.value > 0 && timeout.value <= timeout.bound;
    SettingOrigin origin;
    std::string error;
    if (timeout.value > 0 && !settingOrigin(conn, timeout.name, origin, error))
        origin = {"", "of unknown origin",
                  "ALTER ROLE zekt4521 SET " + std::string(timeout.name) + " = 0"};
    const bool isLock = std::strcmp(timeout.name, "lock_timeout") == 0;
    if (struck && programs) {
        line(timeout.name,
             value + " (" + origin.text + "): NOT 0, and the program's statement above was " +
                 (isLock ? "refused for waiting longer for a lock" : "cancelled after it") +
                 " (SQLCODE=-400); " + origin.fix);
        return false;
    }
    if (struck) {
        line(timeout.name,
             isLock ? "the program's statement above waited over check's bound of " +
                          std::to_string(timeout.bound / 1000) +
                          " s for a lock that another session holds (see busy above); the "
                          "program waits as long as it is held"
                    : "the program's statement above ran over check's bound of " +
                          std::to_string(timeout.bound / 1000) + " s");
        return false;
    }
    // Shorter than the program's statements may take, cold or busy:
    // that they ran within it once proves nothing.
    if (timeout.value > 0 && timeout.value < kShortestTimeout) {
        line(timeout.name, value + " (" + origin.text +
                               "): NOT 0, and shorter than a statement "
                               "of the program may take on a new session or a busy server "
                               "(SQLCODE=-400 when it does): " +
                               origin.fix);
        return false;
    }
    if (timeout.value > 0)
        line(timeout.name, "WARNING: " + value + " (" + origin.text +
                               "): the operations ran within it here, but a statement that "
                               "waits longer (a busy table, a busy server) is " +
                               (isLock ? "refused" : "cancelled") +
                               " (SQLCODE=-400): " + origin.fix);
    return true;
}

// Who the statements run as: a setting role = other makes it another.
SessionRole sessionRole(PGconn* conn) {
    SessionRole role;
    std::string error;
    Rows rows;
    if (!run(conn,
             "SELECT current_user, quote_ident(current_user) WHERE current_user <> session_user",
             error, {}, &rows) ||
        rows.empty())
        return role;
    role.current = rows[0][0];
    SettingOrigin origin;
    if (settingOrigin(conn, "role", origin, error)) {
        role.origin = origin.text;
        role.fix = origin.fix;
    } else {
        role.origin = "of unknown origin";
        role.fix = "ALTER ROLE zekt4521 RESET role";
    }
    return role;
}

// One part of the judgement under a savepoint: a statement of it that
// fails (a table held by another session past check's lock bound) leaves
// the parts after it their own say.
template <class Part>
bool part(PGconn* conn, const char* subject, bool tableHeld, Part judge) {
    Savepoint savepoint(conn, "part");
    const bool ok = judge();
    if (PQtransactionStatus(conn) == PQTRANS_INERROR) {
        if (tableHeld)
            line(subject,
                 "cannot be looked at while another session holds a table (see busy "
                 "above)");
        return false;
    }
    savepoint.release();
    return ok;
}

}  // namespace

bool checkHost(PGconn* conn, const Keywords& programKeywords, bool severalHosts) {
    reportTls(conn);
    const char* version = PQparameterStatus(conn, "server_version");
    line("server", std::string("PostgreSQL ") + (version != nullptr ? version : "?"));
    bool ok = checkEncoding(conn);
    ProgramTimeout statement{"statement_timeout", kStatementBound};
    ProgramTimeout lock{"lock_timeout", kLockBound};
    if (!boundSession(conn, statement, lock)) return false;
    ok = checkWritable(conn, severalHosts) && ok;
    const SessionRole role = sessionRole(conn);

    WaitWatch watch;
    watch.keywords = programKeywords;
    const ProofOutcome proof =
        proveOperations(conn, watch, {statement.proofBound(), lock.proofBound()});
    ok = proof.allWork && ok;
    if (proof.connectionLost) {
        line("connection", "LOST during the proof: " + oneLine(PQerrorMessage(conn)));
        return false;
    }
    ok = judgeTimeout(conn, statement, proof.timedOut) && ok;
    ok = judgeTimeout(conn, lock, proof.lockTimedOut) && ok;

    std::string error;
    // A held table is named; the catalogs that wait for it are not worth
    // the wait again.
    if (proof.lockTimedOut || watch.named) run(conn, "SET lock_timeout = 100", error);
    if (!run(conn, "BEGIN READ ONLY", error)) {
        line("session", "FAILED: " + error);
        return false;
    }
    std::string excess;
    if (!excessRights(conn, excess, error)) {
        line("role zekt4521", "cannot be looked up: " + error);
        ok = false;
    } else if (!excess.empty()) {
        line("role zekt4521", "WARNING: " + excessRightsWarning(excess));
    }
    if (!role.current.empty())
        line("role zekt4521", std::string(proof.allWork ? "WARNING: " : "RUNS AS ANOTHER ROLE: ") +
                                  "every statement runs as " + role.current +
                                  ", not zekt4521 (the setting role " + role.origin +
                                  "), with its rights: " + role.fix);
    std::vector<Fault> faults;
    const bool held = proof.lockTimedOut || watch.named;
    ok = part(conn, "tables", held, [&] { return checkTables(conn, role, faults); }) && ok;
    // A table held by another session holds these up as well.
    if (!held) ok = part(conn, "identities", held, [&] { return checkIdentities(conn); }) && ok;
    ok = part(conn, "references", held, [&] { return checkReferences(conn, proof, faults); }) && ok;
    ok = part(conn, "settings", held, [&] { return checkSettings(conn); }) && ok;
    run(conn, "ROLLBACK", error);
    return ok;
}

}  // namespace admin
