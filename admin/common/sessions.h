// The sessions that the commands open, the one way admin connects: the
// administrator's, the same again on another database, the login role's
// own over a route found to lead to the administrator's server, and the
// program's own (check's).
#pragma once

#include <string>

#include "admin/common/login_route.h"
#include "admin/common/pq.h"
#include "core/target.h"

namespace admin {

// The administrator, through libpq's usual settings or the connection
// string given, on the maintenance database unless one is named.
Connection connectAdministrator(const std::string& conninfo);

// The administrator's session again, with every setting it was made with,
// on another database.
Connection connectAdministratorTo(PGconn* admin, const std::string& database);

// A session of the role itself, over TCP with its password, on the route,
// so that no peer rule applies.
Connection connectRole(PGconn* admin, const LoginRoute& route, const std::string& database,
                       const std::string& password);

// The program's own connection to the target, as libecpg opens it: the
// keywords it passes (database, host, port, the URL form's options), the
// login role and the password; every other setting from libpq's
// environment, which core::prepareConnectionEnvironment prepares as the
// program does. A keyword added after these overrides theirs.
Keywords programKeywords(const core::Target& target, const std::string& password);

// Whether the administrator's server holds the session of role: the same
// server answered both. False, with the reason in error, when not.
bool seenByAdministrator(PGconn* admin, PGconn* role, std::string& error);

// "host port 5432" of a connection, for messages.
std::string hostText(PGconn* conn);

}  // namespace admin
