// What libpq's environment says for every connection the program opens,
// the program's connection defaults in one place: aukcionas-admin check
// sets it the same way, so that it connects as the program does, each
// naming itself to the server.
#pragma once

#include <cstdlib>

#include "core/names.h"
#include "core/target.h"

namespace core {

// Seconds for each host tried. A live server answers a connection attempt
// in milliseconds; only an unreachable one takes this long, and with two
// hosts in the target a dead first one still leaves the second reached
// well within half a minute.
constexpr const char* kConnectTimeoutSeconds = "10";

// What a target of several hosts asks libpq for: the one that takes
// writes. The hosts of such a target are a primary and its standbys (a
// cluster manager moves the primary among them), and on a standby every
// operation that writes fails; libpq tries the hosts in turn and keeps the
// first that takes writes.
constexpr const char* kSeveralHostsSessionAttrs = "read-write";

// Asks for the client encoding kClientEncoding whatever the environment
// says, and bounds the connection attempt unless PGCONNECT_TIMEOUT or a
// service (which libpq reads before its environment) names a bound. An
// empty PGCONNECT_TIMEOUT names none: libpq would refuse it as no number
// and never try to connect. With several hosts in the target, the
// writable one, unless the operator's PGTARGETSESSIONATTRS or a service
// (read before the environment, so its target_session_attrs still wins
// over this) says otherwise; an empty PGTARGETSESSIONATTRS, which libpq
// refuses, says nothing, and a target of one host is left to libpq's
// default, any server. The session is named applicationName unless
// PGAPPNAME or a service names it.
inline void prepareConnectionEnvironment(const Target& target, const char* applicationName) {
    setenv("PGCLIENTENCODING", kClientEncoding, 1);
    const char* connectTimeout = std::getenv("PGCONNECT_TIMEOUT");
    const bool named = connectTimeout != nullptr && *connectTimeout != '\0';
    setenv("PGCONNECT_TIMEOUT", kConnectTimeoutSeconds, named ? 0 : 1);
    const char* given = std::getenv("PGTARGETSESSIONATTRS");
    if (namesSeveralHosts(target) && (given == nullptr || *given == '\0'))
        setenv("PGTARGETSESSIONATTRS", kSeveralHostsSessionAttrs, 1);
    setenv("PGAPPNAME", applicationName, 0);
}

}  // namespace core
