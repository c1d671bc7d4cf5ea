// Direct access to the test database for fixtures and checks, as the
// superuser over the cluster's socket: set tables up before a dialogue and
// read the stored rows after it.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace testing_support {

// Empties the four tables (identities start again at 1) and removes the
// triggers, rules, row-level security policies and functions that a test
// added, with row-level security off and not forced; privileges on the
// tables that a test took away are given back, and so are the NOT NULL of
// the names.
void resetDatabase();

// Runs SQL (several statements allowed); a failure fails the test.
void sql(const std::string& statements);

// A second connection of the fixture's own, for holding locks or changing
// data while the program runs.
PGconn* openSession();
void sqlOn(PGconn* session, const std::string& statements);
void closeSession(PGconn* session);

// Drops the fixture's connection, after the server went away under it.
void forgetFixtureConnection();

// Lets go of the fixture's connection without closing it, in a forked
// process: the connection belongs to the parent, and the next fixture call
// opens one of its own.
void abandonFixtureConnection();

// The rows of a query, each row's values joined by '|', rows joined by '\n'
// (a NULL shows as the word NULL).
std::string rows(const std::string& query);

// The statements that the server logged from the program's login since the
// mark, in order: the text of every simple statement and every executed
// statement, as received.
struct LogMark {
    long offset;
};
LogMark markServerLog();
std::vector<std::string> statementsSince(LogMark mark);
// The whole log since the mark.
std::string serverLogSince(LogMark mark);

}  // namespace testing_support
