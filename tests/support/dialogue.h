// Whole sessions of the dialogue, for building expected output from the
// texts of the catalogue.
#pragma once

#include <string>

#include "tests/support/texts.h"

namespace testing_support {

// A whole session's output: start-up, then the menu before each round's
// output. The rounds are what each menu choice printed, in order; the menu
// is shown once more before the final choice (0 or the input's end).
template <class... Rounds>
std::string session(const std::string& start, const Rounds&... rounds) {
    std::string out = start;
    ((out += kMenu, out += rounds), ...);
    out += kMenu;
    return out;
}

}  // namespace testing_support
