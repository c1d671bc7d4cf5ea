// The proof that the seven operations work: their own statements, the
// texts the program sends, run as zekt4521 in the order of a session that
// registers a participant, finds them, enters an item, bids on it, lists
// the bids, renames an auction and removes the item, inside a transaction
// that is rolled back; an operation that no later one builds on is undone
// as soon as it is proven, so that its locks last no longer than the
// program's own. Nothing stays but the identity values the inserts drew (a
// sequence is never rolled back), which the report counts.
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

// Whether the proof may draw one value from each table's identity (and any
// sequence a column's default draws from): false where that would spend
// one of the last, which the operators' next rows need.
struct IdentityRoom {
    bool participants = true, items = true, bids = true;
};

// Prints one line for each operation: it works, or it fails with the
// statement and the server's message (and the SQLCODE the program shows),
// or it was not tried and why. The session must be outside a transaction;
// it is left outside one.
ProofOutcome proveOperations(PGconn* conn, WaitWatch& watch, const ProofBounds& bounds,
                             const IdentityRoom& room);

}  // namespace admin
