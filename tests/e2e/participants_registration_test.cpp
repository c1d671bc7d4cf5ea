// Menu choice 2: registering a participant, the names checked and stored as
// typed, and every outcome of the insert and its commit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"
#include "tests/support/texts.h"

namespace {

using namespace testing_support;

// Runs the registration dialogue against an empty participant table and compares the output, the
// statements sent and the rows stored. The constants are the expected text of one menu round each,
// and a test strings several together when it registers more than once in a session. A
// registration that gets as far as the insert runs in its own transaction, ended by a commit or a
// rollback. A refused or missing name stops the round before anything is sent.
const std::string kBothPrompts = kFirstNamePrompt + kSurnamePrompt;
const std::string kRegisteredRound = kBothPrompts + kRegistered;
const std::string kBadFirstNameRound = kFirstNamePrompt + kBadFirstName;
const std::string kBadSurnameRound = kBothPrompts + kBadSurname;
// Both prompts come first, because the insert is tried only after the two names have been
// accepted.
std::string failedRegistration(long code) { return kBothPrompts + registrationFailed(code); }

std::string storedParticipants() {
    // Gives one line per participant with the names joined by a bar, as in "Jonas|Petraitis".
    // Ordering by ID keeps the participants in the order they were registered.
    return rows("SELECT Vardas, Pavarde FROM zekt4521.Dalyvis ORDER BY Dalyvio_id");
}

class ParticipantRegistration : public ::testing::Test {
protected:
    // The tests compare the whole participant table, so a row left by an earlier test would make
    // them fail.
    void SetUp() override { resetDatabase(); }
};

TEST_F(ParticipantRegistration, SendsOneInsertWithTheNamesAsParametersThenCommits) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("2\nJonas\nPetraitis\n0\n");
    std::vector<std::string> statements = statementsSince(mark);
    std::string log = serverLogSince(mark);
    EXPECT_EQ(run.out, session(kConnected, kRegisteredRound));
    EXPECT_EQ(run.status, 0);
    // The transaction begins only once both names are read, and the insert is the one statement
    // between its start and the commit.
    EXPECT_EQ(statements, (std::vector<std::string>{
                              "begin transaction",
                              kInsertParticipant,
                              "commit",
                          }));
    // The order of the parameters matters here: swapped names would still be two valid words and
    // would be stored without an error.
    EXPECT_NE(log.find("parameters: $1 = 'Jonas', $2 = 'Petraitis'"), std::string::npos) << log;
    EXPECT_EQ(storedParticipants(), "Jonas|Petraitis");
}

TEST_F(ParticipantRegistration, StoresTheNamesExactlyAsTyped) {
    // 63 bytes is the most a name may have; the same letters at 64 bytes are refused in the test
    // below. One name is all lower case and the other all upper case, so a mix-up or a change of
    // case would show.
    const std::string letters63(63, 'a');
    const std::string upper63(63, 'Z');
    struct Case {
        const char* what;
        std::string input;
        std::string out;
        std::string stored;
    };
    // Names that differ only in letter case are two participants, so the first case expects two
    // rows. The last case has neither a line end nor the choice 0: the surname still counts, and
    // the program ends with status 0.
    const Case cases[] = {
        {"letter case kept", "2\nJonas\nPetraitis\n2\njonas\nPETRAITIS\n0\n",
         session(kConnected, kRegisteredRound, kRegisteredRound),
         "Jonas|Petraitis\njonas|PETRAITIS"},
        // The second word goes with the rest of the line; the surname is
        // asked for on a new one.
        {"two words at the first-name prompt", "2\nJonas Petraitis\nKazlauskas\n0\n",
         session(kConnected, kRegisteredRound), "Jonas|Kazlauskas"},
        {"word left on the menu line", "2 Jonas\nPetraitis\n0\n",
         session(kConnected, kRegisteredRound), "Jonas|Petraitis"},
        {"empty lines passed over", "2\n\n \nJonas\n\n\t\nPetraitis\n0\n",
         session(kConnected, kRegisteredRound), "Jonas|Petraitis"},
        {"names of 63 bytes kept whole", "2\n" + letters63 + "\n" + upper63 + "\n0\n",
         session(kConnected, kRegisteredRound), letters63 + "|" + upper63},
        {"input ending right after the surname", "2\nJonas\nPetraitis",
         session(kConnected, kRegisteredRound), "Jonas|Petraitis"},
    };
    for (const Case& c : cases) {
        // Several cases register the same Jonas Petraitis, so the table must be emptied for each
        // expected value to hold.
        resetDatabase();
        ProgramRun run = runProgram(c.input);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(storedParticipants(), c.stored) << c.what;
    }
}

