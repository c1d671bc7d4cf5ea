// check's lines on the schema zekt4521: the tables held against
// sql/schema.sql and the rights the operations use, the tables' owners,
// the identities behind the new rows, and whether the references are
// enforced. What the proof of the operations cannot show is judged here:
// a fault where an operation will fail, a warning where it will not.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "admin/check/proof.h"
#include "admin/schema/program_needs.h"

namespace admin {

// Who the session's statements run as, when a setting of the role makes
// them run as another role than zekt4521.
struct SessionRole {
    std::string current;  // empty: zekt4521 itself
    std::string origin;   // "set for the role zekt4521"
    std::string fix;
};

// What the proof of the operations showed: every one works, some fail, or
// it was not run (check --monitor).
enum class Proven { AllWork, SomeFail, NotRun };

// The tables, their rights and owners; faults receives the comparison's
// differences. True when no operation fails for them: a difference that
// only the operations' rows can weigh (a trigger, a rule, a policy, a
// check) is a warning where the proof worked or did not run.
bool checkTables(PGconn* conn, const SessionRole& role, std::vector<Fault>& faults, Proven proven);

// The identities and sequences that give new rows their values: room left,
// from the catalogs alone. room says where the proof may draw one.
bool checkSequences(PGconn* conn, IdentityRoom& room);

// The identities behind the rows already there: the proof's one insert may
// draw a free ID, a later session's draws one in use.
bool checkIdentitiesBehind(PGconn* conn);

// The references of sql/schema.sql: enforced for the program's sessions,
// or switched off (session_replication_role, disabled triggers), as the
// proof's rows that they refuse show.
bool checkReferences(PGconn* conn, const ProofOutcome& proof, const std::vector<Fault>& faults);

}  // namespace admin
