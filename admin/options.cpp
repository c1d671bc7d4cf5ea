// Reading the command line of aukcionas-admin.
#include "admin/options.h"

#include <getopt.h>

#include <cstring>

namespace admin {

namespace {

const option kSetupOptions[] = {{"admin", required_argument, nullptr, 'a'},
                                {"dir", required_argument, nullptr, 'd'},
                                {"schema", required_argument, nullptr, 's'},
                                {"auction", required_argument, nullptr, 'n'},
                                {"password-stdin", no_argument, nullptr, 'p'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
const option kCheckOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

// Whether word names the option in full: getopt_long also takes a
// shortened name, and "--password secret" must not be --password-stdin.
bool spelledOut(const char* word, const char* name) {
    const std::size_t length = std::strcspn(word, "=");
    return length == std::strlen(name) + 2 && std::strncmp(word + 2, name, length - 2) == 0;
}

// The value of one option of setup; false, with the reason, when it is
// not one.
bool take(int choice, const std::string& name, Options& options, std::string& error) {
    if (choice == 'p') {
        options.passwordFromInput = true;
        return true;
    }
    if (choice == 'a') {
        options.adminConnection = optarg;
        return true;
    }
    if (*optarg == '\0') {
        // An auction without a name; a folder or a file named by nothing.
        error = "--" + name + " needs a value that is not empty";
        return false;
    }
    if (choice == 'd') options.directory = optarg;
    if (choice == 's') options.schemaFile = optarg;
    if (choice == 'n') options.auctions.emplace_back(optarg);
    return true;
}

}  // namespace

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
    // The options follow the command, which getopt_long takes for the
    // program's name; the first word that is not an option ends them.
    const int count = argc - 1;
    char** words = argv + 1;
    const option* known = options.command == "setup" ? kSetupOptions : kCheckOptions;
    opterr = 0;  // the messages are the tool's own
    optind = 0;  // a fresh start, for every parse
    for (;;) {
        const int at = optind == 0 ? 1 : optind;
        const std::string word = at < count ? words[at] : "";
        int index = 0;
        const int choice = getopt_long(count, words, "+:", known, &index);
        if (choice == -1) break;
        if (choice == ':') {
            error = word + " needs a value";
            return false;
        }
        if (choice == '?' || !spelledOut(word.c_str(), known[index].name)) {
            error = "unknown option for " + options.command + ": " + word;
            return false;
        }
        if (choice == 'h') {
            options.command = "help";
            return true;
        }
        if (!take(choice, known[index].name, options, error)) return false;
    }
    if (optind < count) {
        error = "unknown option for " + options.command + ": " + words[optind];
        return false;
    }
    return true;
}

}  // namespace admin