TEST_F(ParticipantRegistration, RefusedOrMissingNamesSendNothing) {
    // A word after the refused name must not reach the menu (it would be
    // read as choice 9), since the line is discarded before the test.
    const DialogueCase cases[] = {
        {"digit in the first name", "2\nJonas2 9\n0\n", kBadFirstNameRound, kNothingSent},
        {"Lithuanian letter in the first name", "2\nŽydrūnas\n0\n", kBadFirstNameRound,
         kNothingSent},
        {"hyphen in the first name", "2\nAnne-Marie\n0\n", kBadFirstNameRound, kNothingSent},
        {"first name of 64 bytes", "2\n" + std::string(64, 'a') + " 9\n0\n", kBadFirstNameRound,
         kNothingSent},
        {"NUL byte in the first name", "2\n" + std::string("Jo\0nas", 6) + "\n0\n",
         kBadFirstNameRound, kNothingSent},
        {"digit in the surname", "2\nJonas\nPetraitis3 9\n0\n", kBadSurnameRound, kNothingSent},
        {"Lithuanian letter in the surname", "2\nJonas\nPetraitė\n0\n", kBadSurnameRound,
         kNothingSent},
        {"surname of 64 bytes", "2\nJonas\n" + std::string(64, 'b') + "\n0\n", kBadSurnameRound,
         kNothingSent},
        {"input ends at the first-name prompt", "2\n", kFirstNamePrompt, kNothingSent},
        {"input ends after empty lines", "2\n\n  \n", kFirstNamePrompt, kNothingSent},
        {"input ends at the surname prompt", "2\nJonas\n", kFirstNamePrompt + kSurnamePrompt,
         kNothingSent},
    };
    for (const DialogueCase& c : cases) {
        expectDialogue(c);
        // The table is not reset between the cases, so a row stored by one of them would fail the
        // later ones too.
        EXPECT_EQ(storedParticipants(), "") << c.what;
    }
}

// A refused insert must not leave the transaction aborted: the registration
// after it has to go through in the same session.
TEST_F(ParticipantRegistration, InsertRefusedOrStoringNothingIsReportedAndRolledBack) {
    // The trigger decides by first name. "Blogas" raises an exception, so the server refuses the
    // insert. "Tuscias" returns NULL, which makes PostgreSQL skip the row: the insert succeeds but
    // stores nothing. Other names pass unchanged.
    sql(R"(
CREATE FUNCTION test_fixture.screen_participant() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.Vardas = 'Blogas' THEN RAISE EXCEPTION 'participant refused'; END IF;
  IF NEW.Vardas = 'Tuscias' THEN RETURN NULL; END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER screen_participant BEFORE INSERT ON zekt4521.Dalyvis
  FOR EACH ROW EXECUTE FUNCTION test_fixture.screen_participant();
)");
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("2\nBlogas\nVardas\n2\nTuscias\nVardas\n2\nJonas\nPetraitis\n0\n");
    std::vector<std::string> statements = statementsSince(mark);
    // The two failures differ in their code: -400 when the server raised an error, 100 when no row
    // was stored.
    EXPECT_EQ(run.out, session(kConnected, failedRegistration(-400), failedRegistration(100),
                               kRegisteredRound));
    // Both failures end in a rollback, even the one where the server reported no error, and each
    // registration then begins a new transaction.
    EXPECT_EQ(statements,
              (std::vector<std::string>{"begin transaction", kInsertParticipant, "rollback",
                                        "begin transaction", kInsertParticipant, "rollback",
                                        "begin transaction", kInsertParticipant, "commit"}));
    // Only the third registration leaves a row, though all three ran in one session.
    EXPECT_EQ(storedParticipants(), "Jonas|Petraitis");
}

}  // namespace
