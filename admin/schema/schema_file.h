// Finding and reading sql/schema.sql, the tables that setup loads.
#pragma once

#include <string>

namespace admin {

// The option's file when one is given; else ../share/aukcionas/schema.sql
// beside the installed binary; else the source tree's sql/schema.sql, reached
// from the binary's folder as the build found it.
std::string findSchemaFile(const std::string& option);

// The whole file, a regular one of at most a mebibyte; false, with the
// reason in error, when it cannot be read or is not such a file.
bool readWholeFile(const std::string& path, std::string& text, std::string& error);

}  // namespace admin
