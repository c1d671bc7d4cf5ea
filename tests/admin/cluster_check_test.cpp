// What check reads of a cluster's replication: the names that
// synchronous_standby_names lists, and the WAL positions it compares.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "admin/check/cluster_check.h"

namespace {

// PGPORT as a case sets it, put back as it was when the case ends.
class PortVariable {
public:
    // The old value is copied into a string before the variable is changed, because the pointer
    // that getenv returns may no longer be valid after setenv or unsetenv.
    explicit PortVariable(const char* value) {
        const char* before = std::getenv("PGPORT");
        had_ = before != nullptr;
        if (had_) before_ = before;
        if (value != nullptr)
            setenv("PGPORT", value, 1);
        else
            unsetenv("PGPORT");
    }
    // Runs on every way out of the scope, a failed ASSERT's early return included, so a failing
    // case can't pass its port on to the next one.
    ~PortVariable() {
        if (had_)
            setenv("PGPORT", before_.c_str(), 1);
        else
            unsetenv("PGPORT");
    }
    // A copy would put the old value back a second time, at the end of its own life, perhaps in
    // the middle of another case.
    PortVariable(const PortVariable&) = delete;
    PortVariable& operator=(const PortVariable&) = delete;

private:
    // Tells a PGPORT that was unset from one that was set but empty, which before_ alone would
    // show as the same empty string.
    bool had_ = false;
    std::string before_;
};

TEST(PortsFor, EachHostOnTheTargetsPortBeforePgport) {
    struct Case {
        const char* target;
        const char* pgport;  // null: unset
        std::vector<std::string> ports;
    };
    // One port serves every host: h1,h2:6543 gives 6543 twice. Several ports pair with the hosts
    // by position. Three ports for two hosts pair with neither: both entries come out empty, and
    // the 5999 in PGPORT is not used in their place.
    for (const Case& c : {Case{"db@h1,h2:6543", "5999", {"6543", "6543"}},
                          {"db@h1,h2:6543", nullptr, {"6543", "6543"}},
                          {"db@h1,h2,h3:6543", "5432", {"6543", "6543", "6543"}},
                          {"db@h1,h2:6543,6544", "5999", {"6543", "6544"}},
                          {"db@h1,h2", "5999", {"5999", "5999"}},
                          {"db@h1,h2", "5998,5999", {"5998", "5999"}},
                          {"db@h1,h2", nullptr, {"", ""}},
                          {"db@h1,h2:1,2,3", "5999", {"", ""}}}) {
        PortVariable pgport(c.pgport);
        const core::Target target = core::parseTarget(c.target);
        // The length of the expected list doubles as the number of hosts, so a new case needs one
        // expected port for each host in its target, even where that port is empty.
        EXPECT_EQ(admin::portsFor(target, c.ports.size()), c.ports)
            << c.target << " with PGPORT " << (c.pgport != nullptr ? c.pgport : "unset");
    }
}

// A loopback port bound and never listened on: a connection there is
// refused at once, and libpq's message names the port it tried.
TEST(SurveyHosts, ReachesEveryHostOnTheTargetsPort) {
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still 0, so the kernel picks a free one; getsockname then reads
    // back which.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    // Set to another port than the target's, so that a host which fell back on PGPORT would show
    // it in its name and in the failure text.
    PortVariable pgport("5432");
    const std::vector<admin::HostPart> parts =
        admin::surveyHosts(core::parseTarget("db@127.0.0.1,127.0.0.1:" + port), "no password");
    // Closed only after the survey: while the socket is bound, no other process can easily take
    // the port and answer on it.
    close(holder);
    ASSERT_EQ(parts.size(), 2u);
    for (const admin::HostPart& part : parts) {
        EXPECT_EQ(part.host, "127.0.0.1:" + port);
        EXPECT_EQ(part.kind, admin::HostPart::kUnreachable);
        EXPECT_NE(part.failure.find("port " + port + " failed"), std::string::npos) << part.failure;
    }
}

TEST(SynchronousNames, ReadsEveryFormOfTheSetting) {
    struct Case {
        std::string setting;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{"", {}},
                          {"db2", {"db2"}},
                          {"\"db2\"", {"db2"}},
                          {"db2, db3", {"db2", "db3"}},
                          {"FIRST 1 (db2, db3)", {"db2", "db3"}},
                          {"ANY 1 (\"db2\",\"db3\")", {"db2", "db3"}},
                          {"2 (a,b,c)", {"a", "b", "c"}},
                          {"*", {"*"}}})
        EXPECT_EQ(admin::synchronousNames(c.setting), c.names) << c.setting;
}

TEST(ParseLsn, TakesOnlyTheServersForm) {
    std::uint64_t lsn = 0;
    // The digits on both sides of the slash are hexadecimal: the left half is the upper 32 bits,
    // the right half the lower. So 1A/FF below is 0x1A shifted left by 32, plus 0xFF.
    ASSERT_TRUE(admin::parseLsn("0/3000060", lsn));
    EXPECT_EQ(lsn, 0x3000060u);
    ASSERT_TRUE(admin::parseLsn("1A/FF", lsn));
    EXPECT_EQ(lsn, (std::uint64_t{0x1A} << 32) | 0xFF);
    ASSERT_TRUE(admin::parseLsn("FFFFFFFF/FFFFFFFF", lsn));
    EXPECT_EQ(lsn, ~std::uint64_t{0});
    // Nine digits, as in 100000000, are 2^32 and overflow a 32-bit half. The sign in -1/0 needs a
    // refusal of its own, since the strtoul family would accept it.
    for (const char* bad :
         {"", "/", "0/", "/1", "0/1/2", "x/1", "100000000/0", "0/100000000", "-1/0"})
        EXPECT_FALSE(admin::parseLsn(bad, lsn)) << bad;
}

TEST(DescribePart, NamesThePartAndTheLag) {
    admin::HostPart part;
    part.host = "db2";
    part.kind = admin::HostPart::kUnreachable;
    part.failure = "timeout expired";
    EXPECT_EQ(admin::describePart(part), "UNREACHABLE: timeout expired");
    // The same part is reused, so the failure text from the step before is still in it; a reached
    // host's description must not show it.
    part.kind = admin::HostPart::kLeader;
    EXPECT_EQ(admin::describePart(part), "leader (takes writes)");
    part.kind = admin::HostPart::kSynchronousStandby;
    part.behind = 0;
    EXPECT_EQ(admin::describePart(part),
              "synchronous standby, replayed up to 0 bytes behind the leader");
    part.kind = admin::HostPart::kStandby;
    // A lag of -1 stands for unknown, while 0 above is a real measurement and is printed as such.
    part.behind = -1;
    EXPECT_EQ(admin::describePart(part), "standby, its lag unknown (no leader reached)");
}

}  // namespace
