// Taking the connection target apart as libecpg does.
#include "admin/target.h"

namespace admin {

namespace {

Target parseUrl(const std::string& text, bool tcp) {
    Target target;
    std::string rest =
        text.substr(text.find("//") == std::string::npos ? text.size() : text.find("//") + 2);
    std::string::size_type question = rest.find('?');
    if (question != std::string::npos) {
        std::string options = rest.substr(question + 1);
        rest.erase(question);
        std::string::size_type start = 0;
        while (start <= options.size()) {
            std::string::size_type end = options.find('&', start);
            if (end == std::string::npos) end = options.size();
            std::string pair = options.substr(start, end - start);
            std::string::size_type equals = pair.find('=');
            if (equals != std::string::npos)
                target.options.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
            start = end + 1;
        }
    }
    std::string::size_type slash = rest.find('/');
    if (slash != std::string::npos) {
        target.database = rest.substr(slash + 1);
        rest.erase(slash);
    }
    std::string::size_type colon = rest.rfind(':');
    if (colon != std::string::npos) {
        target.port = rest.substr(colon + 1);
        rest.erase(colon);
    }
    // A unix: target names the local machine; libpq's socket settings decide.
    if (tcp) target.host = rest;
    return target;
}

}  // namespace

Target parseTarget(const std::string& text) {
    if (text.compare(0, 4, "tcp:") == 0) return parseUrl(text, true);
    if (text.compare(0, 5, "unix:") == 0) return parseUrl(text, false);
    Target target;
    std::string rest = text;
    std::string::size_type at = rest.find('@');
    if (at != std::string::npos) {
        std::string server = rest.substr(at + 1);
        rest.erase(at);
        std::string::size_type colon = server.rfind(':');
        if (colon != std::string::npos) {
            target.port = server.substr(colon + 1);
            server.erase(colon);
        }
        target.host = server;
    }
    target.database = rest;
    return target;
}

}  // namespace admin
