// The one way the tests start a child process over pipes and read it; no
// test framework, so that the many-operators driver uses it too.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// A started child and the parent's ends of its standard streams (-1: none).
struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

struct ChildCommand {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH of env
    std::vector<std::string> env;   // NAME=value: the child's whole environment
    std::string dir;                // the folder it starts in
    std::string errFile;            // standard error's file; empty: a pipe
};

// Starts the child with no other descriptor open; the parent's ends of its
// output and error are non-blocking. False when the pipes or the fork
// failed; a program that cannot be run exits 127.
bool startChild(const ChildCommand& command, Child& child);

// Reads once from fd into sink. False, with fd closed and set to -1, at
// the end of the stream or on an error other than an interruption or an
// empty non-blocking pipe.
bool readSome(int& fd, std::string& sink);

// Everything that a blocking fd still delivers, to its end; fd is closed.
std::string readToEnd(int fd);

// Closes fd unless it is closed already, and marks it closed.
void closeFd(int& fd);

// Waits for the child: its exit status, or -1 when a signal ended it.
int waitForExit(pid_t pid);

}  // namespace testing_support
