// valgrind's memcheck over whole dialogues: every menu choice, an invalid
// choice, refused entries, statements the server refuses, and the same
// operations without a connection. Any memory error, or a block that the
// program leaves definitely lost, makes valgrind end with status 99.
//
// No suppression is needed. What is left at exit is still reachable, not
// lost: libecpg's status record (sqlca, 256 bytes), which it keeps per
// thread and frees only when a thread other than the main one ends, and
// the few blocks Kerberos keeps per thread after libpq asks it for GSSAPI
// credentials while connecting. The program cannot free either.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/program.h"
#include "tests/support/texts.h"

#ifndef VALGRIND
#error "VALGRIND (the path of valgrind) is set by the build"
#endif

namespace {

using namespace testing_support;

// One auction, two items (the first with a bid), two participants.
void loadFixture() {
    resetDatabase();
    sql("INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES ('Pavasario aukcionas');"
        "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina) VALUES"
        " (1, 'Laikrodis', 1500), (1, 'Senas žemėlapis', 300);"
        "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES ('Jonas', 'Jonaitis'), ('Ona', "
        "'Onaite');"
        "INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas)"
        " VALUES (2, 1, 1550, false);");
}

ProgramRun runUnderMemcheck(const std::string& input, const std::string& password) {
    ProgramOptions options;
    options.wrapper = {VALGRIND,
                       "--error-exitcode=99",
                       "--leak-check=full",
                       "--errors-for-leak-kinds=definite",
                       "--show-leak-kinds=definite,possible",
                       "--track-origins=yes"};
    options.timeoutSeconds = 180;
    if (!password.empty()) {
        options.usePasswordFileContents = true;
        options.passwordFileContents = password;
    }
    return runProgram(input, options);
}

struct Dialogue {
    const char* name;
    const char* password;  // empty: the test server's own
    const char* input;
    // Lines that show each operation really ran its course.
    std::vector<std::string> expectedLines;
};

const std::vector<Dialogue> kDialogues = {
    {"connected",
     "",
     "9\n"                       // an invalid choice
     "abc\n"                     // and one that is no number
     "1\n1\n1600\n1\nTaip\n"     // a winning bid
     "1\n2\n50\n99\nNe\n"        // a bid the server refuses: no such participant
     "1\n1x\n"                   // a refused item ID
     "2\nJonas\nPetraitis\n"     // registration
     "2\nJonas2\n"               // a refused first name
     "3\nKnyga\n25\n1\n"         // item entry
     "3\nKėdė\n40\n77\n"         // an item the server refuses: no such auction
     "4\n2\n"                    // removal of an item
     "4\n99\n"                   // removal of an item that does not exist
     "5\n1\nRudens aukcionas\n"  // renaming
     "5\n1\nRudens-2\n"          // a refused new name
     "6\njonas\npetraitis\n"     // search, found
     "6\nNiekas\nNiekaitis\n"    // search, not found
     "7\n2\n"                    // the report of participant 2's bids
     "7\n-1\n"                   // a refused participant ID
     "0\n",
     {kInvalidChoice, kSoldLine, kBidEntered, bidFailed(-400), kBadBidItemId, kRegistered,
      kBadFirstName, kItemEntered, itemEntryFailed(-400), kRemoved, itemMissing(99), kRenamed,
      kLettersOnly, searchNotFound("Niekas", "Niekaitis"), "Laikrodis", kBadReportId}},
    {"without a connection",
     "wrong\n",
     "8\n"
     "1\n"
     "2\nJonas\nPetraitis\n"
     "3\nKnyga\n25\n1\n"
     "4\n1\n"
     "5\n"
     "6\nJonas\nPetraitis\n"
     "7\n1\n"
     "0\n",
     {kConnectionFailed, kInvalidChoice, bidFailed(-220), registrationFailed(-220),
      itemEntryFailed(-220), failed(-220), searchFailed(-220)}},
};

// gtest prints a parameter by its name.
void PrintTo(const Dialogue& d, std::ostream* os) { *os << d.name; }

// valgrind's summary of the blocks left at exit, shown with the test's
// output whatever its outcome.
std::string leakSummary(const std::string& report) {
    auto at = report.find("LEAK SUMMARY:");
    if (at == std::string::npos) at = report.find("HEAP SUMMARY:");
    if (at == std::string::npos) return "(no summary)";
    auto end = report.find("ERROR SUMMARY:", at);
    return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class MemcheckDialogue : public ::testing::TestWithParam<Dialogue> {
protected:
    void SetUp() override { loadFixture(); }
};

TEST_P(MemcheckDialogue, ReportsNoErrorAndNoDefiniteLeak) {
    const Dialogue& d = GetParam();
    ProgramRun run = runUnderMemcheck(d.input, d.password);
    ASSERT_FALSE(run.timedOut) << run.err;
    std::printf("%s: %s\n", d.name, leakSummary(run.err).c_str());
    EXPECT_EQ(run.status, 0) << "valgrind's report:\n" << run.err;
    EXPECT_NE(run.err.find("ERROR SUMMARY: 0 errors"), std::string::npos) << "valgrind's report:\n"
                                                                          << run.err;
    for (const std::string& line : d.expectedLines) {
        EXPECT_NE(run.out.find(line), std::string::npos)
            << "the dialogue did not run its course: no \"" << line << "\" in\n"
            << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Memcheck, MemcheckDialogue, ::testing::ValuesIn(kDialogues),
                         [](const ::testing::TestParamInfo<Dialogue>& test) {
                             std::string name;
                             for (const char* p = test.param.name; *p != '\0'; ++p) {
                                 if (*p != ' ') name += *p;
                             }
                             return name;
                         });

}  // namespace
