// Running the program under test: a temporary working folder with its
// password file, a clean environment, and pipes polled with a time limit.
#include "tests/support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/environment.h"

namespace testing_support {

// Drives the program under test through a LiveProgram: startProgram() prepares the folder and the
// child, send() and waitForOutput() exchange bytes with it, and finishProgram() ends the input,
// collects the rest, reaps the child and deletes the folder. Once the child runs, its traffic goes
// through pump(), which polls output and error together, and input as well while sending, so that
// neither side stalls on a full pipe. Captured text accumulates in p.run across these calls.
std::string programPath() { return AUCTION_PROGRAM; }

namespace {

using Clock = std::chrono::steady_clock;

std::string makeTempDir(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a null byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

void removeTree(const std::string& dir) {
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) {
        // A leftover temporary folder is harmless.
    }
}

// Moves whatever the program has written into the captured output; waits at
// most `millis` for something to happen. False once both streams are closed.
bool pump(LiveProgram& p, int millis, const std::string* pending = nullptr,
          std::size_t* written = nullptr) {
    Child& c = p.child;
    pollfd fds[3];
    // An index of -1 means that the stream is not polled in this call. Slots are filled without
    // gaps: with out closed, err takes slot 0.
    int n = 0, outIndex = -1, errIndex = -1, inIndex = -1;
    if (c.out >= 0) {
        outIndex = n;
        fds[n++] = {c.out, POLLIN, 0};
    }
    if (c.err >= 0) {
        errIndex = n;
        fds[n++] = {c.err, POLLIN, 0};
    }
    if (pending != nullptr && c.in >= 0) {
        inIndex = n;
        fds[n++] = {c.in, POLLOUT, 0};
    }
    if (n == 0) return false;
    if (poll(fds, static_cast<nfds_t>(n), millis) < 0 && errno != EINTR) return false;
    // Any event leads to a read, not just POLLIN: a hang-up can arrive alone, and only readSome()
    // then sees the end of the stream and closes it.
    if (outIndex >= 0 && fds[outIndex].revents != 0) readSome(c.out, p.run.out);
    if (errIndex >= 0 && fds[errIndex].revents != 0) readSome(c.err, p.run.err);
    if (inIndex >= 0 && fds[inIndex].revents != 0) {
        ssize_t put = write(c.in, pending->data() + *written, pending->size() - *written);
        if (put > 0) *written += static_cast<std::size_t>(put);
        // A lasting write error, such as EPIPE after the program closed its input, counts
        // everything as written, so that the loop in send() ends.
        if (put < 0 && errno != EAGAIN && errno != EINTR) *written = pending->size();
    }
    return c.out >= 0 || c.err >= 0;
}

int millisLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, because poll takes a negative timeout as waiting without limit.
    return static_cast<int>(left.count() > 0 ? left.count() : 0);
}

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character further on, so overlapping matches count: "aa" occurs twice
    // in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

LiveProgram startProgram(const ProgramOptions& options) {
    LiveProgram p;
    p.timeoutSeconds = options.timeoutSeconds;
    p.dir = makeTempDir("aukcionas-run-");
    std::string home = p.dir + "/home";
    mkdir(home.c_str(), 0700);
    if (options.passwordFile) {
        std::ofstream file(p.dir + "/password.txt", std::ios::binary);
        file << (options.usePasswordFileContents ? options.passwordFileContents
                                                 : testPassword() + "\n");
    }

    // A clean environment: libpq gets only the port, and no ~/.pgpass.
    std::vector<std::string> env = {"PGPORT=" + testPort(), "HOME=" + home};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    for (const auto& e : options.extraEnvironment) env.push_back(e);
    // The program's path comes after the wrapper's words, so a wrapper of {"valgrind", "-q"} runs
    // valgrind with the program as its argument.
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(programPath());

    if (!startChild({argv, env, p.dir, ""}, p.child)) throw std::runtime_error("cannot start");
    // Written through poll, so a program that stops reading cannot block
    // the test.
    fcntl(p.child.in, F_SETFL, fcntl(p.child.in, F_GETFL) | O_NONBLOCK);
    // Without this, writing to a program that has already exited would kill the test binary; now
    // the write fails with EPIPE, which pump() handles.
    signal(SIGPIPE, SIG_IGN);
    return p;
}

void send(LiveProgram& p, const std::string& bytes) {
    std::size_t written = 0;
    auto deadline = after(p.timeoutSeconds);
    // Sending also collects output. It stops early when the time is up or both output streams have
    // closed, leaving the remaining bytes unsent.
    while (written < bytes.size() && p.child.in >= 0 && millisLeft(deadline) > 0) {
        if (!pump(p, millisLeft(deadline), &bytes, &written)) break;
    }
}

bool waitForOutput(LiveProgram& p, const std::string& text, int count, double seconds) {
    auto deadline = after(seconds);
    // The count covers all output since the start, not just what is new: waiting for a second menu
    // takes a count of 2, even if the first was already awaited.
    while (occurrences(p.run.out, text) < static_cast<std::size_t>(count)) {
        if (millisLeft(deadline) == 0 || !pump(p, millisLeft(deadline))) {
            return occurrences(p.run.out, text) >= static_cast<std::size_t>(count);
        }
    }
    return true;
}

ProgramRun finishProgram(LiveProgram& p) {
    closeFd(p.child.in);
    auto inputEnded = Clock::now();
    auto deadline = after(p.timeoutSeconds);
    while (p.child.out >= 0 || p.child.err >= 0) {
        if (millisLeft(deadline) == 0) {
            p.run.timedOut = true;
            // A child ended by this signal gets status -1 from waitForExit(), and output still in
            // the pipes is not collected.
            kill(p.child.pid, SIGKILL);
            break;
        }
        // The result can be ignored, since the loop itself checks whether both streams are closed.
        pump(p, millisLeft(deadline));
    }
    closeFd(p.child.out);
    closeFd(p.child.err);
    p.run.status = waitForExit(p.child.pid);
    p.run.secondsAfterInputEnded = std::chrono::duration<double>(Clock::now() - inputEnded).count();
    removeTree(p.dir);
    return p.run;
}

ProgramRun runProgram(const std::string& input, const ProgramOptions& options) {
    LiveProgram p = startProgram(options);
    send(p, input);
    return finishProgram(p);
}

ProgramRun runWithoutConnection(const std::string& input) {
    ProgramOptions options;
    options.usePasswordFileContents = true;
    // The prefix makes this differ from the real password, whatever that is.
    options.passwordFileContents = "wrong-" + testPassword() + "\n";
    return runProgram(input, options);
}

}  // namespace testing_support
