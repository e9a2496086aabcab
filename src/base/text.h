// Fixed-length blank-padded texts held in std::string: cutting and padding where a length is
// observable, trimming, left-adjusting and comparisons that ignore trailing blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel {

// `s` cut or blank-padded to exactly `n` characters.
std::string fit(std::string_view s, std::size_t n);
// `s` without trailing blanks.
std::string_view trim(std::string_view s);
// Position of the last non-blank character (0 for an all-blank text).
std::size_t len_trim(std::string_view s);
// `s` moved left over its leading blanks, padded at the end to its length.
std::string left_adjust(std::string_view s);
// `s` without leading and trailing blanks.
std::string_view strip(std::string_view s);
// Equality that ignores trailing blanks and respects letter case.
bool text_eq(std::string_view a, std::string_view b);

}  // namespace quarnel
