// The bounds on waiting for a server that is gone: socket options on the
// open connection.
#include "db/lost_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

#include <ecpglib.h>
#include <libpq-fe.h>

namespace db {
namespace {

// The peer's kernel acknowledges every segment and answers every keepalive
// probe however busy the server process is: a statement that runs for an
// hour on a live server leaves nothing unacknowledged and its probes
// answered, so none of these bounds ever cuts it. Only a peer that is gone
// leaves a sent statement unacknowledged (the user timeout ends the wait
// after 20 s) or a silent connection's probes unanswered (the first probe
// after 10 s of silence, then every 5 s; the user timeout ends it at 20 s,
// and a kernel without one after three unanswered probes). Either way the
// operator learns of the lost link in about 20 s, through the operation's
// usual failure, instead of after a quarter of an hour.
constexpr int kKeepaliveIdleSeconds = 10;
constexpr int kKeepaliveIntervalSeconds = 5;
constexpr int kKeepaliveCount = 3;
constexpr int kUserTimeoutMilliseconds = 20000;

bool overTcp(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

// The value libpq used for a connection keyword, or nullptr when nothing
// (target, service file, environment) gave one.
const char* givenValue(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option)
        if (std::strcmp(option->keyword, keyword) == 0)
            return option->val != nullptr && *option->val != '\0' ? option->val : nullptr;
    return nullptr;
}

// A kernel that lacks an option keeps its own behaviour, and the connection
// works as before: the outcome is not looked at.
void setTcpOption(int socket, int name, int value) {
    setsockopt(socket, IPPROTO_TCP, name, &value, sizeof value);
}

}  // namespace

void boundWaitsOnLostLink() {
    PGconn* connection = ECPGget_PGconn(nullptr);
    if (connection == nullptr) return;
    const int socket = PQsocket(connection);
    if (socket < 0 || !overTcp(socket)) return;
    PQconninfoOption* options = PQconninfo(connection);
    if (options == nullptr) return;

    // libpq has already set on the socket whatever its settings give.
    const char* keepalives = givenValue(options, "keepalives");
    if (keepalives == nullptr || std::strcmp(keepalives, "0") != 0) {
        int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        if (givenValue(options, "keepalives_idle") == nullptr)
            setTcpOption(socket, TCP_KEEPIDLE, kKeepaliveIdleSeconds);
        if (givenValue(options, "keepalives_interval") == nullptr)
            setTcpOption(socket, TCP_KEEPINTVL, kKeepaliveIntervalSeconds);
        if (givenValue(options, "keepalives_count") == nullptr)
            setTcpOption(socket, TCP_KEEPCNT, kKeepaliveCount);
    }
    if (givenValue(options, "tcp_user_timeout") == nullptr)
        setTcpOption(socket, TCP_USER_TIMEOUT, kUserTimeoutMilliseconds);
    PQconninfoFree(options);
}

}  // namespace db
