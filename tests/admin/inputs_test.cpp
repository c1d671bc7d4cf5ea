// What aukcionas-admin reads, without a server: the program's connection
// target taken apart as libecpg takes it, the password file read as the
// program reads it, and the command line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "admin/options.h"
#include "admin/password_file.h"
#include "admin/target.h"

namespace {

struct TargetCase {
    const char* text;
    const char* database;
    const char* host;
    const char* port;
    const char* options;  // "key=value;" each
};

const TargetCase kTargets[] = {
    {"aukcionas", "aukcionas", "", "", ""},
    {"aukcionas@localhost", "aukcionas", "localhost", "", ""},
    {"auction@db.example.org", "auction", "db.example.org", "", ""},
    {"aukcionas@h1,h2", "aukcionas", "h1,h2", "", ""},
    {"aukcionas@localhost:5433", "aukcionas", "localhost", "5433", ""},
    {"tcp:postgresql://h1,h2/aukcionas?port=5432,5433&target_session_attrs=read-write", "aukcionas",
     "h1,h2", "", "port=5432,5433;target_session_attrs=read-write;"},
    {"tcp:postgresql://db.example.org:6432/aukcionas", "aukcionas", "db.example.org", "6432", ""},
    {"unix:postgresql://localhost/aukcionas", "aukcionas", "", "", ""},
};

TEST(AdminTarget, TakenApartAsTheRuntimeDoes) {
    for (const TargetCase& c : kTargets) {
        admin::Target target = admin::parseTarget(c.text);
        std::string options;
        for (const auto& [key, value] : target.options) options += key + "=" + value + ";";
        EXPECT_EQ(target.database, c.database) << c.text;
        EXPECT_EQ(target.host, c.host) << c.text;
        EXPECT_EQ(target.port, c.port) << c.text;
        EXPECT_EQ(options, c.options) << c.text;
    }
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

    const std::vector<std::vector<std::string>> refused = {
        {"aukcionas-admin"},
        {"aukcionas-admin", "remove"},
        {"aukcionas-admin", "setup", "--auction"},
        {"aukcionas-admin", "setup", "--password", "secret"},
        {"aukcionas-admin", "check", "--auction", "Ruduo"},
        {"aukcionas-admin", "check", "--password-stdin"},
        {"aukcionas-admin", "setup", "--auction", ""},
        {"aukcionas-admin", "setup", "--dir", ""},
    };
    for (const auto& words : refused) {
        admin::Options other;
        EXPECT_FALSE(parse(words, other, error)) << words.back();
    }
}

}  // namespace
