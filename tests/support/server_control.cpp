// Stopping and starting the test cluster under the program, through the
// cluster-control script, and waiting for the program to wait on a lock.
#include "tests/support/server_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/database.h"
#include "tests/support/environment.h"

namespace testing_support {
namespace {

// Runs the cluster-control script on the cluster's folder with a given action, and polls the
// server's activity view for a blocked program. The ASSERT macros return from clusterControl()
// alone, so its callers carry on after a failure, with the test marked failed.
void clusterControl(const char* action) {
    const char* control = std::getenv("AUCTION_TEST_CLUSTER_CONTROL");
    ASSERT_NE(control, nullptr) << "AUCTION_TEST_CLUSTER_CONTROL is not set: run scripts/test";
    std::string command = std::string("'") + control + "' '" + clusterDir() + "' " + action;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

void stopServerImmediately() {
    clusterControl("stop-immediately");
    // The stop ended this connection's server side; once it is dropped, the next sql() or rows()
    // connects afresh.
    forgetFixtureConnection();
}

void startServer() { clusterControl("start"); }

bool waitUntilProgramWaitsForALock(double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        // rows() returns the count as text, hence the comparison with "0".
        if (rows("select count(*) from pg_stat_activity where usename = 'zekt4521'"
                 " and wait_event_type = 'Lock'") != "0") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace testing_support
