// What libpq's environment says for every connection the program opens:
// aukcionas-admin check sets it the same way, so that it connects as the
// program does.
#pragma once

#include <cstdlib>
#include <string_view>

#include "core/names.h"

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

// Whether the compiled target ("db@h1,h2", "db@h1,h2:port",
// "tcp:postgresql://h1,h2/db") names more than one host.
inline bool namesSeveralHosts(std::string_view target) {
    std::string_view servers;
    if (target.substr(0, 4) == "tcp:") {
        std::string_view::size_type slashes = target.find("//");
        if (slashes == std::string_view::npos) return false;
        servers = target.substr(slashes + 2);
        servers = servers.substr(0, servers.find_first_of("/?"));
    } else if (target.substr(0, 5) == "unix:") {
        return false;
    } else {
        std::string_view::size_type at = target.find('@');
        if (at == std::string_view::npos) return false;
        servers = target.substr(at + 1);
    }
    // The port, after the last colon, may be a list of its own.
    return servers.substr(0, servers.rfind(':')).find(',') != std::string_view::npos;
}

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

// The same for the target itself: with several hosts, the writable one,
// unless the operator's PGTARGETSESSIONATTRS or a service (read before the
// environment, so its target_session_attrs still wins over this) says
// otherwise. An empty PGTARGETSESSIONATTRS, which libpq refuses, says
// nothing. A target of one host is left to libpq's default, any server.
inline void prepareConnectionEnvironment(std::string_view target) {
    prepareConnectionEnvironment();
    const char* given = std::getenv("PGTARGETSESSIONATTRS");
    if (namesSeveralHosts(target) && (given == nullptr || *given == '\0'))
        setenv("PGTARGETSESSIONATTRS", kSeveralHostsSessionAttrs, 1);
}

}  // namespace core
