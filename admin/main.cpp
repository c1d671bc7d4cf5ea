// aukcionas-admin: the administrator's companion of aukcionas. "setup"
// makes what the program needs on a PostgreSQL server; "check" connects as
// the program would and says why it cannot; "remove" takes back what setup
// made.
#include <cstdio>

#include "admin/check/check.h"
#include "admin/common/options.h"
#include "admin/remove/removal.h"
#include "admin/setup/setup.h"

#ifndef AUCTION_DB_TARGET
#error "AUCTION_DB_TARGET (database@host) is set by the build"
#endif
#ifndef AUCTION_VERSION
#error "AUCTION_VERSION is set by the build"
#endif

int main(int argc, char** argv) {
    admin::Options options;
    std::string error;
    if (!admin::parseOptions(argc, argv, options, error)) {
        // As PostgreSQL's tools answer a wrong command line: one line that
        // says where the usage is. check's monitoring form says "no
        // attempt" with 3, as pg_isready does.
        std::fprintf(stderr,
                     "aukcionas-admin: %s\nTry \"aukcionas-admin --help\" for more information.\n",
                     error.c_str());
        return options.command == "check" && options.monitor ? 3 : 2;
    }
    if (options.command == "help") {
        std::fputs(admin::usage(), stdout);
        return 0;
    }
    if (options.command == "version") {
        std::printf("aukcionas-admin %s, for the target %s\n", AUCTION_VERSION, AUCTION_DB_TARGET);
        return 0;
    }
    if (options.command == "check") return admin::runCheck(AUCTION_DB_TARGET, options.monitor);
    if (options.command == "remove") return admin::runRemove(options, AUCTION_DB_TARGET);
    return admin::runSetup(options, AUCTION_DB_TARGET);
}
