// Menu choice 3: a new item with its starting price added to an auction.
#include <gtest/gtest.h>

#include "tests/support/catalogue_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/environment.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;

// Wider than its column, and narrower on screen than in bytes.
const std::string kLongAuction = "Didysis rudens meno ir antikvariato aukcionas";

// The tests share three auctions with fixed IDs 1 to 3 and an empty item table. The helpers below
// give the full listing and its statements, so a test adds only what follows the auction ID.
class ItemEntry : public ::testing::Test {
protected:
    void SetUp() override {
        resetDatabase();
        sql("INSERT INTO zekt4521.Aukcionas (Aukciono_id, Pavadinimas) VALUES "
            "(1, 'Senienos'), (2, 'Žąsų ūkis'), (3, '" +
            kLongAuction + "')");
    }

    // The rows stand in order of auction ID, and each name goes through listedRow, which gives the
    // form the program prints it in.
    static std::string auctionListing() {
        return kAuctionHeading + listedRow(1, "Senienos") + listedRow(2, "Žąsų ūkis") +
               listedRow(3, kLongAuction);
    }

    // Prompts and listing up to the auction ID, as every complete entry shows them.
    static std::string upToTheAuctionId() {
        // The listing comes only after the name and the price were accepted, so a refusal of
        // either one ends the dialogue before this text is complete.
        return kItemNamePrompt + kPricePrompt + kAuctionPrompt + auctionListing();
    }

    // Three auctions take four fetches, the last of which finds no further row. The transaction
    // begins here and not at the menu choice, which is why an entry refused at the name or the
    // price sends nothing at all.
    static std::vector<std::string> listingStatements() {
        return {"begin transaction", kDeclareAuctions, kFetchAuction, kFetchAuction,
                kFetchAuction,       kFetchAuction,    kCloseAuctions};
    }

    // Ordered by ID, which follows the order of entry, with the sold flag last:
    // 1|2|Laikrodis|1500|f is item 1 in auction 2, unsold.
    static std::string storedItems() {
        return rows(
            "SELECT Daikto_id, Aukciono_id, Pavadinimas, Kaina, Yra_parduotas "
            "FROM zekt4521.Daiktas ORDER BY Daikto_id");
    }
};

// The typed lines are the menu choice 3, the name, the price 1500 and auction 2. The stored row
// puts the auction before the name.
TEST_F(ItemEntry, AddsAnItemToAnExistingAuctionInOneCommit) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("3\nLaikrodis\n1500\n2\n0\n");
    EXPECT_EQ(run.out, session(kConnected, upToTheAuctionId() + kItemEntered));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(storedItems(), "1|2|Laikrodis|1500|f");

    // The insert runs in the transaction that the listing began, so the one commit at the end
    // closes both.
    EXPECT_EQ(statementsSince(mark), concat({listingStatements(), {kInsertItem, "commit"}}));
    EXPECT_NE(serverLogSince(mark).find("parameters: $1 = '2', $2 = 'Laikrodis', $3 = '1500'"),
              std::string::npos)
        << "the values travel as parameters, the price as a number";
}

// All the names go through one run, so a name that left part of its line behind would also upset
// every entry after it.
TEST_F(ItemEntry, NameIsStoredExactlyAsTyped) {
    const std::vector<std::string> typed = {
        "  Senas laikrodis  ",    // blanks around it
        "Žąsų plunksna",          // Lithuanian letters
        "12345",                  // digits only
        "",                       // an empty line
        std::string(63, 'a'),     // the most a name holds
        repeated("ž", 31) + "a",  // 63 bytes, 62 of them Lithuanian letters
    };

    // Text after the choice on the menu line is dropped; the name comes from
    // the next line.
    std::string input = "3 papildomai\n";
    std::string expected = kConnected;
    // The input already holds the first menu choice with its extra word, so a 3 is added only from
    // the second name on. Each entry is stored in auction 1 at price 1.
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if (i > 0) input += "3\n";
        input += typed[i] + "\n1\n1\n";
        expected += kMenu + upToTheAuctionId() + kItemEntered;
    }
    input += "0\n";
    // The menu is shown once more before it reads the closing 0.
    expected += kMenu;

    ProgramRun run = runProgram(input);
    EXPECT_EQ(run.out, expected);
    // Built the way the query result reads, one name to a line in order of entry. The empty name
    // therefore gives an empty line between 12345 and the 63 letters.
    std::string stored;
    for (std::size_t i = 0; i < typed.size(); ++i) stored += (i > 0 ? "\n" : "") + typed[i];
    EXPECT_EQ(rows("SELECT Pavadinimas FROM zekt4521.Daiktas ORDER BY Daikto_id"), stored);
}

