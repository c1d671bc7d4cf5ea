// The fixture's superuser connection to the test database, and the server
// log read back as the statements that the program sent.
#include "tests/support/database.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <sstream>

#include "tests/support/environment.h"

namespace testing_support {
namespace {

// Runs fixture SQL over one cached superuser connection, opened on first use and replaced once
// libpq reports it broken. sql() and rows() share it through connection(), while openSession()
// hands out separate connections that the caller must close. Failures go through ADD_FAILURE,
// which marks the test failed and lets it run on. Log checks work by byte offset: markServerLog()
// notes the log's size before an action, and statementsSince() reads from there and keeps the
// program's lines.
PGconn* connectAsSuperuser() {
    std::string info = "host='" + testSocket() + "' port=" + testPort() +
                       " user=postgres dbname='" + testDatabase() + "'" +
                       " options='-c client_min_messages=warning'";
    PGconn* conn = PQconnectdb(info.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        ADD_FAILURE() << "fixture connection failed: " << PQerrorMessage(conn);
    }
    return conn;
}

// Returns a reference to the static pointer, so callers can replace or clear the one shared
// connection; null means that none is held.
PGconn*& fixtureConnection() {
    static PGconn* conn = nullptr;
    return conn;
}

PGconn* connection() {
    PGconn*& conn = fixtureConnection();
    // PQstatus reports what libpq has noticed so far and does not ask the server, so a connection
    // can still look good after the server stopped, until a statement on it fails.
    // forgetFixtureConnection() covers that case.
    if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) return conn;
    if (conn != nullptr) PQfinish(conn);
    conn = connectAsSuperuser();
    return conn;
}

}  // namespace

void forgetFixtureConnection() {
    PGconn*& conn = fixtureConnection();
    if (conn != nullptr) PQfinish(conn);
    conn = nullptr;
}

// PQfinish would send a termination message over the socket shared with the parent and end the
// parent's session, so this clears the pointer and nothing else.
void abandonFixtureConnection() { fixtureConnection() = nullptr; }

PGconn* openSession() { return connectAsSuperuser(); }

void closeSession(PGconn* session) { PQfinish(session); }

void sqlOn(PGconn* session, const std::string& statements) {
    PGresult* result = PQexec(session, statements.c_str());
    ExecStatusType status = PQresultStatus(result);
    // Both statuses mean success: one for commands without rows, the other for queries. With
    // several statements in the string, PQexec returns the result of the last one it ran and stops
    // at the first failure.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        ADD_FAILURE() << "session SQL failed: " << PQerrorMessage(session) << "\n" << statements;
    }
    PQclear(result);
}

void sql(const std::string& statements) {
    PGresult* result = PQexec(connection(), statements.c_str());
    ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        ADD_FAILURE() << "fixture SQL failed: " << PQerrorMessage(connection()) << "\n"
                      << statements;
    }
    PQclear(result);
}

std::string rows(const std::string& query) {
    PGresult* result = PQexec(connection(), query.c_str());
    std::string text;
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << "fixture query failed: " << PQerrorMessage(connection()) << "\n" << query;
    } else {
        // Rows (1, NULL) and (2, 'a') become "1|NULL", a newline, then "2|a". A query without rows
        // gives an empty string.
        for (int r = 0; r < PQntuples(result); ++r) {
            if (r > 0) text += '\n';
            for (int c = 0; c < PQnfields(result); ++c) {
                if (c > 0) text += '|';
                text += PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c);
            }
        }
    }
    PQclear(result);
    return text;
}

void resetDatabase() {
    // Sent as one string, the statements form a single implicit transaction, so a failure undoes
    // them all. Triggers are dropped before the TRUNCATE so that a test's own trigger cannot fire
    // on it. The tables are emptied before SET NOT NULL, which fails while a row still holds a
    // NULL, such as the one from loadAuctionsWithUnnamedOne().
    sql(R"(
DO $$
DECLARE t record;
BEGIN
  FOR t IN SELECT tgname, tgrelid::regclass AS rel FROM pg_trigger
           WHERE NOT tgisinternal AND tgrelid::regclass::text LIKE 'zekt4521.%' LOOP
    EXECUTE format('DROP TRIGGER %I ON %s', t.tgname, t.rel);
  END LOOP;
  FOR t IN SELECT rulename, ev_class::regclass AS rel FROM pg_rewrite r
           JOIN pg_class c ON c.oid = r.ev_class JOIN pg_namespace n ON n.oid = c.relnamespace
           WHERE n.nspname = 'zekt4521' AND rulename <> '_RETURN' LOOP
    EXECUTE format('DROP RULE %I ON %s', t.rulename, t.rel);
  END LOOP;
  FOR t IN SELECT policyname, tablename FROM pg_policies WHERE schemaname = 'zekt4521' LOOP
    EXECUTE format('DROP POLICY %I ON zekt4521.%I', t.policyname, t.tablename);
  END LOOP;
END $$;
ALTER TABLE zekt4521.Aukcionas NO FORCE ROW LEVEL SECURITY, DISABLE ROW LEVEL SECURITY;
ALTER TABLE zekt4521.Daiktas NO FORCE ROW LEVEL SECURITY, DISABLE ROW LEVEL SECURITY;
ALTER TABLE zekt4521.Dalyvis NO FORCE ROW LEVEL SECURITY, DISABLE ROW LEVEL SECURITY;
ALTER TABLE zekt4521.Kainos_siulymai NO FORCE ROW LEVEL SECURITY, DISABLE ROW LEVEL SECURITY;
GRANT ALL ON ALL TABLES IN SCHEMA zekt4521 TO zekt4521;
DROP SCHEMA IF EXISTS test_fixture CASCADE;
CREATE SCHEMA test_fixture;
TRUNCATE zekt4521.Kainos_siulymai, zekt4521.Daiktas, zekt4521.Dalyvis, zekt4521.Aukcionas
  RESTART IDENTITY CASCADE;
ALTER TABLE zekt4521.Aukcionas ALTER COLUMN Pavadinimas SET NOT NULL;
ALTER TABLE zekt4521.Daiktas ALTER COLUMN Pavadinimas SET NOT NULL;
ALTER TABLE zekt4521.Dalyvis ALTER COLUMN Vardas SET NOT NULL, ALTER COLUMN Pavarde SET NOT NULL;
)");
}

LogMark markServerLog() {
    // Opening with ate puts the read position at the end, so tellg() is the log's current size.
    std::ifstream log(serverLogPath(), std::ios::binary | std::ios::ate);
    return {static_cast<long>(log.tellg())};
}

std::string serverLogSince(LogMark mark) {
    std::ifstream log(serverLogPath(), std::ios::binary);
    log.seekg(mark.offset);
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

std::vector<std::string> statementsSince(LogMark mark) {
    // The program's lines look like "TIME/PID/zekt4521/LOG:  statement: TEXT"
    // for a statement without parameters and ".../LOG:  execute <unnamed>:
    // TEXT" for one with them; the fixtures' own statements come from
    // another user.
    std::vector<std::string> statements;
    std::istringstream lines(serverLogSince(mark));
    std::string line;
    while (std::getline(lines, line)) {
        for (const std::string marker :
             {"/zekt4521/LOG:  statement: ", "/zekt4521/LOG:  execute <unnamed>: "}) {
            auto at = line.find(marker);
            // A line ending in "/zekt4521/LOG:  statement: commit" adds "commit"; lines with
            // neither marker are skipped.
            if (at != std::string::npos) statements.push_back(line.substr(at + marker.size()));
        }
    }
    return statements;
}

}  // namespace testing_support
