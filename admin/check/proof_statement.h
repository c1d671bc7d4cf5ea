// One statement of the program sent the way the program's runtime sends
// it (with parameters through PQexecParams, untyped, as text; without
// through PQexec), and watched while it runs: a statement that waits for
// a lock names the session that holds it.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "admin/common/pq.h"

namespace admin {

// A second session, opened only when a statement of the first one waits,
// to ask the server who makes it wait.
struct WaitWatch {
    Keywords keywords;  // how to reach the server as the program does
    Connection watcher{nullptr, PQfinish};
    bool named = false;     // the holder's line is printed
    std::string holderPid;  // the session named, when one was
};

// The outcome of one statement as the program would see it.
struct Sent {
    bool ok = false;
    std::string sqlstate;  // when refused
    std::string message;   // the server's or libpq's message, on one line
    Rows rows;
    std::vector<std::vector<bool>> nulls;
    long affected = 0;  // rows an insert, update or delete touched
};

Sent sendAsProgram(PGconn* conn, const char* text, const std::vector<std::string>& params,
                   WaitWatch& watch);

}  // namespace admin
