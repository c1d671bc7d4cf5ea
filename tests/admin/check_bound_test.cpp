// aukcionas-admin check against a server that never answers: it gives up
// within the program's own bound, or the administrator's when one is set,
// instead of waiting as long as the kernel keeps the link.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "admin/check/check.h"

namespace {

// A loopback port where the kernel takes the connection and nothing ever
// answers it: the server host that is there but silent.
struct SilentPort {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    std::string number;
    SilentPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            number = std::to_string(ntohs(address.sin_port));
    }
    ~SilentPort() { close(fd); }
};

struct BoundCase {
    const char* connectTimeout;  // PGCONNECT_TIMEOUT; null: not set
    double atLeast, atMost;      // seconds until check gives up
};

TEST(AdminCheck, GivesUpOnASilentServerWithinTheBound) {
    const BoundCase cases[] = {
        {nullptr, 8, 15},  // the program's 10 seconds
        {"2", 1.5, 6},     // the administrator's own (libpq's least)
    };
    SilentPort port;
    ASSERT_FALSE(port.number.empty()) << "no loopback port to listen on";
    char folder[] = "/tmp/aukcionas-check-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string password = std::string(folder) + "/password.txt";
    std::FILE* file = std::fopen(password.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("secret\n", file);
    std::fclose(file);
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    unsetenv("PGSERVICE");
    const std::string target = "aukcionas@127.0.0.1:" + port.number;
    alarm(60);  // without a bound check would wait for ever: end the test instead
    for (const BoundCase& c : cases) {
        if (c.connectTimeout != nullptr)
            setenv("PGCONNECT_TIMEOUT", c.connectTimeout, 1);
        else
            unsetenv("PGCONNECT_TIMEOUT");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(admin::runCheck(target.c_str(), false), 1);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took.count(), c.atLeast) << (c.connectTimeout ? c.connectTimeout : "unset");
        EXPECT_LE(took.count(), c.atMost) << (c.connectTimeout ? c.connectTimeout : "unset");
    }
    alarm(0);
    ASSERT_EQ(chdir(before), 0);
    unlink(password.c_str());
    EXPECT_EQ(rmdir(folder), 0);
}

}  // namespace
