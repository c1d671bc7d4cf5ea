// What libpq's environment says for every connection the program opens:
// aukcionas-admin check sets it the same way, so that it connects as the
// program does.
#pragma once

#include <cstdlib>

#include "core/names.h"

namespace core {

// Seconds for each host tried. A live server answers a connection attempt
// in milliseconds; only an unreachable one takes this long, and with two
// hosts in the target a dead first one still leaves the second reached
// well within half a minute.
constexpr const char* kConnectTimeoutSeconds = "10";

// Asks for the client encoding kClientEncoding whatever the environment
// says, and bounds the connection attempt unless PGCONNECT_TIMEOUT or a
// service (which libpq reads before its environment) names a bound. An
// empty PGCONNECT_TIMEOUT names none: libpq would refuse it as no number
// and never try to connect.
inline void prepareConnectionEnvironment() {
    setenv("PGCLIENTENCODING", kClientEncoding, 1);
    const char* connectTimeout = std::getenv("PGCONNECT_TIMEOUT");
    const bool named = connectTimeout != nullptr && *connectTimeout != '\0';
    setenv("PGCONNECT_TIMEOUT", kConnectTimeoutSeconds, named ? 0 : 1);
}

}  // namespace core
