// Dense A22 of a sub-pedigree's listed animals by Colleau products, columns in parallel.
#include "genomic/relationships/dense_a22_products.h"

#include <algorithm>

#include "base/console.h"
#include "base/stop.h"
#include "genomic/relationships/a22_unit_columns.h"
#include "pedigree/colleau.h"

namespace quarnel {

namespace {

// Column i of A22 is read from y = A e(listpos(i)); `n` is the length of the vectors.
template <class Product>
void dense_a22_columns(int32_t nlist, const Vec<int32_t>& listpos, int64_t n, Mat<double>& A22,
                       int32_t nthreads, const Product& product) {
    // Clearing comes before the early return, so an empty list still leaves a matrix of zeros, and
    // elements of a larger A22 outside the first nlist rows and columns are 0.
    std::fill(A22.data(), A22.data() + A22.size(), 0.0);
    if (nlist <= 0) return;
    // The helper gathers the listed animals into the first nlist places of a vector of length n,
    // so nlist must not exceed n. With listpos = 4, 2, column 1 comes from the unit vector at 4
    // and holds A(4,4) and A(2,4).
    a22_unit_columns(nlist, listpos, nlist, n, nthreads, product,
                     [&](int32_t i, const Vec<double>& col) {
                         for (int32_t j = 1; j <= nlist; ++j) A22(j, i) = col(j);
                     });
}

}  // namespace

void COMPUTE_DENSE_A22_STANDARD(const sub_pedigree& subp, const Vec<int32_t>& listpos,
                                const Mat<int32_t>& rped, std::span<const double> rf,
                                Mat<double>& A22, int32_t nthreads) {
    const int32_t nsub = static_cast<int32_t>(rped.cols());
    dense_a22_columns(subp.nlist, listpos, nsub, A22, nthreads,
                      [&](Vec<double>& y, const Vec<double>& x, Vec<double>& w) {
                          colleau_a_times_x(nsub, rped.ref(), rf, y, x, w);
                      });
}

void COMPUTE_DENSE_A22_MF(const sub_pedigree& subp, const Vec<int32_t>& listpos,
                          const Mat<int32_t>& rped, std::span<const double> rf,
                          const Mat<double>& Gamma, Mat<double>& A22, int32_t nthreads) {
    const int32_t nsub = static_cast<int32_t>(rped.cols());
    const int64_t m = Gamma.rows();
    // rf is indexed from 0, so it needs nsub + m + 1 entries: with 100 animals and 3 metafounders,
    // 104 pass and 103 stop. The check stands before the parallel work that reads rf and Gamma.
    if (static_cast<int64_t>(rf.size()) <= nsub + m || Gamma.cols() != m) {
        console_line("vectors size mismatch");
        stop(1);
    }
    // The vectors are m longer than in the standard case because the metafounders take positions
    // nsub + 1 to nsub + m.
    dense_a22_columns(subp.nlist, listpos, nsub + m, A22, nthreads,
                      [&](Vec<double>& y, const Vec<double>& x, Vec<double>& w) {
                          colleau_a_times_x_mf(nsub, rped.ref(), rf, y, x, w, Gamma);
                      });
}

}  // namespace quarnel