// One run enters an item for each case, named Daiktas0, Daiktas1 and so on, which ties each stored
// price to the line it was typed on.
TEST_F(ItemEntry, PriceOfDigitsIsStoredAsItsWholeNumber) {
    struct Case {
        std::string line;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"0", "0"},
        {"007", "7"},
        {"2147483647", "2147483647"},
        {"\n\n  15 3", "15"},  // empty lines skipped; the rest of the line dropped
    };
    std::string input;
    std::string expected = kConnected;
    std::string stored;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The case's line follows the name, and the closing 1 is the auction ID. In the last case
        // the 3 after 15 must be gone by then, or it would be taken as the auction.
        input += "3\nDaiktas" + std::to_string(i) + "\n" + cases[i].line + "\n1\n";
        expected += kMenu + upToTheAuctionId() + kItemEntered;
        stored += (i > 0 ? "\n" : "") + std::string("1|Daiktas") + std::to_string(i) + "|" +
                  cases[i].stored;
    }
    input += "0\n";
    expected += kMenu;

    ProgramRun run = runProgram(input);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(
        rows("SELECT Aukciono_id, Pavadinimas, Kaina FROM zekt4521.Daiktas ORDER BY Daikto_id"),
        stored);
}

// A refused price stops the entry before the listing, so no transaction has begun and there is
// nothing to roll back. The values cover a fraction, signs, a comma, a letter, one past the 32-bit
// maximum, and numbers of 20 and 70 digits.
TEST_F(ItemEntry, RefusedPriceRunsNoStatementAndLeavesItsLineToTheMenu) {
    const std::string tooManyDigits(70, '1');
    for (const std::string& price :
         {std::string("12.5"), std::string("-1"), std::string("+1"), std::string("1,5"),
          std::string("x"), std::string("2147483648"), std::string("99999999999999999999"),
          tooManyDigits}) {
        LogMark mark = markServerLog();
        // The 9 after the price is what the menu reads next.
        ProgramRun run = runProgram("3\nDaiktas\n" + price + " 9\n0\n");
        // For the input 12.5 9 the price is refused, the menu takes the 9 as a choice and rejects
        // it, and 0 ends the run.
        EXPECT_EQ(run.out, session(kConnected, kItemNamePrompt + kPricePrompt + kNumberRefused,
                                   kInvalidChoice))
            << price;
        EXPECT_TRUE(statementsSince(mark).empty()) << price;
    }
    EXPECT_EQ(storedItems(), "");
}

// The x is refused as a price and the 5 left on its line is the menu choice for renaming. Renaming
// prints its own listing and refuses the second x as an auction ID.
TEST_F(ItemEntry, PriceLineXThenFiveRunsRenamingNext) {
    ProgramRun run = runProgram("3\nDaiktas\nx 5\nx\n0\n");
    EXPECT_EQ(run.out,
              session(kConnected, kItemNamePrompt + kPricePrompt + kNumberRefused,
                      kRenamingTitle + auctionListing() + kAuctionIdPrompt + kNumberRefused));
}

// By this prompt the listing has already run, so its statements are expected, but neither a commit
// nor a rollback follows them when the ID is refused.
TEST_F(ItemEntry, RefusedAuctionIdSendsNoInsertAndLeavesItsLineToTheMenu) {
    for (const std::string& id : {std::string("x"), std::string("-1"), std::string("1.0"),
                                  std::string("2147483648"), std::string(70, '1')}) {
        LogMark mark = markServerLog();
        ProgramRun run = runProgram("3\nDaiktas\n10\n" + id + " 9\n0\n");
        EXPECT_EQ(run.out, session(kConnected, upToTheAuctionId() + kNumberRefused, kInvalidChoice))
            << id;
        EXPECT_EQ(statementsSince(mark), listingStatements()) << id;
    }
    EXPECT_EQ(storedItems(), "");
}

