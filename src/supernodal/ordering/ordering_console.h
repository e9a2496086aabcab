// Console fields of the ordering step's progress lines: an integer right-aligned in a fixed
// width, asterisks across the field when it does not fit.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel {

inline std::string ordering_int_field(int64_t v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) > width) return std::string(width, '*');
    return std::string(width - s.size(), ' ') + s;
}

}  // namespace quarnel
