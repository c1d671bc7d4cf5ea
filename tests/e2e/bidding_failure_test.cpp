// Bid entry's database failures: each with its message, its rollback, and
// nothing of the bid stored.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/bidding_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/environment.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;
using namespace testing_support::bidding;

class BiddingFailure : public ::testing::Test {
protected:
    void SetUp() override { loadFixture(); }
};

const std::vector<std::string> kUpToInsert =
    concat({{kBegin}, kItemListingStatements, {kLookupItem}, kParticipantListingStatements});

// The foreign key refuses a participant that does not exist: the error exit
// rolls back, so the next bid in the same run starts afresh and is stored.
TEST_F(BiddingFailure, ParticipantRefusedByTheDatabaseTakesTheErrorExit) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("1\n1\n100\n99\nTaip\n1\n2\n300\n1\nNe\n0\n");
    EXPECT_EQ(run.out, session(kConnected, kUpToAnswer + bidFailed(-400),
                               kItemListing + kBidItemPrompt + itemChosen("Senas žemėlapis", 300) +
                                   kBidAmountPrompt + kParticipantListing + kBidParticipantPrompt +
                                   kBidAnswerPrompt + kBidEntered));
    EXPECT_EQ(statementsSince(mark),
              concat({kUpToInsert, {kInsertBid, "rollback"}, kUpToInsert, {kInsertBid, "commit"}}));
    EXPECT_EQ(storedBids(), "1|2|300|f");
    EXPECT_EQ(storedItems(), kFixtureItems);
}

// An insert that stores no row (a trigger drops it) is reported with its
// SQLCODE and rolled back; a winning bid then marks nothing sold.
TEST_F(BiddingFailure, BidInsertThatStoresNoRowIsReportedAndRolledBack) {
    sql("CREATE FUNCTION test_fixture.drop_bid() RETURNS trigger LANGUAGE plpgsql"
        " AS $$ BEGIN RETURN NULL; END $$;"
        "CREATE TRIGGER drop_bid BEFORE INSERT ON zekt4521.Kainos_siulymai"
        " FOR EACH ROW EXECUTE FUNCTION test_fixture.drop_bid();");
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("1\n1\n2000\n2\nTaip\n0\n");
    EXPECT_EQ(run.out, session(kConnected, kUpToAnswer + bidFailed(100)));
    EXPECT_EQ(statementsSince(mark), concat({kUpToInsert, {kInsertBid, "rollback"}}));
    EXPECT_EQ(storedBids(), "");
    EXPECT_EQ(storedItems(), kFixtureItems);
}

// A sold mark that fails, or that a trigger silently suppresses (no row
// updated), takes the winning bid back with it.
TEST_F(BiddingFailure, FailedSoldMarkRollsTheBidBack) {
    struct Case {
        const char* triggerBody;
        long sqlcode;
    };
    for (Case c :
         {Case{"RAISE EXCEPTION 'the item cannot be sold'", -400}, Case{"RETURN NULL", 100}}) {
        loadFixture();
        sql(std::string("CREATE FUNCTION test_fixture.hold_item() RETURNS trigger LANGUAGE plpgsql"
                        " AS $$ BEGIN ") +
            c.triggerBody +
            "; END $$;"
            "CREATE TRIGGER hold_item BEFORE UPDATE ON zekt4521.Daiktas"
            " FOR EACH ROW EXECUTE FUNCTION test_fixture.hold_item();");
        LogMark mark = markServerLog();
        ProgramRun run = runProgram("1\n1\n2000\n2\nTaip\n0\n");
        EXPECT_EQ(run.out, session(kConnected, kUpToAnswer + soldMarkFailed(c.sqlcode)))
            << c.triggerBody;
        EXPECT_EQ(statementsSince(mark), concat({kUpToInsert, {kInsertBid, kMarkSold, "rollback"}}))
            << c.triggerBody;
        EXPECT_EQ(storedBids(), "") << c.triggerBody;
        EXPECT_EQ(storedItems(), kFixtureItems) << c.triggerBody;
    }
}

// The participant listing fails after its cursor was opened: the heading is
// out, the error exit rolls back, and with it the open cursor is gone, so
// the next bid entry gets as far again instead of being refused at once.
class BiddingParticipantsUnreadable : public BiddingFailure {
protected:
    void SetUp() override {
        BiddingFailure::SetUp();
        sql("CREATE FUNCTION test_fixture.refuse_read() RETURNS boolean LANGUAGE plpgsql"
            " AS $$ BEGIN RAISE EXCEPTION 'participants cannot be read'; END $$;"
            "ALTER TABLE zekt4521.Dalyvis ENABLE ROW LEVEL SECURITY;"
            "ALTER TABLE zekt4521.Dalyvis FORCE ROW LEVEL SECURITY;"
            "CREATE POLICY refuse_read ON zekt4521.Dalyvis USING (test_fixture.refuse_read());");
    }
    void TearDown() override { resetDatabase(); }
};

TEST_F(BiddingParticipantsUnreadable, FailedParticipantFetchTakesTheErrorExit) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("1\n1\n100\n1\n1\n100\n0\n");
    const std::string round = kItemListing + kBidItemPrompt + kLaikrodisSelected +
                              kBidAmountPrompt + kParticipantIdHeading + bidFailed(-400);
    EXPECT_EQ(run.out, session(kConnected, round, round));
    const std::vector<std::string> sent =
        concat({{kBegin},
                kItemListingStatements,
                {kLookupItem, kDeclareParticipants, "fetch c_dalyviai", "rollback"}});
    EXPECT_EQ(statementsSince(mark), concat({sent, sent}));
    EXPECT_EQ(storedBids(), "");
}

}  // namespace
