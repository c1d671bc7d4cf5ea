// The participant operations' texts, which the catalogue of texts holds.
#pragma once

#include "tests/support/dialogue.h"
#include "tests/support/program.h"
#include "tests/support/texts.h"
