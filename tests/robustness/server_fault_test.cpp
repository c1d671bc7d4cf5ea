// The server stopped by an immediate shutdown, as a crash would stop it:
// between two operations, in the middle of item removal and in the middle
// of a winning bid. The program reports every failure with its SQLCODE,
// goes on to the menu, ends with status 0, and after a restart the
// database shows either a whole change or none of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bidding_dialogue.h"
#include "tests/support/catalogue_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/environment.h"
#include "tests/support/program.h"
#include "tests/support/robustness_dialogue.h"
#include "tests/support/robustness_fixture.h"
#include "tests/support/server_control.h"

namespace {

using namespace testing_support;
using namespace testing_support::robustness;

// What libecpg reports for every call on a connection that the server
// dropped; it never reconnects, so the code stays the same for the rest of
// the run.
constexpr long kConnectionLost = -400;
constexpr long kNoConnection = -220;

class ServerFault : public LiveDialogueTest {
protected:
    // Bid entry's fixture (items 1 and 2 on sale, 3 sold; participants 1
    // and 2), and three bids: two for item 1, one for item 2.
    void SetUp() override { loadFixture(); }

    static void loadFixture() {
        bidding::loadFixture();
        sql("INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)"
            " VALUES (1, 1, 1600, false), (2, 1, 1700, false), (1, 2, 350, false)");
    }

    // Every table, for comparing before the fault with after the restart.
    static std::string storedState() {
        return rows("SELECT Aukciono_id, Pavadinimas FROM zekt4521.Aukcionas ORDER BY 1") +
               "\n--\n" + bidding::storedItems() + "\n--\n" +
               rows("SELECT Dalyvio_id, Vardas, Pavarde FROM zekt4521.Dalyvis ORDER BY 1") +
               "\n--\n" + bidding::storedBids();
    }

    static std::string removalListing() {
        return kRemovalTitle + kItemHeading + listedRow(1, "Laikrodis") +
               listedRow(2, "Senas žemėlapis") + listedRow(3, "Vaza") + kRemovalPrompt;
    }
};

// After a successful operation the server goes away; every operation after
// it reports the lost connection in its own words, and neither they nor a
// registration after the server is back (the program does not reconnect)
// reach any server.
TEST_F(ServerFault, EveryOperationAfterTheLossReportsItAndTheProgramGoesOn) {
    struct Case {
        const char* what;
        Round first;
    };
    const std::vector<Case> cases = {
        {"after a commit", {"2\nRasa\nRasaite\n", kFirstNamePrompt + kSurnamePrompt + kRegistered}},
        {"inside an open transaction",
         {"6\nJonas\nJonaitis\n",
          kFirstNamePrompt + kSurnamePrompt + searchFound(1, "Jonas", "Jonaitis")}},
    };
    const std::vector<Round> lost = everyChoiceWithoutDatabase(kConnectionLost);
    const Round& afterRestart = lost[1];
    for (const Case& c : cases) {
        loadFixture();
        start();
        ASSERT_TRUE(play(c.first.input, 2)) << c.what;
        const std::string saved = storedState();

        stopServer();
        LogMark mark = markServerLog();
        ASSERT_TRUE(play(inputOf(lost), 2 + static_cast<int>(lost.size()))) << c.what;
        restartServer();
        ASSERT_TRUE(play(afterRestart.input, 3 + static_cast<int>(lost.size()))) << c.what;
        send(program_, "0\n");
        ProgramRun run = finish();

        EXPECT_EQ(run.out, kConnected + kMenu + c.first.output + outputOf(lost) + kMenu +
                               afterRestart.output + kMenu)
            << c.what;
        EXPECT_EQ(run.err, "") << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_TRUE(statementsSince(mark).empty()) << c.what;
        EXPECT_EQ(storedState(), saved) << c.what;
    }
}

// With the server down at start the connection attempt fails; every
// operation then reports the no-connection code.
TEST_F(ServerFault, ServerDownAtStartLeavesEveryOperationWithoutAConnection) {
    const std::string saved = storedState();
    const std::vector<Round> rounds = everyChoiceWithoutDatabase(kNoConnection);
    stopServer();
    ProgramRun run = runProgram(inputOf(rounds) + "0\n");
    restartServer();
    EXPECT_EQ(run.out, kConnectionFailed + outputOf(rounds) + kMenu);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find(testPassword()), std::string::npos);
    EXPECT_EQ(storedState(), saved);
}

struct StoppedMidway {
    const char* what;
    // Another client's lock, which the operation's last statement waits
    // for while the server goes away.
    const char* lock;
    std::string input;
    std::string shown;
    std::vector<std::string> sent;
};

// An operation is stopped in the middle, after some of its statements went
// through and while the next one waits for another client's lock. After
// the restart the database shows none of the operation's changes.
//
// Item removal: a key-share lock on the item's row, which neither the
// count (a plain read) nor the bid delete (no foreign key checks on
// deleting a referencing row) waits for, but the item delete must; the
// item and all its bids are still there. A winning bid: a no-key-update
// lock on the item, which the insert's foreign key check (key share)
// passes and the sold-mark update waits for; neither the bid nor the sold
// mark is stored.
TEST_F(ServerFault, LostServerInTheMiddleOfAnOperationStoresNoneOfIt) {
    const std::vector<StoppedMidway> cases = {
        {"item removal", "FOR KEY SHARE", "4\n1\n", removalListing() + failed(kConnectionLost),
         concat({{kBegin},
                 listingStatements(kDeclareItems, "c_items", 3),
                 {kCountItem, kDeleteBids, kDeleteItem}})},
        {"winning bid", "FOR NO KEY UPDATE", "1\n1\n2000\n2\nTaip\n",
         bidding::kUpToAnswer + soldMarkFailed(kConnectionLost),
         concat({{kBegin},
                 bidding::kItemListingStatements,
                 {kLookupItem},
                 bidding::kParticipantListingStatements,
                 {kInsertBid, kMarkSold}})},
    };
    for (const StoppedMidway& c : cases) {
        loadFixture();
        const std::string saved = storedState();
        sqlOn(otherClient(),
              std::string("BEGIN; SELECT 1 FROM zekt4521.Daiktas WHERE Daikto_id = 1 ") + c.lock);
        LogMark mark = markServerLog();
        start();
        send(program_, c.input);
        ASSERT_TRUE(waitUntilProgramWaitsForALock()) << c.what;
        stopServer();
        ASSERT_TRUE(waitForOutput(program_, kMenu, 2)) << c.what;
        restartServer();
        send(program_, "0\n");
        ProgramRun run = finish();

        EXPECT_EQ(run.out, session(kConnected, c.shown)) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(statementsSince(mark), c.sent) << c.what;
        EXPECT_EQ(storedState(), saved) << c.what;
    }
}

}  // namespace
