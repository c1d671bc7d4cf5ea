// The test cluster that scripts/test starts, as its environment tells it.
#pragma once

#include <string>

namespace testing_support {

std::string testPort();       // loopback port of the server
std::string testSocket();     // folder of the server's socket (superuser access)
std::string testPassword();   // password of the login role zekt4521
std::string serverLogPath();  // the server's log, every statement in it
std::string clusterDir();     // the cluster's folder (data/ inside)
std::string testDatabase();   // the database that the program's target names

}  // namespace testing_support
