// Menu choice 6: finding a participant by first name and surname, in any
// letter case, with the typed names shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/program.h"
#include "tests/support/texts.h"

namespace {

using namespace testing_support;

// Searches a table of four participants and checks which one is found, how the names are shown and
// what is sent to the server. The helpers build one round of the dialogue, with both prompts ahead
// of the result, since the select is sent only after both names are accepted. A search that
// succeeds or finds nobody leaves its transaction without a commit or rollback, while a failed one
// is rolled back so that the next can begin afresh. Long names are cut at 63 letters here, not
// refused.
const std::string kLongFirstName = "Aleksandravicius" + std::string(47, 'a');  // 63 letters
const std::string kLongSurname = "Kazlauskaite" + std::string(51, 'e');        // 63 letters

const std::string kBothPrompts = kFirstNamePrompt + kSurnamePrompt;

// The ID comes from the table, but the names are those typed, so they may differ in case from the
// stored ones.
std::string found(int id, const std::string& first, const std::string& surname) {
    return kBothPrompts + searchFound(id, first, surname);
}
std::string notFound(const std::string& first, const std::string& surname) {
    return kBothPrompts + searchNotFound(first, surname);
}
std::string failedSearch(long code) { return kBothPrompts + searchFailed(code); }

// A bad first name ends the round before the surname is asked for, so only one prompt precedes the
// message.
const std::string kBadFirstNameRound = kFirstNamePrompt + kSearchBadFirstName;
const std::string kBadSurnameRound = kBothPrompts + kSearchBadSurname;

class ParticipantSearch : public ::testing::Test {
protected:
    // After the reset the IDs follow the order of the rows: Jonas is 1, the first Ona 2, the long
    // first name 3 and the second Ona 4. With two participants called Ona, only the surname tells
    // them apart.
    void SetUp() override {
        resetDatabase();
        sql("INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Jonas', 'Petraitis'), "
            "('Ona', 'Kazlauskaite'), ('" +
            kLongFirstName + "', 'Ilgas'), ('Ona', '" + kLongSurname + "');");
    }
    void TearDown() override { resetDatabase(); }
};

TEST_F(ParticipantSearch, FindsRegardlessOfCaseAndShowsTheNamesAsTyped) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("6\njonas\nPETRAITIS\n0\n");
    std::vector<std::string> statements = statementsSince(mark);
    EXPECT_EQ(run.out, session(kConnected, found(1, "jonas", "PETRAITIS")));
    EXPECT_EQ(run.status, 0);
    // Nothing follows the select: the search sends no commit.
    EXPECT_EQ(statements, (std::vector<std::string>{"begin transaction", kSearch}));
    std::string log = serverLogSince(mark);
    // The names reach the server in the case they were typed in, so the program does not change
    // them before sending; the comparison that ignores case is left to the query.
    EXPECT_NE(log.find("parameters: $1 = 'jonas', $2 = 'PETRAITIS'"), std::string::npos) << log;
}

TEST_F(ParticipantSearch, ReadsEachNameAsOneWordOfAtMost63Bytes) {
    // A search that finds nobody sends the same two statements as one that succeeds, so this list
    // serves every case.
    const std::vector<std::string> searchSent = {"begin transaction", kSearch};
    // In the 70-letter cases seven letters are added to a stored name of 63, so a match proves
    // that the name was cut at exactly that point. The 5 after the long surname must vanish with
    // its line; as a menu choice it would add a whole round to the output.
    const DialogueCase cases[] = {
        {"word left on the menu line", "6 Jonas\nPetraitis\n0\n", found(1, "Jonas", "Petraitis"),
         searchSent},
        // The second word goes with the rest of the line; otherwise it would
        // be taken as the surname.
        {"two words at the first-name prompt", "6\nOna Petraitis\nKAZLAUSKAITE\n0\n",
         found(2, "Ona", "KAZLAUSKAITE"), searchSent},
        {"empty lines passed over", "6\n\n \nOna\n\n\t\nKazlauskaite\n0\n",
         found(2, "Ona", "Kazlauskaite"), searchSent},
        // Seventy letters: the first 63 are the name, the other seven go
        // with the rest of the line instead of becoming the surname.
        {"first name of 70 letters", "6\n" + kLongFirstName + "bcdefgh\nIlgas\n0\n",
         found(3, kLongFirstName, "Ilgas"), searchSent},
        // The same for the surname: its rest goes with the line, and the
        // menu reads the next one.
        {"surname of 70 letters", "6\nOna\n" + kLongSurname + "bcdefgh 5\n0\n",
         found(4, "Ona", kLongSurname), searchSent},
        {"surname that this first name does not have", "6\nJonas\nJonaitis\n0\n",
         notFound("Jonas", "Jonaitis"), searchSent},
        {"nobody of that name", "6\nPetras\nPetraitis\n0\n", notFound("Petras", "Petraitis"),
         searchSent},
    };
    for (const DialogueCase& c : cases) expectDialogue(c);
}

