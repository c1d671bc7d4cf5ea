// Menu choice 7: the report of one participant's bids through the cursor
// c_kainos.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"
#include "tests/support/texts.h"

namespace {

using namespace testing_support;

// Fills the tables with a small set of bids and checks what the report prints for a chosen
// participant. The ID is read and tested first; only a valid one leads to the heading, the cursor
// and one fetch per bid plus a last one that finds no row. The expected rows are built from the
// same values that the fixture inserts, so the two must be changed together. Most single-run cases
// go through a shared helper that takes the input, the expected round and the statements expected,
// if these matter.
const std::string kBadId = kReportIdPrompt + kBadReportId;

// Jonas (1) has three bids, Ona (2) none, Rasa (3) one, Petras (7) one.
// "Šakotis" is seven letters in eight bytes.
const std::string kJonasRows = reportRow(1, "Jonas", "Petraitis", 1, 150, "Laikrodis") +
                               reportRow(1, "Jonas", "Petraitis", 2, 250, "Šakotis") +
                               reportRow(1, "Jonas", "Petraitis", 3, 60, "Vaza");
// The amount is that of the bid, 120, and not the item's own price of 100. The number before it is
// the item's ID.
const std::string kRasaRow = reportRow(3, "Rasa", "Rasaite", 1, 120, "Laikrodis");
// This bid is for item 3, the same one as Jonas's third bid, and is the only one Petras has.
const std::string kPetrasRow = reportRow(7, "Petras", "Septintas", 3, 75, "Vaza");

class ParticipantReport : public ::testing::Test {
protected:
    // Rows are added in the order they depend on each other: auction, items, participants, bids.
    // The later inserts refer to IDs counted from 1, which relies on the reset starting the
    // numbering anew. Participant 7 is given its ID by hand, for which PostgreSQL needs OVERRIDING
    // SYSTEM VALUE when the column is always generated.
    void SetUp() override {
        resetDatabase();
        sql(R"(
INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Pavasario aukcionas');
INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina)
  VALUES (1, 'Laikrodis', 100), (1, 'Šakotis', 200), (1, 'Vaza', 50);
INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde)
  VALUES ('Jonas', 'Petraitis'), ('Ona', 'Kazlauskaite'), ('Rasa', 'Rasaite');
INSERT INTO zekt4521.Dalyvis (Dalyvio_id, Vardas, Pavarde) OVERRIDING SYSTEM VALUE
  VALUES (7, 'Petras', 'Septintas');
INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)
  VALUES (1, 1, 150, false), (1, 2, 250, true), (1, 3, 60, false), (3, 1, 120, false),
         (7, 3, 75, false);
)");
    }
    void TearDown() override { resetDatabase(); }
};

TEST_F(ParticipantReport, ListsEveryBidThroughTheCursorAndClosesIt) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("7\n1\n0\n");
    std::vector<std::string> statements = statementsSince(mark);
    EXPECT_EQ(run.out, session(kConnected, kReportIdPrompt + kReportHeading + kJonasRows));
    EXPECT_EQ(run.status, 0);
    // Jonas's three bids take four fetches, the last of which finds no row. The report ends with
    // the closing of the cursor, and no commit is sent.
    EXPECT_EQ(statements,
              (std::vector<std::string>{"begin transaction", kDeclareReport, "fetch c_kainos",
                                        "fetch c_kainos", "fetch c_kainos", "fetch c_kainos",
                                        "close c_kainos"}));
    std::string log = serverLogSince(mark);
    EXPECT_NE(log.find("parameters: $1 = '1'"), std::string::npos) << log;
}

TEST_F(ParticipantReport, ReadsTheIdOnItsOwnLine) {
    // An ID without bids and an ID that nobody has look the same: the heading with nothing under
    // it. 2147483647 is the largest signed 32-bit number and must still be accepted. The
    // statements are left unchecked here, as these cases are about how the ID is read.
    const DialogueCase cases[] = {
        {"participant without bids", "7\n2\n0\n", kReportIdPrompt + kReportHeading,
         kSentNotChecked},
        {"ID of nobody", "7\n99\n0\n", kReportIdPrompt + kReportHeading, kSentNotChecked},
        {"largest 32-bit ID", "7\n2147483647\n0\n", kReportIdPrompt + kReportHeading,
         kSentNotChecked},
        {"leading zeros: 007 is shown as 7", "7\n007\n0\n",
         kReportIdPrompt + kReportHeading + kPetrasRow, kSentNotChecked},
        // The word after the choice goes with the menu line: the ID is 1.
        {"word left on the menu line", "7 3\n1\n0\n", kReportIdPrompt + kReportHeading + kJonasRows,
         kSentNotChecked},
        // The second word goes with the ID's line; the menu would take it as
        // choice 1 otherwise.
        {"two words at the ID prompt", "7\n3 1\n0\n", kReportIdPrompt + kReportHeading + kRasaRow,
         kSentNotChecked},
        {"empty lines passed over", "7\n\n \n3\n0\n", kReportIdPrompt + kReportHeading + kRasaRow,
         kSentNotChecked},
    };
    for (const DialogueCase& c : cases) expectDialogue(c);
}

