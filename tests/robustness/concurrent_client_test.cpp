// Other clients changing the data between two statements of one operation:
// an item deleted after item removal's count or after bid entry's lookup,
// an auction deleted after renaming's name lookup or after item entry's
// listing. Locks held by the other client, or the program waiting for the
// operator, fix the moment.
// The program reports what it met, loses nothing, and the next operation in
// the same run works.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bidding_dialogue.h"
#include "tests/support/catalogue_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"
#include "tests/support/robustness_dialogue.h"
#include "tests/support/robustness_fixture.h"
#include "tests/support/server_control.h"

namespace {

using namespace testing_support;
using namespace testing_support::robustness;

class ConcurrentClient : public LiveDialogueTest {
protected:
    // Auction 2 has no items, so another client may delete it. Item 1 has
    // three bids, item 2 one, item 3 none.
    void SetUp() override {
        resetDatabase();
        sql("INSERT INTO zekt4521.Aukcionas (Aukciono_id, Pavadinimas) VALUES"
            " (1, 'Senienos'), (2, 'Žąsų ūkis'), (3, 'Rudens');"
            "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Jonas', 'Jonaitis'), ('Ona', "
            "'Onaitė');"
            "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina) VALUES"
            " (1, 'Vaza', 100), (1, 'Kėdė', 200), (3, 'Laikrodis', 300);"
            "INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas) "
            "VALUES"
            " (1, 1, 110, false), (2, 1, 120, false), (1, 1, 130, true), (2, 2, 210, false);");
    }

    static std::string storedItems() {
        return rows(
            "SELECT Daikto_id, Aukciono_id, Pavadinimas, Kaina FROM zekt4521.Daiktas ORDER BY 1");
    }
    static std::string storedBids() {
        return rows(
            "SELECT Dalyvio_id, Daikto_id, Suma, Yra_laimetojas FROM zekt4521.Kainos_siulymai"
            " ORDER BY Siulymo_id");
    }
    static std::string storedAuctions() {
        return rows("SELECT Aukciono_id, Pavadinimas FROM zekt4521.Aukcionas ORDER BY 1");
    }

