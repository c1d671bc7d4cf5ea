// What aukcionas-admin reads, without a server: the program's connection
// target taken apart as libecpg takes it (asked of libecpg itself), the
// password file read as the program reads it, and the command line.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <ecpglib.h>

#include "admin/common/login_route.h"
#include "admin/common/options.h"
#include "admin/common/password_file.h"
#include "core/target.h"

namespace {

// What the runtime itself opens for a target, from the line of its debug
// output that names the database, the host, the port and the options
// ("" where it says <DEFAULT>). The attempt is refused at once: its port is
// one this test holds and never listens on, its socket folder is empty.
struct Opened {
    bool named = false;  // the line was there
    std::string database, host, port, options;
};

std::string given(const std::string& word) { return word == "<DEFAULT>" ? "" : word; }

Opened openedByRuntime(const std::string& target) {
    std::FILE* log = std::tmpfile();
    ECPGdebug(1, log);
    ECPGconnect(__LINE__, 0, target.c_str(), "zekt4521", "", nullptr, 0);
    ECPGdebug(0, stderr);
    std::rewind(log);
    const std::regex opening(
        "opening database (\\S+) on (\\S+) port (\\S+) (?:with options (\\S+) )?\\s*for user");
    Opened opened;
    char line[1024];
    std::cmatch match;
    while (!opened.named && std::fgets(line, sizeof line, log) != nullptr) {
        if (!std::regex_search(line, match, opening)) continue;
        opened = {true, given(match[1]), given(match[2]), given(match[3]), match[4]};
    }
    std::fclose(log);
    return opened;
}

// A loopback port bound and never listened on, IPv4 and IPv6 alike, so
// that nothing answers there while the test holds it.
struct RefusingPort {
    int v4 = socket(AF_INET, SOCK_STREAM, 0), v6 = socket(AF_INET6, SOCK_STREAM, 0);
    std::string number;
    RefusingPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        if (bind(v4, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(v4, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_addr = in6addr_loopback;
        address6.sin6_port = address.sin_port;
        const int only = 1;
        setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        // Without IPv6 there is nothing to hold: the bind may fail.
        static_cast<void>(bind(v6, reinterpret_cast<sockaddr*>(&address6), sizeof address6));
        number = std::to_string(ntohs(address.sin_port));
    }
    ~RefusingPort() {
        close(v4);
        close(v6);
    }
};

std::string withPort(std::string text, const std::string& port) {
    for (std::size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, port);
    return text;
}

// The targets the build may be given; PORT stands for the refusing port.
const char* const kTargets[] = {
    "aukcionas",
    "aukcionas@localhost",
    "auction@127.0.0.1",
    "aukcionas@localhost,127.0.0.1",
    "aukcionas@localhost:PORT",
    "tcp:postgresql://localhost,127.0.0.1/aukcionas?port=PORT,PORT&target_session_attrs=read-write",
    "tcp:postgresql://127.0.0.1:PORT/aukcionas",
    // An IPv6 address, the one host, unbracketed, with its port.
    "aukcionas@::1:PORT",
    "tcp:postgresql://::1:PORT/aukcionas?target_session_attrs=read-write",
    "tcp:postgresql://localhost:PORT/aukcionas?connect_timeout=5",
    "tcp:postgresql://localhost",
    "unix:postgresql://localhost/aukcionas",
    "unix:postgresql://localhost:PORT/aukcionas",
};

TEST(AdminTarget, TakenApartAsTheRuntimeDoes) {
    RefusingPort port;
    ASSERT_FALSE(port.number.empty()) << "no loopback port to hold";
    char sockets[] = "/tmp/aukcionas-no-server-XXXXXX";
    ASSERT_NE(mkdtemp(sockets), nullptr);
    for (const char* name : {"PGSERVICE", "PGHOSTADDR", "PGPASSWORD"}) unsetenv(name);
    setenv("PGHOST", sockets, 1);
    setenv("PGPORT", port.number.c_str(), 1);
    setenv("PGCONNECT_TIMEOUT", "5", 1);
    for (const char* text : kTargets) {
        const std::string target = withPort(text, port.number);
        const Opened opened = openedByRuntime(target);
        ASSERT_TRUE(opened.named) << target << ": the runtime named nothing it opened";
        core::Target parsed = core::parseTarget(target);
        std::string options;
        for (const auto& [key, value] : parsed.options)
            options += (options.empty() ? "" : "&") + key + "=" + value;
        EXPECT_EQ(parsed.database, opened.database) << target;
        EXPECT_EQ(parsed.host, opened.host) << target;
        EXPECT_EQ(parsed.port, opened.port) << target;
        EXPECT_EQ(options, opened.options) << target;
    }
    EXPECT_EQ(rmdir(sockets), 0);
}

struct FileCase {
    std::string content;
    std::string password;
};

TEST(AdminPasswordFile, ReadAsTheProgramReadsIt) {
    const FileCase cases[] = {
        {"secret\n", "secret"},
        {"secret", "secret"},
        {"secret\r\n", "secret\r"},  // only the newline goes
        {"first\nsecond\n", "first"},
        {"", ""},
        {"\n", ""},
        {std::string(300, 'x') + "\n", std::string(255, 'x')},  // the program's 256-byte buffer
        {" spaced out \n", " spaced out "},
    };
    char folder[] = "/tmp/aukcionas-password-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/password.txt";
    std::string error;
    for (const FileCase& c : cases) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.content.data(), 1, c.content.size(), file);
        std::fclose(file);
        std::string password = "left over";
        EXPECT_TRUE(admin::readPasswordFile(path, password, error)) << error;
        EXPECT_EQ(password, c.password) << c.content;
    }
    unlink(path.c_str());
    std::string password;
    EXPECT_FALSE(admin::readPasswordFile(path, password, error));

