// An interrupted setup (Ctrl-C, SIGTERM, a closed terminal) takes back what
// it made, as a failed one does: the signal cancels the statement running
// and is then seen between the steps. A second signal ends it at once.
#pragma once

#include <libpq-fe.h>
#include <signal.h>

namespace admin {

// Catches SIGINT, SIGTERM and SIGHUP from now on.
void catchInterrupts();

// The connection whose running statement an interrupt cancels; null for
// none. Call it again before the connection is closed.
void cancelOnInterrupt(PGconn* conn);

// Whether an interrupt has come.
bool interrupted();

// Holds back the signals that would end setup (these and SIGQUIT) over a
// few calls that must not be cut short; returns the mask to put back.
sigset_t holdEndingSignals();

}  // namespace admin
