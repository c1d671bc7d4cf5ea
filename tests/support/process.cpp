// Starting a child over pipes, reading from it and waiting for it.
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool startChild(const ChildCommand& command, Child& child) {
    // Close-on-exec: a child never holds another child's pipes, however
    // many there are (the close below only reaches the first 1,024).
    int in[2], out[2], err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0 || (command.errFile.empty() && pipe2(err, O_CLOEXEC) != 0))
        return false;
    // Built before the fork: the child only execs.
    std::vector<std::string> argv = command.argv, env = command.env;
    std::vector<char*> args, envp;
    // The pointers lead into the argv and env copies above, so those vectors must stay unchanged
    // until the exec; the closing nulls mark where each list ends.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    child.pid = fork();
    if (child.pid < 0) return false;
    if (child.pid == 0) {
        // dup2 leaves close-on-exec off on the copy, so 0, 1 and 2 survive the exec while the
        // original pipe ends do not.
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (command.errFile.empty()) {
            dup2(err[1], 2);
        } else {
            const int file = open(command.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (file >= 0) dup2(file, 2);
        }
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        if (chdir(command.dir.c_str()) != 0) _exit(126);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent drops its copies of the child's ends: with out[1] still open here, reading
    // child.out would never meet the end of the stream.
    close(in[0]);
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    child.in = in[1];
    child.out = out[0];
    child.err = err[0];
    for (int fd : {child.out, child.err}) {
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

bool readSome(int& fd, std::string& sink) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    // True means the stream is still open, not that bytes came: sink may be unchanged.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    closeFd(fd);
    return false;
}

std::string readToEnd(int fd) {
    std::string text;
    // An empty non-blocking pipe would make this loop spin. Only the local copy of fd becomes -1;
    // the caller's variable keeps the closed number.
    while (readSome(fd, text)) {
    }
    return text;
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Exit status 3 gives 3; a child killed by SIGKILL gives -1, as does a failed waitpid above.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
