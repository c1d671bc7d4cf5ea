// Hostile text: names and titles that look like SQL, backslashes and
// percent signs. They are stored and shown exactly as typed, they reach the
// server only as parameter values of the program's fixed statements, and
// the password shows up nowhere.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bidding_dialogue.h"
#include "tests/support/catalogue_dialogue.h"
#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/environment.h"
#include "tests/support/program.h"
#include "tests/support/robustness_dialogue.h"
#include "tests/support/texts.h"

namespace {

using namespace testing_support;
using namespace testing_support::robustness;

// Item titles; item entry takes a title line as it is typed, so each one
// arrives whole. None is longer than the 63 bytes a title holds.
const std::vector<std::string> kHostileTitles = {
    "'; drop table zekt4521.Daiktas; --",
    "Robert'); DROP TABLE zekt4521.Dalyvis;--",
    "' OR '1'='1",
    "$1",
    "$2 , $3 ) --",
    "/* comment */ Vaza",
    "-- line comment",
    "\"quoted\" identifier",
    "back\\slash \\\\ \\' \\n \\",
    "%s %n %d",
    "%s%s%s%s%s%s%n%n%n%n",
    "100% %% %ld %x %p %99999999s",
    "$$ dollar $$ $tag$ x $tag$",
    "E'\\x41' U&'\\0041'",
    ";;;",
    "Žąsų 'plunksna'; --",
    "  blanks around ';'  ",
    "\x1b[2J\x1b[31mred\x1b[0m\ttab\rreturn",  // terminal control bytes
    std::string(63, '\''),
};

// Stored by other clients: names that registration would refuse.
const std::string kAuction2 = "'; DELETE FROM zekt4521.Aukcionas; --";
const std::string kAuction3 = "%s %n %d \\ $1 /* */";
const std::string kFirst1 = "O'Brien";
const std::string kSurname1 = "%s%n%d";
const std::string kFirst2 = "Robert'); DROP TABLE zekt4521.Dalyvis;--";
const std::string kSurname2 = "back\\slash";

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
    return text;
}

long occurrences(const std::vector<std::string>& statements, const std::string& statement) {
    return static_cast<long>(std::count(statements.begin(), statements.end(), statement));
}

// Lines in which the server reports an error in one of the program's
// statements: a value read as SQL would make one.
std::vector<std::string> programErrors(const std::string& log) {
    std::vector<std::string> errors;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("/zekt4521/ERROR:") != std::string::npos) errors.push_back(line);
    }
    return errors;
}

class HostileText : public ::testing::Test {
protected:
    void SetUp() override {
        resetDatabase();
        sql("INSERT INTO zekt4521.Aukcionas (Aukciono_id, Pavadinimas) VALUES (1, 'Senienos'), "
            "(2, " +
            quotedLiteral(kAuction2) + "), (3, " + quotedLiteral(kAuction3) + ");" +
            "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES (" + quotedLiteral(kFirst1) +
            ", " + quotedLiteral(kSurname1) + "), (" + quotedLiteral(kFirst2) + ", " +
            quotedLiteral(kSurname2) + ");");
    }

    static std::string auctionListing() {
        return kAuctionHeading + listedRow(1, "Senienos") + listedRow(2, kAuction2) +
               listedRow(3, kAuction3);
    }

    // No listing orders its rows: the renamed auction's new row version
    // comes back last.
    static std::string auctionListingAfterRenaming(const std::string& secondName) {
        return kAuctionHeading + listedRow(1, "Senienos") + listedRow(3, kAuction3) +
               listedRow(2, secondName);
    }

    static std::string storedTitles() {
        return rows("SELECT Pavadinimas FROM zekt4521.Daiktas ORDER BY Daikto_id");
    }

    // What the server got from the program since the mark is made of the
    // program's own statement texts only, and none of them was refused.
    static void expectOnlyFixedStatements(LogMark mark) {
        EXPECT_EQ(foreignStatements(statementsSince(mark)), std::vector<std::string>{});
        EXPECT_EQ(programErrors(serverLogSince(mark)), std::vector<std::string>{});
    }
};

