// The program's one database connection: opening and closing it, ending
// transactions, and the status (SQLCODE) of the last call. Every call that
// the operations look at returns its SQLCODE: 0 success, 100 no row,
// negative an error.
//
// Autocommit is off: the first statement after the connection is opened, or
// after a commit or rollback, begins a transaction that lasts until some
// operation commits or rolls back.
#pragma once

namespace db {

// Opens the connection to target ("database@host") as the login user with
// the given password, autocommit off.
long connect(const char* target, const char* password);

// Closes the current connection; uncommitted work is discarded.
void disconnect();

// Ends the open transaction. A transaction that the server has already
// aborted is reported as a failed commit, never as success.
long commit();
long rollback();

// Rolls back only when the server has aborted the open transaction, so
// that a path which reports no failure of its own leaves none behind.
void rollbackIfAborted();

// SQLCODE of the last database call.
long sqlcode();

}  // namespace db
