// The checked 32-bit conversion that the operator's entries and the fetched
// integers both go through.
#include <gtest/gtest.h>

#include <string_view>

#include "core/number.h"

namespace {

// The whole text must be one optional sign followed by digits; blanks, a second sign or a decimal
// part refuse it, even in "1500.00".
TEST(ToInt32, TakesOnlyWholeNumeralsWithinTheThirtyTwoBitRange) {
    struct Case {
        std::string_view text;
        bool fits;
        int value;
    };
    // Range is judged by value and not by length, so leading zeros do no harm. The last case views
    // three characters of a longer literal: the conversion must stop at the view's length, not at
    // a terminator.
    for (Case c : {Case{"0", true, 0},
                   {"007", true, 7},
                   {"2147483647", true, 2147483647},
                   {"000000000000002147483647", true, 2147483647},
                   {"-2147483648", true, -2147483647 - 1},
                   {"+42", true, 42},
                   {"-0", true, 0},
                   {"2147483648", false, -1},
                   {"-2147483649", false, -1},
                   {"99999999999999999999", false, -1},
                   {"", false, -1},
                   {"-", false, -1},
                   {"+", false, -1},
                   {"+-5", false, -1},
                   {"--5", false, -1},
                   {" 42", false, -1},
                   {"42 ", false, -1},
                   {"12a", false, -1},
                   {"1500.00", false, -1},
                   {"0x10", false, -1},
                   {std::string_view("123456", 3), true, 123}}) {
        // A refusal must leave this -1 in place; no accepted case produces it.
        int value = -1;
        EXPECT_EQ(core::toInt32(c.text, &value), c.fits) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

}  // namespace
