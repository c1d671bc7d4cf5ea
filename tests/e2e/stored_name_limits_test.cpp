// The program reads every name and title into a field of 63 bytes and a
// terminating NUL. The database itself holds each of them to those 63
// bytes, whoever writes it: another client's longer name would otherwise
// reach the program cut short. The limit is in bytes, not letters: 32
// Lithuanian letters of two bytes each are one byte too many.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/texts.h"

namespace {

using namespace testing_support;

// One limited column: the insert that stores $1 in it.
struct LimitedColumn {
    const char* what;
    const char* insert;
};

const std::vector<LimitedColumn> kLimitedColumns = {
    {"auction title", "INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ($1)"},
    {"item title",
     "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina) VALUES (1, $1, 10)"},
    {"first name", "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ($1, 'Onaite')"},
    {"surname", "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Ona', $1)"},
};

// The SQLSTATE of the insert of the value, on a session of another client;
// empty when it was stored.
std::string insertState(PGconn* session, const char* insert, const std::string& value) {
    const char* values[] = {value.c_str()};
    PGresult* result = PQexecParams(session, insert, 1, nullptr, values, nullptr, nullptr, 0);
    std::string state;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        state = code != nullptr ? code : "no SQLSTATE: " + std::string(PQerrorMessage(session));
    }
    PQclear(result);
    return state;
}

// A value, and the SQLSTATE that storing it gives: empty when stored.
struct Stored {
    std::string value;
    std::string state;
};

TEST(StoredNameLimits, TheDatabaseHoldsEveryNameToTheProgramsSixtyThreeBytes) {
    resetDatabase();
    sql("INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Senienos')");
    PGconn* other = openSession();
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    const std::string kCheckViolation = "23514";
    const std::vector<Stored> values = {
        {std::string(63, 'a'), ""},
        {repeated("ž", 31) + "a", ""},  // 63 bytes
        {std::string(64, 'a'), kCheckViolation},
        {repeated("ž", 32), kCheckViolation},  // 32 letters, 64 bytes
    };
    for (const LimitedColumn& column : kLimitedColumns) {
        for (const Stored& stored : values) {
            EXPECT_EQ(insertState(other, column.insert, stored.value), stored.state)
                << column.what << ": " << stored.value.size() << " bytes";
        }
    }
    closeSession(other);
    resetDatabase();
}

}  // namespace
