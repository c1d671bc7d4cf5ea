// The prompts the operations' dialogues are made of: each reads, checks and
// refuses one of the operator's answers.
//
// A prompt's answer is Taken, Refused (the refusal line is printed, and the
// operation returns to the menu) or InputEnded: the input is over, so the
// operation returns at once, printing nothing more and sending no further
// statement.
#pragma once

#include "core/fields.h"

enum class Answer { Taken, Refused, InputEnded };

// What becomes of the rest of the line that holds the answer.
enum class LineRest {
    Dropped,        // discarded, whatever the answer was
    LeftOnRefusal,  // discarded after an accepted answer; a refused one
                    // leaves it for the menu's next read
};

// Number prompt: prints the prompt (nothing when it is null), reads a token
// and takes it when it is a whole number within the 32-bit range.
Answer askNumber(const char* prompt, const char* refusal, LineRest rest, int* value);

// How much of a word a name prompt takes.
enum class WordRead {
    Whole,     // the whole word is consumed; a longer one than the field is refused
    AtMost63,  // 63 bytes at most; the rest of a longer word stays in the input
};

// Name prompt: a word of ASCII letters.
Answer askLetters(const char* prompt, const char* refusal, WordRead read, LineRest rest,
                  char (&field)[core::kFieldSize]);

// Line prompt: the rest of the line, taken as typed and dropped with its
// line end; a line longer than the field is refused.
Answer askLine(const char* prompt, const char* refusal, char (&field)[core::kFieldSize]);

// Word prompt: one word, neither checked nor followed by a discard.
Answer askWord(const char* prompt, char (&field)[core::kFieldSize]);
