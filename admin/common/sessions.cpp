// The administrator's and the role's sessions.
#include "admin/common/sessions.h"

#include <cstdlib>

#include "core/names.h"

namespace admin {

Connection connectAdministrator(const std::string& conninfo) {
    Keywords keywords;
    bool namesDatabase = std::getenv("PGDATABASE") != nullptr;
    if (!conninfo.empty()) {
        keywords.emplace_back("dbname", conninfo);
        PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), nullptr);
        namesDatabase = namesDatabase || !optionValue(parsed, "dbname").empty();
        PQconninfoFree(parsed);
    }
    // The role and the database are made from the maintenance database
    // unless the administrator names another.
    if (!namesDatabase) keywords.emplace_back("dbname", "postgres");
    return connectWith(keywords, !conninfo.empty());
}

// A session of the role itself, over TCP with its password, on the route
// found to lead to the administrator's server, so that no peer rule applies.
Connection connectRole(PGconn* admin, const LoginRoute& route, const std::string& database,
                       const std::string& password) {
    Keywords keywords = {{"host", route.host},
                         {"hostaddr", route.hostaddr},
                         {"port", route.port},
                         {"dbname", database},
                         {"user", core::kLoginUser},
                         {"password", password},
                         {"client_encoding", core::kClientEncoding}};
    for (const char* keyword : {"sslmode", "sslrootcert", "connect_timeout"}) {
        std::string value = conninfoValue(admin, keyword);
        if (!value.empty()) keywords.emplace_back(keyword, value);
    }
    return connectWith(keywords);
}

// The administrator's session again, with every setting it was made with,
// on the target's database.
Connection connectAdministratorTo(PGconn* admin, const std::string& database) {
    Keywords keywords;
    PQconninfoOption* options = PQconninfo(admin);
    for (const PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        const std::string keyword = option->keyword;
        if (option->val != nullptr && *option->val != '\0' && keyword != "dbname" &&
            keyword != "host" && keyword != "hostaddr" && keyword != "port")
            keywords.emplace_back(keyword, option->val);
    }
    PQconninfoFree(options);
    keywords.emplace_back("host", PQhost(admin));
    if (!overSocket(admin) && PQhostaddr(admin) != nullptr)
        keywords.emplace_back("hostaddr", PQhostaddr(admin));
    keywords.emplace_back("port", PQport(admin));
    keywords.emplace_back("dbname", database);
    return connectWith(keywords);
}

Keywords programKeywords(const core::Target& target, const std::string& password) {
    // libpq takes an empty value for one not given.
    Keywords keywords = {{"dbname", target.database}, {"host", target.host}, {"port", target.port}};
    keywords.insert(keywords.end(), target.options.begin(), target.options.end());
    keywords.emplace_back("user", core::kLoginUser);
    keywords.emplace_back("password", password);
    return keywords;
}

bool seenByAdministrator(PGconn* admin, PGconn* role, std::string& error) {
    Rows rows;
    if (!run(role, "SELECT pg_backend_pid()", error, {}, &rows)) return false;
    const std::string pid = rows[0][0];
    if (!run(admin, "SELECT 1 FROM pg_stat_activity WHERE pid = $1::integer AND usename = $2",
             error, {pid, core::kLoginUser}, &rows))
        return false;
    if (!rows.empty()) return true;
    error = "the server that let zekt4521 in on " + hostText(role) +
            " is not the administrator's: its session " + pid +
            " is not among the administrator's server's sessions";
    return false;
}

std::string hostText(PGconn* conn) {
    return std::string(PQhost(conn) != nullptr ? PQhost(conn) : "?") + " port " +
           (PQport(conn) != nullptr ? PQport(conn) : "?");
}

}  // namespace admin
