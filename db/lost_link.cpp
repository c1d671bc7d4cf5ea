// The bounds on waiting for a server that is gone: socket options on the
// open connection.
#include "db/lost_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

// Linux 6.15's cap on a socket's retransmission interval; Debian 12's
// headers predate it.
#ifndef TCP_RTO_MAX_MS
#define TCP_RTO_MAX_MS 44
#endif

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
// While a statement is outstanding the user timeout bounds the wait. An
// outage of up to half a minute, a VPN reconnecting or a Wi-Fi network
// re-associating, must not cost the session, whenever it begins: the
// statement is resent until the link is back, and the wait may end only
// once no resending can still get through. The kernel backs off
// exponentially between resendings (about 0.2, 0.6, 1.4, 3.0, 6.3, 13 and
// 26 s after sending on a LAN, then about 52 s), so a link back at 27 s is
// not tried again for another half minute.
//
// Where the kernel lets a socket cap that interval (Linux 6.15 and later),
// the program caps it at one second: a link that comes back is found
// within a second, and the wait ends 35 s after the statement was sent
// when nothing of it is acknowledged, or, with the statement acknowledged
// and its answer lost, at the first probe past 35 s of silence (37 s).
// A dead link is told within 40 s.
//
// On an older kernel the backoff stands. The resending that follows a
// 30 s outage comes at 255 times the first interval at most, which is
// largest (60.2 s) when that interval is just under 30/127 s; the wait
// ends 63 s after the statement was sent, or at the first probe past 63 s
// of silence (64 s). A dead link is told within 65 s.
//
// The server's answer sent into an outage comes back through the server's
// own backoff, which nothing caps: up to about 60 s after it was sent. The
// program's side then has nothing unacknowledged once its own resending
// got through, and the server's host answers the probes, so the program
// waits for it however long that takes.
//
// Either way the operator learns of a lost link through the operation's
// usual failure, instead of after a quarter of an hour.
constexpr int kKeepaliveIdleSeconds = 10;
constexpr int kKeepaliveIntervalSeconds = 3;
constexpr int kKeepaliveCount = 15;
constexpr int kRetransmissionCapMilliseconds = 1000;
constexpr int kCappedStatementUserTimeoutMilliseconds = 35000;
constexpr int kUncappedStatementUserTimeoutMilliseconds = 63000;

// Whether the program sets the user timeout around each statement: on a
// TCP connection whose libpq settings give no tcp_user_timeout of their own.
bool boundsStatements = false;
// The user timeout for a statement: the capped kernel's, or the older one's.
int statementUserTimeout = kUncappedStatementUserTimeoutMilliseconds;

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

// The retransmission interval capped, where the kernel knows the option:
// an older kernel answers ENOPROTOOPT (or EINVAL), and then the backoff
// stands. Any other refusal is taken the same way, so that the longer
// bound, which keeps an outage under either backoff, is the one in force.
bool capRetransmissions(int socket) {
    const int cap = kRetransmissionCapMilliseconds;
    return setsockopt(socket, IPPROTO_TCP, TCP_RTO_MAX_MS, &cap, sizeof cap) == 0;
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

    statementUserTimeout = capRetransmissions(socket) ? kCappedStatementUserTimeoutMilliseconds
                                                      : kUncappedStatementUserTimeoutMilliseconds;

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

void boundStatementWait() { setStatementUserTimeout(statementUserTimeout); }

void endStatementWait() { setStatementUserTimeout(0); }

}  // namespace db
