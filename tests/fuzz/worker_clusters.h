// Clusters of the test's own for work that runs side by side, each with the
// auction database as the test cluster has it, and the switch that points a
// forked worker's fixture and program at one of them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/environment.h"

namespace testing_support {

// Started in a folder beside the test cluster's (scripts/test removes it
// with the test cluster); stopped, and their folder removed, when this
// goes out of scope.
class WorkerClusters {
public:
    WorkerClusters(const std::string& script, int count) : script_(script) {
        std::string pattern = clusterDir() + "-workers-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        base_ = buffer.data();
        chmod(base_.c_str(), 0755);  // the server's own user reaches its cluster
        // The password goes through the environment, never a command line.
        const std::string command =
            "'" + script_ + "' start '" + base_ + "' " + std::to_string(count) + " >/dev/null";
        started_ = std::system(command.c_str()) == 0;
        for (int n = 1; n <= count; ++n) dirs_.push_back(base_ + "/" + std::to_string(n));
    }
    ~WorkerClusters() {
        const std::string stop = "'" + script_ + "' stop '" + base_ + "'";
        const std::string remove = "rm -rf '" + base_ + "'";
        if (std::system(stop.c_str()) != 0 || std::system(remove.c_str()) != 0) {
            // A cluster left behind goes with scripts/test's folder.
        }
    }
    WorkerClusters(const WorkerClusters&) = delete;
    WorkerClusters& operator=(const WorkerClusters&) = delete;

    bool started() const { return started_; }

    // In a forked worker: from here on its fixture and the program it runs
    // use cluster n (0-based). The parent's fixture connection is left to
    // the parent.
    void useIn(std::size_t n) const {
        std::ifstream portFile(dirs_.at(n) + "/port");
        std::string port;
        portFile >> port;
        setenv("AUCTION_TEST_PGPORT", port.c_str(), 1);
        setenv("AUCTION_TEST_SOCKET", dirs_[n].c_str(), 1);
        setenv("AUCTION_TEST_CLUSTER", dirs_[n].c_str(), 1);
        setenv("AUCTION_TEST_SERVER_LOG", (dirs_[n] + "/server.log").c_str(), 1);
        abandonFixtureConnection();
    }

private:
    std::string script_;
    std::string base_;
    std::vector<std::string> dirs_;
    bool started_ = false;
};

}  // namespace testing_support
