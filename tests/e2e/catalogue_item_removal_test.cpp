// Menu choice 4: an item removed together with all its bids.
#include <gtest/gtest.h>

#include "tests/support/catalogue_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/environment.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;

// The rows are loaded by a function apart from SetUp, so that a test with several cases can reset
// the database and load them again between runs.
class ItemRemoval : public ::testing::Test {
protected:
    void SetUp() override {
        resetDatabase();
        addItemsWithBids();
    }

    // Three items: the first with three bids, the second with one, the
    // third with none.
    static void addItemsWithBids() {
        // Participants and items get their IDs from the database, and the tests rely on a fresh
        // reset numbering them from 1 in the order given here. The bids come last because they
        // refer to both. Each amount differs, so sorting bids by amount gives one fixed order.
        sql("INSERT INTO zekt4521.Aukcionas (Aukciono_id, Pavadinimas) VALUES (1, 'Senienos');"
            "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Jonas', 'Jonaitis'), "
            "('Ona', 'Onaitė');"
            "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina) VALUES "
            "(1, 'Vaza', 100), (1, 'Kėdė', 200), (1, 'Laikrodis su gegute ir svarsčiais', 300);"
            "INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas) "
            "VALUES (1, 1, 110, false), (2, 1, 120, false), (1, 1, 130, true), (2, 2, 210, "
            "false);");
    }

    // Ends with the prompt, since the listing is printed in full before an ID is read, even when
    // the ID was already typed on the menu line.
    static std::string itemListing() {
        return kRemovalTitle + kItemHeading + listedRow(1, "Vaza") + listedRow(2, "Kėdė") +
               listedRow(3, "Laikrodis su gegute ir svarsčiais") + kRemovalPrompt;
    }

    // Three items take four fetches, the last finding no more rows. The removal's own statements
    // follow in the transaction begun here.
    static std::vector<std::string> listingStatements() {
        return {"begin transaction", kDeclareItems, kFetchItem,     kFetchItem,
                kFetchItem,          kFetchItem,    "close c_items"};
    }

    static std::string storedItems() {
        return rows("SELECT Daikto_id FROM zekt4521.Daiktas ORDER BY Daikto_id");
    }
    static std::string storedBids() {
        return rows("SELECT Daikto_id, Suma FROM zekt4521.Kainos_siulymai ORDER BY Suma");
    }
    // All four bids as item and amount, in the order storedBids returns them; a test compares with
    // this when no bid may be lost.
    static constexpr const char* kAllBids = "1|110\n1|120\n1|130\n2|210";
};

// The count establishes that the item exists, then its bids are deleted before the item itself. A
// single commit covers both deletes, so an item can never be left half removed.
TEST_F(ItemRemoval, RemovesAnItemWithAllItsBidsInOneCommit) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("4\n1\n0\n");
    EXPECT_EQ(run.out, session(kConnected, itemListing() + kRemoved));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(storedItems(), "2\n3");
    EXPECT_EQ(storedBids(), "2|210") << "the bids of other items stay";
    EXPECT_EQ(statementsSince(mark),
              concat({listingStatements(), {kCountItem, kDeleteBids, kDeleteItem, "commit"}}));
}

// Deleting the bids of item 3 affects no row, and that must not be treated as a failure, as it is
// when the item delete affects none.
TEST_F(ItemRemoval, ItemWithoutBidsIsRemovedAndTheRestOfItsLineDropped) {
    // Were the 9 left, the menu would call it an invalid choice.
    ProgramRun run = runProgram("4\n3 9\n0\n");
    EXPECT_EQ(run.out, session(kConnected, itemListing() + kRemoved));
    EXPECT_EQ(storedItems(), "1\n2");
    EXPECT_EQ(storedBids(), kAllBids);
}

// The rest of the menu line is kept for this choice: in 4 2 the 2 is read as the item ID, and the
// prompt is still printed before it.
TEST_F(ItemRemoval, IdOnTheMenuLineIsTakenAtOnce) {
    ProgramRun run = runProgram("4 2\n0\n");
    EXPECT_EQ(run.out, session(kConnected, itemListing() + kRemoved));
    EXPECT_EQ(storedItems(), "1\n3");
    EXPECT_EQ(storedBids(), "1|110\n1|120\n1|130");
}

// The ID 007 is converted first, so both the lookup and the message use 7. The count finds no
// item, and the operation ends without a delete, a commit or a rollback.
TEST_F(ItemRemoval, UnknownIdIsReportedAsConvertedAndNothingIsDeleted) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("4\n007\n0\n");
    EXPECT_EQ(run.out, session(kConnected, itemListing() + itemMissing(7)));
    EXPECT_EQ(statementsSince(mark), concat({listingStatements(), {kCountItem}}));
    EXPECT_EQ(storedItems(), "1\n2\n3");
}

// The 9 after the refused ID is dropped, so the next thing the menu reads is the 0. Choice 3
// treats a refused number the other way and leaves the rest of its line to the menu.
TEST_F(ItemRemoval, RefusedIdIsDroppedWithItsLine) {
    for (const std::string& id : {std::string("x"), std::string("-1"), std::string("1.5"),
                                  std::string("2147483648"), std::string(70, '1')}) {
        LogMark mark = markServerLog();
        ProgramRun run = runProgram("4\n" + id + " 9\n0\n");
        EXPECT_EQ(run.out, session(kConnected, itemListing() + kNumberRefused)) << id;
        EXPECT_EQ(statementsSince(mark), listingStatements()) << id;
    }
    EXPECT_EQ(storedItems(), "1\n2\n3");
}

