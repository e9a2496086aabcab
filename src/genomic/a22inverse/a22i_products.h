// Products of A22^-1 = Ai22 - Ai21 Ai11^-1 Ai21' with vectors and dense matrices through the
// components (one solve with the exported factor of Ai11 per column), and record scaling.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "genomic/a22inverse/a22ic.h"
#include "sparse/ija.h"

namespace quarnel {

// The components as the products read them. N1 = rows of Ai11f (0: A22^-1 = Ai22), N2 = rows
// of Ai22; iperm(i) is the factor position of row i of Ai11.
struct a22i_parts {
    const sparse_ija& Ai11f;
    const sparse_ija& Ai21;
    const sparse_ija& Ai22;
    const Vec<int32_t>& iperm;
};
inline a22i_parts parts_of(const a22ic& r) { return {r.Ai11f, r.Ai21, r.Ai22, r.iperm}; }

// Per-thread work vectors of the products: z (N1, factor order), w2 (N2), a copy of x.
struct a22i_work {
    Vec<double> z, w2, x;
    explicit a22i_work(const a22i_parts& p);
};

// y := beta y + alpha A22^-1 x (beta 0: y is not read). Ai21' x goes straight into factor
// order, is solved there, and Ai21 takes it back, so no permuted copy is made.
// cost: Ai22 and twice Ai21 once each, one forward and back solve with Ai11f.
// workspace: `w`, and a vector of N2 for Ai22 x.
void a22i_apply(double alpha, const a22i_parts& p, strided_ref<const double> x, double beta,
                strided_ref<double> y, a22i_work& w);

// `a22i_times_vector`: y := beta y + alpha A22^-1 x on the calling thread. Thread-safe.
void a22i_times_vector(double alpha, const sparse_ija& Ai11f, const sparse_ija& Ai21,
                       const sparse_ija& Ai22, const Vec<int32_t>& iperm,
                       strided_ref<const double> x, double beta, strided_ref<double> y);
// `add_a22i_times_vector`: y := y + alpha A22^-1 x.
void add_a22i_times_vector(strided_ref<double> y, double alpha, const sparse_ija& Ai11f,
                           const sparse_ija& Ai21, const sparse_ija& Ai22,
                           const Vec<int32_t>& iperm, strided_ref<const double> x);

// `A22I_TIMES_MATRIX`: C := beta C + alpha A22^-1 X over the columns of X (N2 rows), the
// columns shared among nthreads threads in contiguous blocks; each column is computed whole by
// one thread, so the result does not depend on the thread count. workspace: a22i_work per thread.
void A22I_TIMES_MATRIX(double alpha, const sparse_ija& Ai11f, const sparse_ija& Ai21,
                       const sparse_ija& Ai22, const Vec<int32_t>& iperm, MatRef<const double> X,
                       double beta, MatRef<double> C, std::optional<int32_t> nthreads = {});
// `add_a22i_times_matrix`: C := C + alpha A22^-1 X.
void add_a22i_times_matrix(MatRef<double> C, double alpha, const sparse_ija& Ai11f,
                           const sparse_ija& Ai21, const sparse_ija& Ai22,
                           const Vec<int32_t>& iperm, MatRef<const double> X,
                           std::optional<int32_t> nthreads = {});

// The record forms: the same products with the record's components.
void A22IC_TIMES_MATRIX(double alpha, const a22ic& r, MatRef<const double> X, double beta,
                        MatRef<double> C, std::optional<int32_t> nthreads = {});
void a22ic_times_vector(double alpha, const a22ic& r, strided_ref<const double> x, double beta,
                        strided_ref<double> y);
void add_a22ic_times_matrix(MatRef<double> C, double alpha, const a22ic& r, MatRef<const double> X,
                            std::optional<int32_t> nthreads = {});
void add_a22ic_times_vector(strided_ref<double> y, double alpha, const a22ic& r,
                            strided_ref<const double> x);

// `scale_a22ic`: the record then stands for factor * A22^-1: Ai22 times factor, Ai21 times
// sqrt(factor), omega times factor. A negative factor stops the run (its square root is not a
// number). Ai11, the factor, iperm and A22iD are not changed.
void scale_a22ic(double factor, a22ic& r);

// `A22i_times_Q`: C := C + weight A22^-1 Q, serially, column by column.
void A22i_times_Q(MatRef<double> C, double weight, const sparse_ija& Ai11f, const sparse_ija& Ai21,
                  const sparse_ija& Ai22, const Vec<int32_t>& iperm, MatRef<const double> Q);
// `a22i_element`: element (j, i) of A22^-1, one full product with a unit vector.
double a22i_element(int32_t i, int32_t j, const sparse_ija& Ai11f, const sparse_ija& Ai21,
                    const sparse_ija& Ai22, const Vec<int32_t>& iperm);

}  // namespace quarnel