TEST_F(HostileText, ItemTitlesAreStoredShownAndSentAsTyped) {
    // Each title entered through item entry, with the price 10 times its
    // place in the list.
    std::string input, expected = kConnected;
    for (std::size_t i = 0; i < kHostileTitles.size(); ++i) {
        input += "3\n" + kHostileTitles[i] + "\n" + std::to_string(10 * (i + 1)) + "\n1\n";
        expected += kMenu + kItemNamePrompt + kPricePrompt + kAuctionPrompt + auctionListing() +
                    kItemEntered;
    }
    LogMark mark = markServerLog();
    ProgramRun run = runProgram(input + "0\n");
    EXPECT_EQ(run.out, expected + kMenu);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(storedTitles(), joined(kHostileTitles));
    expectOnlyFixedStatements(mark);
    const std::string log = serverLogSince(mark);
    for (std::size_t i = 0; i < kHostileTitles.size(); ++i) {
        const std::string parameters =
            "parameters: $1 = '1', $2 = " + quotedLiteral(kHostileTitles[i]) + ", $3 = '" +
            std::to_string(10 * (i + 1)) + "'";
        EXPECT_NE(log.find(parameters), std::string::npos) << kHostileTitles[i];
    }

    // A bid for every item: the bid listing and the item lookup show each
    // title; the report then shows them all beside the participant's stored
    // names; then the first item goes with its bid.
    std::string listing = kBidTitle + kItemHeading;
    for (std::size_t i = 0; i < kHostileTitles.size(); ++i) {
        listing += listedRow(static_cast<int>(i + 1), kHostileTitles[i]);
    }
    std::string reportRows, removalRows;
    input.clear();
    expected = kConnected;
    for (std::size_t i = 0; i < kHostileTitles.size(); ++i) {
        const int id = static_cast<int>(i + 1);
        input += "1\n" + std::to_string(id) + "\n" + std::to_string(5 * id) + "\n1\nNe\n";
        expected += kMenu + listing + kBidItemPrompt + itemChosen(kHostileTitles[i], 10 * id) +
                    kBidAmountPrompt + bidding::kParticipantListing + kBidParticipantPrompt +
                    kBidAnswerPrompt + kBidEntered;
        reportRows += reportRow(1, kFirst1, kSurname1, id, 5 * id, kHostileTitles[i]);
        removalRows += listedRow(id, kHostileTitles[i]);
    }
    input += "7\n1\n4\n1\n0\n";
    expected += kMenu + kReportIdPrompt + kReportHeading + reportRows;
    expected +=
        kMenu + kRemovalTitle + kItemHeading + removalRows + kRemovalPrompt + kRemoved + kMenu;
    mark = markServerLog();
    run = runProgram(input);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(storedTitles(),
              joined(std::vector<std::string>(kHostileTitles.begin() + 1, kHostileTitles.end())));
    std::string bids;
    for (std::size_t i = 1; i < kHostileTitles.size(); ++i) {
        const int id = static_cast<int>(i + 1);
        bids += (i > 1 ? "\n" : "") + std::string("1|") + std::to_string(id) + "|" +
                std::to_string(5 * id) + "|f";
    }
    EXPECT_EQ(bidding::storedBids(), bids);
    expectOnlyFixedStatements(mark);
}

TEST_F(HostileText, AuctionNamesAreShownAsStoredAndRenamedOnlyToLetters) {
    // A new name of letters and blanks that reads as SQL is stored as typed;
    // every name with anything else is refused before any statement.
    const std::string sqlWords = "DROP TABLE Aukcionas";
    const std::vector<std::string> refused = {
        "O'Reilly",     "x'; DELETE FROM zekt4521.Aukcionas; --",
        "%s %n",        "$1",
        "back\\slash",  "a -- b",
        "a /* b */",    "a;b",
        "\"Senienos\"",
    };
    std::string input = "5\n2\n" + sqlWords + "\n";
    std::string expected = kConnected + kMenu + kRenamingTitle + auctionListing() +
                           kAuctionIdPrompt + chosenAuction(2, kAuction2) + kNewNamePrompt +
                           kRenamed;
    for (const std::string& name : refused) {
        input += "5\n3\n" + name + "\n";
        expected += kMenu + kRenamingTitle + auctionListingAfterRenaming(sqlWords) +
                    kAuctionIdPrompt + chosenAuction(3, kAuction3) + kNewNamePrompt + kLettersOnly;
    }
    // Item entry lists the auctions through the same cursor.
    input += "3\nLempa\n50\n3\n0\n";
    expected += kMenu + kItemNamePrompt + kPricePrompt + kAuctionPrompt +
                auctionListingAfterRenaming(sqlWords) + kItemEntered + kMenu;

    LogMark mark = markServerLog();
    ProgramRun run = runProgram(input);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(rows("SELECT Aukciono_id, Pavadinimas FROM zekt4521.Aukcionas ORDER BY 1"),
              "1|Senienos\n2|" + sqlWords + "\n3|" + kAuction3);
    EXPECT_EQ(rows("SELECT Aukciono_id, Pavadinimas FROM zekt4521.Daiktas"), "3|Lempa");
    expectOnlyFixedStatements(mark);
    const std::vector<std::string> statements = statementsSince(mark);
    EXPECT_EQ(occurrences(statements, kRenameAuction), 1);
    EXPECT_NE(
        serverLogSince(mark).find("parameters: $1 = " + quotedLiteral(sqlWords) + ", $2 = '2'"),
        std::string::npos);
}

