// A test fixture for dialogues that run while something else happens: the
// program is driven step by step, other sessions hold locks or change data,
// and the server may be taken away. Whatever a failing test leaves behind
// (a stopped server, held locks, a program waiting for input) is put right
// in TearDown, so the tests after it find a server and free tables.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"
#include "tests/support/server_control.h"

namespace testing_support::robustness {

class LiveDialogueTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (PGconn* session : sessions_) closeSession(session);  // their locks go with them
        sessions_.clear();
        if (serverStopped_) restartServer();
        if (running_) finish();
    }

    // A session of another client, closed at the end of the test.
    PGconn* otherClient() {
        sessions_.push_back(openSession());
        return sessions_.back();
    }

    void stopServer() {
        serverStopped_ = true;
        stopServerImmediately();
    }

    void restartServer() {
        startServer();
        serverStopped_ = false;
    }

    LiveProgram& start(const ProgramOptions& options = {}) {
        program_ = startProgram(options);
        running_ = true;
        return program_;
    }

    // Sends one round's input and waits until the program shows the menu
    // for the menuCount-th time, that is until it is done with the round.
    // False when it did not get there.
    bool play(const std::string& input, int menuCount) {
        send(program_, input);
        return waitForOutput(program_, kMenu, menuCount);
    }

    ProgramRun finish() {
        running_ = false;
        return finishProgram(program_);
    }

    LiveProgram program_;

private:
    std::vector<PGconn*> sessions_;
    bool serverStopped_ = false;
    bool running_ = false;
};

}  // namespace testing_support::robustness
