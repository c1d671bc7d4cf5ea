// The server settings that the program needs in its own sessions: the
// program keeps a read-only transaction open while the operator thinks at
// the menu, and keeps its one connection for the whole run, so neither an
// idle transaction nor an idle session may be ended by the server. A
// session whose operator's link is lost must end by itself, though: the
// server's own probes find the operator's host gone (a live host answers
// them however long the operator thinks, and a client's data is
// acknowledged however busy its host), and the session's locks and
// connection slot are freed.
//
// On Linux the user timeout also ends an idle connection, at the first
// probe still unanswered that long after the operator's last word, whatever
// the count says; so the count and the user timeout are chosen to agree.
// The first probe after 20 s of silence, then one every 10 s: the seventh
// unanswered in a row, 90 s after the last word, ends the session, and a
// reply left unacknowledged ends it after 85 s. A link that loses one
// packet in ten each way loses a probe or its answer about once in five,
// seven in a row practically never, and an outage of half a minute costs
// at most four: only a lost operator's session ends, within two minutes.
// A reply sent into such an outage is resent on the server's own backoff,
// which nothing caps, and gets through at most about 60 s after it was
// first sent (255 times a first interval just under 30/127 s); the 85 s
// leave it that room, and the program waits for it as long.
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
    {"tcp_keepalives_idle", "20",
     "the server first probes a silent operator's link after this many seconds"},
    {"tcp_keepalives_interval", "10", "the server probes a silent link this many seconds apart"},
    {"tcp_keepalives_count", "7", "the server ends a session after this many probes unanswered"},
    {"tcp_user_timeout", "85000",
     "the server keeps the session of a lost operator, its locks and its connection slot, "
     "while a reply waits this many milliseconds unacknowledged (0: about 15 minutes)"},
    {"client_connection_check_interval", "10s",
     "a statement whose operator is gone runs on unless the server looks at the link this "
     "often (0: never)"},
};

}  // namespace admin