// The two cases fail at different points. In the first the bids are already deleted when the item
// delete changes nothing, so only the rollback can bring them back. In the second the bid delete
// raises an error, and the item delete is never sent.
TEST_F(ItemRemoval, DatabaseRefusalUndoesTheWholeRemoval) {
    struct Case {
        const char* what;
        const char* fixture;
        std::string shown;
        // The statements expected after the count, up to the rollback; the listing and the count
        // are the same in both cases.
        std::vector<std::string> afterCount;
    };
    const std::vector<Case> cases = {
        {"item delete stores no change",
         "CREATE FUNCTION test_fixture.skip_row() RETURNS trigger LANGUAGE plpgsql "
         "AS $$ BEGIN RETURN NULL; END $$;"
         "CREATE TRIGGER keep_items BEFORE DELETE ON zekt4521.Daiktas "
         "FOR EACH ROW EXECUTE FUNCTION test_fixture.skip_row();",
         removalFailed(100),
         {kDeleteBids, kDeleteItem, "rollback"}},
        {"bid delete refused",
         "CREATE FUNCTION test_fixture.refuse() RETURNS trigger LANGUAGE plpgsql "
         "AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$;"
         "CREATE TRIGGER keep_bids BEFORE DELETE ON zekt4521.Kainos_siulymai "
         "FOR EACH ROW EXECUTE FUNCTION test_fixture.refuse();",
         failed(-400),
         {kDeleteBids, "rollback"}},
    };
    for (const Case& c : cases) {
        // The trigger is added only after the rows are loaded again, so each case starts with all
        // its items and bids.
        resetDatabase();
        addItemsWithBids();
        sql(c.fixture);
        LogMark mark = markServerLog();
        // A second listing and count show a clean transaction afterwards.
        ProgramRun run = runProgram("4\n1\n4\n7\n0\n");
        // The first round tries to remove item 1 and fails. The second asks for item 7, which does
        // not exist, and must still list all three items.
        EXPECT_EQ(run.out,
                  session(kConnected, itemListing() + c.shown, itemListing() + itemMissing(7)))
            << c.what;
        EXPECT_EQ(statementsSince(mark),
                  concat({concat({listingStatements(), concat({{kCountItem}, c.afterCount})}),
                          concat({listingStatements(), {kCountItem}})}))
            << c.what;
        EXPECT_EQ(storedItems(), "1\n2\n3") << c.what;
        EXPECT_EQ(storedBids(), kAllBids) << c.what;
    }
}

// The inputs end after the menu line, in the middle of it, and after blank lines that the prompt
// skips. In each the listing is complete and its closed cursor is the last thing sent.
TEST_F(ItemRemoval, EndOfInputAtThePromptDeletesNothing) {
    for (const std::string input : {"4\n", "4", "4\n \n\n"}) {
        LogMark mark = markServerLog();
        ProgramRun run = runProgram(input);
        EXPECT_EQ(run.out, session(kConnected, itemListing())) << input;
        EXPECT_EQ(statementsSince(mark), listingStatements()) << input;
    }
    EXPECT_EQ(storedItems(), "1\n2\n3");
}

// A stored item without a name, which the program cannot read.
class ItemRemovalWithUnnamedItem : public ItemRemoval {
protected:
    // The column normally refuses NULL, so the constraint is dropped before the second item can be
    // stored without a name.
    void SetUp() override {
        resetDatabase();
        sql("ALTER TABLE zekt4521.Daiktas ALTER COLUMN Pavadinimas DROP NOT NULL;"
            "INSERT INTO zekt4521.Aukcionas (Aukciono_id, Pavadinimas) VALUES (1, 'Senienos');"
            "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina) VALUES "
            "(1, 'Vaza', 100), (1, NULL, 200), (1, 'Kėdė', 300);");
    }
    // The dropped constraint is a change to the table itself, not just to its rows, so it is
    // undone here and not left for a later test.
    void TearDown() override { resetDatabase(); }
};

TEST_F(ItemRemovalWithUnnamedItem, ListingFailsBeforeTheIdIsAsked) {
    LogMark mark = markServerLog();
    // The second run finds the cursor closed by the first one's rollback.
    ProgramRun run = runProgram("4\n4\n0\n");
    // The first row is printed before the second one fails with -213. Neither the third item nor
    // the ID prompt appears, unlike the auction listing of choice 3, which stops silently and goes
    // on.
    const std::string failedListing =
        kRemovalTitle + kItemHeading + listedRow(1, "Vaza") + failed(-213);
    EXPECT_EQ(run.out, session(kConnected, failedListing, failedListing));
    // The cursor is not closed by a statement of its own: the rollback follows the failed fetch
    // directly.
    const std::vector<std::string> once = {"begin transaction", kDeclareItems, kFetchItem,
                                           kFetchItem, "rollback"};
    EXPECT_EQ(statementsSince(mark), concat({once, once}));
    EXPECT_EQ(storedItems(), "1\n2\n3");
}

}  // namespace
