#include "db/listing.h"

namespace db {

void errorExit(const char* messageFormat) {
    // The format's attribute has the compiler check it at every call site.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::printf(messageFormat, sqlcode());
#pragma GCC diagnostic pop
    rollback();
}

}  // namespace db