    // A written file is 0600, never replaces one, and reads back the same.
    ASSERT_TRUE(admin::writePasswordFile(folder, "Abc123", error)) << error;
    struct stat written {};
    ASSERT_EQ(stat(path.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0600u);
    EXPECT_FALSE(admin::writePasswordFile(folder, "other", error));
    EXPECT_TRUE(admin::readPasswordFile(path, password, error));
    EXPECT_EQ(password, "Abc123");
    unlink(path.c_str());
    rmdir(folder);
}

// Anything but a regular file is refused, with what it is, and nothing is
// read through a link or waited for on a FIFO; a write never goes through
// a link planted as password.txt, and leaves nothing of its own beside it.
TEST(AdminPasswordFile, OnlyARegularFileIsRead) {
    char folder[] = "/tmp/aukcionas-password-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/password.txt";
    std::string secret = std::string(folder) + "/secret";
    std::FILE* file = std::fopen(secret.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not for the server\n", file);
    std::fclose(file);

    struct Planted {
        int (*make)(const std::string& path, const std::string& secret);
        const char* reason;
    };
    const Planted planted[] = {
        {[](const std::string& p, const std::string& s) { return symlink(s.c_str(), p.c_str()); },
         "a symbolic link (to "},
        {[](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0600); },
         "a FIFO, not a file"},
        {[](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0700); },
         "a directory, not a file"},
    };
    for (const Planted& p : planted) {
        ASSERT_EQ(p.make(path, secret), 0) << p.reason;
        std::string password = "left over", error;
        EXPECT_FALSE(admin::readPasswordFile(path, password, error)) << p.reason;
        EXPECT_EQ(error.rfind(p.reason, 0), 0u) << error;
        EXPECT_EQ(password, "left over");
        EXPECT_FALSE(admin::writePasswordFile(folder, "Abc123", error)) << p.reason;
        if (remove(path.c_str()) != 0) rmdir(path.c_str());
    }
    file = std::fopen(secret.c_str(), "rb");
    char line[64] = "";
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    std::fclose(file);
    EXPECT_STREQ(line, "not for the server\n");
    unlink(secret.c_str());
    EXPECT_EQ(rmdir(folder), 0) << "something was left in the folder";
}

TEST(AdminPasswordFile, GeneratedPasswordsAreLongAndDiffer) {
    std::string first, second;
    ASSERT_TRUE(admin::generatePassword(first));
    ASSERT_TRUE(admin::generatePassword(second));
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);
    for (char c : first) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << first;
}

}  // namespace

