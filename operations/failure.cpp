// The failure paths, over the connection's commit and rollback.
#include "operations/failure.h"

#include <cstdio>

#include "db/connection.h"

void reportFailure(const char* message, long code) {
    // Printed with fputs, not as a format, so a percent sign in the message stays literal.
    std::fputs(message, stdout);
    std::printf("SQLCODE=%ld\n", code);
}

void errorExit(const char* message, long code) {
    reportFailure(message, code);
    db::rollback();
}

void reportFailureAndRollBack(const char* message, long code, const char* errorExitMessage) {
    reportFailure(message, code);
    const long rollback = db::rollback();
    // Only a negative rollback code comes here; errorExit then prints a second message and rolls
    // back once more.
    if (rollback < 0) errorExit(errorExitMessage, rollback);
}

bool commitOrErrorExit(const char* errorExitMessage) {
    const long code = db::commit();
    if (code != 0) errorExit(errorExitMessage, code);
    // Still the commit's code: the rollback inside errorExit cannot turn a failure into true.
    return code == 0;
}
