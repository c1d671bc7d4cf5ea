// The error exit and the failure report, over the connection's status and
// rollback.
#include "db/error_exit.h"

#include <cstdarg>
#include <cstdio>

#include "db/connection.h"

namespace db {
namespace {

__attribute__((format(printf, 1, 0))) void printWithSqlcode(const char* format,
                                                            std::va_list arguments) {
    const long code = sqlcode();  // the failed call's, before anything else runs
    std::vprintf(format, arguments);
    std::printf("SQLCODE=%ld\n", code);
}

}  // namespace

void reportFailure(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    printWithSqlcode(format, arguments);
    va_end(arguments);
}

void errorExit(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    printWithSqlcode(format, arguments);
    va_end(arguments);
    rollback();
}

}  // namespace db
