// The dense square matrix `densem`: initialisation, release and element access.
#include "base/listout.h"
#include "sparse/dense.h"

namespace quarnel {

namespace {

inline void check_index(const char* routine, int32_t i, int32_t j, int32_t n) {
    // The unsigned cast folds both bounds into one comparison: index 0 becomes 4294967295 and
    // fails just as n + 1 does.
    if (static_cast<uint32_t>(i - 1) >= static_cast<uint32_t>(n) ||
        static_cast<uint32_t>(j - 1) >= static_cast<uint32_t>(n)) {
        stop_with(routine, ": element outside the matrix: row", i, "column", j, "order", n);
    }
}

}  // namespace

void INIT_DENSEM(densem& m, int32_t n, std::optional<int32_t> /*unused*/) {
    // A negative order allocates a 0-by-0 array, as order 0 does.
    const int64_t k = n > 0 ? n : 0;
    if (m.n == n && m.x.rows() == k && m.x.cols() == k) {
        m.x.fill(0.0);
    } else {
        m.x.clear();
        m.x.resize(k, k, 0.0);
    }
    m.n = n;
}

void DESTROY_DENSEM(densem& m) {
    m.n = 0;
    m.x.clear();
}

void NULLIFY_DENSEM(densem& m) {
    m.n = 0;
    m.x.clear();
}

void ADD_ELEMENT_DENSEM(double value, int32_t i, int32_t j, densem& m) {
    check_index("ADD_ELEMENT_DENSEM", i, j, m.n);
    // Widening j first keeps the product in 64 bits: at order 50000 the last column starts at
    // offset 49999 * 50000 = 2499950000, beyond int32_t. For n = 3, element (2, 3) is at 2 * 3 + 1
    // = 7.
    m.x.data()[(static_cast<int64_t>(j) - 1) * m.n + (i - 1)] += value;
}

void SET_ELEMENT_DENSEM(double value, int32_t i, int32_t j, densem& m) {
    check_index("SET_ELEMENT_DENSEM", i, j, m.n);
    m.x.data()[(static_cast<int64_t>(j) - 1) * m.n + (i - 1)] = value;
}

double GET_ELEMENT_DENSEM(int32_t i, int32_t j, const densem& m) {
    check_index("GET_ELEMENT_DENSEM", i, j, m.n);
    return m.x.data()[(static_cast<int64_t>(j) - 1) * m.n + (i - 1)];
}

void COPY_DENSEM(densem& t, const densem& s) {
    // INIT_DENSEM zeroes the target, so a self-copy would wipe the matrix.
    if (&t == &s) return;
    INIT_DENSEM(t, s.n);
    // When the source array does not match its order, t stays zero.
    if (s.x.size() == t.x.size()) t.x = s.x;
}

}  // namespace quarnel
