// check's lines on the schema zekt4521: the tables held against
// sql/schema.sql and the rights the operations use, the tables' owners,
// the identities behind the new rows, and whether the references are
// enforced. What the proof of the operations cannot show is judged here:
// a fault where an operation will fail, a warning where it will not.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "admin/schema/program_needs.h"
#include "admin/check/proof.h"

namespace admin {

// Who the session's statements run as, when a setting of the role makes
// them run as another role than zekt4521.
struct SessionRole {
    std::string current;  // empty: zekt4521 itself
    std::string origin;   // "set for the role zekt4521"
    std::string fix;
};

// The tables, their rights and owners; faults receives the comparison's
// differences. True when no operation fails for them.
bool checkTables(PGconn* conn, const SessionRole& role, std::vector<Fault>& faults);

// The identities that give new rows their IDs: room left, and not behind
// the rows already there.
bool checkIdentities(PGconn* conn);

// The references of sql/schema.sql: enforced for the program's sessions,
// or switched off (session_replication_role, disabled triggers), as the
// proof's rows that they refuse show.
bool checkReferences(PGconn* conn, const ProofOutcome& proof, const std::vector<Fault>& faults);

}  // namespace admin