TEST_F(HostileText, ParticipantNamesAreLettersOnlyAndStoredNamesAreShownAsStored) {
    sql("INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina) VALUES (1, " +
        quotedLiteral(kHostileTitles[0]) +
        ", 100);"
        "INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas) VALUES"
        " (1, 1, 110, false), (2, 1, 120, true);");
    const std::vector<std::string> refused = {"O'Brien",     "Robert');", "$1",   "%s%n", "--",
                                              "back\\slash", "a;b",       "/**/", "'",    "%"};
    // Words of letters that read as SQL are names like any other.
    std::string input = "2\nDROP\nTABLE\n6\ndrop\ntable\n";
    std::string expected = kConnected + kMenu + kFirstNamePrompt + kSurnamePrompt + kRegistered +
                           kMenu + kFirstNamePrompt + kSurnamePrompt +
                           searchFound(3, "drop", "table");
    for (const std::string& name : refused) {
        input +=
            "2\n" + name + "\n2\nJonas\n" + name + "\n6\n" + name + "\n6\nJonas\n" + name + "\n";
        expected += kMenu + kFirstNamePrompt + kBadFirstName;
        expected += kMenu + kFirstNamePrompt + kSurnamePrompt + kBadSurname;
        expected += kMenu + kFirstNamePrompt + kSearchBadFirstName;
        expected += kMenu + kFirstNamePrompt + kSurnamePrompt + kSearchBadSurname;
    }
    // The report shows the stored names of the participants that other
    // clients registered.
    input += "7\n1\n7\n2\n0\n";
    expected += kMenu + kReportIdPrompt + kReportHeading +
                reportRow(1, kFirst1, kSurname1, 1, 110, kHostileTitles[0]);
    expected += kMenu + kReportIdPrompt + kReportHeading +
                reportRow(2, kFirst2, kSurname2, 1, 120, kHostileTitles[0]) + kMenu;

    LogMark mark = markServerLog();
    ProgramRun run = runProgram(input);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        rows("SELECT Dalyvio_id, Vardas, Pavarde FROM zekt4521.Dalyvis ORDER BY 1"),
        "1|" + kFirst1 + "|" + kSurname1 + "\n2|" + kFirst2 + "|" + kSurname2 + "\n3|DROP|TABLE");
    expectOnlyFixedStatements(mark);
    const std::vector<std::string> statements = statementsSince(mark);
    EXPECT_EQ(occurrences(statements, kInsertParticipant), 1);
    EXPECT_EQ(occurrences(statements, kSearch), 1);
    EXPECT_NE(serverLogSince(mark).find("parameters: $1 = 'DROP', $2 = 'TABLE'"),
              std::string::npos);
}

// A password of its own for one run, unlike any other text of the run.
std::string uniquePassword(const std::string& prefix) {
    std::random_device random;
    return prefix + std::to_string(random()) + std::to_string(random());
}

void expectNowhere(const std::string& password, const ProgramRun& run, LogMark mark) {
    EXPECT_EQ(run.out.find(password), std::string::npos) << "on standard output";
    EXPECT_EQ(run.err.find(password), std::string::npos) << "on standard error";
    EXPECT_EQ(serverLogSince(mark).find(password), std::string::npos) << "in the server's log";
}

