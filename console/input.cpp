// Console input routines. Byte classes follow the plain ASCII rules: no
// locale is ever set, so no byte of 0x80 or above is a letter, digit or
// white space.
#include "console/input.h"

#include <cstdio>

#include "core/number.h"

namespace {

bool isDigitByte(int c) { return c >= '0' && c <= '9'; }

bool isLetterByte(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isWhiteSpaceByte(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Every read may wait for the operator, so whatever was printed before it
// (the prompt above all) must be on screen first.
int readByte() {
    std::fflush(stdout);
    return std::getchar();
}

// Skips white space; returns the first other byte, or EOF.
int skipWhiteSpace() {
    int c = readByte();
    while (c != EOF && isWhiteSpaceByte(c)) c = readByte();
    return c;
}

// Stores the bytes of one entry into a field, never past its end, and keeps
// track of whether the entry could be stored as typed.
struct FieldWriter {
    char* field;
    std::size_t size;
    std::size_t length;
    bool malformed;
};

void put(FieldWriter& w, int c) {
    if (c == '\0') w.malformed = true;  // a NUL would silently cut the text
    if (w.length + 1 < w.size) {
        w.field[w.length++] = static_cast<char>(c);
    } else {
        w.malformed = true;
    }
}

ReadOutcome finish(FieldWriter& w) {
    w.field[w.length] = '\0';
    return w.malformed ? ReadOutcome::Malformed : ReadOutcome::Taken;
}

}  // namespace

void cleanBuffer() {
    int c = readByte();
    while (c != '\n' && c != EOF) c = readByte();
}

int isNumber(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (!isDigitByte(static_cast<unsigned char>(*p))) return 0;
    }
    return 1;
}

int containsOnlyLetters(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        int c = static_cast<unsigned char>(*p);
        if (!isLetterByte(c) && !isWhiteSpaceByte(c)) return 0;
    }
    return 1;
}

NumberRead readNumber(int* value) {
    int c = skipWhiteSpace();
    if (c == EOF) return NumberRead::InputEnded;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = (c == '-');
        c = readByte();
    }
    if (!isDigitByte(c)) {
        // One byte of look-ahead goes back, so that a line end after a lone
        // sign still ends the line for whoever discards it.
        if (c != EOF) std::ungetc(c, stdin);
        return NumberRead::NotANumber;
    }
    // The sign and the significant digits are kept, up to more of them than
    // any 32-bit value has; leading zeros are dropped, and digits beyond the
    // kept ones are still consumed.
    char numeral[13];
    std::size_t length = 0;
    if (negative) numeral[length++] = '-';
    const std::size_t firstDigit = length;
    bool tooLong = false;
    for (; isDigitByte(c); c = readByte()) {
        if (c == '0' && length == firstDigit) continue;
        if (length + 1 < sizeof numeral) {
            numeral[length++] = static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
    if (c != EOF) std::ungetc(c, stdin);
    if (length == firstDigit) numeral[length++] = '0';
    if (tooLong || !core::toInt32({numeral, length}, value)) return NumberRead::OutOfRange;
    return NumberRead::Taken;
}

ReadOutcome readToken(char* field, std::size_t size) {
    int c = skipWhiteSpace();
    if (c == EOF) return ReadOutcome::InputEnded;
    FieldWriter w{field, size, 0, false};
    while (c != EOF && !isWhiteSpaceByte(c)) {
        put(w, c);
        c = readByte();
    }
    if (c != EOF) std::ungetc(c, stdin);
    return finish(w);
}

ReadOutcome readShortToken(char (&field)[core::kFieldSize]) {
    int c = skipWhiteSpace();
    if (c == EOF) return ReadOutcome::InputEnded;
    FieldWriter w{field, core::kFieldSize, 0, false};
    for (;;) {
        put(w, c);
        if (w.length == core::kFieldSize - 1) break;  // the rest of the word stays
        c = readByte();
        if (c == EOF) break;
        if (isWhiteSpaceByte(c)) {
            std::ungetc(c, stdin);
            break;
        }
    }
    return finish(w);
}

ReadOutcome readRestOfLine(char* field, std::size_t size) {
    int c = readByte();
    if (c == EOF) return ReadOutcome::InputEnded;
    FieldWriter w{field, size, 0, false};
    while (c != '\n' && c != EOF) {
        put(w, c);
        c = readByte();
    }
    if (c != EOF) std::ungetc(c, stdin);
    return finish(w);
}

bool numberEntry(ReadOutcome outcome, const char* typed, int* value) {
    return outcome == ReadOutcome::Taken && isNumber(typed) && core::toInt32(typed, value);
}
