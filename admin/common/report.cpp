// check's report lines.
#include "admin/common/report.h"

#include <cstdio>

namespace admin {

void line(const std::string& subject, const std::string& text) {
    std::printf("%-36s %s\n", subject.c_str(), text.c_str());
    std::fflush(stdout);
}

}  // namespace admin
