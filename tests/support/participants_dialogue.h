// The participant operations' fixed texts and the runs their tests share.
#pragma once

#include <string>

#include "tests/support/program.h"

namespace testing_support {

inline const std::string kFirstNamePrompt = "Įveskite dalyvio vardą: ";
inline const std::string kSurnamePrompt = "Įveskite dalyvio pavardę: ";
inline const std::string kIdPrompt = "Įveskite dalyvio ID: ";

// A listing cell: the value filled with blanks to at least width bytes
// (bytes, not letters: a Lithuanian letter takes two).
inline std::string cell(const std::string& value, std::size_t width) {
    return value.size() >= width ? value : value + std::string(width - value.size(), ' ');
}

// The same dialogue with a password that the server refuses, so that the
// program runs without a connection.

}  // namespace testing_support
