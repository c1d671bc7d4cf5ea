// How long the program waits for a server it can no longer reach: a lost
// network link, or a server host that lost its power, sends no word, and
// without a bound the operator's console would wait for the kernel's
// retransmissions for a quarter of an hour. A live link that merely loses
// some packets, or goes silent for half a minute at any moment (a
// statement or its answer in flight included), must keep the connection,
// though: the program never reconnects. Each bound is the program's only
// where libpq's own settings (the target, a service file, its environment)
// give none; theirs always win.
#pragma once

namespace db {

// Once connected: keepalive probes on the connection's socket that end an
// idle connection only after the peer has been silent for close to a
// minute, so that a few lost probes or a brief outage never do, and the
// retransmission interval capped where the kernel allows it. A connection
// over a Unix socket is left alone.
void boundWaitsOnLostLink();

// Around every statement (from before it is sent until its answer is
// read): a statement or a reply waited for on a dead link fails
// (SQLCODE -400) within 40 s of being sent where the retransmission
// interval is capped, within 65 s on an older kernel; an outage of up to
// 30 s never ends it. The bound is in force only while the statement is
// outstanding, since on Linux a user timeout also ends an idle connection
// as soon as one probe goes unanswered for that long.
void boundStatementWait();
void endStatementWait();

}  // namespace db
