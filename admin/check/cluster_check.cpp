// The parts of a target's hosts, each reached on its own as zekt4521: what
// a login without any right beyond the program's can see of replication.
#include "admin/check/cluster_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "admin/common/pq.h"
#include "admin/common/sessions.h"
#include "core/names.h"

namespace admin {

namespace {

// Cuts at commas without trimming. An empty text gives no items at all, "a,,b" gives three with an
// empty one in the middle, and a comma at the very end adds none.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) items.push_back(item);
    return items;
}

std::string trimmed(const std::string& text) {
    std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What one host says of itself.
struct HostView {
    bool inRecovery = false;
    std::string synchronousStandbyNames;
    std::string ownName;                 // the slot it streams from, else its cluster_name
    std::string wal;                     // the leader's current LSN, or a standby's received one
    std::string replayed;                // a standby's replayed LSN
    std::vector<std::string> streaming;  // on the leader: who streams from it
};

// Fills view from at most two queries; false, with error set, as soon as one is refused, and view
// may then be half filled.
bool lookAt(PGconn* conn, HostView& view, std::string& error) {
    Rows rows;
    // An unset primary_slot_name is an empty string, so nullif turns it to NULL and coalesce falls
    // through to cluster_name. The CASE is needed because pg_current_wal_lsn() raises an error
    // during recovery; a standby gives its replay position in the same column.
    if (!run(conn,
             "SELECT pg_is_in_recovery(), current_setting('synchronous_standby_names'),"
             " coalesce(nullif(current_setting('primary_slot_name'), ''),"
             " current_setting('cluster_name')),"
             " CASE WHEN pg_is_in_recovery() THEN pg_last_wal_replay_lsn()::text"
             " ELSE pg_current_wal_lsn()::text END",
             error, {}, &rows))
        return false;
    view.inRecovery = asBool(rows[0][0]);
    view.synchronousStandbyNames = rows[0][1];
    view.ownName = rows[0][2];
    view.wal = rows[0][3];
    // A standby's streaming list stays empty: surveyHosts matches names against the leader's list
    // only.
    if (view.inRecovery) return true;
    Rows senders;
    if (!run(conn, "SELECT application_name FROM pg_stat_replication", error, {}, &senders))
        return false;
    for (const auto& sender : senders) view.streaming.push_back(sender[0]);
    return true;
}

Connection connectToHost(const core::Target& target, const std::string& host,
                         const std::string& port, const std::string& password) {
    Keywords keywords = programKeywords(target, password);
    keywords.emplace_back("host", host);
    keywords.emplace_back("port", port);
    // Each host as it is, whichever the program would keep. A statement on
    // a silent link is given up like the program's own.
    keywords.emplace_back("target_session_attrs", "any");
    // In milliseconds: 20 seconds without an acknowledgement of sent data. It has no effect on a
    // Unix socket.
    keywords.emplace_back("tcp_user_timeout", "20000");
    return connectWith(keywords);
}

// WAL bytes between two text LSNs, -1 when either does not parse. "0/3000060" against "0/3000000"
// gives 0x60, so 96. A standby read after the leader may already have replayed past the leader's
// noted position; that counts as 0, where the unsigned subtraction would wrap.
std::int64_t bytesBehind(const std::string& leader, const std::string& standby) {
    std::uint64_t ahead = 0, back = 0;
    if (!parseLsn(leader, ahead) || !parseLsn(standby, back)) return -1;
    return ahead >= back ? static_cast<std::int64_t>(ahead - back) : 0;
}

}  // namespace

std::vector<std::string> portsFor(const core::Target& target, std::size_t hosts) {
    std::string ports = target.port;
    if (ports.empty() && std::getenv("PGPORT") != nullptr) ports = std::getenv("PGPORT");
    std::vector<std::string> list = splitList(ports);
    if (list.size() == 1) list.assign(hosts, list[0]);
    // No port at all splits into an empty list and ends here too. With three hosts, both "" and
    // "5432,5433" give three empty ports, so the result has one entry per host and surveyHosts can
    // index both lists alike.
    if (list.size() != hosts) list.assign(hosts, "");
    return list;
}

// lsn is written only on success.
bool parseLsn(const std::string& text, std::uint64_t& lsn) {
    std::string::size_type slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) return false;
    for (char c : text)
        if (c != '/' && !std::isxdigit(static_cast<unsigned char>(c))) return false;
    // One slash, and at most 8 hex digits on either side (the 9 counts the slash itself), so each
    // half fits 32 bits and the shift below loses nothing.
    if (text.find('/', slash + 1) != std::string::npos || slash > 8 || text.size() - slash > 9)
        return false;
    const std::uint64_t high = std::strtoull(text.substr(0, slash).c_str(), nullptr, 16);
    const std::uint64_t low = std::strtoull(text.substr(slash + 1).c_str(), nullptr, 16);
    // "1/10" gives 0x100000010, which is 4294967312.
    lsn = high << 32 | low;
    return true;
}

