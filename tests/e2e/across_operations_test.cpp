// What the operations have in common, one table row per operation: a
// commit that the server refuses at the end, the run without a connection,
// and the transaction that read-only work leaves open for the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bidding_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"
#include "tests/support/texts.h"

namespace {

using namespace testing_support;
using namespace testing_support::bidding;

// Every stored row of the four tables.
std::string storedRows() {
    return rows(
        "SELECT 'auction', Aukciono_id, Pavadinimas, '', '' FROM zekt4521.Aukcionas"
        " UNION ALL SELECT 'item', Daikto_id, Pavadinimas, Kaina::text,"
        " Yra_parduotas::text FROM zekt4521.Daiktas"
        " UNION ALL SELECT 'participant', Dalyvio_id, Vardas, Pavarde, ''"
        " FROM zekt4521.Dalyvis"
        " UNION ALL SELECT 'bid', Siulymo_id, Dalyvio_id::text, Daikto_id || ' ' || Suma,"
        " Yra_laimetojas::text FROM zekt4521.Kainos_siulymai ORDER BY 1, 2");
}

// The bid fixture and one losing bid of Jonas for item 1.
void loadFixtureWithABid() {
    loadFixture();
    sql("INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)"
        " VALUES (1, 1, 1600, false)");
}

// A search after the operation finds Jonas: its transaction is clean.
const std::string kSearchForJonas = "6\nJonas\nJonaitis\n";
const std::string kJonasFound =
    kFirstNamePrompt + kSurnamePrompt + searchFound(1, "Jonas", "Jonaitis");

const std::string kAuctionListing = kAuctionHeading + listedRow(1, "Pavasario aukcionas");
const std::vector<std::string> kAuctionListingStatements =
    listingStatements(kDeclareAuctions, "c_auction", 1);

struct RefusedCommit {
    const char* what;
    const char* refusedAfter;  // the change the deferred trigger refuses at commit
    std::string input;
    std::string shown;
    std::vector<std::string> sent;  // the operation's statements up to its commit
};

// A commit that the server refuses is reported by the error exit, never as
// a success; nothing is stored, and the error exit's rollback leaves a clean
// transaction for the operation after it.
TEST(AcrossOperations, CommitRefusedAtTheEndIsReportedAndNothingIsStored) {
    const std::vector<RefusedCommit> cases = {
        {"winning bid", "INSERT ON zekt4521.Kainos_siulymai", "1\n1\n2000\n2\nTaip\n",
         kUpToAnswer + kSoldLine + bidFailed(-400),
         concat({{kBegin},
                 kItemListingStatements,
                 {kLookupItem},
                 kParticipantListingStatements,
                 {kInsertBid, kMarkSold}})},
        {"losing bid", "INSERT ON zekt4521.Kainos_siulymai", "1\n1\n2000\n2\nNe\n",
         kUpToAnswer + bidFailed(-400),
         concat({{kBegin},
                 kItemListingStatements,
                 {kLookupItem},
                 kParticipantListingStatements,
                 {kInsertBid}})},
        {"registration",
         "INSERT ON zekt4521.Dalyvis",
         "2\nPetras\nPetraitis\n",
         kFirstNamePrompt + kSurnamePrompt + registrationFailed(-400),
         {kBegin, kInsertParticipant}},
        {"item entry", "INSERT ON zekt4521.Daiktas", "3\nLempa\n10\n1\n",
         kItemNamePrompt + kPricePrompt + kAuctionPrompt + kAuctionListing + itemEntryFailed(-400),
         concat({{kBegin}, kAuctionListingStatements, {kInsertItem}})},
        {"item removal", "DELETE ON zekt4521.Daiktas", "4\n1\n",
         kRemovalTitle + kItemHeading + listedRow(1, "Laikrodis") +
             listedRow(2, "Senas žemėlapis") + listedRow(3, "Vaza") + kRemovalPrompt + failed(-400),
         concat({{kBegin},
                 listingStatements(kDeclareItems, "c_items", 3),
                 {kCountItem, kDeleteBids, kDeleteItem}})},
        {"auction renaming", "UPDATE ON zekt4521.Aukcionas", "5\n1\nNaujas\n",
         kRenamingTitle + kAuctionListing + kAuctionIdPrompt +
             chosenAuction(1, "Pavasario aukcionas") + kNewNamePrompt + failed(-400),
         concat({{kBegin}, kAuctionListingStatements, {kLookupAuction, kRenameAuction}})},
    };
    for (const RefusedCommit& c : cases) {
        loadFixtureWithABid();
        const std::string before = storedRows();
        sql("CREATE FUNCTION test_fixture.refuse() RETURNS trigger LANGUAGE plpgsql"
            " AS $$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$;"
            "CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER " +
            std::string(c.refusedAfter) +
            " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION test_fixture.refuse();");
        LogMark mark = markServerLog();
        ProgramRun run = runProgram(c.input + kSearchForJonas + "0\n");
        EXPECT_EQ(run.out, session(kConnected, c.shown, kJonasFound)) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
        // The commit ends the operation's transaction; the error exit's
        // rollback goes out in one of its own.
        EXPECT_EQ(statementsSince(mark),
                  concat({c.sent, {"commit", kBegin, "rollback", kBegin, kSearch}}))
            << c.what;
        EXPECT_EQ(storedRows(), before) << c.what;
    }
}

struct Disconnected {
    const char* what;
    std::string input;
    std::string shown;  // everything after the start-up lines
};

// Without a connection every operation still asks what it asks before its
// first statement, then reports the no-connection code in its own words;
// nothing reaches the server.
TEST(AcrossOperations, WithoutAConnectionEveryOperationReportsSqlcodeMinus220) {
    const std::vector<Disconnected> cases = {
        // The error exit leaves the rest of the menu line; the menu then
        // reads the 1 on the next line and bid entry fails the same way.
        {"bid entry", "1\n1\n0\n",
         session("", kBidTitle + bidFailed(-220), kBidTitle + bidFailed(-220))},
        {"registration", "2\nJonas\nPetraitis\n0\n",
         session("", kFirstNamePrompt + kSurnamePrompt + registrationFailed(-220))},
        {"item entry: the listing is silent, the insert reports", "3\nVaza\n10\n1\n0\n",
         session("", kItemNamePrompt + kPricePrompt + kAuctionPrompt + kAuctionHeading +
                         itemEntryFailed(-220))},
        {"item removal: the listing fails once", "4\n0\n",
         session("", kRemovalTitle + failed(-220))},
        {"auction renaming", "5\n0\n", session("", kRenamingTitle + failed(-220))},
        {"search: both names are asked", "6\nJonas\nPetraitis\n0\n",
         session("", kFirstNamePrompt + kSurnamePrompt + searchFailed(-220))},
        {"bid report: no heading", "7\n1\n0\n", session("", kReportIdPrompt + failed(-220))},
    };
    loadFixtureWithABid();
    const std::string before = storedRows();
    for (const Disconnected& c : cases) {
        LogMark mark = markServerLog();
        ProgramRun run = runWithoutConnection(c.input);
        EXPECT_EQ(run.out, kConnectionFailed + c.shown) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_TRUE(statementsSince(mark).empty()) << c.what;
        EXPECT_EQ(storedRows(), before) << c.what;
    }
}

// A search leaves its transaction open, and the registration after it
// commits in that same transaction: one begin, one commit.
TEST(AcrossOperations, SearchThenRegistrationShareOneTransaction) {
    loadFixture();
    LogMark mark = markServerLog();
    ProgramRun run = runProgram(kSearchForJonas + "2\nPetras\nPetraitis\n0\n");
    EXPECT_EQ(run.out,
              session(kConnected, kJonasFound, kFirstNamePrompt + kSurnamePrompt + kRegistered));
    EXPECT_EQ(statementsSince(mark),
              (std::vector<std::string>{kBegin, kSearch, kInsertParticipant, "commit"}));
    EXPECT_EQ(rows("SELECT Vardas, Pavarde FROM zekt4521.Dalyvis WHERE Dalyvio_id = 3"),
              "Petras|Petraitis");
}

// A report, then an item entry refused before its first statement, then a
// bid: all three run in the transaction that the report began, which the
// bid's commit ends.
TEST(AcrossOperations, ReportRefusedEntryAndBidShareOneTransaction) {
    loadFixtureWithABid();
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("7\n1\n3\nLempa\nx\n1\n2\n500\n1\nNe\n0\n");
    EXPECT_EQ(run.out, session(kConnected,
                               kReportIdPrompt + kReportHeading +
                                   reportRow(1, "Jonas", "Jonaitis", 1, 1600, "Laikrodis"),
                               kItemNamePrompt + kPricePrompt + kNumberRefused,
                               kItemListing + kBidItemPrompt + itemChosen("Senas žemėlapis", 300) +
                                   kBidAmountPrompt + kParticipantListing + kBidParticipantPrompt +
                                   kBidAnswerPrompt + kBidEntered));
    EXPECT_EQ(statementsSince(mark), concat({{kBegin},
                                             listingStatements(kDeclareReport, "c_kainos", 1),
                                             kItemListingStatements,
                                             {kLookupItem},
                                             kParticipantListingStatements,
                                             {kInsertBid, "commit"}}));
    EXPECT_EQ(storedBids(), "1|1|1600|f\n1|2|500|f");
}

}  // namespace
