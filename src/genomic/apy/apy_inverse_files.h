// The APY inverse kernel on the three block files: inv(Gpp), the Mendelian sampling terms and
// the inverse blocks, with Gpy passing through memory one block of columns at a time.
#pragma once

#include <cstdint>
#include <optional>

namespace quarnel {

// With P = inv(Gpp) Gpy, s_j = gyy(j) - Gpy(:,j)' P(:,j) and w_j = 1/s_j (method as in
// apy_inverse_kernel_v1), the files become
//   Gpp (lower) := inv(Gpp) + P diag(w) P'  (strict upper: inv(Gpp));  Gpy := -P diag(w);
//   gyy := w.
// Every term is computed by a read-only pass before the first write, so a zero or negative
// term under method 0, a negative w, a core block that is not positive definite or short files
// stop with the three files as they were. B below 1 means 4096.
// cost: nc^3 + 5 nc^2 ny flops (the read-only pass repeats the symmetric products).
// workspace: Gpp (nc x nc), two blocks of nc x min(B, ny), gyy.
void apy_inverse_kernel_v1_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py,
                                 int32_t unit_yy, int32_t B,
                                 std::optional<int32_t> verbosity = std::nullopt,
                                 std::optional<int32_t> negative_diag_method = std::nullopt,
                                 std::optional<double> value = std::nullopt);

}  // namespace quarnel
