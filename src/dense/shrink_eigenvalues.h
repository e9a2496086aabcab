// Regularisation of a small symmetric matrix by moving every eigenvalue one hundredth of the way
// toward the mean eigenvalue.
#pragma once

#include <optional>

#include "base/array.h"

namespace quarnel {

// x := V diag(0.99 w + 0.01 mean(w)) V' from the eigen-decomposition of the upper triangle of x
// (n = rows of x); when every eigenvalue is at or below pivot_tolerance they are first set to
// 0.01 with a console line. The constants are the 4-byte 0.01 and 0.99. With `listing` present
// (whatever its value) the eigenvalues are listed before and after.
void shrink_eigenvalues(MatRef<double> x, std::optional<bool> listing = std::nullopt);
inline void shrink_eigenvalues(Mat<double>& x, std::optional<bool> listing = std::nullopt) {
    shrink_eigenvalues(x.ref(), listing);
}

}  // namespace quarnel
