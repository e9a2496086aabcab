// Fixed-length text helpers.
#include "base/text.h"

namespace quarnel {

// Treats only the space character as blank, so tabs and line ends are kept; trim and strip return
// views into the caller's text, which must outlive them.
std::string fit(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, n));
    r.resize(n, ' ');
    return r;
}

std::size_t len_trim(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

std::string_view trim(std::string_view s) { return s.substr(0, len_trim(s)); }

std::string left_adjust(std::string_view s) {
    std::size_t k = 0;
    while (k < s.size() && s[k] == ' ') ++k;
    std::string r(s.substr(k));
    r.resize(s.size(), ' ');
    return r;
}

std::string_view strip(std::string_view s) {
    std::size_t k = 0;
    while (k < s.size() && s[k] == ' ') ++k;
    return trim(s.substr(k));
}

// Leading blanks still count: "ab" equals "ab  " but not " ab".
bool text_eq(std::string_view a, std::string_view b) { return trim(a) == trim(b); }

}  // namespace quarnel
