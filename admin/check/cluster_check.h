// check on a target of several hosts (a primary and its standbys, moved
// among them by a cluster manager): what each host is, seen as the program
// sees it, and how far each standby is behind the one that takes writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/target.h"

namespace admin {

struct HostPart {
    std::string host;  // as the target names it, with its port when one is given
    enum Kind { kUnreachable, kLeader, kSynchronousStandby, kStandby } kind = kUnreachable;
    std::string failure;  // libpq's message, for an unreachable host
    // For a standby: WAL bytes it has yet to replay of the leader's; -1
    // where unknown (no leader reached).
    std::int64_t behind = -1;
};

// Logs in as the program to each host of the target on its own, whichever
// it is, and tells their parts. A standby is synchronous when the leader's
// synchronous_standby_names names it (by the replication slot it streams
// from, as Patroni names both, or its cluster_name) and it streams now.
std::vector<HostPart> surveyHosts(const core::Target& target, const std::string& password);

// The part of a host as check prints it, for example "synchronous standby,
// replayed up to 0 bytes behind the leader".
std::string describePart(const HostPart& part);

// The port for each of hosts hosts: the target's, else PGPORT's; one port
// serves every host, a list gives one each (libpq's own rule); empty ones
// (libpq's default) when the list does not match the hosts.
std::vector<std::string> portsFor(const core::Target& target, std::size_t hosts);

// A text LSN ("0/3000060") as a number; false when it is not one.
bool parseLsn(const std::string& text, std::uint64_t& lsn);

// The names that synchronous_standby_names lists: "a", "FIRST 1 (a, b)",
// "ANY 2 (a,b,c)", "2 (a, b)", with double quotes taken off; "*" stays.
std::vector<std::string> synchronousNames(const std::string& setting);

}  // namespace admin