std::vector<std::string> synchronousNames(const std::string& setting) {
    std::string list = setting;
    std::string::size_type open = list.find('(');
    if (open != std::string::npos) {
        std::string::size_type close = list.rfind(')');
        // For "FIRST 1 (a, b)" open is 8 and close 13, so 4 characters from position 9 are kept:
        // "a, b". Without a closing parenthesis the rest of the text is taken.
        list = list.substr(open + 1, close == std::string::npos || close < open ? std::string::npos
                                                                                : close - open - 1);
    }
    std::vector<std::string> names;
    for (std::string name : splitList(list)) {
        name = trimmed(name);
        // The length test leaves a lone quote, which is both front and back, as it is.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// Two passes, since the leader may come after its standbys in the target's list: the first logs in
// to each host, the second weighs the standbys against the leader found.
std::vector<HostPart> surveyHosts(const core::Target& target, const std::string& password) {
    const std::vector<std::string> hosts = splitList(target.host);
    const std::vector<std::string> ports = portsFor(target, hosts.size());
    std::vector<HostPart> parts(hosts.size());
    std::vector<HostView> views(hosts.size());
    // Points into views, which therefore must not grow or be reassigned after this.
    const HostView* leader = nullptr;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        HostPart& part = parts[i];
        part.host = ports[i].empty() ? hosts[i] : hosts[i] + ":" + ports[i];
        Connection connection = connectToHost(target, hosts[i], ports[i], password);
        std::string error;
        if (PQstatus(connection.get()) != CONNECTION_OK) {
            part.failure = oneLine(PQerrorMessage(connection.get()));
            continue;
        }
        // A host that accepts the login but refuses a query keeps the initial kUnreachable too,
        // with the query's error as its failure.
        if (!lookAt(connection.get(), views[i], error)) {
            part.failure = error;
            continue;
        }
        part.kind = views[i].inRecovery ? HostPart::kStandby : HostPart::kLeader;
        // Should two hosts both be out of recovery, both are shown as leader, but the standbys are
        // measured against the first in the list.
        if (part.kind == HostPart::kLeader && leader == nullptr) leader = &views[i];
    }
    if (leader == nullptr) return parts;
    const std::vector<std::string> synchronous = synchronousNames(leader->synchronousStandbyNames);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].kind != HostPart::kStandby) continue;
        const std::string& name = views[i].ownName;
        const bool named =
            std::find(synchronous.begin(), synchronous.end(), name) != synchronous.end() ||
            std::find(synchronous.begin(), synchronous.end(), "*") != synchronous.end();
        const bool streams = std::find(leader->streaming.begin(), leader->streaming.end(), name) !=
                             leader->streaming.end();
        if (named && streams) parts[i].kind = HostPart::kSynchronousStandby;
        // The hosts are read one after another, so this is an estimate: a standby read before the
        // leader also seems behind by what was written in between.
        parts[i].behind = bytesBehind(leader->wal, views[i].wal);
    }
    return parts;
}

std::string describePart(const HostPart& part) {
    switch (part.kind) {
        case HostPart::kUnreachable: return "UNREACHABLE: " + part.failure;
        case HostPart::kLeader: return "leader (takes writes)";
        case HostPart::kSynchronousStandby:
        case HostPart::kStandby: break;
    }
    std::string text =
        part.kind == HostPart::kSynchronousStandby ? "synchronous standby" : "standby";
    // Only a negative value means unknown; 0 is a real measurement and is printed as such.
    if (part.behind < 0) return text + ", its lag unknown (no leader reached)";
    return text + ", replayed up to " + std::to_string(part.behind) + " bytes behind the leader";
}

}  // namespace admin
