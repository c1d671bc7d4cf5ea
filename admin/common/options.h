// The command line of aukcionas-admin.
#pragma once

#include <string>
#include <vector>

namespace admin {

struct Options {
    std::string command;                   // "setup", "check", "remove", "help" or "version"
    std::string adminConnection;           // --admin: a libpq connection string
    std::string directory = ".";           // --dir: where password.txt is (the last one given)
    std::vector<std::string> directories;  // every --dir, for remove
    std::string schemaFile;                // --schema: sql/schema.sql elsewhere
    std::vector<std::string> auctions;     // --auction NAME, repeatable
    bool passwordFromInput = false;        // --password-stdin
    bool yes = false;                      // remove --yes: no question asked
    bool force = false;                    // remove --force: operators' sessions ended
    bool monitor = false;                  // check --monitor: nothing written, nothing drawn
};

// False, with the reason in error, when the command line is not one.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// The usage text, for --help and after a wrong command line.
const char* usage();

}  // namespace admin
