// Runs the real program as an operator would: bytes on standard input,
// standard output, standard error and the exit status captured whole.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testing_support {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;        // exit status, or -1 when it did not exit normally
    bool timedOut = false;  // killed after the time limit
    // From the moment standard input was closed to the program's exit.
    double secondsAfterInputEnded = 0;
};

struct ProgramOptions {
    bool passwordFile = true;
    // Contents of password.txt; by default the test cluster's password and
    // a newline.
    std::string passwordFileContents;
    bool usePasswordFileContents = false;
    double timeoutSeconds = 20.0;
    std::vector<std::string> extraEnvironment;  // NAME=value
    std::vector<std::string> wrapper;           // e.g. valgrind and its options
};

// The whole input at once, then the end of input.
ProgramRun runProgram(const std::string& input, const ProgramOptions& options = {});

// The same, with a password the server refuses: the connection fails and
// every statement reports the library's no-connection code.
ProgramRun runWithoutConnection(const std::string& input);

// A program that the test talks to step by step.
struct LiveProgram {
    Child child;
    std::string dir;
    ProgramRun run;
    double timeoutSeconds = 20.0;
};

LiveProgram startProgram(const ProgramOptions& options = {});
// Writes bytes to the program's standard input.
void send(LiveProgram& program, const std::string& bytes);
// Reads the program's output until it holds `text` `count` times in all;
// false when that did not happen within the seconds.
bool waitForOutput(LiveProgram& program, const std::string& text, int count = 1,
                   double seconds = 10.0);
// Ends the input, waits for the program to end, and returns all it did.
ProgramRun finishProgram(LiveProgram& program);

// Path of the program under test.
std::string programPath();

}  // namespace testing_support
