// Sending a statement of the program and watching its wait.
#include "admin/check/proof_statement.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "admin/common/report.h"
#include "core/names.h"

namespace admin {

namespace {

// A statement of the program takes milliseconds; one that has waited this
// long waits for another session.
constexpr std::chrono::milliseconds kWaitBeforeNaming{500};

// $1 is the waiting backend's process ID and $2 the schema; nameHolders reads the nine columns by
// position, so their order is fixed. Each session that pg_blocking_pids gives makes one row, and
// the LEFT JOIN keeps it even when pg_stat_activity has no match. The last column is the lock
// waited for: joining pg_class drops locks without a relation, such as a wait for another
// transaction to end, and then it is empty.
constexpr const char* kHoldersQuery = R"SQL(
SELECT b.pid, coalesce(a.usename, '?'),
       coalesce(nullif(a.application_name, ''), 'no application name'),
       coalesce(host(a.client_addr), 'the local socket'), coalesce(a.state, ''),
       coalesce(to_char(a.xact_start, 'YYYY-MM-DD HH24:MI:SS'), ''),
       coalesce(left(regexp_replace(a.query, '\s+', ' ', 'g'), 200), ''),
       coalesce((SELECT string_agg(DISTINCT format('%s on %I.%I', l.mode, n.nspname, c.relname), ', ')
                   FROM pg_locks l JOIN pg_class c ON c.oid = l.relation
                   JOIN pg_namespace n ON n.oid = c.relnamespace
                  WHERE l.pid = b.pid AND l.granted AND n.nspname = $2), ''),
       coalesce((SELECT format('%s on %I.%I', l.mode, n.nspname, c.relname)
                   FROM pg_locks l JOIN pg_class c ON c.oid = l.relation
                   JOIN pg_namespace n ON n.oid = c.relnamespace
                  WHERE l.pid = $1 AND NOT l.granted LIMIT 1), '')
  FROM unnest(pg_blocking_pids($1)) b(pid) LEFT JOIN pg_stat_activity a ON a.pid = b.pid
)SQL";

// Asks over the watcher, since conn is busy with the waiting statement and can take no other. The
// watcher stays open in watch for later looks.
void nameHolders(PGconn* conn, WaitWatch& watch) {
    if (!watch.watcher) {
        watch.watcher = connectWith(watch.keywords);
        if (PQstatus(watch.watcher.get()) != CONNECTION_OK) {
            line("busy",
                 "a statement waits, and a second session to see for what cannot connect: " +
                     oneLine(PQerrorMessage(watch.watcher.get())));
            // Setting named although nobody was named stops awaitAnswer from trying again, and
            // printing the same failure, every half second.
            watch.named = true;
            return;
        }
    }
    std::string error;
    Rows rows;
    // PQbackendPID reads what libpq kept from the connection's start, so it works while conn
    // waits.
    if (!run(watch.watcher.get(), kHoldersQuery, error,
             {std::to_string(PQbackendPID(conn)), core::kSchema}, &rows)) {
        line("busy", "a statement waits, and who holds it up cannot be looked up: " + error);
        watch.named = true;
        return;
    }
    // No rows means that nothing blocks the statement at this moment; named then stays false and
    // awaitAnswer looks again. With several holders each gets its line, and holderPid keeps the
    // last.
    for (const auto& row : rows) {
        // A session of another user shows its state and statement only to
        // that user and to pg_read_all_stats.
        std::string about = "user " + row[1] + ", " + row[2] + ", from " + row[3];
        if (!row[4].empty()) about += ", " + row[4];
        if (!row[5].empty()) about += ", in a transaction since " + row[5];
        if (!row[7].empty()) about += ", holding " + row[7];
        if (!row[6].empty() && row[6] != "<insufficient privilege>")
            about += "; its last statement: " + row[6];
        line("busy", "WAITING: the program's statement waits for " +
                         (row[8].empty() ? std::string("a row it changed") : row[8]) +
                         " behind session " + row[0] + " (" + about +
                         "); the program waits as long: end that transaction, or the session "
                         "(SELECT pg_terminate_backend(" +
                         row[0] + ") as its owner or a superuser)");
        watch.holderPid = row[0];
        watch.named = true;
    }
}

// Waits for the statement's answer; after half a second, and each half
// second after, until one is named, asks who holds it up.
void awaitAnswer(PGconn* conn, WaitWatch& watch) {
    auto nextLook = std::chrono::steady_clock::now() + kWaitBeforeNaming;
    // The 200 ms limit on poll wakes the loop even when the server is silent. With timeouts at
    // 200, 400 and 600 ms, the first look comes at about 600 ms, the first wakeup past the half
    // second.
    while (PQisBusy(conn) != 0) {
        pollfd socket = {PQsocket(conn), POLLIN, 0};
        // A signal only interrupts the poll and the loop goes on; another failure, here or in
        // PQconsumeInput, leaves it to PQgetResult in sendAsProgram to collect the error.
        if (poll(&socket, 1, 200) < 0 && errno != EINTR) return;
        if (PQconsumeInput(conn) == 0) return;
        if (!watch.named && std::chrono::steady_clock::now() >= nextLook) {
            nameHolders(conn, watch);
            nextLook += kWaitBeforeNaming;
        }
    }
}

// The statement's last result as the program's runtime would take it.
Sent outcomeOf(PGconn* conn, PGresult* last) {
    Sent sent;
    const ExecStatusType status = PQresultStatus(last);
    sent.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    // A null last lands here too: libpq reports it as a fatal error with no SQLSTATE and an empty
    // message, so the text comes from the connection instead.
    if (!sent.ok) {
        const char* code = PQresultErrorField(last, PG_DIAG_SQLSTATE);
        sent.sqlstate = code != nullptr ? code : "";
        const char* message = PQresultErrorMessage(last);
        sent.message =
            oneLine(message != nullptr && *message != '\0' ? message : PQerrorMessage(conn));
        return sent;
    }
    // PQcmdTuples gives an empty string for commands that count no rows, such as BEGIN, which
    // becomes 0; for a SELECT it gives the number of rows returned.
    const char* touched = PQcmdTuples(last);
    sent.affected = touched != nullptr && *touched != '\0' ? std::atol(touched) : 0;
    for (int row = 0; row < PQntuples(last); ++row) {
        std::vector<std::string> fields;
        std::vector<bool> nulls;
        for (int field = 0; field < PQnfields(last); ++field) {
            fields.emplace_back(PQgetvalue(last, row, field));
            // PQgetvalue gives an empty string for NULL as well; only this flag, at the same row
            // and field, tells the two apart.
            nulls.push_back(PQgetisnull(last, row, field) != 0);
        }
        sent.rows.push_back(std::move(fields));
        sent.nulls.push_back(std::move(nulls));
    }
    return sent;
}

}  // namespace

Sent sendAsProgram(PGconn* conn, const char* text, const std::vector<std::string>& params,
                   WaitWatch& watch) {
    // The pointers lead into params, so params must stay unchanged until the statement is queued.
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& param : params) values.push_back(param.c_str());
    const int queued = params.empty()
                           ? PQsendQuery(conn, text)
                           : PQsendQueryParams(conn, text, static_cast<int>(values.size()), nullptr,
                                               values.data(), nullptr, nullptr, 0);
    if (queued == 0) {
        // Nothing reached the server, so ok stays false and sqlstate empty, with only libpq's
        // message to show.
        Sent refused;
        refused.message = oneLine(PQerrorMessage(conn));
        return refused;
    }
    awaitAnswer(conn, watch);
    PGresult* last = nullptr;
    // PQgetResult must be called until it returns null, or the connection takes no further
    // command. A text without parameters may hold several statements; like PQexec, this keeps the
    // last result and frees the ones before it.
    while (PGresult* result = PQgetResult(conn)) {
        PQclear(last);
        last = result;
    }
    Sent sent = outcomeOf(conn, last);
    PQclear(last);
    return sent;
}

}  // namespace admin
