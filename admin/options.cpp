// Reading the command line of aukcionas-admin.
#include "admin/options.h"

#include <getopt.h>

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
bool spelledOut(const std::string& word, const char* name) {
    return word.substr(0, word.find('=')) == std::string("--") + name;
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
    auto refuse = [&error](const std::string& why) {
        error = why;
        return false;
    };
    if (argc < 2) return refuse("no command given");
    options.command = argv[1];
    if (options.command == "--help" || options.command == "-h") {
        options.command = "help";
        return true;
    }
    if (options.command != "setup" && options.command != "check")
        return refuse("unknown command: " + options.command);
    // The options follow the command, which getopt_long takes for the
    // program's name; the first word that is not an option ends them.
    const int count = argc - 1;
    char** words = argv + 1;
    const option* known = options.command == "setup" ? kSetupOptions : kCheckOptions;
    const std::string unknown = "unknown option for " + options.command + ": ";
    opterr = 0;  // the messages are the tool's own
    optind = 0;  // a fresh start, for every parse
    for (int choice = 0, index = 0; choice != -1;) {
        const int at = optind == 0 ? 1 : optind;
        const std::string word = at < count ? words[at] : "";
        choice = getopt_long(count, words, "+:", known, &index);
        if (choice == ':') return refuse(word + " needs a value");
        if (choice == '?' || (choice != -1 && !spelledOut(word, known[index].name)))
            return refuse(unknown + word);
        // An auction without a name; a folder or a file named by nothing.
        if ((choice == 'd' || choice == 's' || choice == 'n') && *optarg == '\0')
            return refuse(word.substr(0, word.find('=')) + " needs a value that is not empty");
        switch (choice) {
            case 'h': options.command = "help"; return true;
            case 'p': options.passwordFromInput = true; break;
            case 'a': options.adminConnection = optarg; break;
            case 'd': options.directory = optarg; break;
            case 's': options.schemaFile = optarg; break;
            case 'n': options.auctions.emplace_back(optarg); break;
            default: break;
        }
    }
    return optind >= count || refuse(unknown + words[optind]);
}

}  // namespace admin