// Every operation once, each to its success, and an invalid choice. The
// server logs every statement with its parameters, more than it would at
// its default settings.
TEST_F(HostileText, PasswordAppearsNowhereInAFullSession) {
    bidding::loadFixture();
    const std::vector<Round> rounds = {
        {"1\n1\n2000\n2\nNe\n", bidding::kUpToAnswer + kBidEntered},
        {"2\nRasa\nRasaite\n", kFirstNamePrompt + kSurnamePrompt + kRegistered},
        {"3\nLempa\n50\n1\n", kItemNamePrompt + kPricePrompt + kAuctionPrompt + kAuctionHeading +
                                  listedRow(1, "Pavasario aukcionas") + kItemEntered},
        {"4\n4\n", kRemovalTitle + kItemHeading + listedRow(1, "Laikrodis") +
                       listedRow(2, "Senas žemėlapis") + listedRow(3, "Vaza") +
                       listedRow(4, "Lempa") + kRemovalPrompt + kRemoved},
        {"5\n1\nRudens aukcionas\n",
         kRenamingTitle + kAuctionHeading + listedRow(1, "Pavasario aukcionas") + kAuctionIdPrompt +
             chosenAuction(1, "Pavasario aukcionas") + kNewNamePrompt + kRenamed},
        {"6\nrasa\nRASAITE\n",
         kFirstNamePrompt + kSurnamePrompt + searchFound(3, "rasa", "RASAITE")},
        {"7\n2\n",
         kReportIdPrompt + kReportHeading + reportRow(2, "Ona", "Onaite", 1, 2000, "Laikrodis")},
        {"9\n", kInvalidChoice},
    };
    LogMark mark = markServerLog();
    ProgramRun run = runProgram(inputOf(rounds) + "0\n");
    EXPECT_EQ(run.out, kConnected + outputOf(rounds) + kMenu);
    EXPECT_EQ(run.status, 0);
    expectNowhere(testPassword(), run, mark);
}

// A password that the server refuses, itself made of hostile text: the
// program reports the failed connection and every operation's -220, and
// prints the password nowhere; the server's report of the failed login
// does not hold it either.
TEST_F(HostileText, RefusedPasswordAppearsNowhere) {
    const std::string password = uniquePassword("'; DROP TABLE x; -- %s %n \\ ");
    ProgramOptions options;
    options.usePasswordFileContents = true;
    options.passwordFileContents = password + "\n";
    const std::vector<Round> rounds = everyChoiceWithoutDatabase(-220);
    LogMark mark = markServerLog();
    ProgramRun run = runProgram(inputOf(rounds) + "0\n", options);
    EXPECT_EQ(run.out, kConnectionFailed + outputOf(rounds) + kMenu);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(serverLogSince(mark).find("password authentication failed for user \"zekt4521\""),
              std::string::npos)
        << "the attempt reached the server";
    expectNowhere(password, run, mark);
    expectNowhere(testPassword(), run, mark);
}

// The login role's password changed to one made of hostile text: blanks,
// quotes, a backslash and percent signs. The role gets a verifier computed
// here, so the password itself reaches the server's log neither through the
// program nor through this fixture; TearDown gives the role its own back.
class HostileTextPassword : public HostileText {
protected:
    void TearDown() override { setLoginPassword(testPassword()); }

    static void setLoginPassword(const std::string& password) {
        PGconn* session = openSession();
        char* verifier =
            PQencryptPasswordConn(session, password.c_str(), "zekt4521", "scram-sha-256");
        ASSERT_NE(verifier, nullptr) << PQerrorMessage(session);
        sqlOn(session, "ALTER ROLE zekt4521 PASSWORD " + quotedLiteral(verifier));
        PQfreemem(verifier);
        closeSession(session);
    }
};

TEST_F(HostileTextPassword, PasswordOfHostileTextIsUsedAsWrittenAndAppearsNowhere) {
    const std::string password = uniquePassword("pa ss'\"; DROP ROLE zekt4521; -- %s %n \\ ") + " ";
    LogMark mark = markServerLog();
    setLoginPassword(password);
    ProgramOptions options;
    options.usePasswordFileContents = true;
    options.passwordFileContents = password + "\nsecond line\n";
    ProgramRun run = runProgram("2\nRasa\nRasaite\n6\nrasa\nrasaite\n0\n", options);
    EXPECT_EQ(run.out,
              session(kConnected, kFirstNamePrompt + kSurnamePrompt + kRegistered,
                      kFirstNamePrompt + kSurnamePrompt + searchFound(3, "rasa", "rasaite")));
    EXPECT_EQ(run.status, 0);
    expectNowhere(password, run, mark);
}

}  // namespace
