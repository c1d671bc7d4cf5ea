// The commands' report lines.
#include "admin/common/report.h"

#include <cstdio>

namespace admin {

// Prints findings and account lines on stdout and failures on stderr; say leaves its text
// buffered, so fail flushes stdout before it writes.
void line(const std::string& subject, const std::string& text) {
    std::printf("%-36s %s\n", subject.c_str(), text.c_str());
    std::fflush(stdout);
}

void say(const std::string& text) { std::printf("%s\n", text.c_str()); }

void fail(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "aukcionas-admin: %s\n", text.c_str());
}

}  // namespace admin
