// Running the program under test: a temporary working folder with its
// password file, a clean environment, and pipes polled with a time limit.
#include "tests/support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/environment.h"

namespace testing_support {

std::string programPath() { return AUCTION_PROGRAM; }

namespace {

using Clock = std::chrono::steady_clock;

std::string makeTempDir(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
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

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Moves whatever the program has written into the captured output; waits at
// most `millis` for something to happen. False once both streams are closed.
bool pump(LiveProgram& p, int millis, const std::string* pending = nullptr,
          std::size_t* written = nullptr) {
    pollfd fds[3];
    int n = 0, outIndex = -1, errIndex = -1, inIndex = -1;
    if (p.out >= 0) {
        outIndex = n;
        fds[n++] = {p.out, POLLIN, 0};
    }
    if (p.err >= 0) {
        errIndex = n;
        fds[n++] = {p.err, POLLIN, 0};
    }
    if (pending != nullptr && p.in >= 0) {
        inIndex = n;
        fds[n++] = {p.in, POLLOUT, 0};
    }
    if (n == 0) return false;
    if (poll(fds, static_cast<nfds_t>(n), millis) < 0 && errno != EINTR) return false;
    char buffer[65536];
    auto drain = [&](int index, int& fd, std::string& sink) {
        if (index < 0 || fds[index].revents == 0) return;
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            sink.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(fd);
            fd = -1;
        }
    };
    drain(outIndex, p.out, p.run.out);
    drain(errIndex, p.err, p.run.err);
    if (inIndex >= 0 && fds[inIndex].revents != 0) {
        ssize_t put = write(p.in, pending->data() + *written, pending->size() - *written);
        if (put > 0) *written += static_cast<std::size_t>(put);
        if (put < 0 && errno != EAGAIN && errno != EINTR) *written = pending->size();
    }
    return p.out >= 0 || p.err >= 0;
}

int millisLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(left.count() > 0 ? left.count() : 0);
}

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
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
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(programPath());

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    p.pid = fork();
    if (p.pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        if (chdir(p.dir.c_str()) != 0) _exit(126);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    p.in = inPipe[1];
    p.out = outPipe[0];
    p.err = errPipe[0];
    setNonBlocking(p.in);
    setNonBlocking(p.out);
    setNonBlocking(p.err);
    signal(SIGPIPE, SIG_IGN);
    return p;
}

void send(LiveProgram& p, const std::string& bytes) {
    std::size_t written = 0;
    auto deadline = after(p.timeoutSeconds);
    while (written < bytes.size() && p.in >= 0 && millisLeft(deadline) > 0) {
        if (!pump(p, millisLeft(deadline), &bytes, &written)) break;
    }
}

bool waitForOutput(LiveProgram& p, const std::string& text, int count, double seconds) {
    auto deadline = after(seconds);
    while (occurrences(p.run.out, text) < static_cast<std::size_t>(count)) {
        if (millisLeft(deadline) == 0 || !pump(p, millisLeft(deadline))) {
            return occurrences(p.run.out, text) >= static_cast<std::size_t>(count);
        }
    }
    return true;
}

ProgramRun finishProgram(LiveProgram& p) {
    if (p.in >= 0) close(p.in);
    p.in = -1;
    auto inputEnded = Clock::now();
    auto deadline = after(p.timeoutSeconds);
    while (p.out >= 0 || p.err >= 0) {
        if (millisLeft(deadline) == 0) {
            p.run.timedOut = true;
            kill(p.pid, SIGKILL);
            break;
        }
        pump(p, millisLeft(deadline));
    }
    for (int* fd : {&p.out, &p.err}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    int status = 0;
    waitpid(p.pid, &status, 0);
    p.run.secondsAfterInputEnded = std::chrono::duration<double>(Clock::now() - inputEnded).count();
    p.run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    options.passwordFileContents = "wrong-" + testPassword() + "\n";
    return runProgram(input, options);
}

}  // namespace testing_support