// The reverse of a refused ID: after 3 is accepted the 9 is thrown away, otherwise the menu would
// answer it with the invalid choice message.
TEST_F(ItemEntry, AcceptedAuctionIdDropsTheRestOfItsLine) {
    ProgramRun run = runProgram("3\nDaiktas\n10\n3 9\n0\n");
    EXPECT_EQ(run.out, session(kConnected, upToTheAuctionId() + kItemEntered));
    EXPECT_EQ(storedItems(), "1|3|Daiktas|10|f");
}

// Auction 99 does not exist, so the insert fails with -400. The second entry gets ID 2 and not 1,
// because PostgreSQL does not give back a sequence number when a transaction is rolled back.
TEST_F(ItemEntry, AuctionTheDatabaseRefusesIsRolledBackSoTheNextEntrySucceeds) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("3\nVaza\n10\n99\n3\nKėdė\n20\n1\n0\n");
    EXPECT_EQ(run.out, session(kConnected, upToTheAuctionId() + itemEntryFailed(-400),
                               upToTheAuctionId() + kItemEntered));
    EXPECT_EQ(storedItems(), "2|1|Kėdė|20|f");

    // Two complete rounds, each with its own begin: the second entry does not carry on in the
    // failed transaction, where PostgreSQL would refuse every statement until a rollback.
    EXPECT_EQ(statementsSince(mark),
              concat({concat({listingStatements(), {kInsertItem, "rollback"}}),
                      concat({listingStatements(), {kInsertItem, "commit"}})}));
}

// A BEFORE INSERT trigger that returns NULL makes PostgreSQL skip the row without an error. The
// program must notice this from the outcome, reported as 100, instead of taking the lack of an
// error for success.
TEST_F(ItemEntry, InsertThatStoresNoRowIsReportedAndRolledBack) {
    sql("CREATE FUNCTION test_fixture.skip_row() RETURNS trigger LANGUAGE plpgsql "
        "AS $$ BEGIN RETURN NULL; END $$;"
        "CREATE TRIGGER skip_items BEFORE INSERT ON zekt4521.Daiktas "
        "FOR EACH ROW EXECUTE FUNCTION test_fixture.skip_row();");
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("3\nVaza\n10\n1\n0\n");
    EXPECT_EQ(run.out, session(kConnected, upToTheAuctionId() + itemEntryFailed(100)));
    EXPECT_EQ(statementsSince(mark), concat({listingStatements(), {kInsertItem, "rollback"}}));
    EXPECT_EQ(storedItems(), "");
}

// The limit is 63 bytes, not characters: 64 letters a are one byte over, and 32 letters ž are also
// 64 bytes. The last name is only five bytes long but holds a zero byte, and is refused with the
// same message. Its length is given explicitly because the string would otherwise end at that
// byte.
TEST_F(ItemEntry, TooLongNameIsRefusedAndThePriceIsNotAsked) {
    for (const std::string& name : {std::string(64, 'a'), std::string(500, 'b'), repeated("ž", 32),
                                    std::string("ab\0cd", 5)}) {
        LogMark mark = markServerLog();
        // The line after the name goes to the menu.
        ProgramRun run = runProgram("3\n" + name + "\n9\n0\n");
        EXPECT_EQ(run.out, session(kConnected, kItemNamePrompt + kNameTooLong, kInvalidChoice))
            << name.size();
        EXPECT_TRUE(statementsSince(mark).empty());
    }
    EXPECT_EQ(storedItems(), "");
}

// A last line without its line end still counts: Vaza is accepted as the name and the price is
// asked, and 10 is accepted as the price, so the listing runs before the input ends.
TEST_F(ItemEntry, EndOfInputAtAPromptEndsTheEntryWithoutAnInsert) {
    const DialogueCase cases[] = {
        {"at the name prompt", "3\n", kItemNamePrompt, kNothingSent},
        {"on the menu line", "3", kItemNamePrompt, kNothingSent},
        {"on the name line", "3\nVaza", kItemNamePrompt + kPricePrompt, kNothingSent},
        {"after empty lines at the price prompt", "3\nVaza\n\n  \n", kItemNamePrompt + kPricePrompt,
         kNothingSent},
        {"at the auction prompt", "3\nVaza\n10\n", upToTheAuctionId(), listingStatements()},
        {"on the price line", "3\nVaza\n10 ", upToTheAuctionId(), listingStatements()},
    };
    // No case expects a commit or a rollback: where the listing had run, its close is the last
    // statement sent.
    for (const DialogueCase& c : cases) expectDialogue(c);
    EXPECT_EQ(storedItems(), "");
}

