// What check reads of a cluster's replication: the names that
// synchronous_standby_names lists, and the WAL positions it compares.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "admin/check/cluster_check.h"

namespace {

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
    ASSERT_TRUE(admin::parseLsn("0/3000060", lsn));
    EXPECT_EQ(lsn, 0x3000060u);
    ASSERT_TRUE(admin::parseLsn("1A/FF", lsn));
    EXPECT_EQ(lsn, (std::uint64_t{0x1A} << 32) | 0xFF);
    ASSERT_TRUE(admin::parseLsn("FFFFFFFF/FFFFFFFF", lsn));
    EXPECT_EQ(lsn, ~std::uint64_t{0});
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
    part.kind = admin::HostPart::kLeader;
    EXPECT_EQ(admin::describePart(part), "leader (takes writes)");
    part.kind = admin::HostPart::kSynchronousStandby;
    part.behind = 0;
    EXPECT_EQ(admin::describePart(part),
              "synchronous standby, replayed up to 0 bytes behind the leader");
    part.kind = admin::HostPart::kStandby;
    part.behind = -1;
    EXPECT_EQ(admin::describePart(part), "standby, its lag unknown (no leader reached)");
}

}  // namespace