namespace {

bool parse(std::vector<std::string> words, admin::Options& options, std::string& error) {
    std::vector<char*> argv;
    argv.reserve(words.size());
    for (std::string& word : words) argv.push_back(word.data());
    return admin::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(AdminOptions, CommandLine) {
    admin::Options options;
    std::string error;
    ASSERT_TRUE(parse({"aukcionas-admin", "setup", "--auction", "Ruduo", "--dir", "/srv/op",
                       "--auction", "Pavasaris", "--password-stdin", "--admin", "host=db"},
                      options, error))
        << error;
    EXPECT_EQ(options.command, "setup");
    EXPECT_EQ(options.auctions, (std::vector<std::string>{"Ruduo", "Pavasaris"}));
    EXPECT_EQ(options.directory, "/srv/op");
    EXPECT_EQ(options.adminConnection, "host=db");
    EXPECT_TRUE(options.passwordFromInput);

    // Each refusal with its reason; a shortened option is none, so that a
    // password typed after "--password" is never taken for a word of its own.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"aukcionas-admin"}, "no command given"},
        {{"aukcionas-admin", "drop"}, "unknown command: drop"},
        {{"aukcionas-admin", "--version", "setup"}, "--version takes nothing after it"},
        {{"aukcionas-admin", "remove", "--auction", "Ruduo"},
         "unknown option for remove: --auction"},
        {{"aukcionas-admin", "setup", "--dir", "--password-stdin"},
         "--dir needs a value, not the option --password-stdin (write ./--password-stdin for a "
         "file of that name)"},
        {{"aukcionas-admin", "setup", "--schema", "--help"},
         "--schema needs a value, not the option --help (write ./--help for a file of that "
         "name)"},
        {{"aukcionas-admin", "setup", "--auction", "fake\nverdict READY: fake"},
         "--auction takes no control characters (a newline, a tab...)"},
        {{"aukcionas-admin", "setup", "--auction=tab\there"},
         "--auction takes no control characters (a newline, a tab...)"},
        {{"aukcionas-admin", "setup", "--dir", "op\rREADY"},
         "--dir takes no control characters (a newline, a tab...)"},
        {{"aukcionas-admin", "setup", "--auction"}, "--auction needs a value"},
        {{"aukcionas-admin", "setup", "--password", "secret"},
         "unknown option for setup: --password"},
        {{"aukcionas-admin", "setup", "--auc", "Ruduo"}, "unknown option for setup: --auc"},
        {{"aukcionas-admin", "setup", "Ruduo"}, "unknown option for setup: Ruduo"},
        {{"aukcionas-admin", "check", "--auction", "Ruduo"}, "unknown option for check: --auction"},
        {{"aukcionas-admin", "check", "--password-stdin"},
         "unknown option for check: --password-stdin"},
        {{"aukcionas-admin", "setup", "--auction", ""},
         "--auction needs a value that is not empty"},
        {{"aukcionas-admin", "setup", "--auction="}, "--auction needs a value that is not empty"},
        {{"aukcionas-admin", "setup", "--dir", ""}, "--dir needs a value that is not empty"},
    };
    for (const auto& [words, reason] : refused) {
        admin::Options other;
        EXPECT_FALSE(parse(words, other, error)) << words.back();
        EXPECT_EQ(error, reason);
    }

    // --help anywhere among the options; the value forms with "=".
    admin::Options help;
    ASSERT_TRUE(parse({"aukcionas-admin", "check", "--help"}, help, error)) << error;
    EXPECT_EQ(help.command, "help");
    // -? as PostgreSQL's tools take it, alone or after a command; check's
    // monitoring form, which no other command has.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"aukcionas-admin", "-?"}, {"aukcionas-admin", "check", "-?"}}) {
        admin::Options asked;
        ASSERT_TRUE(parse(words, asked, error)) << error;
        EXPECT_EQ(asked.command, "help");
    }
    admin::Options monitor;
    ASSERT_TRUE(parse({"aukcionas-admin", "check", "--monitor"}, monitor, error)) << error;
    EXPECT_TRUE(monitor.monitor);
    admin::Options setupMonitor;
    EXPECT_FALSE(parse({"aukcionas-admin", "setup", "--monitor"}, setupMonitor, error));
    EXPECT_EQ(error, "unknown option for setup: --monitor");
    admin::Options joined;
    ASSERT_TRUE(parse({"aukcionas-admin", "setup", "--dir=/srv/op", "--admin="}, joined, error))
        << error;
    EXPECT_EQ(joined.directory, "/srv/op");
    EXPECT_EQ(joined.adminConnection, "");

