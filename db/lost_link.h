// How long the program waits for a server it can no longer reach: a lost
// network link, or a server host that lost its power, sends no word, and
// without a bound the operator's console would wait for the kernel's
// retransmissions for a quarter of an hour. Each bound is the program's
// only where libpq's own settings (the target, a service file, its
// environment) give none; theirs always win.
#pragma once

namespace db {

// Once connected: keepalive probes and a TCP user timeout on the
// connection's socket, so that a statement or a reply waited for on a dead
// link fails (SQLCODE -400). A connection over a Unix socket is left alone.
void boundWaitsOnLostLink();

}  // namespace db
