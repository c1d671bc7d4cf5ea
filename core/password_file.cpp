// Reading the password file.
#include "core/password_file.h"

#include <cstdio>
#include <cstring>

namespace core {

bool readPasswordFile(const char* path, char (&password)[kPasswordSize]) {
    password[0] = '\0';
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    if (std::fgets(password, sizeof password, file) != nullptr) {
        password[std::strcspn(password, "\n")] = '\0';
    }
    std::fclose(file);
    return true;
}

}  // namespace core
