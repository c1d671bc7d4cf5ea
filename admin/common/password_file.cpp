// Making, writing and reading the login role's password.
#include "admin/common/password_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/common/interruption.h"
#include "core/password_file.h"

namespace admin {

std::string userName(uid_t user) {
    const passwd* entry = getpwuid(user);
    return entry != nullptr ? std::string(entry->pw_name) : std::to_string(user);
}

bool generatePassword(std::string& password) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned kLetters = sizeof kAlphabet - 1;        // 62
    constexpr unsigned kUnbiased = 256 / kLetters * kLetters;  // 248: no modulo bias
    password.clear();
    for (int attempt = 0; attempt < 64 && password.size() < 32; ++attempt) {
        unsigned char bytes[64];
        ssize_t got = getrandom(bytes, sizeof bytes, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t i = 0; i < got && password.size() < 32; ++i)
            if (bytes[i] < kUnbiased) password += kAlphabet[bytes[i] % kLetters];
    }
    return password.size() == 32;
}

namespace {

bool readFirstLine(std::string& password, std::string& error) {
    password.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (c == '\0') {
            error = "the password on standard input holds a NUL byte";
            return false;
        }
        if (password.size() == core::kPasswordSize - 1) {
            error = "the password on standard input is longer than the program's 255 bytes";
            return false;
        }
        password += static_cast<char>(c);
    }
    if (password.empty()) {
        error = "no password on standard input (its first line is empty)";
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The terminal as it was before the password prompt, put back by a signal
// that ends setup at the prompt as well as after the read.
termios gTerminal{};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreTerminalAndEnd(int signal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal);
    const char newline = '\n';
    if (write(STDERR_FILENO, &newline, 1) < 0) {
        // Nothing more can be done in a handler.
    }
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    raise(signal);  // delivered as the handler returns: ends as the signal would
}

}  // namespace

bool readPasswordFromInput(std::string& password, std::string& error) {
    // Typed at a terminal, the password is not echoed.
    bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &gTerminal) == 0;
    struct sigaction before[sizeof kPromptSignals / sizeof kPromptSignals[0]] = {};
    if (terminal) {
        // Caught before echo goes off, so that no path leaves it off.
        struct sigaction restoring {};
        restoring.sa_handler = restoreTerminalAndEnd;
        sigemptyset(&restoring.sa_mask);
        for (std::size_t i = 0; i < sizeof kPromptSignals / sizeof kPromptSignals[0]; ++i)
            sigaction(kPromptSignals[i], &restoring, &before[i]);
        termios quiet = gTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        std::fputs("password for zekt4521: ", stderr);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool ok = readFirstLine(password, error);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &gTerminal);
        std::fputs("\n", stderr);
        for (std::size_t i = 0; i < sizeof kPromptSignals / sizeof kPromptSignals[0]; ++i)
            sigaction(kPromptSignals[i], &before[i], nullptr);
    }
    return ok;
}

bool writePasswordFile(const std::string& directory, const std::string& password,
                       std::string& error, WrittenFile* made) {
    std::string path = directory + "/" + core::kPasswordFileName;
    // The folder is opened once and every name below is taken in it, so the
    // file lands in the folder whose owner was looked at, whatever happens
    // to the path meanwhile.
    int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folderState {};
    if (folder < 0 || fstat(folder, &folderState) != 0) {
        error = directory + ": " + std::strerror(errno);
        if (folder >= 0) close(folder);
        return false;
    }
    // The file is the operator's, who owns the folder: root gives it to
    // them; anyone else can only make it their own, which the operator could
    // not read.
    bool giveAway = geteuid() == 0 && folderState.st_uid != 0;
    if (geteuid() != 0 && folderState.st_uid != geteuid()) {
        error = directory + " belongs to " + userName(folderState.st_uid) +
                ", and a password.txt made by another user is one its owner cannot read: run "
                "setup as that user, or as root, which gives the file to the folder's owner";
        close(folder);
        return false;
    }
    // Not ended between writing the file and putting it in place.
    const sigset_t before = holdEndingSignals();
    // Written whole under a name of its own, then linked as password.txt,
    // which never replaces a file there: no reader ever sees it half made.
    std::string partial = ".password.txt." + std::to_string(getpid());
    int fd =
        openat(folder, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat fileState {};
    bool written = fd >= 0 && fchmod(fd, 0600) == 0 &&
                   (!giveAway || fchown(fd, folderState.st_uid, folderState.st_gid) == 0) &&
                   dprintf(fd, "%s\n", password.c_str()) == static_cast<int>(password.size() + 1) &&
                   fsync(fd) == 0 && fstat(fd, &fileState) == 0;
    if (!written) error = directory + "/" + partial + ": " + std::strerror(errno);
    if (fd >= 0 && close(fd) != 0 && written) {
        error = directory + "/" + partial + ": " + std::strerror(errno);
        written = false;
    }
    if (written && linkat(folder, partial.c_str(), folder, core::kPasswordFileName, 0) != 0) {
        error = path + ": " + std::strerror(errno);
        written = false;
    }
    if (fd >= 0) unlinkat(folder, partial.c_str(), 0);
    if (written) fsync(folder);
    if (written && made != nullptr) {
        *made = WrittenFile{folder, fileState.st_dev, fileState.st_ino, fileState.st_uid};
    } else {
        close(folder);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return written;
}

bool removeWrittenFile(const WrittenFile& written, std::string& error) {
    struct stat now {};
    if (fstatat(written.folder, core::kPasswordFileName, &now, AT_SYMLINK_NOFOLLOW) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (now.st_dev != written.device || now.st_ino != written.inode) {
        error = "it is no longer the file this run wrote";
        return false;
    }
    if (unlinkat(written.folder, core::kPasswordFileName, 0) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool sameFolder(const WrittenFile& written, const std::string& path) {
    struct stat opened {
    }, named{};
    return fstat(written.folder, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool readPasswordFileAt(int folder, const char* name, std::string& password, std::string& error,
                        int& cause, struct stat* opened) {
    // Never through a link, never blocking on a FIFO, and only a regular
    // file: setup may run as root in a folder that another user can write.
    int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    cause = fd < 0 ? errno : 0;
    if (fd < 0) {
        if (cause == ELOOP) {
            char target[4096];
            ssize_t length = readlinkat(folder, name, target, sizeof target - 1);
            std::string to = length > 0 ? std::string(target, static_cast<std::size_t>(length))
                                        : std::string("?");
            error = "a symbolic link (to " + to + "), which setup and check never follow";
        } else {
            error = std::strerror(cause);
        }
        return false;
    }
    struct stat state {};
    if (fstat(fd, &state) != 0 || !S_ISREG(state.st_mode)) {
        error = S_ISDIR(state.st_mode)    ? "a directory, not a file"
                : S_ISFIFO(state.st_mode) ? "a FIFO, not a file"
                                          : "not a regular file";
        close(fd);
        return false;
    }
    // As the program reads it, once it is known to be a plain file.
    std::FILE* file = fdopen(fd, "r");
    char line[core::kPasswordSize];
    bool read = file != nullptr && core::readPasswordLine(file, line);
    if (!read) error = std::strerror(errno);
    if (file != nullptr)
        std::fclose(file);
    else
        close(fd);
    if (read) password = line;
    if (read && opened != nullptr) *opened = state;
    return read;
}

bool readPasswordFile(const std::string& path, std::string& password, std::string& error) {
    int cause = 0;
    return readPasswordFileAt(AT_FDCWD, path.c_str(), password, error, cause);
}

}  // namespace admin
