// What remove finds on the server before it changes anything, and so what
// it may take away: what setup made (the role with its settings, the
// database it owns, the schema zekt4521 with the program's four tables),
// and, named one by one, everything else that the removal would touch.
// The plan is read whole, in every database where the role owns or holds
// something, before the first statement that changes the server.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "core/names.h"

namespace admin {

// An open session of the role, as the plan found it.
struct RoleSession {
    std::string pid;
    std::string text;  // "pid 123 on aukcionas from 10.0.0.5 (aukcionas)"
};

struct RemovalPlan {
    std::string administrator;  // the user the administrator's session runs as
    bool role = false;
    bool database = false;
    std::string databaseOwner;
    std::vector<RoleSession> sessions;       // of zekt4521, on any database
    std::vector<std::string> memberships;    // of zekt4521 in other roles, and theirs in it
    std::vector<std::string> otherSessions;  // other users' on the target's database
    // In the target's database: the schema zekt4521 and the program's
    // tables in it.
    bool schema = false;
    std::vector<std::string> tables;  // quoted, ready for DROP TABLE
    // What setup did not make in the target's database: why it is kept.
    std::vector<std::string> foreign;
    // What zekt4521 owns or is granted beyond what setup made, outside the
    // target's database (other databases, shared objects).
    std::vector<std::string> ties;
    // The same in the target's database, which goes with it when dropped.
    std::vector<std::string> tiesInDatabase;
    // What setup did not make in or upon the schema zekt4521 (an object in
    // it, a view or a key of another table on its tables): it would go
    // with the schema.
    std::vector<std::string> attached;
    bool databaseRights = false;  // zekt4521 holds rights on a database of another owner

    // The whole database goes: zekt4521's, holding nothing but setup's.
    bool dropsDatabase() const {
        return database && databaseOwner == core::kLoginUser && foreign.empty() && attached.empty();
    }
};

// Reads the plan for the target's database; false, with the server's
// message in error, when a catalog cannot be read.
bool readPlan(PGconn* admin, const std::string& database, RemovalPlan& plan, std::string& error);

}  // namespace admin
