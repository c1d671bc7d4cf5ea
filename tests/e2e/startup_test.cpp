// Start-up, the password file, the connection's outcome and the menu loop.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/environment.h"
#include "tests/support/program.h"

namespace {

using namespace testing_support;

// Runs the program with scripted standard input and compares its output and exit status with the
// expected text, from reading the password file to leaving the menu. Tests start from a reset
// database. Those that ask what reached the server mark its log first, then run the program, then
// read what came after the mark, and that order must be kept. A missing password file gives status
// 1, while a refused login still reaches the menu and gives 0.
class Startup : public ::testing::Test {
protected:
    void SetUp() override { resetDatabase(); }
};

TEST_F(Startup, ConnectsShowsTheMenuAndEndsAtChoiceZero) {
    ProgramRun run = runProgram("0\n");
    EXPECT_EQ(run.out, kConnected + kMenu);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Startup, MissingPasswordFileEndsWithStatusOneAndNoConnection) {
    ProgramOptions options;
    options.passwordFile = false;
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("0\n", options);
    EXPECT_EQ(run.out, kStartLine);
    EXPECT_EQ(run.err, kPasswordFileMissing);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(serverLogSince(mark).find("zekt4521"), std::string::npos)
        << "no connection may be attempted";
}

ProgramRun runWithPasswordFile(const std::string& contents, const std::string& input) {
    ProgramOptions options;
    // A separate flag, because the contents may be empty, and an empty file is a case of its own.
    options.usePasswordFileContents = true;
    options.passwordFileContents = contents;
    return runProgram(input, options);
}

TEST_F(Startup, OnlyTheFirstLineOfThePasswordFileCounts) {
    ProgramRun run = runWithPasswordFile(testPassword() + "\nsecond line\nthird\n", "0\n");
    EXPECT_EQ(run.out, kConnected + kMenu);
    run = runWithPasswordFile(testPassword(), "0\n");  // no newline at all
    EXPECT_EQ(run.out, kConnected + kMenu);
}

// The role's password changed for the test, and given back after it.
class StartupWithLongPassword : public Startup {
protected:
    // Googletest calls this after a failed expectation too. The role outlives the test, so without
    // it later runs could not log in with testPassword().
    void TearDown() override { setRolePassword(testPassword()); }
    static void setRolePassword(const std::string& password) {
        // The password goes between the quotes as it is, so it must hold no single quote.
        sql("ALTER ROLE zekt4521 PASSWORD '" + password + "'");
    }
};

// Only the first 255 bytes of a longer first line are the password.
TEST_F(StartupWithLongPassword, FirstLineLongerThan255BytesGivesItsFirst255) {
    // 24 times 11 letters make 264 bytes, cut to exactly 255; 23 repeats would give only 253.
    const std::string password = repeated("Slaptazodis", 24).substr(0, 255);
    setRolePassword(password);
    EXPECT_EQ(runWithPasswordFile(password + "\n", "0\n").out, kConnected + kMenu);
    EXPECT_EQ(runWithPasswordFile(password + "tail of the long line\n", "0\n").out,
              kConnected + kMenu);
    // A password of 256 bytes can never be given: the file yields 255 of them.
    setRolePassword(password + "x");
    EXPECT_EQ(runWithPasswordFile(password + "x\n", "0\n").out, kConnectionFailed + kMenu);
}

// Only the newline ends the line, so the password sent is one byte longer than the role's and the
// login fails.
TEST_F(Startup, CarriageReturnStaysPartOfThePassword) {
    ProgramRun run = runWithPasswordFile(testPassword() + "\r\n", "0\n");
    EXPECT_EQ(run.out, kConnectionFailed + kMenu);
    EXPECT_EQ(run.status, 0);
}

TEST_F(Startup, FailedConnectionStillRunsTheMenuAndEndsWithStatusZero) {
    // The 9 before the 0 shows that the menu still reads and judges choices after a failed login.
    ProgramRun run = runWithPasswordFile("wrong\n", "9\n0\n");
    EXPECT_EQ(run.out, session(kConnectionFailed, kInvalidChoice));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    run = runWithPasswordFile("", "0\n");  // empty file: the empty password
    EXPECT_EQ(run.out, kConnectionFailed + kMenu);
    EXPECT_EQ(run.status, 0);
}

TEST_F(Startup, InvalidChoicesShowTheMenuAgain) {
    struct Case {
        const char* input;
        int invalid;
        std::string then = {};  // what the choices after the invalid ones printed
    };
    // The first element names Case so that the list's type can be deduced. 2147483648 is one more
    // than a 32-bit int holds and must be refused, not wrapped.
    for (const Case& c : {Case{"-1\n0\n", 1},
                          {"8\n0\n", 1},
                          {"100\n0\n", 1},
                          {"8\n-1\n100\n0\n", 3},
                          {"2147483648\n0\n", 1},
                          {"-99999999999\n0\n", 1},
                          // The rest of the line stays for the next choice, as after
                          // any number: here the report, whose ID comes next.
                          {"99999999999 7\n2\n0\n", 1, kReportIdPrompt + kReportHeading},
                          {"abc\n0\n", 1},
                          {"x 1\n0\n", 1},
                          {"-\n0\n", 1},
                          {"+x\n0\n", 1}}) {
        std::string expected = kConnected;
        for (int i = 0; i < c.invalid; ++i) expected += kMenu + kInvalidChoice;
        // For the input starting 99999999999 7, the text is kConnected, menu and refusal, menu
        // with the report's prompt and heading for item 2, then the last menu, where 0 ends it.
        if (!c.then.empty()) expected += kMenu + c.then;
        expected += kMenu;
        ProgramRun run = runProgram(c.input);
        EXPECT_EQ(run.out, expected) << c.input;
        EXPECT_EQ(run.status, 0) << c.input;
    }
}

TEST_F(Startup, ChoiceMayFollowBlanksAndEmptyLines) {
    // A carriage return counts as a blank here, unlike in the password file. The last input has no
    // newline: its end completes the number.
    for (const char* input : {"   0\n", "\n\n\n0\n", " \t\n \r\n  0  \n", "+0\n", "000\n", "0"}) {
        ProgramRun run = runProgram(input);
        EXPECT_EQ(run.out, kConnected + kMenu) << input;
        EXPECT_EQ(run.status, 0) << input;
    }
}

TEST_F(Startup, EndOfInputAtTheMenuActsAsChoiceZero) {
    for (const char* input : {"", "\n\n", "   "}) {
        ProgramRun run = runProgram(input);
        EXPECT_EQ(run.out, kConnected + kMenu) << '"' << input << '"';
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(run.timedOut);
    }
    // Discarding the refused text reaches the end of input, so the second menu finds nothing to
    // read and leaves.
    ProgramRun run = runProgram("abc");  // not a number, then the input ends
    EXPECT_EQ(run.out, session(kConnected, kInvalidChoice));
    EXPECT_EQ(run.status, 0);
}

TEST_F(Startup, ServerReceivesNothingButTheSessionItself) {
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("8\n0\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(statementsSince(mark).empty());
}

TEST_F(Startup, PasswordAppearsNowhere) {
    // StartupWithLongPassword sends the password in an ALTER ROLE statement, which the log may
    // hold; the mark keeps such earlier entries out of the search.
    LogMark mark = markServerLog();
    ProgramRun run = runProgram("0\n");
    EXPECT_EQ(run.out.find(testPassword()), std::string::npos);
    EXPECT_EQ(run.err.find(testPassword()), std::string::npos);
    EXPECT_EQ(serverLogSince(mark).find(testPassword()), std::string::npos);
}

}  // namespace
