// The typed statement layer against the real server, logged in as the
// program is: what reaches the server, and what comes back into the fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/connection.h"
#include "db/statement.h"
#include "tests/support/database.h"
#include "tests/support/environment.h"

namespace {

using namespace testing_support;

// All tests share one connection, opened once for the suite, while the tables are built anew for
// each test. The tests therefore have to leave the connection usable for the next one.
class Statements : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // libpq reads the port from the environment when it connects, so this has to come first.
        setenv("PGPORT", testPort().c_str(), 1);
        db::connect(AUCTION_DB_TARGET, testPassword().c_str());
        ASSERT_EQ(db::sqlcode(), 0);
    }
    static void TearDownTestSuite() { db::disconnect(); }

    void SetUp() override {
        resetDatabase();
        // The sample table is created here by the fixture, and the program's role needs explicit
        // grants to reach it.
        sql("CREATE TABLE test_fixture.samples (name text, value text);"
            "GRANT USAGE ON SCHEMA test_fixture TO zekt4521;"
            "GRANT SELECT, INSERT ON test_fixture.samples TO zekt4521;");
    }
    // Even a select holds a lock on its table until its transaction ends, which would block the
    // next test's reset.
    void TearDown() override { db::rollback(); }
};

TEST_F(Statements, TextsUpToSixtyThreeBytesArriveWholeAndLongerOnesAreCutAtACharacter) {
    struct Case {
        std::string stored;
        std::string fetched;
    };
    const std::string a62(62, 'a');
    // The limit is 63 bytes, but a cut never splits a character. 62 letters and the two-byte ą
    // make 64 bytes, so the ą goes entirely and 62 remain. 59 letters and the four-byte emoji make
    // exactly 63, so only the b after them is lost.
    const Case cases[] = {
        {std::string(63, 'x'), std::string(63, 'x')},
        {std::string(64, 'x'), std::string(63, 'x')},
        {std::string(200, 'x'), std::string(63, 'x')},
        {std::string(61, 'a') + "ą", std::string(61, 'a') + "ą"},  // 63 bytes
        {a62 + "ą", a62},                                          // ą would need bytes 63-64
        {a62 + "€", a62},                                          // three-byte character
        {std::string(60, 'a') + "😀", std::string(60, 'a')},        // four-byte character
        {std::string(59, 'a') + "😀b", std::string(59, 'a') + "😀"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char text[core::kFieldSize];
        sql("TRUNCATE test_fixture.samples; INSERT INTO test_fixture.samples VALUES ('t', '" +
            c.stored + "')");
        // Filling the field first exposes a missing terminator or a value that was never written,
        // the empty text included.
        std::memset(text, '#', sizeof text);
        db::execute("select value from test_fixture . samples", db::results(text));
        EXPECT_EQ(db::sqlcode(), 0);
        EXPECT_EQ(std::string(text), c.fetched) << c.stored.size() << " bytes stored";
        db::rollback();  // lets the fixture empty the table again
    }
}

TEST_F(Statements, IntegerResultsMustBeWholeThirtyTwoBitNumbers) {
    struct Case {
        const char* query;
        long code;
        int value;
    };
    // Three failures are told apart: -204 for a value that is not a plain 32-bit integer text,
    // -213 for null and 100 for no row. The value's text decides, not its SQL type: a bigint
    // within range is accepted, while 1500.00 is refused although it is whole.
    const Case cases[] = {
        {"select 42", 0, 42},
        {"select -2147483648", 0, -2147483647 - 1},
        {"select 2147483647 :: bigint", 0, 2147483647},
        {"select 3000000000 :: bigint", -204, 7},
        {"select -2147483649 :: bigint", -204, 7},
        {"select 1500.00 :: numeric", -204, 7},
        {"select 12.5 :: float8", -204, 7},
        {"select '42  ' :: char(4)", -204, 7},  // the runtime's own conversion would spin here
        {"select ' 42' :: text", -204, 7},
        {"select 'abc' :: text", -204, 7},
        {"select '' :: text", -204, 7},
        {"select null :: integer", -213, 7},
        {"select 1 where false", 100, 7},
    };
    for (const Case& c : cases) {
        // The 7 has to survive each failing case, and no successful one returns it.
        int value = 7;
        db::execute(c.query, db::results(value));
        EXPECT_EQ(db::sqlcode(), c.code) << c.query;
        EXPECT_EQ(value, c.value) << c.query;
    }
    // None of these aborted the transaction.
    int one = 0;
    db::execute("select 1", db::results(one));
    EXPECT_EQ(db::sqlcode(), 0);
}

TEST_F(Statements, EveryHostKindTravelsAsAParameter) {
    const int number = -17;
    const double price = 1500;
    // The quote, semicolon, comment marks, $1, %s and backslash would each change the statement if
    // the value were pasted into its text; as a parameter it has to come back unchanged.
    const char name[core::kFieldSize] = "O'Brien; drop table x; -- $1 %s \\";
    const char flag[db::kFlagSize] = "TRUE";
    // Taken just before the insert, so that the statements of the fixture's setup are not counted.
    LogMark mark = markServerLog();
    db::execute("insert into test_fixture . samples values ( $1  , $2 || ' ' || $3 || ' ' || $4 )",
                db::params(name, number, price, flag));
    ASSERT_EQ(db::sqlcode(), 0);
    db::commit();
    ASSERT_EQ(db::sqlcode(), 0);
    // The double arrives as 1500, without a decimal part.
    EXPECT_EQ(rows("select name, value from test_fixture.samples"),
              std::string(name) + "|-17 1500 TRUE");
    std::vector<std::string> statements = statementsSince(mark);
    // An ASSERT, because the lines below index the list. The test sends two statements but expects
    // three: the layer begins the transaction itself before the first one.
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[0], "begin transaction");
    EXPECT_EQ(statements[1],
              "insert into test_fixture . samples values ( $1  , $2 || ' ' || $3 || ' ' || $4 )");
    EXPECT_EQ(statements[2], "commit");
}

TEST_F(Statements, CommitOfAnAbortedTransactionIsReportedAsAFailure) {
    const char name[core::kFieldSize] = "kept?";
    db::execute("insert into test_fixture . samples ( name ) values ( $1  )", db::params(name));
    ASSERT_EQ(db::sqlcode(), 0);
    // The unknown column makes the server abort the transaction, and the insert before it is lost
    // as well.
    db::execute("select no_such_column from test_fixture . samples");
    ASSERT_EQ(db::sqlcode(), -400);
    // PostgreSQL answers a commit of an aborted transaction with a rollback and no error, so the
    // layer has to notice this itself and report -401.
    db::commit();
    EXPECT_EQ(db::sqlcode(), -401);
    EXPECT_EQ(rows("select count(*) from test_fixture.samples"), "0");
    // The transaction is over: the next statement works.
    int one = 0;
    db::execute("select 1", db::results(one));
    EXPECT_EQ(db::sqlcode(), 0);
    EXPECT_EQ(one, 1);
}

TEST_F(Statements, ResultSlotsKeepTheirValuesWhenNoRowComes) {
    char text[core::kFieldSize] = "earlier";
    int value = 5;
    // The fixture has just created the table empty, so no row comes: the code is 100 and neither
    // slot is cleared. A caller must check the code before using the slots, which may hold values
    // from an earlier row.
    db::execute("select value , 1 from test_fixture . samples", db::results(text, value));
    EXPECT_EQ(db::sqlcode(), 100);
    EXPECT_STREQ(text, "earlier");
    EXPECT_EQ(value, 5);
}

}  // namespace
