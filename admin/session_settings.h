// The server settings that the program needs in its own sessions: the
// program keeps a read-only transaction open while the operator thinks at
// the menu, and keeps its one connection for the whole run, so neither an
// idle transaction nor an idle session may be ended by the server.
#pragma once

namespace admin {

struct SessionSetting {
    const char* name;
    const char* value;  // as SHOW prints it
    const char* why;
};

inline constexpr SessionSetting kSessionSettings[] = {
    {"idle_in_transaction_session_timeout", "0",
     "the server ends a session whose transaction stays open at the menu longer than this"},
    {"idle_session_timeout", "0",
     "the server ends a session that waits at the menu longer than this"},
};

}  // namespace admin
