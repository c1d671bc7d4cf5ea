// Menu choice 5: an auction renamed.
#include <gtest/gtest.h>

#include "tests/support/catalogue_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/environment.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;

// Feeds scripted input to the renaming dialogue and compares the program's output, the statements
// in the server log and the stored names with what is expected. The fixture refills the auction
// table before a test, and its helpers build the expected text in the order of the dialogue:
// listing, ID prompt, chosen auction, name prompt. A log mark has to be taken before the run it
// belongs to, since statements are read from that mark on. The derived fixture at the end loads a
// table with an unnamed auction instead, and there the listing itself fails.
const std::string kLongAuction = "Didysis rudens meno ir antikvariato aukcionas";

class Renaming : public ::testing::Test {
protected:
    void SetUp() override {
        resetDatabase();
        addAuctions();
    }

    static void addAuctions() {
        // The IDs are given outright, so a test can choose auction 1 or 2 by number and know its
        // place in the listing. The second name holds letters of two bytes each in UTF-8.
        sql("INSERT INTO zekt4521.Aukcionas (Aukciono_id, Pavadinimas) VALUES "
            "(1, 'Senienos'), (2, 'Žąsų ūkis'), (3, '" +
            kLongAuction + "')");
    }

    // The ID prompt closes the listing because the whole table is shown before an ID is asked for.
    static std::string auctionListing() {
        return kRenamingTitle + kAuctionHeading + listedRow(1, "Senienos") +
               listedRow(2, "Žąsų ūkis") + listedRow(3, kLongAuction) + kAuctionIdPrompt;
    }

    // The dialogue up to the new name, for an auction that exists.
    static std::string upToTheNewName(int id, const std::string& current) {
        return auctionListing() + chosenAuction(id, current) + kNewNamePrompt;
    }

    static std::vector<std::string> listingStatements() {
        // Three auctions take four fetches: the last one finds no row, and the cursor is closed
        // after it. There is no commit here, so a lookup that follows runs in the same
        // transaction.
        return {"begin transaction", kDeclareAuctions, kFetchAuction, kFetchAuction,
                kFetchAuction,       kFetchAuction,    kCloseAuctions};
    }

    static std::string storedNames() {
        // The order must be fixed, as PostgreSQL may return rows in any order without it, and an
        // update can move a row.
        return rows("SELECT Pavadinimas FROM zekt4521.Aukcionas ORDER BY Aukciono_id");
    }
    static std::string namesWithFirst(const std::string& first) {
        return first + "\nŽąsų ūkis\n" + kLongAuction;
    }
};

TEST_F(Renaming, RenamesAnAuctionInOneCommit) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("5\n2\nRudens aukcionas\n0\n");
    EXPECT_EQ(run.out, session(kConnected, upToTheNewName(2, "Žąsų ūkis") + kRenamed));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(storedNames(), "Senienos\nRudens aukcionas\n" + kLongAuction);
    // One transaction covers the listing, the lookup and the update, so a single commit ends it
    // all.
    EXPECT_EQ(statementsSince(mark),
              concat({listingStatements(), {kLookupAuction, kRenameAuction, "commit"}}));
    // The new name goes first and the ID second, both as parameters rather than as part of the
    // statement's text.
    EXPECT_NE(serverLogSince(mark).find("parameters: $1 = 'Rudens aukcionas', $2 = '2'"),
              std::string::npos);
}

TEST_F(Renaming, NewNameOfLettersAndWhiteSpaceIsStoredAsTyped) {
    struct Case {
        std::string idLine;
        std::string nameLine;
        std::string stored;
    };
    // The ID lines all convert to 1: a trailing CR does no harm, and "001 2" gives 1 with the 2
    // dropped. The CR of a name line is white space like any other and is stored with the name.
    const std::vector<Case> cases = {
        {"1", "  Meno  kurinys  ", "  Meno  kurinys  "},    // blanks around and between
        {"1\r", "Naujas\r", "Naujas\r"},                    // lines ended by CR LF
        {"1", "Senienos", "Senienos"},                      // the name it already has
        {"001 2", "Su\ttabu", "Su\ttabu"},                  // rest of the ID line dropped
        {"1", "", ""},                                      // an empty line
        {"1", "   ", "   "},                                // blanks only
        {"1", std::string(63, 'z'), std::string(63, 'z')},  // the most a name holds
    };
    for (const Case& c : cases) {
        // Each case needs the first auction to be called "Senienos" again, because the case before
        // it has renamed it.
        resetDatabase();
        addAuctions();
        ProgramRun run = runProgram("5\n" + c.idLine + "\n" + c.nameLine + "\n0\n");
        EXPECT_EQ(run.out, session(kConnected, upToTheNewName(1, "Senienos") + kRenamed))
            << c.nameLine;
        EXPECT_EQ(storedNames(), namesWithFirst(c.stored)) << c.nameLine;
    }
}

