// The checked 32-bit conversion, over std::from_chars.
#include "core/number.h"

#include <charconv>
#include <cstdint>

namespace core {

static_assert(sizeof(int) == sizeof(std::int32_t), "the program's integers are 32-bit");

bool toInt32(std::string_view text, int* value) {
    // from_chars takes a minus sign but no plus; after a plus only digits
    // may follow.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    int parsed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || stop != end) return false;
    *value = parsed;
    return true;
}

}  // namespace core
