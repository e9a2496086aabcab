// The packed symmetric matrix `dense_symm` (upper triangle by rows): initialisation, element
// access of the upper triangle, copies between it and `densem`.
#include "base/listout.h"
#include "sparse/dense.h"

namespace quarnel {

namespace {

// Position of (i, j), i <= j, after the checks that every element operation makes.
inline int64_t upper_position(const char* routine, int32_t i, int32_t j, const dense_symm& m) {
    if (j < i) stop_with("Warning !!! this is an upper-triangular matrix");
    if (i < 1 || j > m.n) {
        stop_with(routine, ": element outside the matrix: row", i, "column", j, "order", m.n);
    }
    return symm_packed_index(i, j, m.n);
}

}  // namespace

void INIT_DENSE_SYMM(dense_symm& m, int32_t n) {
    const int64_t len = symm_packed_length(n);
    if (m.n == n && m.x.size() == len) {
        m.x.fill(0.0);
    } else {
        m.x.clear();
        m.x.resize(len, 0.0);
    }
    m.n = n;
}

void DESTROY_DENSE_SYMM(dense_symm& m) {
    m.n = 0;
    m.x.clear();
}

void NULLIFY_DENSE_SYMM(dense_symm& m) {
    m.n = 0;
    m.x.clear();
}

void ADD_ELEMENT_DENSE_SYMM(double value, int32_t i, int32_t j, dense_symm& m) {
    m.x(upper_position("ADD_ELEMENT_DENSE_SYMM", i, j, m)) += value;
}

void SET_ELEMENT_DENSE_SYMM(double value, int32_t i, int32_t j, dense_symm& m) {
    m.x(upper_position("SET_ELEMENT_DENSE_SYMM", i, j, m)) = value;
}

double GET_ELEMENT_DENSE_SYMM(int32_t i, int32_t j, const dense_symm& m) {
    return m.x(upper_position("GET_ELEMENT_DENSE_SYMM", i, j, m));
}

void COPY_DENSE_SYMM(dense_symm& t, const dense_symm& s) {
    if (&t == &s) return;
    INIT_DENSE_SYMM(t, s.n);
    if (s.x.size() == t.x.size()) t.x = s.x;
}

// t(r, c) = s(min(r, c), max(r, c)) for every r, c. cost: n^2.
void COPY_DENSE_SYMM_DENSEM(densem& t, const dense_symm& s) {
    const int64_t n = s.n;
    INIT_DENSEM(t, s.n);
    if (s.x.size() < symm_packed_length(n)) return;
    const double* p = s.x.data();
    double* x = t.x.data();
    int64_t k = 0;  // 0-based packed position of (i, i)
    for (int64_t i = 1; i <= n; ++i) {
        for (int64_t j = i; j <= n; ++j, ++k) {
            x[(j - 1) * n + (i - 1)] = p[k];
            x[(i - 1) * n + (j - 1)] = p[k];
        }
    }
}

// Packed (i, j) = s(i, j) for j >= i; the lower triangle of s is not read.
void CONVERT_DENSEM_DENSE_SYMM(dense_symm& t, const densem& s) {
    const int64_t n = s.n;
    INIT_DENSE_SYMM(t, s.n);
    if (s.x.size() < n * n) return;
    const double* x = s.x.data();
    double* p = t.x.data();
    int64_t k = 0;
    for (int64_t i = 1; i <= n; ++i) {
        for (int64_t j = i; j <= n; ++j, ++k) p[k] = x[(j - 1) * n + (i - 1)];
    }
}

}  // namespace quarnel
