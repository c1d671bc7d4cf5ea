// Reading the command line of aukcionas-admin.
#include "admin/options.h"

#include <cstring>

namespace admin {

const char* usage() {
    return "usage: aukcionas-admin setup [--admin CONNINFO] [--dir DIR] [--schema FILE]\n"
           "                             [--auction NAME]... [--password-stdin]\n"
           "       aukcionas-admin check\n"
           "setup makes the role zekt4521, its database, schema and settings, and\n"
           "DIR/password.txt; check connects as the program would and says why it cannot.\n";
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    options.command = argv[1];
    if (options.command == "--help" || options.command == "-h") {
        options.command = "help";
        return true;
    }
    if (options.command != "setup" && options.command != "check") {
        error = "unknown command: " + options.command;
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--help") == 0) {
            options.command = "help";
            return true;
        }
        bool setupOnly = options.command == "setup";
        if (setupOnly && std::strcmp(option, "--password-stdin") == 0) {
            options.passwordFromInput = true;
            continue;
        }
        std::string* value = nullptr;
        if (setupOnly && std::strcmp(option, "--admin") == 0) value = &options.adminConnection;
        if (setupOnly && std::strcmp(option, "--dir") == 0) value = &options.directory;
        if (setupOnly && std::strcmp(option, "--schema") == 0) value = &options.schemaFile;
        if (setupOnly && std::strcmp(option, "--auction") == 0) {
            options.auctions.emplace_back();
            value = &options.auctions.back();
        }
        if (value == nullptr) {
            error = std::string("unknown option for ") + options.command + ": " + option;
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(option) + " needs a value";
            return false;
        }
        *value = argv[++i];
        if (value != &options.adminConnection && value->empty()) {
            // An auction without a name; a folder or a file named by nothing.
            error = std::string(option) + " needs a value that is not empty";
            return false;
        }
    }
    return true;
}

}  // namespace admin
