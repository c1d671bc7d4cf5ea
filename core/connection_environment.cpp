// The environment of the program's connection.
#include "core/connection_environment.h"

#include <cstdlib>

#include "core/names.h"

namespace core {

namespace {

// Seconds for each host tried. A live server answers a connection attempt
// in milliseconds; only an unreachable one takes this long, and with two
// hosts in the target a dead first one still leaves the second reached
// well within half a minute.
constexpr const char* kConnectTimeoutSeconds = "10";

}  // namespace

void prepareConnectionEnvironment() {
    // libpq asks the server for the client encoding at start-up.
    setenv("PGCLIENTENCODING", kClientEncoding, 1);
    // libpq reads a service file before its environment, so a service's
    // connect_timeout still comes first; the user's own PGCONNECT_TIMEOUT
    // is never replaced.
    setenv("PGCONNECT_TIMEOUT", kConnectTimeoutSeconds, 0);
}

}  // namespace core
