// Where setup may send the role's password: only to the server that the
// administrator's own session reached. Over a Unix socket that server's
// user is known from the socket; a TCP listener on the same machine is
// taken for the server only when every socket that could take the
// connection belongs to that user, since any local user may listen on a
// port the server does not hold. Over TCP it is the very address and port
// of the administrator's session.
#pragma once

#include <libpq-fe.h>
#include <sys/types.h>

#include <istream>
#include <string>
#include <vector>

namespace admin {

// A socket in the listening state, as /proc/net/tcp and tcp6 show it.
struct Listener {
    int family = 0;  // AF_INET or AF_INET6
    unsigned char address[16] = {};
    unsigned port = 0;
    uid_t uid = 0;
};

// The listening sockets of a table in the form of /proc/net/tcp (family
// AF_INET) or /proc/net/tcp6 (AF_INET6), its heading line first.
std::vector<Listener> listenersIn(std::istream& table, int family);

// Whether a connection to the numeric address, on the listener's port,
// may reach the listener: bound to the address, to its family's wildcard,
// or to the IPv6 wildcard, which takes IPv4 too.
bool listenerTakes(const Listener& listener, const std::string& address);

struct LoginRoute {
    bool verified = false;
    std::string host;      // as the connection names it (for TLS and messages)
    std::string hostaddr;  // the numeric address the password may go to
    std::string port;
    std::string how;  // how the route was verified, or why it could not be
    // Listeners of other users on addresses of the host that come before
    // the verified one: a client trying the addresses in turn meets them.
    std::vector<std::string> strangersBefore;
    bool serverKnown = false;  // localServerRoute: the server's user was found
};

// The route to the server of admin for a login from this machine to host
// (a name or an address; the program's target host when it names one).
LoginRoute loginRoute(PGconn* admin, const std::string& host);

// The same judgement without an administrator's session, for a login to
// host from this machine as the program makes it: the server's user is the
// one behind this machine's Unix socket of the port, where one user has
// one (serverKnown). strangersBefore names the other users' listeners that
// a client trying host's addresses in turn meets first.
LoginRoute localServerRoute(const std::string& host, const std::string& port);

// Whether admin came over a Unix socket.
bool overSocket(PGconn* admin);

// The numeric addresses that host resolves to with port, in libpq's order.
std::vector<std::string> addressesOf(const std::string& host, const std::string& port);

}  // namespace admin
