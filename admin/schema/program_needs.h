// What the program needs of its database, judged one way for setup and
// check alike: the encoding, the tables as sql/schema.sql makes them, the
// login role's rights on them, and what the role should not be.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace admin {

// One thing the program needs that the database lacks, on one table (empty
// for the schema as a whole), with the statement or step that mends it.
struct Fault {
    enum Kind { MissingTable, MissingColumn, Differs, MissingRight };
    Kind kind;
    std::string table;   // "Daiktas"
    std::string text;    // "only in the schema file: table daiktas: column kaina"
    std::string fix;     // empty: no one statement mends it
    std::string column;  // the column a MissingColumn fault names
    // The operations work all the same, with every value they may send:
    // for check a warning, not a cause. Setup refuses every difference.
    bool operationsWork = false;
    // Whether the operations work with it depends on what it does with
    // their rows (a trigger, a rule, a policy, a check): only running them
    // tells, so check's proof decides.
    bool weighedByProof = false;
};

// Why the program cannot keep its names and titles in a database of this
// encoding; empty for UTF8.
std::string encodingFault(const std::string& encoding);

// The schema zekt4521 held against the tables of sql/schema.sql: every item
// missing or different, and every row security setting, policy, trigger or
// rule the file does not make. Reads only; false, with the server's message
// in error, when the catalogs cannot be read.
bool compareSchema(PGconn* conn, std::vector<Fault>& faults, std::string& error);

// Every right that the operations need and the session's user lacks, each
// with the GRANT that gives it. Tables that are not there are skipped.
bool missingRights(PGconn* conn, std::vector<Fault>& faults, std::string& error);

// The role's rights beyond what the program needs (SUPERUSER, CREATEROLE,
// BYPASSRLS), for a warning: its password lies in a plain file on every
// operator's desk. rights is empty when it has none of them.
bool excessRights(PGconn* conn, std::string& rights, std::string& error);

// "has RIGHTS, which the program does not need, ...": the warning, with
// the statement that takes them away.
std::string excessRightsWarning(const std::string& rights);

}  // namespace admin
