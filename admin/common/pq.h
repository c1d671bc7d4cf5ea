// Small helpers over libpq for the administrator's tool: connecting with
// keywords, running a statement, reading rows, and libpq's messages on one
// line.
#pragma once

#include <libpq-fe.h>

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
