// The operations' prompts, over the console routines.
#include "operations/prompts.h"

#include <cstdio>

#include "console/input.h"

namespace {

// Only a refused answer under LeftOnRefusal skips cleanBuffer, so what follows the refused token
// stays in the input for the next read.
void finishLine(LineRest rest, bool accepted) {
    if (rest == LineRest::Dropped || accepted) cleanBuffer();
}

// Callers must return InputEnded before coming here: a false `accepted` counts as a refusal and
// prints the refusal line, which must not happen once the input is over.
Answer checked(bool accepted, const char* refusal, LineRest rest) {
    finishLine(rest, accepted);
    if (accepted) return Answer::Taken;
    std::puts(refusal);
    return Answer::Refused;
}

}  // namespace

Answer askNumber(const char* prompt, const char* refusal, LineRest rest, int* value) {
    if (prompt != nullptr) std::fputs(prompt, stdout);
    char typed[core::kFieldSize];
    ReadOutcome got = readToken(typed, sizeof typed);
    if (got == ReadOutcome::InputEnded) return Answer::InputEnded;
    return checked(numberEntry(got, typed, value), refusal, rest);
}

Answer askLetters(const char* prompt, const char* refusal, WordRead read, LineRest rest,
                  char (&field)[core::kFieldSize]) {
    std::fputs(prompt, stdout);
    ReadOutcome got =
        read == WordRead::Whole ? readToken(field, sizeof field) : readShortToken(field);
    if (got == ReadOutcome::InputEnded) return Answer::InputEnded;
    // The read outcome is tested first, so containsOnlyLetters sees the field only after a Taken
    // read; any other outcome is refused whatever the field holds.
    return checked(got == ReadOutcome::Taken && containsOnlyLetters(field), refusal, rest);
}

Answer askLine(const char* prompt, const char* refusal, char (&field)[core::kFieldSize]) {
    std::fputs(prompt, stdout);
    ReadOutcome got = readRestOfLine(field, sizeof field);
    if (got == ReadOutcome::InputEnded) return Answer::InputEnded;
    return checked(got == ReadOutcome::Taken, refusal, LineRest::Dropped);
}

Answer askWord(const char* prompt, char (&field)[core::kFieldSize]) {
    std::fputs(prompt, stdout);
    // Every outcome but InputEnded counts as Taken, and without cleanBuffer whatever follows the
    // word is left for the next read.
    return readToken(field, sizeof field) == ReadOutcome::InputEnded ? Answer::InputEnded
                                                                     : Answer::Taken;
}
