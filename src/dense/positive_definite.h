// Repair of symmetric (co)variance matrices that are not positive definite: eigenvalues too small
// relative to the largest are raised and the matrix rebuilt, on the matrix itself or on its
// correlations; zero rows and columns are left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// The threshold when none is passed: 1e-5 as a 4-byte real.
inline constexpr double default_positive_definite_threshold = static_cast<double>(1e-5f);

// Checks the leading n x n block of x (column stride ld) through its eigenvalues, leaving out the
// rows and columns that are entirely zero. When the smallest eigenvalue is below the threshold t,
// every eigenvalue e with e / (largest) < t becomes t * largest, the matrix is rebuilt from its
// eigenvectors (symmetric, from the upper triangle), `message` is printed as a free-format line
// and *repaired is set true; otherwise x is left exactly as it was and *repaired is false. With
// `listing` present (whatever its value) the eigenvalues are listed before and after a repair.
// Never stops the run.
// cost: O(n^3) (DSYEV and one product). workspace: two n x n matrices.
void make_positive_definite(double* x, int64_t n, int64_t ld,
                            std::optional<std::string_view> message = std::nullopt,
                            std::optional<double> threshold = std::nullopt,
                            bool* repaired = nullptr, std::optional<bool> listing = std::nullopt);
inline void make_positive_definite(Mat<double>& x,
                                   std::optional<std::string_view> message = std::nullopt,
                                   std::optional<double> threshold = std::nullopt,
                                   bool* repaired = nullptr,
                                   std::optional<bool> listing = std::nullopt) {
    make_positive_definite(x.data(), x.rows(), x.rows(), message, threshold, repaired, listing);
}

// The same test and repair made on the correlation scale, so that it does not depend on the
// units of each row: on S = D^-1/2 x D^-1/2, D holding the diagonal of x where it is a positive
// finite number and 1 elsewhere. When S is repaired, x becomes D^1/2 S D^1/2 (the message is
// printed and *repaired set as above); otherwise x is left exactly as it was. A matrix is thus
// repaired exactly when its correlations are nearly singular, whatever the size of its variances.
// Rows with a zero or negative diagonal are not scaled: zero rows are left out as above, and as
// the scaling keeps the signs of the eigenvalues, a matrix that is not positive semi-definite is
// repaired as before.
// cost: O(n^3). workspace: three n x n matrices.
void make_positive_definite_correlation(double* x, int64_t n, int64_t ld,
                                        std::optional<std::string_view> message = std::nullopt,
                                        std::optional<double> threshold = std::nullopt,
                                        bool* repaired = nullptr);

// The same, reporting through a 4-byte status: -1 when a repair was made, 0 otherwise.
void make_positive_definite_status(double* x, int64_t n, int64_t ld,
                                   std::optional<std::string_view> message = std::nullopt,
                                   std::optional<double> threshold = std::nullopt,
                                   int32_t* status = nullptr,
                                   std::optional<bool> listing = std::nullopt);

// Whether the leading n x n block of x (column stride ld), its rows and columns that are entirely
// zero left out, is positive definite on the correlation scale (scaled as in
// make_positive_definite_correlation): its smallest
// eigenvalue there is above zero within rounding, 8 n eps times the largest (7.1e-15 for two
// traits with a correlation near 1). The answer does not depend on the units of the rows: a
// correlation of exactly 1 is singular in any units, one of 0.9999 is sound in any units. An
// eigenvalue that is not a number does not count as too small. x is only read.
// cost: O(n^3) (DSYEV). workspace: two n x n matrices.
bool positive_definite_in_any_units(const double* x, int64_t n, int64_t ld);

}  // namespace quarnel