TEST_F(ParticipantSearch, RefusedNameLeavesTheRestOfItsLineToTheMenu) {
    // Unlike after an accepted name, the line is not discarded here. In "Jonas2 9" only the first
    // word is used up, so the menu is shown again and reads the 9. The expected text therefore
    // holds the menu and its answer within the one string.
    const DialogueCase cases[] = {
        // The 9 after the refused name is the menu's next choice.
        {"digit in the first name", "6\nJonas2 9\n0\n", kBadFirstNameRound + kMenu + kInvalidChoice,
         kNothingSent},
        {"Lithuanian letter in the first name", "6\nŽydrūnas\n0\n", kBadFirstNameRound,
         kNothingSent},
        {"NUL byte in the first name", "6\n" + std::string("Jo\0nas", 6) + "\n0\n",
         kBadFirstNameRound, kNothingSent},
        {"digit in the surname", "6\nJonas\nPetraitis1 9\n0\n",
         kBadSurnameRound + kMenu + kInvalidChoice, kNothingSent},
        {"Lithuanian letter in the surname", "6\nJonas\nPetraitė\n0\n", kBadSurnameRound,
         kNothingSent},
        {"input ends at the first-name prompt", "6\n", kFirstNamePrompt, kNothingSent},
        {"input ends at the surname prompt", "6\nJonas\n", kFirstNamePrompt + kSurnamePrompt,
         kNothingSent},
    };
    for (const DialogueCase& c : cases) expectDialogue(c);
}

TEST_F(ParticipantSearch, TwoMatchesInAnyCaseReport203WithoutHeading) {
    // The new participant equals Jonas Petraitis once case is ignored, so a search for that name
    // now matches IDs 1 and 5.
    sql("INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('JONAS', 'PETRAITIS');");
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("6\nJonas\nPetraitis\n6\nOna\nKazlauskaite\n0\n");
    std::vector<std::string> statements = statementsSince(mark);
    // With two matches neither participant is shown, only code -203. Ona is still found in the
    // second search, as the rollback has cleared the way for a new transaction.
    EXPECT_EQ(run.out, session(kConnected, failedSearch(-203), found(2, "Ona", "Kazlauskaite")));
    EXPECT_EQ(statements, (std::vector<std::string>{"begin transaction", kSearch, "rollback",
                                                    "begin transaction", kSearch}));
}

// A select that the server refused must not leave the transaction aborted
// for the search after it.
TEST_F(ParticipantSearch, SelectRefusedByTheServerDoesNotSpoilTheNextSearch) {
    // The policy calls the function while the select reads the table. The first call draws 1 from
    // the sequence and raises an exception; PostgreSQL does not take back sequence values on
    // rollback, so later calls draw 2 and more and let the rows through. FORCE applies the policy
    // to the table's owner too, who would otherwise pass it by. SECURITY DEFINER runs the function
    // with its creator's rights, so the searching role needs none on the sequence.
    sql(R"(
CREATE SEQUENCE test_fixture.searches;
CREATE FUNCTION test_fixture.refuse_first_search() RETURNS boolean LANGUAGE plpgsql
  SECURITY DEFINER AS $$
BEGIN
  IF nextval('test_fixture.searches') = 1 THEN RAISE EXCEPTION 'search refused'; END IF;
  RETURN true;
END $$;
CREATE POLICY refuse_first_search ON zekt4521.Dalyvis USING (test_fixture.refuse_first_search());
ALTER TABLE zekt4521.Dalyvis ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY;
)");
    ProgramRun run = runProgram("6\nJonas\nPetraitis\n6\nJonas\nPetraitis\n0\n");
    // The same input gives -400 first and then the participant, so only the state left by the
    // first search could make the second one fail.
    EXPECT_EQ(run.out, session(kConnected, failedSearch(-400), found(1, "Jonas", "Petraitis")));
}

}  // namespace
