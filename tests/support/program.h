// Runs the real program as an operator would: bytes on standard input,
// standard output, standard error and the exit status captured whole.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;        // exit status, or -1 when it did not exit normally
    bool timedOut = false;  // killed after the time limit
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

ProgramRun runProgram(const std::string& input, const ProgramOptions& options = {});

// Path of the program under test.
std::string programPath();

}  // namespace testing_support
