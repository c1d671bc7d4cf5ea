// Whole sessions of the dialogue, for building expected output from the
// texts of the catalogue, and the one shape of a table of dialogues.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/program.h"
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

// One row of a table of dialogues, run on the connected program.
struct DialogueCase {
    std::string what;   // names the case in a failure
    std::string input;  // the operator's whole input, then its end
    // What the session prints after the start-up and its menu, up to the
    // last menu: one round, or several joined by kMenu.
    std::string shown;
    // Every statement the server receives, in order: kNothingSent for
    // none, kSentNotChecked where the case is about its output alone.
    std::optional<std::vector<std::string>> sent;
};

inline const std::vector<std::string> kNothingSent;
inline const std::optional<std::vector<std::string>> kSentNotChecked;

// Runs the case: its output, exit status 0 in time, and its statements.
inline void expectDialogue(const DialogueCase& c) {
    const LogMark mark = markServerLog();
    const ProgramRun run = runProgram(c.input);
    EXPECT_EQ(run.out, session(kConnected, c.shown)) << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_FALSE(run.timedOut) << c.what;
    if (c.sent) {
        EXPECT_EQ(statementsSince(mark), *c.sent) << c.what;
    }
}

}  // namespace testing_support
