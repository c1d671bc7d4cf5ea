// Where setup finds the schema file, and reading it.
#include "admin/schema_file.h"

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
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    bool ok = std::ferror(file) == 0;
    if (!ok) error = path + ": " + std::strerror(errno);
    std::fclose(file);
    return ok;
}

}  // namespace admin
