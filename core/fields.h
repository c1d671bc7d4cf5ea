// The size of every text field of the program: 63 bytes of text and the
// terminating zero. The operator's entries are read into such fields and
// the database's texts travel in them, so the console routines and the
// statement layer share this one number.
#pragma once

#include <cstddef>

namespace core {

constexpr std::size_t kFieldSize = 64;

}  // namespace core