// With no auction at all the heading stands alone; the ID is still read and
// the insert still sent, which the database refuses.
TEST_F(ItemEntry, EmptyAuctionTableShowsTheHeadingAloneAndTheInsertIsRefused) {
    // Removes the three auctions that SetUp inserted.
    resetDatabase();
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("3\nVaza\n10\n1\n0\n");
    EXPECT_EQ(run.out, session(kConnected, kItemNamePrompt + kPricePrompt + kAuctionPrompt +
                                               kAuctionHeading + itemEntryFailed(-400)));
    // One fetch is enough to find the table empty. The insert fails in the same transaction, and
    // the rollback ends it.
    EXPECT_EQ(statementsSince(mark),
              (std::vector<std::string>{"begin transaction", kDeclareAuctions, kFetchAuction,
                                        kCloseAuctions, kInsertItem, "rollback"}));
    EXPECT_EQ(storedItems(), "");
}

// The auctions cannot be read at all: the listing's open is refused, which
// aborts the transaction, and the listing goes on silently.
class ItemEntryWithUnreadableAuctions : public ItemEntry {
protected:
    // The participant is there for the search that follows the failed entry, which needs a row to
    // find.
    void SetUp() override {
        ItemEntry::SetUp();
        sql("INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Jonas', 'Jonaitis');"
            "REVOKE SELECT ON zekt4521.Aukcionas FROM zekt4521");
    }
    // The revoked right is stored in the database and outlasts the test, so it is reset here
    // instead of being left to whichever test runs next.
    void TearDown() override { resetDatabase(); }
};

// No fetch follows the refused open. The refused ID leads to a rollback here, while after a
// listing that worked it sends none. Without that rollback the search for Jonas Jonaitis, choice
// 6, would be refused in the aborted transaction.
TEST_F(ItemEntryWithUnreadableAuctions, RefusedAuctionIdRollsBackSoTheNextOperationWorks) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("3\nVaza\n10\nx\n6\nJonas\nJonaitis\n0\n");
    EXPECT_EQ(
        run.out,
        session(kConnected,
                kItemNamePrompt + kPricePrompt + kAuctionPrompt + kAuctionHeading + kNumberRefused,
                kFirstNamePrompt + kSurnamePrompt + searchFound(1, "Jonas", "Jonaitis")));
    EXPECT_EQ(statementsSince(mark),
              (std::vector<std::string>{"begin transaction", kDeclareAuctions, kCloseAuctions,
                                        "rollback", "begin transaction", kSearch}));
    EXPECT_EQ(storedItems(), "");
}

// A stored auction without a name, which the program cannot read.
class ItemEntryWithUnnamedAuction : public ItemEntry {
protected:
    // Replaces the base class's rows instead of adding to them, so the three auctions with plain
    // names are not loaded here.
    void SetUp() override { loadAuctionsWithUnnamedOne(); }
    void TearDown() override { resetDatabase(); }
};

// The second fetch brings the row without a name and the listing ends there, with only auction 1
// shown. The server itself reported no error, so the transaction is still usable, and auction 3
// can be typed although it was never listed.
TEST_F(ItemEntryWithUnnamedAuction, ListingStopsSilentlyAndTheItemIsStillEntered) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("3\nVaza\n10\n3\n0\n");
    EXPECT_EQ(run.out,
              session(kConnected, kItemNamePrompt + kPricePrompt + kAuctionPrompt +
                                      kAuctionHeading + listedRow(1, "Senienos") + kItemEntered));
    EXPECT_EQ(storedItems(), "1|3|Vaza|10|f");
    EXPECT_EQ(statementsSince(mark),
              (std::vector<std::string>{"begin transaction", kDeclareAuctions, kFetchAuction,
                                        kFetchAuction, kCloseAuctions, kInsertItem, "commit"}));
}

}  // namespace
