// Small services of the A22 module: a compressed-row matrix printed as a dense table, the
// module's own wall-clock timer, and the default seeds of xorshift128.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sparse/ija.h"

namespace quarnel {

// `print_ija_matrix`: the title (trailing blanks dropped) on a line, then one record per row:
// the mirrored upper triangle of a square matrix (ncols < 1), else rows by ncols; each element
// from GET_ELEMENT_IJA in G12.4, at most 100 to a line. cost: n * columns element look-ups.
void print_ija_matrix(const sparse_ija& A, std::optional<std::string_view> title = {});

// `a22_timer`: an action beginning "sta" or "beg" restarts the timer (seconds 0); any other
// reads the seconds since the start (from the first use when never started), counter wrap
// included. Calling thread only.
void a22_timer(std::string_view action, double* seconds = nullptr);
// The timer never used (tests).
void reset_a22_timer();

// `a22_default_seeds`: 123456789, 362436069, 521288629, 88675123.
void a22_default_seeds(int32_t& s1, int32_t& s2, int32_t& s3, int32_t& s4);

}  // namespace quarnel