    // The other commands: remove with its folders, --version alone.
    admin::Options removal;
    ASSERT_TRUE(parse({"aukcionas-admin", "remove", "--dir", "a", "--dir=b", "--yes", "--force"},
                      removal, error))
        << error;
    EXPECT_EQ(removal.command, "remove");
    EXPECT_EQ(removal.directories, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(removal.yes);
    EXPECT_TRUE(removal.force);
    admin::Options version;
    ASSERT_TRUE(parse({"aukcionas-admin", "--version"}, version, error)) << error;
    EXPECT_EQ(version.command, "version");
    // An auction's name may hold Lithuanian letters and begin with a dash.
    admin::Options named;
    ASSERT_TRUE(parse({"aukcionas-admin", "setup", "--auction", "-Kėdės ir stalai"}, named, error))
        << error;
    EXPECT_EQ(named.auctions, (std::vector<std::string>{"-Kėdės ir stalai"}));
}

// An address as /proc/net/tcp and tcp6 print it: each 32-bit word of it
// as it lies in memory, in hexadecimal.
std::string procAddress(int family, const std::string& address) {
    unsigned char bytes[16] = {};
    EXPECT_EQ(inet_pton(family, address.c_str(), bytes), 1) << address;
    std::string text;
    for (std::size_t word = 0; word < (family == AF_INET ? 1u : 4u); ++word) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes + word * 4, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", value);
        text += hex;
    }
    return text;
}

// One table of /proc/net/tcp's form, a line for each socket given (state
// 0A is listening, 01 a connection), all on port 5432 (1538 in hexadecimal)
// and owned by user 108.
std::vector<admin::Listener> listenersOf(
    int family, const std::vector<std::pair<std::string, std::string>>& sockets) {
    std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    int slot = 0;
    for (const auto& [address, state] : sockets)
        table += "   " + std::to_string(slot++) + ": " + procAddress(family, address) + ":1538 " +
                 procAddress(family, family == AF_INET ? "0.0.0.0" : "::") + ":0000 " + state +
                 " 00000000:00000000 00:00000000 00000000   108        0 4242 1 0 100 0 0 10 0\n";
    std::istringstream stream(table);
    return admin::listenersIn(stream, family);
}

TEST(AdminLoginRoute, ListenersThatTakeAnAddress) {
    const std::vector<admin::Listener> v4 = listenersOf(
        AF_INET,
        {{"0.0.0.0", "0A"}, {"127.0.0.1", "0A"}, {"127.0.0.2", "0A"}, {"127.0.0.1", "01"}});
    ASSERT_EQ(v4.size(), 3u) << "only the listening sockets";
    for (const admin::Listener& listener : v4) {
        EXPECT_EQ(listener.port, 5432u);
        EXPECT_EQ(listener.uid, 108u);
    }
    const std::vector<admin::Listener> v6 =
        listenersOf(AF_INET6, {{"::", "0A"}, {"::ffff:127.0.0.1", "0A"}, {"::1", "0A"}});
    ASSERT_EQ(v6.size(), 3u);
    // Another user's listener on the IPv6 wildcard takes 127.0.0.1 too,
    // unless it is IPv6 only, which /proc does not tell.
    struct Case {
        const admin::Listener& listener;
        const char* address;
        bool takes;
    };
    for (const Case& c : {Case{v4[0], "127.0.0.1", true},
                          {v4[1], "127.0.0.1", true},
                          {v4[2], "127.0.0.1", false},
                          {v4[0], "::1", false},
                          {v6[0], "127.0.0.1", true},
                          {v6[1], "127.0.0.1", true},
                          {v6[1], "127.0.0.2", false},
                          {v6[2], "127.0.0.1", false},
                          {v6[0], "::1", true},
                          {v6[2], "::1", true},
                          {v6[1], "::1", false}})
        EXPECT_EQ(admin::listenerTakes(c.listener, c.address), c.takes)
            << "listener " << &c.listener - (c.listener.family == AF_INET ? v4.data() : v6.data())
            << " of " << (c.listener.family == AF_INET ? "tcp" : "tcp6") << ", address "
            << c.address;
}

}  // namespace
