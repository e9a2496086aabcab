// Inverse Mendelian sampling factors of one animal.
#include "pedigree/mendelian_factors.h"

#include <cmath>
#include <limits>

namespace quarnel {

namespace {

// q = 4b = (1 + k_s)(1 - F_s) + (1 + k_d)(1 - F_d), k = 1 and F = 0 for a missing parent.
double four_b(int32_t animal, MatRef<const int32_t> ped, std::span<const double> F) {
    double q = 0.0;
    for (int r = 1; r <= 2; ++r) {
        const int32_t p = ped(r, animal);
        const double k = p == 0 ? 1.0 : 0.0;
        const double f = p == 0 ? 0.0 : F[p];
        q += (1.0 + k) * (1.0 - f);
    }
    return q;
}

}  // namespace

double mendelian_d_inverse(int32_t animal, int32_t n, MatRef<const int32_t> ped,
                           std::span<const double> F) {
    if (animal <= 0 || animal > n) return 1.0;
    const double q = four_b(animal, ped, F);
    if (q == 0.0) return std::numeric_limits<double>::max();
    return 4.0 / q;
}

int32_t mendelian_d_inverse_scaled(int32_t animal, int32_t n, MatRef<const int32_t> ped,
                                   std::span<const double> F) {
    if (animal <= 0 || animal > n) return 1000;
    const double q = four_b(animal, ped, F);
    if (q == 0.0) return std::numeric_limits<int32_t>::max();
    const double v = 4000.0 / q;
    const double r = v < 0 ? v - 0.5 : v + 0.5;
    // Quotients beyond the 4-byte range (coefficients near 1) saturate instead of overflowing.
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(r));
}

}  // namespace quarnel