TEST_F(Renaming, NameWithAnythingButAsciiLettersAndWhiteSpaceIsRefused) {
    // Letters outside ASCII, digits and punctuation are refused wherever they stand: "Žalgiris"
    // fails on its first letter, "Senienos." on its last character.
    for (const std::string name : {"Žalgiris", "ąžuolas", "Meno kūrinys", "Aukcionas 2",
                                   "Meno-kurinys", "O'Brien", "Senienos."}) {
        LogMark mark = markServerLog();
        ProgramRun run = runProgram("5\n1\n" + name + "\n0\n");
        EXPECT_EQ(run.out, session(kConnected, upToTheNewName(1, "Senienos") + kLettersOnly))
            << name;
        // Nothing is sent after the lookup: neither an update nor a rollback.
        EXPECT_EQ(statementsSince(mark), concat({listingStatements(), {kLookupAuction}})) << name;
    }
    EXPECT_EQ(storedNames(), namesWithFirst("Senienos"));
}

TEST_F(Renaming, TooLongNameIsRefusedBeforeTheLettersTest) {
    // The limit is 63 bytes, not letters: 32 times "ž" is only 32 letters but 64 bytes. That case
    // also shows the order of the tests, since "ž" would otherwise bring the letters message. The
    // name with a NUL byte is only five bytes long, yet it gets the same answer; its length is
    // passed to the constructor, which would otherwise stop at the NUL.
    for (const std::string& name : {std::string(64, 'a'), std::string(300, 'b'), repeated("ž", 32),
                                    std::string("ab\0cd", 5)}) {
        LogMark mark = markServerLog();
        // The line after the name goes to the menu.
        ProgramRun run = runProgram("5\n1\n" + name + "\n9\n0\n");
        // The 9 that follows the name is answered as an invalid choice, which shows that the long
        // name was consumed up to the end of its line, even at 300 bytes.
        EXPECT_EQ(run.out,
                  session(kConnected, upToTheNewName(1, "Senienos") + kNameTooLong, kInvalidChoice))
            << name.size();
        EXPECT_EQ(statementsSince(mark), concat({listingStatements(), {kLookupAuction}}));
    }
    EXPECT_EQ(storedNames(), namesWithFirst("Senienos"));
}

TEST_F(Renaming, UnknownAuctionIsReportedAsConvertedAndNoNameIsAsked) {
    LogMark mark = markServerLog();
    // The ID on the menu line is taken at once; the next line is the menu's.
    ProgramRun run = runProgram("5 007\n9\n0\n");
    // The ID is reported as the number 7, not as the typed 007. Had a name been asked for, the 9
    // would have been taken as that name instead of reaching the menu.
    EXPECT_EQ(run.out, session(kConnected, auctionListing() + auctionMissing(7), kInvalidChoice));
    EXPECT_EQ(statementsSince(mark), concat({listingStatements(), {kLookupAuction}}));
}

TEST_F(Renaming, RefusedIdIsDroppedWithItsLine) {
    // 2147483648 is one more than the largest signed 32-bit number, and seventy digits are far
    // beyond it.
    for (const std::string& id : {std::string("x"), std::string("-1"), std::string("1.5"),
                                  std::string("2147483648"), std::string(70, '1')}) {
        LogMark mark = markServerLog();
        ProgramRun run = runProgram("5\n" + id + " 9\n0\n");
        // The 9 after the ID must leave no trace: if it reached the menu, the output would hold an
        // invalid choice as well.
        EXPECT_EQ(run.out, session(kConnected, auctionListing() + kNumberRefused)) << id;
        EXPECT_EQ(statementsSince(mark), listingStatements()) << id;
    }
}

