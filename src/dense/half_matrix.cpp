// Half-stored symmetric matrices: the order of a length, conversions between the packed vector
// and full storage.
#include "dense/half_matrix.h"

#include <cassert>
#include <cmath>

namespace quarnel {

int64_t half_order(int64_t len) {
    if (len <= 0) return 0;
    // Start from the floating-point root and correct it exactly in integers.
    auto n = static_cast<int64_t>((std::sqrt(8.0 * static_cast<double>(len) + 1.0) - 1.0) / 2.0);
    while (n > 0 && n * (n + 1) / 2 > len) --n;
    while ((n + 1) * (n + 2) / 2 <= len) ++n;
    return n;
}

template <class T>
void unpack_half(const Vec<T>& x, MatRef<T> a) {
    const int64_t n = a.nrow;
    assert(x.size() >= n * (n + 1) / 2);
    for (int64_t j = 1; j <= a.ncol; ++j) std::fill(a.col(j), a.col(j) + n, T(0));
    // Column j of the lower triangle is row j of the upper one: positions run on contiguously.
    const T* src = x.data();
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = j; i <= n; ++i, ++src) {
            a(i, j) = *src;
            a(j, i) = *src;
        }
    }
}

template <class T>
void pack_half(MatRef<const T> a, Vec<T>& x) {
    const int64_t n = a.nrow;
    assert(x.size() >= n * (n + 1) / 2);
    T* dst = x.data();
    for (int64_t j = 1; j <= n; ++j) {
        const T* col = a.col(j);
        for (int64_t i = j; i <= n; ++i) *dst++ = col[i - 1];
    }
}

template void unpack_half<float>(const Vec<float>&, MatRef<float>);
template void unpack_half<double>(const Vec<double>&, MatRef<double>);
template void pack_half<float>(MatRef<const float>, Vec<float>&);
template void pack_half<double>(MatRef<const double>, Vec<double>&);

}  // namespace quarnel
