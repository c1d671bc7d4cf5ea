// Taking the connection target apart as libecpg does.
#include "core/target.h"

#include <sstream>

namespace core {

namespace {

// "host:port" or "host": the port is what follows the last colon.
void takeServer(std::string server, bool keepHost, Target& target) {
    std::string::size_type colon = server.rfind(':');
    if (colon != std::string::npos) {
        target.port = server.substr(colon + 1);
        server.erase(colon);
    }
    if (keepHost) target.host = server;
}

Target parseUrl(const std::string& text, bool tcp) {
    Target target;
    std::string::size_type slashes = text.find("//");
    std::string rest = slashes == std::string::npos ? "" : text.substr(slashes + 2);
    std::string::size_type question = rest.find('?');
    if (question != std::string::npos) {
        std::istringstream options(rest.substr(question + 1));
        rest.erase(question);
        for (std::string pair; std::getline(options, pair, '&');) {
            std::string::size_type equals = pair.find('=');
            if (equals != std::string::npos)
                target.options.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        }
    }
    std::string::size_type slash = rest.find('/');
    if (slash != std::string::npos) {
        target.database = rest.substr(slash + 1);
        rest.erase(slash);
    }
    // A unix: target names the local machine; libpq's socket settings decide.
    takeServer(rest, tcp, target);
    target.overSocket = !tcp;
    return target;
}

}  // namespace

// The host that the program's login goes to, as the target names it; the
// local machine for a target of several hosts, of a socket or of none.
std::string programHost(const Target& target) {
    const std::string& host = target.host;
    if (host.empty() || host[0] == '/' || namesSeveralHosts(target)) return "localhost";
    return host;
}

// The port, after the last colon, may be a list of its own: the host part
// is the list of hosts.
bool namesSeveralHosts(const Target& target) {
    return !target.overSocket && target.host.find(',') != std::string::npos;
}

Target parseTarget(const std::string& text) {
    if (text.compare(0, 4, "tcp:") == 0) return parseUrl(text, true);
    if (text.compare(0, 5, "unix:") == 0) return parseUrl(text, false);
    Target target;
    std::string::size_type at = text.find('@');
    target.database = text.substr(0, at);
    if (at != std::string::npos) takeServer(text.substr(at + 1), true, target);
    return target;
}

}  // namespace core
