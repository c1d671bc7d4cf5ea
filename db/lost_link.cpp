// The bounds on waiting for a server that is gone: socket options on the
// open connection.
#include "db/lost_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include <ecpglib.h>
#include <libpq-fe.h>

namespace db {
namespace {

// The peer's kernel acknowledges every segment and answers every keepalive
// probe however busy the server process is: a statement that runs for an
// hour on a live server leaves nothing unacknowledged and its probes
// answered, so none of these bounds ever cuts it. Only a peer that is gone,
// or a link that drops everything, leaves them unanswered.
//
// At the menu or a prompt nothing is outstanding, and only the probes can
// find the link gone: the first after 10 s of silence, then every 3 s, and
// the kernel ends the connection after 15 of them unanswered in a row, 55 s
// after the server's last word. On a link that loses one packet in ten
// each way a probe or its answer is lost about once in five, and fifteen in
// a row practically never; an outage of half a minute costs at most eleven.
// No user timeout is set then: on Linux it would end the connection at the
// first probe found unanswered that long after the server's last word,
// whatever the count says.
//
// While a statement is outstanding the user timeout ends the wait 24 s after
// the statement was sent when nothing of it is acknowledged (the kernel has
// resent it six times by then), or, with the statement acknowledged and
// its reply lost, at the first probe past 24 s of silence: the fifth
// unanswered, 25 s after the last word. Either way the operator learns of
// the lost link within half a minute, through the operation's usual
// failure, instead of after a quarter of an hour.
constexpr int kKeepaliveIdleSeconds = 10;
constexpr int kKeepaliveIntervalSeconds = 3;
constexpr int kKeepaliveCount = 15;
constexpr int kStatementUserTimeoutMilliseconds = 24000;

// Whether the program sets the user timeout around each statement: on a
// TCP connection whose libpq settings give no tcp_user_timeout of their own.
bool boundsStatements = false;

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

// libpq reads "keepalives" as a whole number, off when it is 0 ("00" and
// " 0" included); a value it cannot read never gets a connection this far.
bool keepalivesTurnedOff(const char* keepalives) {
    return keepalives != nullptr && std::strtol(keepalives, nullptr, 10) == 0;
}

// A kernel that lacks an option keeps its own behaviour, and the connection
// works as before: the outcome is not looked at.
void setTcpOption(int socket, int name, int value) {
    setsockopt(socket, IPPROTO_TCP, name, &value, sizeof value);
}

// The connection's socket while libpq holds one (it closes it once the
// connection is lost), or -1.
int connectionSocket() {
    PGconn* connection = ECPGget_PGconn(nullptr);
    return connection != nullptr ? PQsocket(connection) : -1;
}

void setStatementUserTimeout(int milliseconds) {
    if (!boundsStatements) return;
    const int socket = connectionSocket();
    if (socket >= 0) setTcpOption(socket, TCP_USER_TIMEOUT, milliseconds);
}

}  // namespace

void boundWaitsOnLostLink() {
    boundsStatements = false;
    const int socket = connectionSocket();
    if (socket < 0 || !overTcp(socket)) return;
    PQconninfoOption* options = PQconninfo(ECPGget_PGconn(nullptr));
    if (options == nullptr) return;

    // libpq has already set on the socket whatever its settings give.
    if (!keepalivesTurnedOff(givenValue(options, "keepalives"))) {
        int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        if (givenValue(options, "keepalives_idle") == nullptr)
            setTcpOption(socket, TCP_KEEPIDLE, kKeepaliveIdleSeconds);
        if (givenValue(options, "keepalives_interval") == nullptr)
            setTcpOption(socket, TCP_KEEPINTVL, kKeepaliveIntervalSeconds);
        if (givenValue(options, "keepalives_count") == nullptr)
            setTcpOption(socket, TCP_KEEPCNT, kKeepaliveCount);
    }
    boundsStatements = givenValue(options, "tcp_user_timeout") == nullptr;
    PQconninfoFree(options);
}

void boundStatementWait() { setStatementUserTimeout(kStatementUserTimeoutMilliseconds); }

void endStatementWait() { setStatementUserTimeout(0); }

}  // namespace db
