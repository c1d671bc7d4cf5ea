// Where a setting of the program's sessions comes from, and the statement
// (or step) that takes it away for the role zekt4521.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace admin {

struct SettingOrigin {
    // "client", "database user", "user", "database" or "server": the
    // operator's PGOPTIONS (or the target's options), the role IN
    // DATABASE, the role, the database, the server's configuration.
    std::string kind;
    std::string text;  // "set for the role zekt4521"
    std::string fix;   // "ALTER ROLE zekt4521 RESET name"
};

// The origin of the value that the session began with. False, with the
// server's message in error, when the catalogs cannot be read.
bool settingOrigin(PGconn* conn, const std::string& name, SettingOrigin& origin,
                   std::string& error);

}  // namespace admin
