// What the commands print. check's report: one line per finding, its
// subject in a column of its own, each line on the terminal as soon as it
// is known, so that a check stopped by the administrator (or by timeout)
// still shows how far it got. setup's and remove's account: a line for
// each thing done or found, and their refusals on standard error.
#pragma once

#include <string>

namespace admin {

void line(const std::string& subject, const std::string& text);

// A line of setup's or remove's account, on standard output.
void say(const std::string& text);

// Why setup or remove refuses or fails, on standard error, after all that
// was said before it.
void fail(const std::string& text);

}  // namespace admin
