// GmA22/GimA22i as one element loop with three stores: dense, packed upper triangle, hash keyed
// by pedigree numbers.
#include "genomic/relationships/gma22_storage.h"

#include <algorithm>

#include "base/listout.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {

namespace {

// The frame shared by the three forms: `init(n)` makes the result once the orders agree, then
// `store(i, j, value)` receives each element visited: all (i, j) when `upper_only` is false,
// else j >= i.
template <class Init, class Store>
void gma22_frame(const char* storage_line, const densem& X, const densem& Y, bool upper_only,
                 std::optional<double> s, std::optional<double> w1, std::optional<double> w2,
                 Init init, Store store) {
    const double scale = s.value_or(1.0), a = w1.value_or(1.0), b = w2.value_or(-1.0);
    const float t0 = cpu_seconds();
    const bool verbose = genomic().opt.msg >= 1;
    if (verbose) list_write(storage_line);
    if (X.n != Y.n) {
        list_write();
        list_write("Dimension of G(i) and A22(i) not match !!!! ");
        list_write(" G(i)   N=", X.n);
        list_write(" A22(i) N=", Y.n);
        stop(1);
    }
    const int32_t n = X.n;
    init(n);
    if (upper_only) {
        for (int32_t i = 1; i <= n; ++i)
            for (int32_t j = i; j <= n; ++j) store(i, j, (a * X.x(i, j) + b * Y.x(i, j)) * scale);
    } else {
        for (int32_t i = 1; i <= n; ++i)
            for (int32_t j = 1; j <= n; ++j) store(i, j, (a * X.x(i, j) + b * Y.x(i, j)) * scale);
    }
    if (verbose) {
        list_write("Calculating GmA22/GimA22i Matrix...elapsed time", cpu_seconds() - t0);
    }
}

}  // namespace

void create_gma22_densem(const densem& X, const densem& Y, densem& R, std::optional<double> s,
                         std::optional<double> w1, std::optional<double> w2) {
    gma22_frame(
        "Calculating GmA22/GimA22i Matrix Densem storage", X, Y, false, s, w1, w2,
        [&](int32_t n) { INIT_DENSEM(R, n); },
        [&](int32_t i, int32_t j, double v) { R.x(i, j) += v; });
}

void create_gma22_dense_symm(const densem& X, const densem& Y, dense_symm& R,
                             std::optional<double> s, std::optional<double> w1,
                             std::optional<double> w2) {
    gma22_frame(
        "Calculating GmA22/GimA22i Matrix Dense_symm storage", X, Y, true, s, w1, w2,
        [&](int32_t n) { INIT_DENSE_SYMM(R, n); },
        [&](int32_t i, int32_t j, double v) { ADD_ELEMENT_DENSE_SYMM(v, i, j, R); });
}

void create_gma22_sparse_hashm(const densem& X, const densem& Y, sparse_hashm& R,
                               std::optional<double> s, std::optional<double> w1,
                               std::optional<double> w2) {
    const Vec<int32_t>& id = genomic().data.genId;
    gma22_frame(
        "Calculating GmA22/GimA22i Matrix Sparse_hashm storage", X, Y, true, s, w1, w2,
        [&](int32_t) { INIT_SPARSE_HASHM8(R, pedigree_key_order()); },
        [&](int32_t i, int32_t j, double v) {
            // Pedigree numbers may run against the genotype order: the upper element is at
            // (min, max), or the upper-stored matrix would drop it.
            ADD_ELEMENT_HASHM(v, std::min(id(i), id(j)), std::max(id(i), id(j)), R);
        });
}

}  // namespace quarnel
