// Fast text output of the matrix files: minimal-width integers and F0.d reals into a buffer that
// goes to the unit in pieces of a megabyte.
#include "genomic/matrixfiles/matrix_file_text.h"

#include <charconv>
#include <cmath>

#include "base/format.h"
#include "base/units.h"

namespace quarnel {

text_block_writer& text_block_writer::i0(int64_t v) {
    char tmp[24];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, static_cast<std::size_t>(r.ptr - tmp));
    return *this;
}

text_block_writer& text_block_writer::f0(double v, int d) {
    if (!std::isfinite(v) || d <= 0 || d > 30 || std::fabs(v) >= 1e20) {
        buf_.append(fmt_F(v, 0, d));
        return *this;
    }
    char tmp[80];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, std::fabs(v), std::chars_format::fixed, d);
    const char* s = tmp;
    if (std::signbit(v)) buf_.push_back('-');
    if (s[0] == '0' && s[1] == '.') ++s;  // the narrowest field drops the "0" before the point
    buf_.append(s, static_cast<std::size_t>(r.ptr - s));
    return *this;
}

void text_block_writer::flush() {
    if (buf_.empty()) return;
    write_bytes(unit_, buf_.data(), buf_.size());
    buf_.clear();
}

}  // namespace quarnel
