// The test cluster's settings, read from the environment that scripts/test
// and scripts/lib/with-test-cluster export; a missing one stops the test
// binary with a hint. One test, quickly, after a build:
//   scripts/lib/with-test-cluster build ctest --test-dir build -R NAME
#include "tests/support/environment.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {
namespace {

std::string required(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        std::fprintf(
            stderr,
            "%s is not set: run the tests through scripts/test, or after a build"
            " through scripts/lib/with-test-cluster build ctest --test-dir build -R NAME\n",
            name);
        std::exit(2);
    }
    return value;
}

}  // namespace

std::string testPort() { return required("AUCTION_TEST_PGPORT"); }
std::string testSocket() { return required("AUCTION_TEST_SOCKET"); }
std::string testPassword() { return required("AUCTION_TEST_PASSWORD"); }
std::string serverLogPath() { return required("AUCTION_TEST_SERVER_LOG"); }
std::string clusterDir() { return required("AUCTION_TEST_CLUSTER"); }

std::string testDatabase() {
    std::string target = AUCTION_DB_TARGET;
    return target.substr(0, target.find('@'));
}

}  // namespace testing_support
