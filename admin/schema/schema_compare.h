// Loading sql/schema.sql into a database, or judging an existing schema
// zekt4521 as check judges it and adding the file's indexes it lacks. Runs
// inside the caller's transaction, on a session of the login role zekt4521.
#pragma once

#include <string>
#include <vector>

#include <libpq-fe.h>

namespace admin {

enum class SchemaOutcome { Created, Matched, Differs, Failed };

// How the schema file runs: on the role's own session as it is; on the
// administrator's session acting as the role (SET LOCAL ROLE), confined, so
// that no statement of the file can act as the administrator.
enum class SchemaLoad { OwnSession, AsRole };

// lines receives what was done or what differs, one line each; error the
// server's message when the outcome is Failed, or why a freshly loaded
// file is refused (Differs).
SchemaOutcome applySchema(PGconn* conn, const std::string& schemaSql, SchemaLoad load,
                          std::vector<std::string>& lines, std::string& error);

}  // namespace admin
