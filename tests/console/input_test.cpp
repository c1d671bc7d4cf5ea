// The console routines and reading modes, on standard input redirected to a
// file of given bytes.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/input.h"

namespace {

// Makes `bytes` the whole of standard input.
void feed(const std::string& bytes) {
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/aukcionas-input-XXXXXX";
    int fd = mkstemp(path);
    // A failed ASSERT returns from feed only; the calling test carries on with whatever standard
    // input it had.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    // Reopening drops bytes still buffered from the previous input and clears its end-of-file
    // state, so each feed starts afresh within the same process.
    ASSERT_NE(std::freopen(path, "rb", stdin), nullptr);
    // The open stream keeps the file's contents readable after its name is gone, so no temporary
    // file stays behind.
    unlink(path);
}

// Everything the reads left in the input.
std::string rest() {
    std::string left;
    // An int holds every byte value as well as EOF; in a char, the byte 0xff could be taken for
    // the end. Afterwards the input is exhausted, so another read needs a new feed.
    for (int c = std::getchar(); c != EOF; c = std::getchar()) left += static_cast<char>(c);
    return left;
}

// One read into a field of the program's size: the input, the outcome, what
// the field then holds, and what is left in the input.
struct FieldRead {
    // A std::string, because some inputs contain a NUL byte that a C string would end at.
    std::string input;
    ReadOutcome outcome;
    std::string field;
    std::string left;
};

// The read gets the array itself by reference, so a lambda taking auto& can still use sizeof to
// learn the field's full size.
template <std::size_t N, class Read>
void expectFieldReads(const FieldRead (&cases)[N], Read read) {
    for (const FieldRead& c : cases) {
        feed(c.input);
        // The preset text reveals whether a read touched the field: cases where the input ends
        // first expect it to be intact.
        char field[core::kFieldSize] = "unchanged";
        // Only the first 70 bytes go into the message, since some inputs run to 10000.
        EXPECT_EQ(read(field), c.outcome) << c.input.size() << ": " << c.input.substr(0, 70);
        EXPECT_EQ(std::string(field), c.field) << c.input.size();
        // This has to follow the read, as it consumes everything that is left.
        EXPECT_EQ(rest(), c.left) << c.input.size();
    }
}

// Passing says nothing about size or presence: the empty text and 2147483648 both count as numbers
// here, so range has to be checked separately, as numberEntry does.
TEST(IsNumber, AcceptsDigitsOnly) {
    struct Case {
        const char* text;
        int expected;
    };
    // Only the first element spells out Case; the list's type is deduced from it and the other
    // braces follow.
    for (Case c : {Case{"", 1},
                   {"0", 1},
                   {"007", 1},
                   {"2147483648", 1},
                   {"-1", 0},
                   {"+1", 0},
                   {"1.5", 0},
                   {"1,5", 0},
                   {" 1", 0},
                   {"12a", 0},
                   {"\xd9\xa3", 0}}) {
        EXPECT_EQ(isNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Letters outside ASCII are refused, so a name such as Šarūnas fails, as do hyphens and
// apostrophes. Empty and all-blank texts pass.
TEST(ContainsOnlyLetters, AcceptsAsciiLettersAndWhiteSpace) {
    struct Case {
        const char* text;
        int expected;
    };
    for (Case c : {Case{"", 1},
                   {"Jonas", 1},
                   {"Jonas Petraitis", 1},
                   {"   ", 1},
                   {"a\tb\r", 1},
                   {"\v\f\n", 1},
                   {"Šarūnas", 0},
                   {"Anne-Marie", 0},
                   {"O'Brien", 0},
                   {"abc1", 0},
                   {"\xff", 0}}) {
        EXPECT_EQ(containsOnlyLetters(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(CleanBuffer, ConsumesThroughTheLineEnd) {
    feed("abc\nnext\n");
    cleanBuffer();
    EXPECT_EQ(rest(), "next\n");
}

// The loop has to stop at the end of input as well as at a newline, or it would never return here.
// The second feed ends in mid-line and is consumed whole.
TEST(CleanBuffer, ReturnsAtOnceWhenTheInputHasEnded) {
    feed("");
    cleanBuffer();
    feed("no line end");
    cleanBuffer();
    EXPECT_EQ(rest(), "");
}

TEST(ReadNumber, TakesSignAndDigitsAfterWhiteSpace) {
    struct Case {
        const char* input;
        NumberRead outcome;
        int value;
        const char* left;
    };
    // Reading stops at the first byte that cannot continue the number and leaves it there. A
    // number out of range is still consumed to its last digit. A lone sign is consumed too: "- 1"
    // leaves " 1", while "x1" is left whole. The lowest value is written as -2147483647 - 1
    // because 2147483648 does not fit an int.
    const Case cases[] = {
        {"3\n", NumberRead::Taken, 3, "\n"},
        {"  \n\n\t 7 Jonas\n", NumberRead::Taken, 7, " Jonas\n"},
        {"-1\n", NumberRead::Taken, -1, "\n"},
        {"+5x", NumberRead::Taken, 5, "x"},
        {"007\n", NumberRead::Taken, 7, "\n"},
        {"2147483647\n", NumberRead::Taken, 2147483647, "\n"},
        {"-2147483648\n", NumberRead::Taken, -2147483647 - 1, "\n"},
        {"2147483648\n", NumberRead::OutOfRange, 0, "\n"},
        {"-2147483649\n", NumberRead::OutOfRange, 0, "\n"},
        {"99999999999999999999999 1\n", NumberRead::OutOfRange, 0, " 1\n"},
        {"x1\n", NumberRead::NotANumber, 0, "x1\n"},
        {"-\n", NumberRead::NotANumber, 0, "\n"},
        {"- 1\n", NumberRead::NotANumber, 0, " 1\n"},
        {"", NumberRead::InputEnded, 0, ""},
        {" \n \n", NumberRead::InputEnded, 0, ""},
        {"4", NumberRead::Taken, 4, ""},
    };
    for (const Case& c : cases) {
        feed(c.input);
        // Each outcome other than Taken expects this starting 0 to be there afterwards.
        int value = 0;
        EXPECT_EQ(readNumber(&value), c.outcome) << c.input;
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_EQ(rest(), c.left) << c.input;
    }
}

TEST(ReadToken, TakesOneWordAndLeavesWhatFollows) {
    // A field holds 63 bytes and the terminator. A word of 64 is Malformed: its first 63 bytes are
    // kept and the surplus is consumed, so the next read starts after the word. In the NUL case
    // the escape \000 uses up three octal digits, which makes the 2 an ordinary character and the
    // length 6.
    const FieldRead cases[] = {
        {"  12  34\n", ReadOutcome::Taken, "12", "  34\n"},
        {"\n\n Jonas\n", ReadOutcome::Taken, "Jonas", "\n"},
        {"word", ReadOutcome::Taken, "word", ""},
        {"a\r\n", ReadOutcome::Taken, "a", "\r\n"},
        {std::string(63, 'x') + "\n", ReadOutcome::Taken, std::string(63, 'x'), "\n"},
        {std::string(64, 'x') + " y\n", ReadOutcome::Malformed, std::string(63, 'x'), " y\n"},
        {std::string(10000, '7') + "\n", ReadOutcome::Malformed, std::string(63, '7'), "\n"},
        {std::string("1\0002 z\n", 6), ReadOutcome::Malformed, "1", " z\n"},
        {"", ReadOutcome::InputEnded, "unchanged", ""},
        {" \t\n", ReadOutcome::InputEnded, "unchanged", ""},
    };
    expectFieldReads(cases, [](auto& field) { return readToken(field, sizeof field); });
}

TEST(ReadToken, NeverWritesPastASmallField) {
    feed("123456789\n");
    // The guard lies directly behind the field, so a write past its eight bytes would change it.
    // Of the nine digits, seven fit beside the terminator.
    struct {
        char field[8];
        char guard[8];
    } memory = {{}, "guard"};
    EXPECT_EQ(readToken(memory.field, sizeof memory.field), ReadOutcome::Malformed);
    EXPECT_EQ(std::string(memory.field), "1234567");
    EXPECT_EQ(std::string(memory.guard), "guard");
}

TEST(ReadShortToken, StopsAfterSixtyThreeBytes) {
    // Unlike readToken, an overlong word is Taken and its surplus stays in the input: of 70
    // letters, 63 are stored and seven are left for the next read. A NUL byte still makes the word
    // Malformed, and the rest of it is consumed.
    const FieldRead cases[] = {
        {"Jonas Petraitis\n", ReadOutcome::Taken, "Jonas", " Petraitis\n"},
        {std::string(70, 'a') + "\n", ReadOutcome::Taken, std::string(63, 'a'), "aaaaaaa\n"},
        {std::string(63, 'b') + " c\n", ReadOutcome::Taken, std::string(63, 'b'), " c\n"},
        {"\n\n Ona", ReadOutcome::Taken, "Ona", ""},
        {std::string("Jo\0nas\n", 7), ReadOutcome::Malformed, "Jo", "\n"},
        {"\n", ReadOutcome::InputEnded, "unchanged", ""},
    };
    expectFieldReads(cases, [](auto& field) { return readShortToken(field); });
}

TEST(ReadRestOfLine, TakesTheLineAsTypedWithoutItsNewline) {
    // The newline is always left for the caller to consume. Blanks and a carriage return are kept
    // as data, and an empty line is Taken as an empty text; InputEnded needs an input with no
    // bytes at all. An overlong line is consumed up to its newline.
    const FieldRead cases[] = {
        {"  Senas laikrodis  \nnext\n", ReadOutcome::Taken, "  Senas laikrodis  ", "\nnext\n"},
        {"\nnext\n", ReadOutcome::Taken, "", "\nnext\n"},
        {"Vardas\r\n", ReadOutcome::Taken, "Vardas\r", "\n"},
        {"Ąžuolas", ReadOutcome::Taken, "Ąžuolas", ""},
        {std::string(63, 'n') + "\n", ReadOutcome::Taken, std::string(63, 'n'), "\n"},
        {std::string(64, 'n') + "\nx\n", ReadOutcome::Malformed, std::string(63, 'n'), "\nx\n"},
        {std::string(10000, 'n') + "\n", ReadOutcome::Malformed, std::string(63, 'n'), "\n"},
        {std::string("a\0b\n", 4), ReadOutcome::Malformed, "a", "\n"},
        {"", ReadOutcome::InputEnded, "unchanged", ""},
    };
    expectFieldReads(cases, [](auto& field) { return readRestOfLine(field, sizeof field); });
}

TEST(NumberEntry, RefusesWhatIsNoWholeThirtyTwoBitNumber) {
    struct Case {
        ReadOutcome outcome;
        const char* typed;
        bool accepted;
        int value;
    };
    // The read's outcome is judged as well as the text: "5" is refused when the input had ended.
    // "-5" fits the 32-bit range but is refused for its sign, and 2147483648 passes the digit
    // check but not the range.
    for (Case c : {Case{ReadOutcome::Taken, "12", true, 12},
                   {ReadOutcome::Taken, "007", true, 7},
                   {ReadOutcome::Taken, "12a", false, -1},
                   {ReadOutcome::Taken, "-5", false, -1},
                   {ReadOutcome::Taken, "2147483648", false, -1},
                   {ReadOutcome::Malformed, "123", false, -1},
                   {ReadOutcome::InputEnded, "5", false, -1}}) {
        // No accepted case yields -1, so finding it afterwards shows that a refusal wrote nothing.
        int value = -1;
        EXPECT_EQ(numberEntry(c.outcome, c.typed, &value), c.accepted) << c.typed;
        EXPECT_EQ(value, c.value) << c.typed;
    }
}

}  // namespace
