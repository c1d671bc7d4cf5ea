// Console input: the routines and reading modes through which the menu and
// every operation take the operator's answers from standard input.
//
// Standard input is one stream shared by the menu and all operations; each
// read takes only what its mode takes and leaves the rest for the next read.
// Nothing here knows about the database. Every read flushes standard output
// first, so the prompt before it is on screen while the program waits.
#pragma once

#include <cstddef>

#include "core/fields.h"

// What a read did with the input.
enum class ReadOutcome {
    Taken,       // an entry was read and stored whole
    Malformed,   // an entry was read to its end but could not be stored as
                 // typed (longer than the field, or holding a NUL byte); the
                 // field holds its first bytes, and the entry must be refused
    InputEnded,  // the input ended before the read took anything
};

// Discards the rest of the current input line, its newline included.
// Returns at once when the input has ended.
void cleanBuffer();

// 1 when every byte of text is a decimal digit (the empty text included).
int isNumber(const char* text);

// 1 when every byte of text is an ASCII letter or white space.
int containsOnlyLetters(const char* text);

// Outcome of the menu's number read.
enum class NumberRead {
    Taken,       // *value holds the number
    OutOfRange,  // digits were read, but their value is no 32-bit integer
    NotANumber,  // no digit (or sign and digit) where the number begins;
                 // only a sign, if there was one, has been consumed
    InputEnded,  // the input ended before any number began
};

// Number read: skips white space, then takes an optional sign and decimal
// digits. The byte after the last digit stays in the input.
NumberRead readNumber(int* value);

// Token read: skips white space, then takes every byte up to the next white
// space byte, which stays in the input. The whole token is consumed whatever
// its length; at most size - 1 bytes of it are stored.
ReadOutcome readToken(char* field, std::size_t size);

// Token read of at most 63 bytes: like readToken, but stops after 63 bytes
// and leaves the rest of a longer word in the input.
ReadOutcome readShortToken(char (&field)[core::kFieldSize]);

// Rest-of-line read: takes every byte up to, not including, the next
// newline; nothing is skipped first. An empty line gives the empty text.
// The whole line is consumed whatever its length; at most size - 1 bytes of
// it are stored.
ReadOutcome readRestOfLine(char* field, std::size_t size);

// An entry typed where a whole number is asked for: read whole (outcome
// Taken), made of digits only (isNumber), and within the 32-bit range. Then
// *value holds it; otherwise the operation refuses the entry.
bool numberEntry(ReadOutcome outcome, const char* typed, int* value);
