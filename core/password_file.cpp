// Reading the password file.
#include "core/password_file.h"

#include <cstring>

namespace core {

bool readPasswordFile(const char* path, char (&password)[kPasswordSize]) {
    password[0] = '\0';
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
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