    static std::vector<std::string> removalStatements(int listed) {
        return concat({listingStatements(kDeclareItems, "c_items", listed),
                       {kCountItem, kDeleteBids, kDeleteItem}});
    }
    static std::vector<std::string> renamingStatements(int listed) {
        return concat({listingStatements(kDeclareAuctions, "c_auction", listed),
                       {kLookupAuction, kRenameAuction}});
    }
};

// The other client locks the bids table against writers, so the program's
// bid delete waits after the count found the item; meanwhile it deletes the
// item, which has no bids, and commits.
TEST_F(ConcurrentClient, ItemDeletedAfterTheCountIsReportedAndRolledBack) {
    PGconn* other = otherClient();
    sqlOn(other, "BEGIN; LOCK TABLE zekt4521.Kainos_siulymai IN SHARE MODE");
    LogMark mark = markServerLog();
    start();
    send(program_, "4\n3\n");
    ASSERT_TRUE(waitUntilProgramWaitsForALock());
    sqlOn(other, "DELETE FROM zekt4521.Daiktas WHERE Daikto_id = 3; COMMIT");
    ASSERT_TRUE(waitForOutput(program_, kMenu, 2));

    const std::string bids = "1|1|110|f\n2|1|120|f\n1|1|130|t\n2|2|210|f";
    EXPECT_EQ(storedItems(), "1|1|Vaza|100\n2|1|Kėdė|200");
    EXPECT_EQ(storedBids(), bids);

    // The same run goes on: item 2 is removed with its bid.
    ASSERT_TRUE(play("4\n2\n", 3));
    send(program_, "0\n");
    ProgramRun run = finish();

    const std::string firstListing = kRemovalTitle + kItemHeading + listedRow(1, "Vaza") +
                                     listedRow(2, "Kėdė") + listedRow(3, "Laikrodis") +
                                     kRemovalPrompt;
    const std::string secondListing =
        kRemovalTitle + kItemHeading + listedRow(1, "Vaza") + listedRow(2, "Kėdė") + kRemovalPrompt;
    EXPECT_EQ(run.out,
              session(kConnected, firstListing + removalFailed(100), secondListing + kRemoved));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(statementsSince(mark),
              concat({concat({concat({{"begin transaction"}, removalStatements(3)}),
                              {"rollback", "begin transaction"}}),
                      concat({removalStatements(2), {"commit"}})}));
    EXPECT_EQ(storedItems(), "1|1|Vaza|100");
    EXPECT_EQ(storedBids(), "1|1|110|f\n2|1|120|f\n1|1|130|t");
}

// The other client holds a row lock on the auction, so the program's name
// update waits after its lookup found the auction; meanwhile it deletes the
// auction and commits.
TEST_F(ConcurrentClient, AuctionDeletedAfterTheLookupIsReported) {
    PGconn* other = otherClient();
    sqlOn(other, "BEGIN; SELECT 1 FROM zekt4521.Aukcionas WHERE Aukciono_id = 2 FOR UPDATE");
    LogMark mark = markServerLog();
    start();
    send(program_, "5\n2\nPavasario\n");
    ASSERT_TRUE(waitUntilProgramWaitsForALock());
    sqlOn(other, "DELETE FROM zekt4521.Aukcionas WHERE Aukciono_id = 2; COMMIT");
    ASSERT_TRUE(waitForOutput(program_, kMenu, 2));
    EXPECT_EQ(storedAuctions(), "1|Senienos\n3|Rudens");

    // The same run goes on: auction 1 is renamed.
    ASSERT_TRUE(play("5\n1\nPavasario\n", 3));
    send(program_, "0\n");
    ProgramRun run = finish();

    const std::string firstListing = kRenamingTitle + kAuctionHeading + listedRow(1, "Senienos") +
                                     listedRow(2, "Žąsų ūkis") + listedRow(3, "Rudens") +
                                     kAuctionIdPrompt;
    const std::string secondListing = kRenamingTitle + kAuctionHeading + listedRow(1, "Senienos") +
                                      listedRow(3, "Rudens") + kAuctionIdPrompt;
    EXPECT_EQ(
        run.out,
        session(kConnected,
                firstListing + chosenAuction(2, "Žąsų ūkis") + kNewNamePrompt + renamingFailed(100),
                secondListing + chosenAuction(1, "Senienos") + kNewNamePrompt + kRenamed));
    EXPECT_EQ(run.status, 0);
    // No rollback after the update that found no row: the second renaming
    // runs in the same transaction and its commit ends it.
    EXPECT_EQ(statementsSince(mark), concat({concat({{"begin transaction"}, renamingStatements(3)}),
                                             concat({renamingStatements(2), {"commit"}})}));
    EXPECT_EQ(storedAuctions(), "1|Pavasario\n3|Rudens");
    EXPECT_EQ(storedItems(), "1|1|Vaza|100\n2|1|Kėdė|200\n3|3|Laikrodis|300");
}

// The other client holds a row lock on an item without bids, so the bid's
// foreign key check waits after the lookup found the item; meanwhile it
// deletes the item and commits. The database refuses the bid.
TEST_F(ConcurrentClient, ItemDeletedAfterTheBidsLookupMakesTheBidRefused) {
    PGconn* other = otherClient();
    sqlOn(other, "BEGIN; SELECT 1 FROM zekt4521.Daiktas WHERE Daikto_id = 3 FOR UPDATE");
    LogMark mark = markServerLog();
    start();
    send(program_, "1\n3\n300\n1\nNe\n");
    ASSERT_TRUE(waitUntilProgramWaitsForALock());
    sqlOn(other, "DELETE FROM zekt4521.Daiktas WHERE Daikto_id = 3; COMMIT");
    ASSERT_TRUE(waitForOutput(program_, kMenu, 2));

    // The same run goes on: a winning bid for item 1.
    ASSERT_TRUE(play("1\n1\n150\n2\nTaip\n", 3));
    send(program_, "0\n");
    ProgramRun run = finish();

    auto upToTheAnswer = [](const std::string& listedRows, const std::string& title, int price) {
        return kBidTitle + kItemHeading + listedRows + kBidItemPrompt + itemChosen(title, price) +
               kBidAmountPrompt + bidding::kParticipantListing + kBidParticipantPrompt +
               kBidAnswerPrompt;
    };
    const std::string twoItems = listedRow(1, "Vaza") + listedRow(2, "Kėdė");
    EXPECT_EQ(run.out,
              session(kConnected,
                      upToTheAnswer(twoItems + listedRow(3, "Laikrodis"), "Laikrodis", 300) +
                          bidFailed(-400),
                      upToTheAnswer(twoItems, "Vaza", 100) + kSoldLine + kBidEntered));
    EXPECT_EQ(run.status, 0);
    auto bidStatements = [](int listed) {
        return concat(
            {concat({listingStatements(kDeclareUnsoldItems, "c_daiktai", listed), {kLookupItem}}),
             concat({listingStatements(kDeclareParticipants, "c_dalyviai", 2), {kInsertBid}})});
    };
    EXPECT_EQ(statementsSince(mark),
              concat({concat({concat({{"begin transaction"}, bidStatements(3)}),
                              {"rollback", "begin transaction"}}),
                      concat({bidStatements(2), {kMarkSold, "commit"}})}));
    EXPECT_EQ(storedItems(), "1|1|Vaza|100\n2|1|Kėdė|200");
    EXPECT_EQ(rows("SELECT Daikto_id, Yra_parduotas FROM zekt4521.Daiktas ORDER BY 1"), "1|t\n2|f");
    EXPECT_EQ(storedBids(), "1|1|110|f\n2|1|120|f\n1|1|130|t\n2|2|210|f\n2|1|150|t");
}

// Item entry lists the auctions, then waits for the operator; meanwhile
// another client deletes the chosen auction. The database refuses the item.
TEST_F(ConcurrentClient, AuctionDeletedAfterItemEntrysListingMakesTheItemRefused) {
    LogMark mark = markServerLog();
    start();
    send(program_, "3\nLempa\n50\n");
    ASSERT_TRUE(waitForOutput(program_, listedRow(3, "Rudens")));
    sql("DELETE FROM zekt4521.Aukcionas WHERE Aukciono_id = 2");
    ASSERT_TRUE(play("2\n", 2));
    // The same run goes on: the item goes into auction 1.
    ASSERT_TRUE(play("3\nLempa\n50\n1\n", 3));
    send(program_, "0\n");
    ProgramRun run = finish();

    const std::string prompts = kItemNamePrompt + kPricePrompt + kAuctionPrompt + kAuctionHeading;
    EXPECT_EQ(run.out,
              session(kConnected,
                      prompts + listedRow(1, "Senienos") + listedRow(2, "Žąsų ūkis") +
                          listedRow(3, "Rudens") + itemEntryFailed(-400),
                      prompts + listedRow(1, "Senienos") + listedRow(3, "Rudens") + kItemEntered));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(statementsSince(mark),
              concat({concat({concat({{"begin transaction"},
                                      listingStatements(kDeclareAuctions, "c_auction", 3)}),
                              {kInsertItem, "rollback", "begin transaction"}}),
                      concat({listingStatements(kDeclareAuctions, "c_auction", 2),
                              {kInsertItem, "commit"}})}));
    EXPECT_EQ(storedItems(), "1|1|Vaza|100\n2|1|Kėdė|200\n3|3|Laikrodis|300\n5|1|Lempa|50");
    EXPECT_EQ(storedAuctions(), "1|Senienos\n3|Rudens");
}

}  // namespace
