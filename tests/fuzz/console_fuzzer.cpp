// libFuzzer target for the console reading routines: the input bytes become
// standard input, and the first byte picks the order in which the reading
// modes take it. Every read must stay inside its field, terminate it, and
// consume what its mode says; the loop must end because the input does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/input.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A field with nothing around it, so that the sanitizer sees any byte
// written past its end.
std::unique_ptr<char[]> newField() {
    std::unique_ptr<char[]> field(new char[core::kFieldSize]);
    std::memset(field.get(), 'u', core::kFieldSize - 1);
    field[core::kFieldSize - 1] = '\0';
    return field;
}

void checkToken(ReadOutcome outcome, const char* field) {
    std::size_t length = std::strlen(field);
    check(length < core::kFieldSize);
    if (outcome == ReadOutcome::Taken) {
        check(length > 0);
        for (std::size_t i = 0; i < length; ++i) check(!isWhiteSpace(field[i]));
    }
    int value = 0;
    if (numberEntry(outcome, field, &value)) check(value >= 0 && isNumber(field) == 1);
    (void)containsOnlyLetters(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    unsigned script = data[0];
    FILE* input = fmemopen(const_cast<std::uint8_t*>(data + 1), size - 1, "rb");
    if (input == nullptr) return 0;
    FILE* saved = stdin;
    stdin = input;

    // Every round consumes at least one byte or meets the end of the input,
    // so the input's size bounds the rounds.
    for (std::size_t round = 0; round <= size; ++round) {
        auto field = newField();
        ReadOutcome outcome = ReadOutcome::Taken;
        switch ((script >> (2 * (round % 4))) & 3) {
            case 0: {
                int value = 12345;
                NumberRead got = readNumber(&value);
                if (got == NumberRead::InputEnded) goto done;
                if (got == NumberRead::NotANumber) cleanBuffer();  // as the menu does
                if (got != NumberRead::Taken) check(value == 12345);
                continue;
            }
            case 1:
                outcome = readToken(field.get(), core::kFieldSize);
                checkToken(outcome, field.get());
                break;
            case 2: {
                char(&shortField)[core::kFieldSize] =
                    *reinterpret_cast<char(*)[core::kFieldSize]>(field.get());
                outcome = readShortToken(shortField);
                checkToken(outcome, field.get());
                break;
            }
            case 3:
                outcome = readRestOfLine(field.get(), core::kFieldSize);
                check(std::strchr(field.get(), '\n') == nullptr);
                check(std::strlen(field.get()) < core::kFieldSize);
                if (outcome != ReadOutcome::InputEnded) cleanBuffer();
                break;
        }
        if (outcome == ReadOutcome::InputEnded) break;
    }
done:
    stdin = saved;
    std::fclose(input);
    return 0;
}
