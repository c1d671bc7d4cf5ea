// check's report: one line per finding, its subject in a column of its
// own, each line on the terminal as soon as it is known, so that a check
// stopped by the administrator (or by timeout) still shows how far it got.
#pragma once

#include <string>

namespace admin {

void line(const std::string& subject, const std::string& text);

}  // namespace admin
