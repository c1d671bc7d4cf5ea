// The participant operations' prompts.
#pragma once

#include <string>

#include "tests/support/dialogue.h"
#include "tests/support/program.h"

namespace testing_support {

inline const std::string kFirstNamePrompt = "Įveskite dalyvio vardą: ";
inline const std::string kSurnamePrompt = "Įveskite dalyvio pavardę: ";
inline const std::string kIdPrompt = "Įveskite dalyvio ID: ";

}  // namespace testing_support
