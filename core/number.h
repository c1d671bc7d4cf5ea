// The one checked conversion of a decimal numeral to a 32-bit integer,
// shared by the operator's entries and the integers fetched from the
// database: a value that does not fit is refused, never wrapped.
#pragma once

#include <string_view>

namespace core {

// True, with *value set, when text is a plain decimal numeral (an optional
// + or - sign, then one or more digits, leading zeros allowed, nothing else)
// whose value fits a 32-bit signed integer. Otherwise false and *value is
// left as it was.
bool toInt32(std::string_view text, int* value);

}  // namespace core
