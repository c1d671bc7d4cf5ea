// One item's life across the operations: entered with a price, offered and
// sold by bid entry, still listed for removal, removed with its bids.
#include <gtest/gtest.h>

#include "tests/support/catalogue_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;

TEST(AuctionFlow, AnEnteredItemIsSoldByAWinningBidAndRemovedWithItsBids) {
    resetDatabase();
    sql("INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Pavasario aukcionas');"
        "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Jonas', 'Jonaitis');");

    // The new item gets its ID from the database and is offered unsold, at
    // the price it was entered with.
    ProgramRun run = runProgram("3\nLaikrodis\n1500\n1\n1\n1\n1600\n1\nTaip\n0\n");
    EXPECT_EQ(run.out,
              session(kConnected,
                      kItemNamePrompt + kPricePrompt + kAuctionPrompt + kAuctionHeading +
                          listedRow(1, "Pavasario aukcionas") + kItemEntered,
                      kBidTitle + kItemHeading + listedRow(1, "Laikrodis") + kBidItemPrompt +
                          itemChosen("Laikrodis", 1500) + kBidAmountPrompt + kParticipantIdHeading +
                          participantIdRow(1) + kBidParticipantPrompt + kBidAnswerPrompt +
                          kSoldLine + kBidEntered));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(rows("SELECT Daikto_id, Aukciono_id, Pavadinimas, Kaina, Yra_parduotas"
                   " FROM zekt4521.Daiktas"),
              "1|1|Laikrodis|1500|t");
    EXPECT_EQ(
        rows("SELECT Dalyvio_id, Daikto_id, Suma, Yra_laimetojas FROM zekt4521.Kainos_siulymai"),
        "1|1|1600|t");

    // Sold, it is no longer offered for bids, but removal still lists it;
    // after removal the participant's report has nothing to show.
    run = runProgram("1\nx\n4\n1\n7\n1\n0\n");
    EXPECT_EQ(run.out,
              session(kConnected, kBidTitle + kItemHeading + kBidItemPrompt + kBadBidItemId,
                      kRemovalTitle + kItemHeading + listedRow(1, "Laikrodis") + kRemovalPrompt +
                          kRemoved,
                      kReportIdPrompt + kReportHeading));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(rows("SELECT count(*) FROM zekt4521.Daiktas"), "0");
    EXPECT_EQ(rows("SELECT count(*) FROM zekt4521.Kainos_siulymai"), "0");
}

}  // namespace