TEST_F(Renaming, UpdateThatChangesNoRowIsReportedWithoutRollback) {
    // A BEFORE UPDATE row trigger that returns NULL makes PostgreSQL skip the row, so the update
    // succeeds but changes nothing.
    sql("CREATE FUNCTION test_fixture.skip_row() RETURNS trigger LANGUAGE plpgsql "
        "AS $$ BEGIN RETURN NULL; END $$;"
        "CREATE TRIGGER keep_names BEFORE UPDATE ON zekt4521.Aukcionas "
        "FOR EACH ROW EXECUTE FUNCTION test_fixture.skip_row();");
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("5\n1\nNaujas\n0\n");
    // The failure is reported with code 100, and neither a commit nor a rollback follows the
    // update.
    EXPECT_EQ(run.out, session(kConnected, upToTheNewName(1, "Senienos") + renamingFailed(100)));
    EXPECT_EQ(statementsSince(mark),
              concat({listingStatements(), {kLookupAuction, kRenameAuction}}));
    EXPECT_EQ(storedNames(), namesWithFirst("Senienos"));
}

TEST_F(Renaming, EndOfInputAtAPromptSendsNoUpdate) {
    const std::vector<std::string> upToTheLookup = concat({listingStatements(), {kLookupAuction}});
    // The last case has no line end after the 1: the ID still counts, so the lookup is sent and
    // the name prompt appears before the input is found to be over.
    const DialogueCase cases[] = {
        {"at the ID prompt", "5\n", auctionListing(), listingStatements()},
        {"after empty lines at the ID prompt", "5\n\n  ", auctionListing(), listingStatements()},
        {"at the name prompt", "5\n1\n", upToTheNewName(1, "Senienos"), upToTheLookup},
        {"on the ID line", "5\n1", upToTheNewName(1, "Senienos"), upToTheLookup},
    };
    for (const DialogueCase& c : cases) expectDialogue(c);
    EXPECT_EQ(storedNames(), namesWithFirst("Senienos"));
}

// With no auction at all the heading stands alone; the ID is still asked
// and the lookup finds nothing.
TEST_F(Renaming, EmptyAuctionTableShowsTheHeadingAloneAndNoAuctionIsFound) {
    // Removes the three auctions that SetUp has just added.
    resetDatabase();
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("5\n1\nNaujas\n0\n");
    // The line of the name that was never asked for goes to the menu.
    EXPECT_EQ(
        run.out,
        session(kConnected, kRenamingTitle + kAuctionHeading + kAuctionIdPrompt + auctionMissing(1),
                kInvalidChoice));
    // The only fetch finds no row at once, yet the cursor is closed and the lookup sent as usual.
    EXPECT_EQ(statementsSince(mark),
              (std::vector<std::string>{"begin transaction", kDeclareAuctions, kFetchAuction,
                                        kCloseAuctions, kLookupAuction}));
    EXPECT_EQ(storedNames(), "");
}

// A stored auction without a name, which the program cannot read.
class RenamingWithUnnamedAuction : public Renaming {
protected:
    // Replaces the base SetUp without calling it, so the three usual auctions are not added.
    void SetUp() override { loadAuctionsWithUnnamedOne(); }
    void TearDown() override { resetDatabase(); }
};

TEST_F(RenamingWithUnnamedAuction, ListingFailsBeforeTheIdIsAsked) {
    LogMark mark = markServerLog();
    // The second run finds the cursor closed by the first one's rollback.
    ProgramRun run = runProgram("5\n5\n0\n");
    // The first row is already printed when the second fetch fails, so the error comes right after
    // it and no ID prompt follows.
    const std::string failedListing =
        kRenamingTitle + kAuctionHeading + listedRow(1, "Senienos") + failed(-213);
    EXPECT_EQ(run.out, session(kConnected, failedListing, failedListing));
    const std::vector<std::string> once = {"begin transaction", kDeclareAuctions, kFetchAuction,
                                           kFetchAuction, "rollback"};
    // The rollback ends the transaction, so the second listing has to begin a new one and declare
    // its cursor again.
    EXPECT_EQ(statementsSince(mark), concat({once, once}));
}

}  // namespace
