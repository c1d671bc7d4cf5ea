// Whether the program, built for its target, reaches the server that the
// administrator reached.
#include "admin/common/program_reach.h"

#include "admin/common/login_route.h"
#include "admin/common/sessions.h"

namespace admin {

bool loopbackOnly(const std::string& host) {
    const std::vector<std::string> addresses = addressesOf(host, "5432");
    for (const std::string& address : addresses)
        if (address.compare(0, 4, "127.") != 0 && address != "::1") return false;
    // A host that yields no address is not counted as loopback, although the loop found nothing
    // against it.
    return !addresses.empty();
}

namespace {

// Whether the program, trying one host of its target, reaches the server
// that the administrator reached; a listener of another user met first on
// the way is a warning.
bool hostReaches(PGconn* admin, const std::string& host, const std::string& port,
                 std::vector<std::string>& warnings) {
    // Over a socket there is no TCP address of the server to compare with, so loginRoute decides
    // whether this host leads to it.
    if (overSocket(admin)) {
        const LoginRoute route = loginRoute(admin, host);
        // Each stranger adds a warning whether or not the route is verified, so a host can be
        // reached and still leave warnings behind.
        for (const std::string& stranger : route.strangersBefore) {
            std::string warning = "the program, which tries the addresses of ";
            warning += host;
            warning +=
                " in turn, meets another user's listener there first and "
                "gives it its password: ";
            warning += stranger;
            warnings.push_back(warning);
        }
        return route.verified;
    }
    // Over TCP one matching address is enough, compared as text with the one the administrator's
    // connection uses.
    for (const std::string& address : addressesOf(host, port))
        if (address == PQhostaddr(admin)) return true;
    return false;
}

// "HOST is ADDRESS, ADDRESS", or that it is not a known name.
std::string hostAddresses(const std::string& host, const std::string& port) {
    std::string addresses;
    for (const std::string& address : addressesOf(host, port))
        addresses += (addresses.empty() ? "" : ", ") + address;
    return host + " is " + (addresses.empty() ? std::string("not a known name") : addresses);
}

}  // namespace

// An empty result means there is nothing to report. The hosts of the target are tried in order
// until one reaches the server; only when none does is the closing warning added, after those that
// hostReaches collected.
std::vector<std::string> reachWarnings(PGconn* admin, const core::Target& target,
                                       const std::string& targetText) {
    std::vector<std::string> warnings;
    const std::string& hosts = target.host;
    // libpq's defaults or a socket: the operator's environment decides.
    if (hosts.empty() || hosts[0] == '/') return warnings;
    const std::string port = PQport(admin) != nullptr ? PQport(admin) : "";
    // A target without a port skips this check, and the server's own port is used for the lookups
    // below. With a different port no host could match, so none is tried.
    if (!target.port.empty() && target.port != port) {
        warnings.push_back("the program is built for " + targetText + ", port " + target.port +
                           ", but this server is on " + hostText(admin) +
                           ": the program will not reach this server");
        return warnings;
    }
    std::string seen;
    // Splits the list at its commas: for "a,b" from goes 0, 2, 4 and the loop ends as 4 exceeds
    // the size 3. The <= gives a list ending in a comma one last pass with an empty host.
    for (std::string::size_type from = 0; from <= hosts.size();) {
        std::string::size_type comma = hosts.find(',', from);
        if (comma == std::string::npos) comma = hosts.size();
        const std::string host = hosts.substr(from, comma - from);
        from = comma + 1;
        // The first host that reaches the server settles it: later hosts are not looked at and
        // seen is discarded.
        if (hostReaches(admin, host, port, warnings)) return warnings;
        seen += (seen.empty() ? "" : "; ") + hostAddresses(host, port);
    }
    // The server is named by its socket or by its address and port, depending on how the
    // administrator connected.
    const std::string reached = overSocket(admin)
                                    ? "the server behind the socket " + hostText(admin) +
                                          ", which listens on none of them for this machine"
                                    : std::string(PQhostaddr(admin)) + " port " + port;
    warnings.push_back("the program is built for " + targetText + " (" + seen +
                       "), not for the server reached here, " + reached +
                       ": the program will not reach this server; set up the server the "
                       "program names, or build it for this one");
    return warnings;
}

}  // namespace admin
