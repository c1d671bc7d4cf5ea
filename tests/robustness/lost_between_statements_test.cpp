// The connection lost just after a statement's reply and before the
// program's next statement: the reply arrives whole, the next statement
// finds the connection gone. The program is held still (SIGSTOP) while
// its statement, waiting for another client's lock, is let go, and its
// session is ended on the server before the program goes on; the reply
// is then already in the program's socket. What the program does with the
// failure of the statement after it is what these tests look at.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/bidding_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"
#include "tests/support/robustness_fixture.h"
#include "tests/support/server_control.h"
#include "tests/support/texts.h"

namespace {

using namespace testing_support;
using namespace testing_support::robustness;

// What libecpg reports for a statement on a connection that the server
// ended.
constexpr long kConnectionLost = -400;

// Whether the query gives "t" within ten seconds.
bool becomesTrue(const std::string& query) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (rows(query) == "t") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class LostBetweenStatements : public LiveDialogueTest {
protected:
    // Items 1 and 2 on sale, 3 sold and without bids.
    void SetUp() override { bidding::loadFixture(); }
    void TearDown() override {
        if (held_) kill(program_.child.pid, SIGCONT);
        LiveDialogueTest::TearDown();
        resetDatabase();
    }

    // With the program waiting for a lock of `holder`: holds the program
    // still, lets the lock go with `release`, waits until the program's
    // statement has been answered, ends the program's session on the server
    // and lets the program go on. False when a step did not happen in time.
    bool loseConnectionAfterTheReply(PGconn* holder, const std::string& release) {
        if (!waitUntilProgramWaitsForALock()) return false;
        if (kill(program_.child.pid, SIGSTOP) != 0) return false;
        held_ = true;
        sqlOn(holder, release);
        if (!becomesTrue("SELECT count(*) = 1 FROM pg_stat_activity WHERE usename = 'zekt4521'"
                         " AND state = 'idle in transaction'"))
            return false;
        sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'zekt4521'");
        if (!becomesTrue("SELECT count(*) = 0 FROM pg_stat_activity WHERE usename = 'zekt4521'"))
            return false;
        held_ = false;
        return kill(program_.child.pid, SIGCONT) == 0;
    }

private:
    bool held_ = false;
};

// Item removal: the item delete waits for another client that deletes the
// same item, and finds nothing to delete once that client commits
// (SQLCODE=100), which the program reports before it rolls back. The
// rollback then fails, and that is reported too.
TEST_F(LostBetweenStatements, RollbackFailingAfterAReportedFailureIsReported) {
    PGconn* other = otherClient();
    sqlOn(other, "BEGIN; DELETE FROM zekt4521.Daiktas WHERE Daikto_id = 3");
    start();
    send(program_, "4\n3\n");
    ASSERT_TRUE(loseConnectionAfterTheReply(other, "COMMIT"));
    ASSERT_TRUE(waitForOutput(program_, kMenu, 2));
    send(program_, "0\n");
    ProgramRun run = finish();

    EXPECT_EQ(run.out, session(kConnected,
                               kRemovalTitle + kItemHeading + listedRow(1, "Laikrodis") +
                                   listedRow(2, "Senas žemėlapis") + listedRow(3, "Vaza") +
                                   kRemovalPrompt + removalFailed(100) + failed(kConnectionLost)));
    EXPECT_EQ(run.status, 0);
}

// Item removal's listing is guarded: its rows come, the fetch after the
// last one ends them, and the close that follows fails. The listing takes
// its error exit instead of asking for an item. The fetch that ends the
// rows waits, through a row security policy, for another client's lock
// at item 3, which the policy then hides.
TEST_F(LostBetweenStatements, GuardedListingWhoseCloseFailsTakesTheErrorExit) {
    sql("CREATE FUNCTION test_fixture.held_item(id integer) RETURNS boolean LANGUAGE plpgsql"
        " AS $$ BEGIN IF id = 3 THEN PERFORM pg_advisory_xact_lock_shared(4521); RETURN false;"
        " END IF; RETURN true; END $$;"
        "ALTER TABLE zekt4521.Daiktas ENABLE ROW LEVEL SECURITY;"
        "ALTER TABLE zekt4521.Daiktas FORCE ROW LEVEL SECURITY;"
        "CREATE POLICY held_item ON zekt4521.Daiktas USING (test_fixture.held_item(Daikto_id));");
    PGconn* other = otherClient();
    sqlOn(other, "SELECT pg_advisory_lock(4521)");
    start();
    send(program_, "4\n");
    ASSERT_TRUE(loseConnectionAfterTheReply(other, "SELECT pg_advisory_unlock(4521)"));
    // A program that went on to ask for the item gets 0 for it, then the
    // input's end.
    waitForOutput(program_, kMenu, 2, 3.0);
    send(program_, "0\n");
    ProgramRun run = finish();

    EXPECT_EQ(run.out,
              session(kConnected, kRemovalTitle + kItemHeading + listedRow(1, "Laikrodis") +
                                      listedRow(2, "Senas žemėlapis") + failed(kConnectionLost)));
    EXPECT_EQ(run.status, 0);
}

}  // namespace
