// libpq helpers of the administrator's tool.
#include "admin/common/pq.h"

#include <cstring>

#include "core/names.h"

namespace admin {

namespace {

// The server's notices (an index already there, a cascade) are not for the
// administrator: what happened is said by the tool itself.
void ignoreNotice(void*, const char*) {}

// A quoted text that libpq made, freed; fallback when it could make none.
std::string taken(char* quoted, const char* fallback) {
    // The text is copied before the buffer is freed, so callers never hold memory of libpq's.
    std::string text = quoted != nullptr ? quoted : fallback;
    PQfreemem(quoted);
    return text;
}

}  // namespace

Connection connectWith(const Keywords& keywords, bool expand) {
    std::vector<const char*> names, values;
    // Bound by reference on purpose: the arrays store pointers into the strings of keywords, which
    // have to stay alive until PQconnectdbParams has read them.
    for (const auto& [name, value] : keywords) {
        names.push_back(name.c_str());
        values.push_back(value.c_str());
    }
    // The tool's name in pg_stat_activity, unless PGAPPNAME, a service or
    // the administrator's connection string names the session.
    names.push_back("fallback_application_name");
    values.push_back(core::kAdminName);
    // libpq reads the two arrays in step and stops at the null keyword, so nothing may be added
    // after this pair.
    names.push_back(nullptr);
    values.push_back(nullptr);
    Connection conn(PQconnectdbParams(names.data(), values.data(), expand ? 1 : 0), PQfinish);
    PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
    return conn;
}

std::string oneLine(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string joined;
    // Set after a newline so that the indentation of the next line is dropped: "ERROR: x\n
    // DETAIL: y\n" becomes "ERROR: x; DETAIL: y". Spaces inside a line are kept.
    bool lineStart = false;
    for (char c : text) {
        if (c == '\n') {
            joined += "; ";
            lineStart = true;
        } else if (!(lineStart && (c == ' ' || c == '\t'))) {
            joined += c;
            lineStart = false;
        }
    }
    return joined.empty() ? "no message from libpq" : joined;
}

Ran run(PGconn* conn, const std::string& sql, std::string& error,
        const std::vector<std::string>& params, Rows* rows) {
    // Borrowed pointers into params, valid for this call. Each parameter is sent as text up to its
    // first NUL byte, and an empty string goes as an empty string, never as an SQL NULL.
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& param : params) values.push_back(param.c_str());
    // The two calls differ in more than parameters: PQexec accepts several statements separated by
    // semicolons and returns the last result, while PQexecParams takes exactly one.
    PGresult* result = params.empty()
                           ? PQexec(conn, sql.c_str())
                           : PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()),
                                          nullptr, values.data(), nullptr, nullptr, 0);
    // A null result, as after a lost connection, counts as PGRES_FATAL_ERROR here and so takes the
    // failure branch.
    ExecStatusType status = PQresultStatus(result);
    Ran ran;
    ran.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ran.ok) {
        const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        ran.failureCode = code != nullptr ? code : "";
        const char* message = PQresultErrorMessage(result);
        // A result without a message of its own falls back to the connection's message. On success
        // error is left untouched.
        error = oneLine(message != nullptr && *message != '\0' ? message : PQerrorMessage(conn));
    } else if (rows != nullptr) {
        // Cleared only on success: after a failure rows still holds what the caller had in it.
        rows->clear();
        for (int row = 0; row < PQntuples(result); ++row) {
            std::vector<std::string> fields;
            fields.reserve(static_cast<std::size_t>(PQnfields(result)));
            for (int field = 0; field < PQnfields(result); ++field)
                fields.emplace_back(PQgetvalue(result, row, field));
            rows->push_back(std::move(fields));
        }
    }
    PQclear(result);
    return ran;
}

bool asBool(const std::string& field) { return field == "t"; }

// The session is borrowed and must outlive this object, whose destructor may still send a ROLLBACK
// on it.
Transaction::Transaction(PGconn* conn, std::string& error) : conn_(conn) {
    open_ = run(conn_, "BEGIN", error);
}

Transaction::~Transaction() {
    std::string ignored;
    if (open_) run(conn_, "ROLLBACK", ignored);
}

Ran Transaction::commit(std::string& error) {
    // Cleared before the COMMIT is sent, so the destructor sends no ROLLBACK after it, whatever
    // the outcome.
    open_ = false;
    Ran ran = run(conn_, "COMMIT", error);
    if (!ran) {
        // A COMMIT that failed may leave the transaction open (a lost
        // connection aside): it is rolled back all the same.
        std::string ignored;
        // On a lost connection the status is PQTRANS_UNKNOWN, so the ROLLBACK is tried too; its
        // failure is ignored and the caller gets the error of the COMMIT.
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) run(conn_, "ROLLBACK", ignored);
    }
    return ran;
}

// Failure texts are dropped on this path: a caller learns from made() alone that the savepoint
// could not be set.
Savepoint::Savepoint(PGconn* conn, const std::string& name)
    : Savepoint(
          [conn](const std::string& sql) {
              std::string ignored;
              return static_cast<bool>(run(conn, sql, ignored));
          },
          name) {}

Savepoint::Savepoint(Send send, const std::string& name) : send_(std::move(send)), name_(name) {
    // The name goes into the SQL unquoted, so it has to be a plain identifier.
    made_ = send_("SAVEPOINT " + name_);
}

// ROLLBACK TO undoes the work but keeps the savepoint itself, hence the RELEASE after it. Declared
// after its Transaction in the same scope, a Savepoint is destroyed first, while the transaction
// is still open.
Savepoint::~Savepoint() {
    if (!made_) return;
    if (send_("ROLLBACK TO SAVEPOINT " + name_)) send_("RELEASE SAVEPOINT " + name_);
}

void Savepoint::release() {
    if (made_) send_("RELEASE SAVEPOINT " + name_);
    // With made_ cleared the destructor does nothing, and a second release() sends nothing.
    made_ = false;
}

// The array ends at an entry with a null keyword. An option that is present without a value gives
// the same empty string as an unknown one.
std::string optionValue(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option)
        if (std::strcmp(option->keyword, keyword) == 0 && option->val != nullptr)
            return option->val;
    return "";
}

std::string conninfoValue(PGconn* conn, const char* keyword) {
    PQconninfoOption* options = PQconninfo(conn);
    // Copied out before the options, which PQconninfo allocated, are freed.
    std::string value = optionValue(options, keyword);
    PQconninfoFree(options);
    return value;
}

// The outer quotes are part of the result and inner ones are doubled: a"b becomes "a""b". Callers
// add no quotes of their own.
std::string identifier(PGconn* conn, const std::string& name) {
    return taken(PQescapeIdentifier(conn, name.c_str(), name.size()), "\"\"");
}

// Quoted like identifier(), but with single quotes: it's becomes 'it''s'. The connection is needed
// because escaping depends on its encoding.
std::string literal(PGconn* conn, const std::string& text) {
    return taken(PQescapeLiteral(conn, text.c_str(), text.size()), "''");
}

}  // namespace admin
