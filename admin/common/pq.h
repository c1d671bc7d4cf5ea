// Small helpers over libpq for the administrator's tool: connecting with
// keywords, running a statement, reading rows and booleans, transactions
// and savepoints that end with their scope, and libpq's messages on one
// line.
#pragma once

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace admin {

using Keywords = std::vector<std::pair<std::string, std::string>>;
using Rows = std::vector<std::vector<std::string>>;

// A connection and its one owner, which closes it.
using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// Connects with the keywords given; every other setting comes from libpq's
// environment (PGHOST, PGPORT, PGSSLMODE, a service...). When expand is
// true a "dbname" keyword may hold a whole connection string. Never null:
// a failed attempt is a connection whose PQstatus says so.
Connection connectWith(const Keywords& keywords, bool expand = false);

// libpq's or the server's message as one line: its lines joined by "; ".
std::string oneLine(const char* message);

// Whether a statement worked, and when it failed the server's SQLSTATE
// ("23505"), empty when the failure had none (a lost connection). It tests
// as its ok.
struct Ran {
    bool ok = false;
    std::string failureCode;
    operator bool() const { return ok; }
};

// Runs sql with the text parameters given; rows receives the result rows.
// Not ok, with the server's or libpq's message in error, when it failed.
Ran run(PGconn* conn, const std::string& sql, std::string& error,
        const std::vector<std::string>& params = {}, Rows* rows = nullptr);

// A boolean as the server sends it in text: true for "t", false for "f"
// and for a NULL (which arrives as "").
bool asBool(const std::string& field);

// A transaction on a session, begun when made, rolled back when it leaves
// scope unless committed: no path out of a step leaves it open.
class Transaction {
public:
    // BEGIN; begun() false, with the reason in error, when it failed.
    Transaction(PGconn* conn, std::string& error);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool begun() const { return open_; }
    // COMMIT; the transaction is over either way.
    Ran commit(std::string& error);

private:
    PGconn* conn_;
    bool open_ = false;
};

// A savepoint in the transaction of a session: released when the part it
// guards succeeds, rolled back to when it leaves scope otherwise, so that a
// failed part leaves the transaction as it was before the part began.
class Savepoint {
public:
    // How its statements go to the server: run() on a session, or the
    // caller's own way of sending (check's proof sends as the program).
    using Send = std::function<bool(const std::string& sql)>;

    Savepoint(PGconn* conn, const std::string& name);
    Savepoint(Send send, const std::string& name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    bool made() const { return made_; }
    // Keeps what the part did.
    void release();

private:
    Send send_;
    std::string name_;
    bool made_ = false;
};

// The value of a keyword among parsed connection options; empty when it
// has none, or options is null.
std::string optionValue(const PQconninfoOption* options, const char* keyword);

// The value of one of the connection's settings, as libpq used it (from a
// keyword, the environment, a service or the default); empty when none.
std::string conninfoValue(PGconn* conn, const char* keyword);

// A name quoted as an SQL identifier, or a text as an SQL literal.
std::string identifier(PGconn* conn, const std::string& name);
std::string literal(PGconn* conn, const std::string& text);

}  // namespace admin
