// The proof that the seven operations work: their own statements, the
// texts the program sends, run as zekt4521 in the order of a session that
// registers a participant, finds them, enters an item, bids on it, lists
// the bids, renames an auction and removes the item, inside a transaction
// that is rolled back. Nothing stays but the identity values the inserts
// drew (a sequence is never rolled back).
#pragma once

#include <libpq-fe.h>

#include <string>

#include "admin/check/proof_statement.h"

namespace admin {

struct ProofBounds {
    std::string statementTimeout;  // as SET takes it: "10s", "5ms"
    std::string lockTimeout;
};

struct ProofOutcome {
    bool allWork = true;
    bool timedOut = false;      // a statement was cancelled by statement_timeout
    bool lockTimedOut = false;  // a lock was waited for longer than lock_timeout
    bool connectionLost = false;
    // Rows that a reference of sql/schema.sql refuses, stored all the same.
    bool bidWithoutParticipantStored = false;
    bool itemWithoutAuctionStored = false;
};

// Prints one line for each operation: it works, or it fails with the
// statement and the server's message (and the SQLCODE the program shows),
// or it was not tried and why. The session must be outside a transaction;
// it is left outside one.
ProofOutcome proveOperations(PGconn* conn, WaitWatch& watch, const ProofBounds& bounds);

}  // namespace admin
