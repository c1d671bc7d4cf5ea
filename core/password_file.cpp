// Reading the password file.
#include "core/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace core {

bool readPasswordFile(const char* path, char (&password)[kPasswordSize]) {
    password[0] = '\0';
    // Opened without waiting for a FIFO's writer, and only a regular file
    // (a link to one included) is read: a folder or a FIFO of that name
    // cannot be opened as the password file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat state {};
    if (fstat(fd, &state) != 0 || !S_ISREG(state.st_mode)) {
        close(fd);
        return false;
    }
    std::FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    readPasswordLine(file, password);
    std::fclose(file);
    return true;
}

bool readPasswordLine(std::FILE* file, char (&password)[kPasswordSize]) {
    password[0] = '\0';
    if (std::fgets(password, sizeof password, file) != nullptr) {
        password[std::strcspn(password, "\n")] = '\0';
    }
    return std::ferror(file) == 0;
}

}  // namespace core
