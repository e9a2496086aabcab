// Cholesky factors of the APY blocks of G and of its APY inverse, in place in the apy record:
// L = [[Lpp, 0], [B', D]] core first, and L = [[D, 0], [B, T]] non-core first.
#pragma once

#include <cstdint>
#include <optional>

#include "genomic/state/apy_record.h"

namespace quarnel {

// Gpp, Gpy, gyy (the APY blocks of the inverse of G) := D = sqrt(gyy), B = Gpy D^-1 and T, the
// lower Cholesky factor of Gpp - B B'. A gyy that is not positive (or NaN) stops with
// "cholesky_ApyGi: too small Gyy - stop."; info is DPOTRF's status.
// cost: nc^2 nn + nc^3/3 flops; workspace: none.
void cholesky_ApyGi(apy_record& apy, int32_t& info);
// Gpp, Gpy, gyy (the APY blocks of G) := Lpp (lower Cholesky factor of Gpp), B = Lpp^-1 Gpy and
// the square roots of the Mendelian terms gyy - sum of squares of B's columns. A core block not
// positive definite returns info > 0 with Gpy and gyy unchanged; a term not above 0 (or NaN)
// stops with "zero or negative Mendelian samplig=" and the first such position.
// cost: nc^3/3 + nc^2 nn flops; workspace: none. n_threads splits the loop over non-core animals.
void CHOLESKY_APYG(apy_record& apy, int32_t& info, std::optional<int32_t> n_threads = std::nullopt);

}  // namespace quarnel
