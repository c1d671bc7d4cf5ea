// The error exit, the failure path that an operation's guarded calls
// share, and the failure report without a rollback that some outcomes get.
//
// Both print the operation's message, then "SQLCODE=%ld\n" with the
// SQLCODE of the call that failed. The message is a printf format that the
// compiler checks at every call; the program's messages hold no
// placeholder, so a stray % is caught where it is written.
#pragma once

namespace db {

// Prints the message and the SQLCODE; the transaction is left as it is.
void reportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the message and the SQLCODE, then rolls back without looking at
// the rollback's outcome. The rollback also closes any cursor left open,
// so the operations that follow start clean.
void errorExit(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace db
