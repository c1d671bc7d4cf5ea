// The failure paths that the operations share. Each prints the operation's
// message, then "SQLCODE=%ld\n" with the SQLCODE of the call that failed.
#pragma once

// Prints the message and the SQLCODE; the transaction is left as it is.
void reportFailure(const char* message, long code);

// The error exit: prints the message and the SQLCODE, then rolls back
// without looking at the rollback's outcome. The rollback also closes any
// cursor left open, so the operations that follow start clean.
void errorExit(const char* message, long code);

// Reports the failure, then rolls back; a rollback that fails takes the
// error exit with its own message.
void reportFailureAndRollBack(const char* message, long code, const char* errorExitMessage);

// Commits the operation's work; true when it is stored. A commit that
// reports anything but 0 takes the error exit, since nothing was stored and
// no success may be claimed.
bool commitOrErrorExit(const char* errorExitMessage);