TEST_F(ParticipantReport, BidsWhoseItemOrParticipantIsGoneAreNotShown) {
    // The replica role switches off PostgreSQL's foreign key checks for this session, so a bid may
    // name item 99 or participant 42, neither of which exists. The role is set back at once,
    // before anything else runs.
    sql(R"(
SET session_replication_role = replica;
INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)
  VALUES (1, 99, 500, false), (42, 1, 400, false);
SET session_replication_role = DEFAULT;
)");
    ProgramRun run = runProgram("7\n1\n7\n42\n0\n");
    // Jonas still has his three rows, without the bid of 500 for the lost item. ID 42 does have a
    // bid, but with no participant to go with it only the heading is printed.
    EXPECT_EQ(run.out, session(kConnected, kReportIdPrompt + kReportHeading + kJonasRows,
                               kReportIdPrompt + kReportHeading));
}

TEST_F(ParticipantReport, RefusedOrMissingIdSendsNothing) {
    // The 9 after a refused ID must not reach the menu: the line is
    // discarded before the test.
    const DialogueCase cases[] = {
        {"letter after the digits", "7\n12a 9\n0\n", kBadId, kNothingSent},
        {"minus sign", "7\n-5\n0\n", kBadId, kNothingSent},
        {"plus sign", "7\n+5\n0\n", kBadId, kNothingSent},
        {"decimal point", "7\n1.5\n0\n", kBadId, kNothingSent},
        {"Lithuanian letter", "7\nŽ\n0\n", kBadId, kNothingSent},
        {"just past the 32-bit range", "7\n2147483648 9\n0\n", kBadId, kNothingSent},
        {"eleven digits", "7\n99999999999\n0\n", kBadId, kNothingSent},
        {"longer than its field", "7\n" + std::string(70, '1') + "\n0\n", kBadId, kNothingSent},
        {"NUL byte", "7\n" + std::string("1\0", 2) + "2\n0\n", kBadId, kNothingSent},
        {"input ends at the ID prompt", "7\n", kReportIdPrompt, kNothingSent},
        {"input ends on the menu line", "7", kReportIdPrompt, kNothingSent},
        {"input ends after the menu line's word", "7 1\n", kReportIdPrompt, kNothingSent},
    };
    for (const DialogueCase& c : cases) expectDialogue(c);
}

// A report stopped by a failed fetch must not leave c_kainos open: the
// report after it declares the cursor again.
TEST_F(ParticipantReport, FailedFetchIsReportedAndTheNextReportStillRuns) {
    // NOT NULL has to be dropped before the name can be set to NULL. Item 3 is the only one Petras
    // has bid for, so his report fails on its first row, while Rasa's single bid, for item 1, is
    // not affected.
    sql("ALTER TABLE zekt4521.Daiktas ALTER COLUMN Pavadinimas DROP NOT NULL;"
        "UPDATE zekt4521.Daiktas SET Pavadinimas = NULL WHERE Daikto_id = 3;");
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("7\n7\n7\n3\n0\n");
    std::vector<std::string> statements = statementsSince(mark);
    // The heading is printed before the first fetch, so it stands above the error.
    EXPECT_EQ(run.out, session(kConnected, kReportIdPrompt + kReportHeading + failed(-213),
                               kReportIdPrompt + kReportHeading + kRasaRow));
    // The failed report ends with a rollback instead of a close, which in PostgreSQL also removes
    // the cursor. The second one can therefore declare the same name in a new transaction; it
    // fetches twice, once for the row and once to find the end.
    EXPECT_EQ(statements,
              (std::vector<std::string>{"begin transaction", kDeclareReport, "fetch c_kainos",
                                        "rollback", "begin transaction", kDeclareReport,
                                        "fetch c_kainos", "fetch c_kainos", "close c_kainos"}));
}

}  // namespace
