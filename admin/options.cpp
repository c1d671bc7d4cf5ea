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
const option kRemoveOptions[] = {
    {"admin", required_argument, nullptr, 'a'}, {"dir", required_argument, nullptr, 'd'},
    {"yes", no_argument, nullptr, 'y'},         {"force", no_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},        {nullptr, 0, nullptr, 0}};

// Whether word names the option in full: getopt_long also takes a
// shortened name, and "--password secret" must not be --password-stdin.
bool spelledOut(const std::string& word, const char* name) {
    return word.substr(0, word.find('=')) == std::string("--") + name;
}

// The option of the command that a value spells, as "--dir --password-stdin"
// gives the folder; empty when it spells none.
std::string optionSpelled(const std::string& value, const option* known) {
    for (const option* entry = known; entry->name != nullptr; ++entry)
        if (spelledOut(value, entry->name)) return std::string("--") + entry->name;
    return "";
}

// A value printed in setup's lines may not begin a line of its own.
bool holdsControl(const std::string& value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

const option* optionsOf(const std::string& command) {
    if (command == "setup") return kSetupOptions;
    if (command == "remove") return kRemoveOptions;
    return kCheckOptions;
}

}  // namespace

const char* usage() {
    return "usage: aukcionas-admin setup [--admin CONNINFO] [--dir DIR] [--schema FILE]\n"
           "                             [--auction NAME]... [--password-stdin]\n"
           "       aukcionas-admin check\n"
           "       aukcionas-admin remove [--admin CONNINFO] [--dir DIR]... [--yes] [--force]\n"
           "       aukcionas-admin --help | --version\n"
           "setup makes the role zekt4521, its database, schema and settings, and\n"
           "DIR/password.txt; check connects as the program would and says why it cannot;\n"
           "remove drops the database and the role, and the password.txt that setup wrote.\n";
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
        return argc == 2 || refuse("--help takes nothing after it");
    }
    if (options.command == "--version" || options.command == "-V") {
        options.command = "version";
        return argc == 2 || refuse("--version takes nothing after it");
    }
    if (options.command != "setup" && options.command != "check" && options.command != "remove")
        return refuse("unknown command: " + options.command);
    // The options follow the command, which getopt_long takes for the
    // program's name; the first word that is not an option ends them.
    const int count = argc - 1;
    char** words = argv + 1;
    const option* known = optionsOf(options.command);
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
        const std::string name = word.substr(0, word.find('='));
        if (choice == 'a' || choice == 'd' || choice == 's' || choice == 'n') {
            const std::string value = optarg;
            // An auction without a name; a folder or a file named by nothing.
            if (choice != 'a' && value.empty())
                return refuse(name + " needs a value that is not empty");
            const std::string spelled = optionSpelled(value, known);
            if (!spelled.empty())
                return refuse(name + " needs a value, not the option " + spelled + " (write ./" +
                              value + " for a file of that name)");
            if (choice != 'a' && holdsControl(value))
                return refuse(name + " takes no control characters (a newline, a tab...)");
        }
        switch (choice) {
            case 'h': options.command = "help"; return true;
            case 'p': options.passwordFromInput = true; break;
            case 'a': options.adminConnection = optarg; break;
            case 'd':
                options.directory = optarg;
                options.directories.emplace_back(optarg);
                break;
            case 's': options.schemaFile = optarg; break;
            case 'n': options.auctions.emplace_back(optarg); break;
            case 'y': options.yes = true; break;
            case 'f': options.force = true; break;
            default: break;
        }
    }
    return optind >= count || refuse(unknown + words[optind]);
}

}  // namespace admin
