// Reading the command line of aukcionas-admin.
#include "admin/common/options.h"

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
const option kCheckOptions[] = {{"monitor", no_argument, nullptr, 'm'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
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
           "       aukcionas-admin check [--monitor]\n"
           "       aukcionas-admin remove [--admin CONNINFO] [--dir DIR]... [--yes] [--force]\n"
           "       aukcionas-admin --help | -? | --version\n"
           "setup makes the role zekt4521, its database, schema and settings, and\n"
           "DIR/password.txt; check connects as the program would and says why it cannot\n"
           "(--monitor: from the catalogs only, writing nothing, to run every minute);\n"
           "remove drops the database and the role, and the password.txt that setup wrote.\n";
}

namespace {

// Why an option's value is refused, or empty when it is taken: an auction
// without a name is one, a folder or a file named by nothing is not.
std::string valueRefusal(int choice, const std::string& name, const std::string& value,
                         const option* known) {
    if (choice != 'a' && value.empty()) return name + " needs a value that is not empty";
    const std::string spelled = optionSpelled(value, known);
    if (!spelled.empty()) {
        std::string why = name;
        why += " needs a value, not the option ";
        why += spelled;
        why += " (write ./";
        why += value;
        why += " for a file of that name)";
        return why;
    }
    if (choice != 'a' && holdsControl(value))
        return name + " takes no control characters (a newline, a tab...)";
    return "";
}

// The option taken into options; false for --help, which ends the parse.
bool take(int choice, Options& options) {
    switch (choice) {
        case 'h': options.command = "help"; return false;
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
        case 'm': options.monitor = true; break;
        default: break;
    }
    return true;
}

}  // namespace

namespace {

// The options after the command: getopt_long takes the command for the
// program's name, and the first word that is not an option ends them.
bool parseCommandOptions(int count, char** words, Options& options, std::string& error) {
    auto refuse = [&error](const std::string& why) {
        error = why;
        return false;
    };
    const option* known = optionsOf(options.command);
    const std::string unknown = "unknown option for " + options.command + ": ";
    opterr = 0;  // the messages are the tool's own
    optind = 0;  // a fresh start, for every parse
    for (int choice = 0, index = 0; choice != -1;) {
        const int at = optind == 0 ? 1 : optind;
        const std::string word = at < count ? words[at] : "";
        if (word == "-?") {  // help, as PostgreSQL's tools take it
            options.command = "help";
            return true;
        }
        choice = getopt_long(count, words, "+:", known, &index);
        if (choice == ':') return refuse(word + " needs a value");
        if (choice == '?' || (choice != -1 && !spelledOut(word, known[index].name)))
            return refuse(unknown + word);
        if (choice == 'a' || choice == 'd' || choice == 's' || choice == 'n') {
            const std::string why =
                valueRefusal(choice, word.substr(0, word.find('=')), optarg, known);
            if (!why.empty()) return refuse(why);
        }
        if (!take(choice, options)) return true;
    }
    return optind >= count || refuse(unknown + words[optind]);
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    auto refuse = [&error](const std::string& why) {
        error = why;
        return false;
    };
    if (argc < 2) return refuse("no command given");
    options.command = argv[1];
    if (options.command == "--help" || options.command == "-h" || options.command == "-?") {
        options.command = "help";
        return argc == 2 || refuse("--help takes nothing after it");
    }
    if (options.command == "--version" || options.command == "-V") {
        options.command = "version";
        return argc == 2 || refuse("--version takes nothing after it");
    }
    if (options.command != "setup" && options.command != "check" && options.command != "remove")
        return refuse("unknown command: " + options.command);
    return parseCommandOptions(argc - 1, argv + 1, options, error);
}

}  // namespace admin
