// Interrupts of setup: a flag, and a cancel request to the server.
#include "admin/common/interruption.h"

#include <initializer_list>

namespace admin {

namespace {

volatile sig_atomic_t gInterrupted = 0;
// Set and cleared only with the signals held, read only by the handler.
PGcancel* volatile gCancel = nullptr;

void onInterrupt(int) {
    gInterrupted = 1;
    // PQcancel is made to be called from a signal handler.
    PGcancel* cancel = gCancel;
    if (cancel != nullptr) {
        char ignored[256];
        PQcancel(cancel, ignored, sizeof ignored);
    }
}

}  // namespace

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // The handler is the first signal's only: a second one ends setup at
    // once, even while the first one's cancel request waits on a server
    // that does not answer, which it could do for minutes.
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void cancelOnInterrupt(PGconn* conn) {
    const sigset_t before = holdEndingSignals();
    PGcancel* old = gCancel;
    gCancel = conn != nullptr ? PQgetCancel(conn) : nullptr;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (old != nullptr) PQfreeCancel(old);
}

bool interrupted() { return gInterrupted != 0; }

sigset_t holdEndingSignals() {
    sigset_t set, before;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

}  // namespace admin
