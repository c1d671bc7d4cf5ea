// The libpq environment that both programs prepare before they connect:
// which server of several hosts they ask for, and when the operator's own
// choice stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/connection_environment.h"
#include "core/target.h"

namespace {

// Only commas in the host part count. In db1:5432,5433 the comma separates ports, and in
// application_name=a,b it belongs to an option's value, so both name a single host.
TEST(NamesSeveralHosts, ReadsTheHostListOfEveryTargetForm) {
    struct Case {
        std::string_view target;
        bool several;
    };
    for (Case c : {Case{"aukcionas@localhost", false},
                   {"aukcionas@db1,db2,db3", true},
                   {"aukcionas@db1,db2:5433", true},
                   {"aukcionas@10.0.0.11,10.0.0.12,10.0.0.13", true},
                   {"aukcionas@db1:5432,5433", false},
                   {"aukcionas", false},
                   {"aukcionas@", false},
                   {"tcp:postgresql://db1,db2/aukcionas", true},
                   {"tcp:postgresql://db1,db2:5433/aukcionas", true},
                   {"tcp:postgresql://db1/aukcionas?application_name=a,b", false},
                   {"tcp:postgresql://db1:5432/aukcionas", false},
                   {"unix:postgresql://localhost/aukcionas", false}})
        EXPECT_EQ(core::namesSeveralHosts(core::parseTarget(std::string(c.target))), c.several)
            << c.target;
}

// The variable as the program leaves it for libpq: null when unset.
const char* sessionAttrsAfter(std::string_view target, const char* given) {
    // The variable is set or cleared on every call, since the call before may have left read-write
    // in the environment, which would then pass for the operator's choice.
    if (given == nullptr)
        unsetenv("PGTARGETSESSIONATTRS");
    else
        setenv("PGTARGETSESSIONATTRS", given, 1);
    core::prepareConnectionEnvironment(core::parseTarget(std::string(target)), core::kProgramName);
    // The pointer leads into the process environment, so the caller has to compare it before
    // anything changes this variable again.
    return std::getenv("PGTARGETSESSIONATTRS");
}

// An empty value counts as no choice: with three hosts, "" becomes read-write just as an unset
// variable does, while any stays. With one host an unset variable stays unset.
TEST(PrepareConnectionEnvironment, AsksSeveralHostsForTheWritableOneUnlessTheOperatorChose) {
    struct Case {
        std::string_view target;
        const char* given;     // nullptr: unset
        const char* expected;  // nullptr: left unset
    };
    for (Case c : {Case{"aukcionas@db1,db2,db3", nullptr, "read-write"},
                   {"aukcionas@db1,db2,db3", "", "read-write"},
                   {"aukcionas@db1,db2,db3", "any", "any"},
                   {"aukcionas@db1,db2,db3", "prefer-standby", "prefer-standby"},
                   {"tcp:postgresql://db1,db2/aukcionas", nullptr, "read-write"},
                   {"aukcionas@localhost", nullptr, nullptr},
                   {"aukcionas@localhost", "read-only", "read-only"}}) {
        const char* got = sessionAttrsAfter(c.target, c.given);
        // Building a std::string from a null pointer is undefined, so the unset case gets a text
        // of its own for the failure message.
        const std::string given = c.given != nullptr ? c.given : "(unset)";
        if (c.expected == nullptr)
            EXPECT_EQ(got, nullptr) << c.target << " with " << given;
        else
            EXPECT_STREQ(got, c.expected) << c.target << " with " << given;
    }
    // The environment belongs to the whole process, so whatever the last case left would reach the
    // tests that run after this one.
    unsetenv("PGTARGETSESSIONATTRS");
}

TEST(PrepareConnectionEnvironment, KeepsTheEncodingAndTheBoundForEveryTarget) {
    unsetenv("PGCONNECT_TIMEOUT");
    // Unlike the session attributes, an encoding already in the environment does not stand: LATIN1
    // must be replaced by the program's own. The timeout is unset first, so that the default bound
    // has to be filled in.
    setenv("PGCLIENTENCODING", "LATIN1", 1);
    core::prepareConnectionEnvironment(core::parseTarget("aukcionas@db1,db2"), core::kProgramName);
    EXPECT_STREQ(std::getenv("PGCLIENTENCODING"), core::kClientEncoding);
    EXPECT_STREQ(std::getenv("PGCONNECT_TIMEOUT"), core::kConnectTimeoutSeconds);
    // The target above names two hosts, so the call has set this variable to read-write.
    unsetenv("PGTARGETSESSIONATTRS");
}

// Each program names its sessions, unless the operator's PGAPPNAME does.
TEST(PrepareConnectionEnvironment, NamesTheSessionUnlessTheOperatorDid) {
    unsetenv("PGAPPNAME");
    core::prepareConnectionEnvironment(core::parseTarget("aukcionas@localhost"), core::kAdminName);
    EXPECT_STREQ(std::getenv("PGAPPNAME"), core::kAdminName);
    // Overwrites the name that the first call left behind. The second call passes kProgramName, so
    // finding kasos afterwards shows that a name already set is kept.
    setenv("PGAPPNAME", "kasos", 1);
    core::prepareConnectionEnvironment(core::parseTarget("aukcionas@localhost"),
                                       core::kProgramName);
    EXPECT_STREQ(std::getenv("PGAPPNAME"), "kasos");
    unsetenv("PGAPPNAME");
    unsetenv("PGTARGETSESSIONATTRS");
}

}  // namespace
