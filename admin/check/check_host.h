// check's judgement of one server that the program reaches: everything
// after the login, on a session of the program's own role. A target of
// several hosts is judged host by host.
#pragma once

#include <libpq-fe.h>

#include "admin/common/pq.h"

namespace admin {

// Prints the server's lines; true when every operation works there.
// programKeywords reach the same server as the program does, for a second
// session that looks at what a waiting statement waits for; severalHosts:
// the target names more than one. With monitor the operations are judged
// from the catalogs alone: nothing is written, no identity value drawn.
bool checkHost(PGconn* conn, const Keywords& programKeywords, bool severalHosts, bool monitor);

}  // namespace admin
