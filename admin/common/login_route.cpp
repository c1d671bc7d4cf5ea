// Finding the server's own TCP listener before any password goes to it.
#include "admin/common/login_route.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "admin/common/password_file.h"

namespace admin {

namespace {

// The state column of /proc/net/tcp in hexadecimal: 0A is 10, TCP_LISTEN. It is compared as text,
// so both digits and the capital matter.
constexpr const char* kListening = "0A";

// The kernel prints each 32-bit word of an address as it lies in memory.
bool parseAddress(const std::string& hex, unsigned char (&address)[16]) {
    if (hex.size() != 8 && hex.size() != 32) return false;
    for (std::size_t word = 0; word * 8 < hex.size(); ++word) {
        unsigned long value = std::stoul(hex.substr(word * 8, 8), nullptr, 16);
        auto bits = static_cast<uint32_t>(value);
        std::memcpy(address + word * 4, &bits, 4);
    }
    return true;
}

// False means only that the table could not be opened; a table without listeners succeeds and adds
// nothing.
bool readListeners(const char* path, int family, std::vector<Listener>& listeners) {
    std::ifstream table(path);
    if (!table) return false;
    const std::vector<Listener> found = listenersIn(table, family);
    listeners.insert(listeners.end(), found.begin(), found.end());
    return true;
}

// Whether a listener may take a connection to this address: bound to it,
// to its family's wildcard, or to the IPv6 wildcard, which takes IPv4 too
// unless it is IPv6 only (which /proc does not tell).
bool takes(const Listener& listener, int family, const unsigned char* address) {
    static const unsigned char kAny[16] = {};
    if (family == AF_INET) {
        if (listener.family == AF_INET)
            return std::memcmp(listener.address, address, 4) == 0 ||
                   std::memcmp(listener.address, kAny, 4) == 0;
        unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        std::memcpy(mapped + 12, address, 4);
        return std::memcmp(listener.address, kAny, 16) == 0 ||
               std::memcmp(listener.address, mapped, 16) == 0;
    }
    return listener.family == AF_INET6 && (std::memcmp(listener.address, address, 16) == 0 ||
                                           std::memcmp(listener.address, kAny, 16) == 0);
}

// The user of the process at the other end of a Unix socket.
bool peerUser(int socket, uid_t& uid) {
    // On the connecting side, SO_PEERCRED gives the credentials of the process that put the socket
    // into listening, as the kernel recorded them, so the peer cannot claim another user.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    uid = credentials.uid;
    return true;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The users other than the server's own whose listeners take the address
// on the port, by name; owners receives every listener's user.
std::string strangersOn(const std::vector<Listener>& listeners, unsigned port, int family,
                        const unsigned char* bytes, uid_t server, std::vector<uid_t>& owners) {
    // The server's own user goes into owners as well, so that routeTo can tell an address where
    // nothing listens (owners empty) from one that only the server holds (owners filled, no
    // strangers).
    for (const Listener& listener : listeners)
        if (listener.port == port && takes(listener, family, bytes)) owners.push_back(listener.uid);
    std::string strangers;
    for (uid_t owner : owners)
        if (owner != server && strangers.find(userName(owner)) == std::string::npos)
            strangers += (strangers.empty() ? "" : ", ") + userName(owner);
    return strangers;
}

// "the listener on ADDRESS port PORT belongs to ...", or that nothing
// listens there.
std::string listenerText(const std::string& address, const std::string& port,
                         const std::string& belongsTo) {
    std::string text = belongsTo.empty() ? "nothing listens on " : "the listener on ";
    text += address;
    text += " port ";
    text += port;
    if (!belongsTo.empty()) {
        text += " belongs to ";
        text += belongsTo;
    }
    return text;
}

// The first address of host whose every possible listener on the port
// belongs to the server's user.
LoginRoute routeTo(uid_t server, const std::string& host, const std::string& port,
                   const char* whose) {
    // The route starts unverified, and each early return leaves it so, with the reason in how.
    LoginRoute route;
    route.host = host;
    route.port = port;
    std::vector<Listener> listeners;
    // Both tables are needed even for an IPv4 address, because a listener in tcp6 on the wildcard
    // may take IPv4 connections; if either cannot be read, no address is judged.
    if (!readListeners("/proc/net/tcp", AF_INET, listeners) ||
        !readListeners("/proc/net/tcp6", AF_INET6, listeners)) {
        route.how = "this machine's listening sockets cannot be read from /proc/net/tcp";
        return route;
    }
    const std::vector<std::string> addresses = addressesOf(host, port);
    if (addresses.empty()) {
        route.how = "the name " + host + " does not resolve";
        return route;
    }
    const unsigned number = static_cast<unsigned>(std::stoul(port));
    std::vector<std::string> refusals;
    for (const std::string& address : addresses) {
        const int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
        unsigned char bytes[16] = {};
        if (inet_pton(family, address.c_str(), bytes) != 1) continue;
        std::vector<uid_t> owners;
        const std::string strangers = strangersOn(listeners, number, family, bytes, server, owners);
        if (!owners.empty() && strangers.empty()) {
            route.verified = true;
            route.hostaddr = address;
            route.how = listenerText(address, port, userName(server)) + ", the owner of " + whose;
            return route;
        }
        refusals.push_back(owners.empty() ? listenerText(address, port, "")
                                          : listenerText(address, port, strangers) + ", not to " +
                                                userName(server) + ", the server's owner");
        // An address where nothing listens is left out: a client finds no one there and goes on to
        // the next.
        if (!owners.empty()) route.strangersBefore.push_back(refusals.back());
    }
    // No address passed: how gathers the reason for each, and hostaddr stays empty.
    route.how = joined(refusals);
    return route;
}

// Over a Unix socket: the server's user is the administrator's session's
// peer.
LoginRoute localRoute(PGconn* admin, const std::string& host, const std::string& port) {
    uid_t server = 0;
    if (!peerUser(PQsocket(admin), server)) {
        LoginRoute route;
        route.host = host;
        route.port = port;
        route.how = "the user of the server behind the administrator's socket cannot be known (" +
                    std::string(std::strerror(errno)) + ")";
        return route;
    }
    // The user comes from the live session's own socket, so the TCP listeners are measured against
    // the server that the administrator really reached.
    return routeTo(server, host, port, "the server whose socket the administrator reached");
}

// The users behind this machine's Unix sockets of a PostgreSQL server on
// the port (".s.PGSQL.PORT", wherever its folder), as /proc/net/unix names
// them: connected to and left at once, which the server does not log.
std::vector<uid_t> socketOwners(const std::string& port) {
    std::vector<uid_t> owners;
    std::ifstream table("/proc/net/unix");
    const std::string name = "/.s.PGSQL." + port;
    std::string line;
    std::getline(table, line);  // the headings
    while (std::getline(table, line)) {
        // The path is the last column. A socket without one leaves another column here, which the
        // test for a leading slash drops.
        const std::string::size_type slash = line.rfind(' ');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash + 1);
        // The slash at the start of name makes the file name match whole, and the port must end
        // the path, so 543 does not match a socket of 5432. The length limit leaves room for the
        // terminating zero that the memcpy below copies along.
        if (path.size() <= name.size() || path[0] != '/' ||
            path.compare(path.size() - name.size(), name.size(), name) != 0 ||
            path.size() >= sizeof(sockaddr_un::sun_path))
            continue;
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        uid_t owner = 0;
        // A socket that refuses the connection, or whose peer cannot be read, adds no owner.
        if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            peerUser(socket, owner)) {
            bool seen = false;
            // One server can show its path on several lines, since accepted connections carry it
            // too; each user is kept once, because localServerRoute counts users, not sockets.
            for (uid_t known : owners) seen = seen || known == owner;
            if (!seen) owners.push_back(owner);
        }
        close(socket);
    }
    return owners;
}

}  // namespace

