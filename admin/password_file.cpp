// Making, writing and reading the login role's password.
#include "admin/password_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace admin {

// Makes the role's password from the kernel's random bytes or takes it from the first line of
// standard input, then stores it as one newline-ended line and reads that line back. Both sources
// clear the caller's string first and may leave part of a password in it on failure, so only a
// true result makes it usable. The file writer creates a new file or fails, and takes away what it
// could not finish.
bool generatePassword(std::string& password) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned kLetters = sizeof kAlphabet - 1;      // 62
    // 256 / 62 is 4, times 62 is 248, so bytes 248 to 255 are thrown away; kept, they would give A
    // to H five chances in 256 where the other letters have four.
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
        // Tested before adding, so a password of exactly kPasswordMax bytes passes and only a
        // further byte is refused.
        if (password.size() == kPasswordMax) {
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

bool readPasswordFromInput(std::string& password, std::string& error) {
    // Typed at a terminal, the password is not echoed.
    termios saved{};
    bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        std::fputs("password for zekt4521: ", stderr);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool ok = readFirstLine(password, error);
    if (terminal) {
        // Restored after a refusal too; the flush also drops the unread rest of an overlong line.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    return ok;
}

bool writePasswordFile(const std::string& path, const std::string& password,
                       std::string& error) {
    // O_EXCL: never an existing file, nor one that a link points to; the
    // mode is set at creation, so the file is never readable by others.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string line = password + "\n";
    // The umask can take bits from the mode given to open; fchmod makes it exactly 0600.
    bool written = fchmod(fd, 0600) == 0 &&
                   write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                   fsync(fd) == 0;
    if (!written) error = path + ": " + std::strerror(errno);
    if (close(fd) != 0 && written) {
        error = path + ": " + std::strerror(errno);
        written = false;
    }
    // A leftover would make the next try fail on O_EXCL.
    if (!written) unlink(path.c_str());
    return written;
}

bool readPasswordFile(const std::string& path, std::string& password) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    // At most 255 bytes are read; an empty file gives an empty password and still returns true.
    char line[256] = "";
    if (std::fgets(line, sizeof line, file) != nullptr) line[std::strcspn(line, "\n")] = '\0';
    std::fclose(file);
    password = line;
    return true;
}

}  // namespace admin
