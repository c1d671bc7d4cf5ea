// Where setup finds the schema file, and reading it.
#include "admin/schema/schema_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef AUCTION_SOURCE_SCHEMA_FROM_BINARY
#error \
    "AUCTION_SOURCE_SCHEMA_FROM_BINARY (sql/schema.sql from the build folder) is set by the build"
#endif

namespace admin {

namespace {

// Far above any schema the program's four tables need.
constexpr off_t kSchemaFileLimit = off_t{1024} * 1024;

std::string binaryFolder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string text(path, static_cast<std::size_t>(length));
    std::string::size_type slash = text.rfind('/');
    return slash == std::string::npos ? "" : text.substr(0, slash);
}

}  // namespace

std::string findSchemaFile(const std::string& option) {
    if (!option.empty()) return option;
    std::string folder = binaryFolder();
    // Without /proc (a bare chroot) the binary's folder is unknown: the
    // refusal then names the file, and --schema is the way out.
    if (folder.empty()) return AUCTION_SOURCE_SCHEMA_FROM_BINARY;
    std::string installed = folder + "/../share/aukcionas/schema.sql";
    if (access(installed.c_str(), R_OK) == 0) return installed;
    return folder + "/" + AUCTION_SOURCE_SCHEMA_FROM_BINARY;
}

bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
    // Never waiting on a FIFO or a terminal, never reading a device without
    // end: only a regular file of a schema's size.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat state {};
    if (fd < 0 || fstat(fd, &state) != 0) {
        error = path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (!S_ISREG(state.st_mode) || state.st_size > kSchemaFileLimit) {
        error = path + (S_ISREG(state.st_mode)
                            ? ": " + std::to_string(state.st_size) + " bytes, more than the " +
                                  std::to_string(kSchemaFileLimit) + " a schema file may have"
                            : ": not a regular file");
        close(fd);
        return false;
    }
    text.clear();
    char buffer[4096];
    ssize_t got = 0;
    while (text.size() <= static_cast<std::size_t>(kSchemaFileLimit) &&
           (got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    const bool ok = got >= 0 && text.size() <= static_cast<std::size_t>(kSchemaFileLimit);
    if (!ok)
        error =
            path + ": " + (got < 0 ? std::string(std::strerror(errno)) : "grew while it was read");
    close(fd);
    return ok;
}

}  // namespace admin
