// Bid entry's main paths: a winning and a losing bid with their whole
// dialogue, what the server received and what is stored afterwards.
#include <gtest/gtest.h>

#include "tests/support/bidding_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;
using namespace testing_support::bidding;

// Each test starts from freshly loaded rows: item 1 Laikrodis at 1500 and item 2 Senas žemėlapis
// at 300, both unsold, and item 3 Vaza at 80, already sold. Tests that loop over cases load them
// again for each case.
class BiddingDialogue : public ::testing::Test {
protected:
    void SetUp() override { loadFixture(); }
};

// The typed lines are the menu choice 1, item 1, amount 1200, participant 2, the answer Taip, and
// 0 to leave the menu.
TEST_F(BiddingDialogue, WinningBidIsStoredMarksTheItemSoldAndCommitsBoth) {
    // Taken after SetUp and just before the run, so the statements compared below are those of the
    // run and not those that loaded the fixture.
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("1\n1\n1200\n2\nTaip\n0\n");
    EXPECT_EQ(run.out, session(kConnected, kUpToAnswer + kSoldLine + kBidEntered));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);

    // The comparison is exact, so it also shows that no commit stands between the insert and the
    // sold mark: either both are kept or neither is.
    EXPECT_EQ(statementsSince(mark), concat({{kBegin},
                                             kItemListingStatements,
                                             {kLookupItem},
                                             kParticipantListingStatements,
                                             {kInsertBid, kMarkSold, "commit"}}));
    // The first line looked for is the item lookup's. In the insert the participant comes before
    // the item, although the item is typed first: 2, 1, 1200 and t for the winning flag.
    std::string log = serverLogSince(mark);
    EXPECT_NE(log.find("parameters: $1 = '1'"), std::string::npos) << log;
    EXPECT_NE(log.find("parameters: $1 = '2', $2 = '1', $3 = '1200', $4 = 't'"), std::string::npos)
        << log;

    EXPECT_EQ(storedBids(), "2|1|1200|t");
    EXPECT_EQ(storedItems(),  // sold, and the price untouched by the bid
              "1|Laikrodis|1500|t\n"
              "2|Senas žemėlapis|300|f\n"
              "3|Vaza|80|t");
}

// The amount of 1700 is above the price of 1500 and the bid still loses: the answer decides, not a
// comparison of the two numbers.
TEST_F(BiddingDialogue, LosingBidIsStoredAloneAndLeavesTheItemOnSale) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("1\n1\n1700\n1\nNe\n0\n");
    EXPECT_EQ(run.out, session(kConnected, kUpToAnswer + kBidEntered));
    EXPECT_EQ(statementsSince(mark), concat({{kBegin},
                                             kItemListingStatements,
                                             {kLookupItem},
                                             kParticipantListingStatements,
                                             {kInsertBid, "commit"}}));
    EXPECT_NE(serverLogSince(mark).find("$3 = '1700', $4 = 'f'"), std::string::npos);
    EXPECT_EQ(storedBids(), "1|1|1700|f");
    EXPECT_EQ(storedItems(), kFixtureItems);
}

// The answer's first byte decides, upper-cased by the ASCII rule only.
TEST_F(BiddingDialogue, AnswerWinsExactlyWhenItBeginsWithT) {
    // Of the cases, the 81-byte answer also shows that the whole word is consumed: a tail left in
    // the input would reach the menu and print more than is expected. The letter Ť begins with the
    // byte 0xC5 in UTF-8, so it cannot match T.
    struct Case {
        std::string answer;
        bool wins;
    };
    const Case cases[] = {
        {"Taip", true},
        {"taip", true},
        {"T", true},
        {"tikrai", true},
        {"t" + std::string(80, 'x'), true},  // longer than the answer field
        {"Ne", false},
        {"n", false},
        {"yes", false},
        {"1", false},
        {"Ťaip", false},  // a non-ASCII first letter is never T
    };
    for (const Case& c : cases) {
        // Without a reload the item sold by an earlier winning case would still read as sold in a
        // losing one, and the earlier bids would be listed too.
        loadFixture();
        ProgramRun run = runProgram("1\n1\n900\n1\n" + c.answer + "\n0\n");
        EXPECT_EQ(run.out,
                  session(kConnected, kUpToAnswer + (c.wins ? kSoldLine : "") + kBidEntered))
            << c.answer;
        EXPECT_EQ(storedBids(), c.wins ? "1|1|900|t" : "1|1|900|f") << c.answer;
        EXPECT_EQ(rows("SELECT Kaina, Yra_parduotas FROM zekt4521.Daiktas WHERE Daikto_id = 1"),
                  c.wins ? "1500|t" : "1500|f")
            << c.answer;
    }
}

