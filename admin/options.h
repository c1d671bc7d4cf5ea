// The command line of aukcionas-admin.
#pragma once

#include <string>
#include <vector>

namespace admin {

struct Options {
    std::string command;                // "setup", "check" or "help"
    std::string adminConnection;        // --admin: a libpq connection string
    std::string directory = ".";        // --dir: where password.txt is
    std::string schemaFile;             // --schema: sql/schema.sql elsewhere
    std::vector<std::string> auctions;  // --auction NAME, repeatable
    bool passwordFromInput = false;     // --password-stdin
};

// False, with the reason in error, when the command line is not one.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// The usage text, for --help and after a wrong command line.
const char* usage();

}  // namespace admin
