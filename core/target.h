// The program's compiled connection target, taken apart the way libecpg
// does it, so that the administrator's tool reaches the same server and
// database with the same libpq keywords as the program.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace core {

struct Target {
    std::string database;  // empty: libpq's default
    std::string host;      // empty: none given, libpq's default (PGHOST, a service)
    std::string port;      // empty: none given, libpq's default (PGPORT, 5432)
    // Options of the URL form (tcp:postgresql://host/db?key=value&...).
    std::vector<std::pair<std::string, std::string>> options;
    bool overSocket = false;  // a unix: target: libpq's socket, no TCP
};

// "db", "db@host", "db@h1,h2", "db@host:port", or the URL forms
// "tcp:postgresql://host[:port][/db][?options]" and "unix:postgresql://...".
Target parseTarget(const std::string& text);

// Whether the target names more than one host ("db@h1,h2", "db@h1,h2:port",
// "tcp:postgresql://h1,h2/db"): a primary and its standbys.
bool namesSeveralHosts(const Target& target);

// The host that the program's login goes to, as the target names it; the
// local machine for a target of several hosts, of a socket or of none.
std::string programHost(const Target& target);

}  // namespace core
