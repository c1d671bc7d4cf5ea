// Whether the program, built for its target, will reach the server that
// setup reached: over TCP, when one of the target's hosts resolves to the
// administrator's own address; over a socket, when a listener on one of
// them is found to be that server's.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "core/target.h"

namespace admin {

// Whether every address of host is one of this machine's loopback ones.
bool loopbackOnly(const std::string& host);

// The warnings that name both where the program will not reach the server
// of admin, or will meet another user's listener first; none when it
// reaches it, or when the target leaves the host to the operator's libpq.
std::vector<std::string> reachWarnings(PGconn* admin, const core::Target& target,
                                       const std::string& targetText);

}  // namespace admin