std::vector<Listener> listenersIn(std::istream& table, int family) {
    std::vector<Listener> listeners;
    std::string line;
    std::getline(table, line);  // the headings
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        // The user is the eighth column; the queue pair and the timer pair are each one word,
        // joined by a colon. Lines that do not have this shape are skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (state != kListening) continue;
        std::string::size_type colon = local.find(':');
        Listener listener;
        listener.family = family;
        if (colon == std::string::npos || !parseAddress(local.substr(0, colon), listener.address))
            continue;
        // Unlike the address, the port is a plain hexadecimal number: in "0100007F:1538", 1538 is
        // 5432.
        listener.port = static_cast<unsigned>(std::stoul(local.substr(colon + 1), nullptr, 16));
        listener.uid = static_cast<uid_t>(uid);
        listeners.push_back(listener);
    }
    return listeners;
}

// The port is not compared here, so the caller must match it; a name instead of a numeric address
// gives false.
bool listenerTakes(const Listener& listener, const std::string& address) {
    const int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
    unsigned char bytes[16] = {};
    return inet_pton(family, address.c_str(), bytes) == 1 && takes(listener, family, bytes);
}

LoginRoute localServerRoute(const std::string& host, const std::string& port) {
    const std::vector<uid_t> owners = socketOwners(port);
    // With no session to ask, the socket's user is the only evidence of who runs the server, so
    // none or several users leave serverKnown false and no listener is judged.
    if (owners.size() != 1) {
        LoginRoute route;
        route.host = host;
        route.port = port;
        route.how = owners.empty() ? "no socket of a server on port " + port + " on this machine"
                                   : "the sockets of port " + port + " belong to several users";
        return route;
    }
    LoginRoute route = routeTo(owners[0], host, port, "the server's socket on this machine");
    // Set whatever routeTo found: the server's user is known even when no address could be
    // verified.
    route.serverKnown = true;
    return route;
}

bool overSocket(PGconn* admin) {
    const char* host = PQhost(admin);
    // For a socket PQhost gives its folder, which begins with a slash, or with @ in the abstract
    // namespace.
    return host == nullptr || *host == '\0' || *host == '/' || *host == '@';
}

std::vector<std::string> addressesOf(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list an address once for each type. AI_NUMERICSERV
    // takes the port as digits only, with no lookup of service names.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    // A failed lookup gives an empty list, which routeTo reports as a name that does not resolve.
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return addresses;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = "";
        const void* bytes = entry->ai_family == AF_INET
                                ? static_cast<const void*>(
                                      &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr)
                                : static_cast<const void*>(
                                      &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr);
        if (inet_ntop(entry->ai_family, bytes, text, sizeof text) == nullptr) continue;
        // A repeated address keeps its first place; the order must stay, since strangersBefore
        // depends on which address a client tries first.
        bool seen = false;
        for (const std::string& address : addresses) seen = seen || address == text;
        if (!seen) addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

LoginRoute loginRoute(PGconn* admin, const std::string& host) {
    const std::string port = PQport(admin) != nullptr ? PQport(admin) : "";
    // A session over a socket says nothing of who holds the TCP port, so the listeners have to be
    // examined.
    if (overSocket(admin)) return localRoute(admin, host, port);
    LoginRoute route;
    route.verified = true;
    // Over TCP the host argument is not used: name, numeric address and port are all taken from
    // the session, so no second lookup can lead to another machine.
    route.host = PQhost(admin);
    route.hostaddr = PQhostaddr(admin) != nullptr ? PQhostaddr(admin) : "";
    route.port = port;
    route.how = "it is the address and port of the administrator's own session";
    return route;
}

}  // namespace admin