// The answer's line is not discarded: its second word is the menu's next
// choice.
TEST_F(BiddingDialogue, SecondWordOfTheAnswerLineReachesTheMenu) {
    // Taip is taken as the answer, 9 is read by the menu and refused, and the 0 on the next line
    // ends the run.
    ProgramRun run = runProgram("1\n1\n900\n1\nTaip 9\n0\n");
    EXPECT_EQ(run.out, session(kConnected, kUpToAnswer + kSoldLine + kBidEntered, kInvalidChoice));
    EXPECT_EQ(storedBids(), "1|1|900|t");

    // A second word 1 starts the next bid on the spot.
    loadFixture();
    run = runProgram("1\n2\n50\n2\nne 1\n1\n900\n1\ntaip\n0\n");
    // The first bid loses, so item 2 is still unsold and the second listing shows the same rows as
    // the first.
    const std::string second = kBidTitle + kItemHeading + kFixtureItemRows + kBidItemPrompt +
                               kLaikrodisSelected + kBidAmountPrompt + kParticipantListing +
                               kBidParticipantPrompt + kBidAnswerPrompt + kSoldLine + kBidEntered;
    EXPECT_EQ(run.out, session(kConnected,
                               kItemListing + kBidItemPrompt + itemChosen("Senas žemėlapis", 300) +
                                   kBidAmountPrompt + kParticipantListing + kBidParticipantPrompt +
                                   kBidAnswerPrompt + kBidEntered,
                               second));
    EXPECT_EQ(storedBids(), "2|2|50|f\n1|1|900|t");
}

// The typed ID is not limited to the listed items, and the price is shown
// and stored as it was, whatever the amount.
TEST_F(BiddingDialogue, SoldItemTypedByIdTakesABidAndStaysSold) {
    // Item 3 is sold from the start and 10 is below its price of 80, yet the dialogue is that of
    // any winning bid, with the sold line printed again.
    ProgramRun run = runProgram("1\n3\n10\n2\nTaip\n0\n");
    EXPECT_EQ(run.out, session(kConnected, kItemListing + kBidItemPrompt + itemChosen("Vaza", 80) +
                                               kBidAmountPrompt + kParticipantListing +
                                               kBidParticipantPrompt + kBidAnswerPrompt +
                                               kSoldLine + kBidEntered));
    EXPECT_EQ(storedBids(), "2|3|10|t");
    EXPECT_EQ(storedItems(), kFixtureItems);
}

// Neither an amount below the price, such as 0 or 1499, nor the largest 32-bit value is refused.
// Leading zeros do not count against the range: 0000000000042 has 13 digits and is stored as 42.
TEST_F(BiddingDialogue, AnyWholeAmountIsStoredAsTypedAndThePriceNeverChanges) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    // The first element names its type so that the list's element type can be deduced; the plain
    // braces after it then convert to Case.
    for (Case c : {Case{"0", "0"},
                   {"1499", "1499"},
                   {"007", "7"},
                   {"2147483647", "2147483647"},
                   {"0000000000042", "42"}}) {
        loadFixture();
        ProgramRun run = runProgram(std::string("1\n1\n") + c.typed + "\n2\nn\n0\n");
        EXPECT_EQ(run.out, session(kConnected, kUpToAnswer + kBidEntered)) << c.typed;
        EXPECT_EQ(storedBids(), std::string("2|1|") + c.stored + "|f") << c.typed;
        EXPECT_EQ(storedItems(), kFixtureItems) << c.typed;
    }
}

TEST_F(BiddingDialogue, ListingsShowOnlyTheirHeadingsWhenEmptyAndWordsAfterTheChoiceAreDropped) {
    // Only sold items: none is listed. The words after the menu choice are
    // dropped before the item prompt waits for its own line.
    sql("UPDATE zekt4521.Daiktas SET Yra_parduotas = true");
    // Placed after the UPDATE, so that the first statement counted is the run's own begin.
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("1 9 9\n1\n5\n1\nNe\n0\n");
    EXPECT_EQ(run.out,
              session(kConnected, kBidTitle + kItemHeading + kBidItemPrompt + kLaikrodisSelected +
                                      kBidAmountPrompt + kParticipantListing +
                                      kBidParticipantPrompt + kBidAnswerPrompt + kBidEntered));
    std::vector<std::string> statements = statementsSince(mark);
    // Stops the test when fewer than four statements were sent, since begin() + 4 would then point
    // past the end.
    ASSERT_GE(statements.size(), 4u);
    // A single fetch stands between declare and close, because the first one already finds no
    // unsold item.
    EXPECT_EQ(std::vector<std::string>(statements.begin(), statements.begin() + 4),
              (std::vector<std::string>{kBegin, kDeclareUnsoldItems, "fetch c_daiktai",
                                        "close c_daiktai"}));
    // Item 1 was not in the listing, but its ID was still looked up and took the bid.
    EXPECT_EQ(storedBids(), "1|1|5|f");
}

}  // namespace
