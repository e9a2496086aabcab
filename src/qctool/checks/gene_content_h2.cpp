// Heritability of gene content: sub-pedigree, equations, one factorisation, per-marker solves.
#include "qctool/checks/gene_content_h2.h"

#include <array>
#include <vector>

#include "base/region_exception.h"
#include "genotypes/kernels/genotype_codes.h"
#include "pedigree/inbreeding_driver.h"
#include "pedigree/sub_pedigree.h"
#include "sparse/exported_factor_solve.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

namespace {

// A gene content that takes no part in the fit: 5, and with `codes` (the one-byte and packed
// storages, and the double storage of a file of one-character codes) every code but 0, 1 and 2,
// so that a 3 or a 4 is missing in every storage.
template <class T>
bool missing(T y, bool codes) {
    // Without `codes` the test is an exact comparison with 5, so a fractional content such as
    // 0.37, and also a 3.0 or a 4.0, takes part in the fit.
    return codes ? !is_allele_count(y) : y == T(5);
}

// An index past the end counts as not flagged, so an empty vector excludes nothing and a short one
// needs no padding. Markers and animals share this rule.
bool flagged(const Vec<uint8_t>& flags, int64_t j) { return j <= flags.size() && flags(j) != 0; }

// The record of animal j: its equation k + 1 (k = sub-pedigree number), or 0 when it has none.
int32_t record_row(int64_t j, const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid) {
    // The range test on p has to come before newid(p), because a pedigree row below 1 or above
    // newid.size() has no entry there.
    const int32_t p = pedigree_rows(j);
    if (p < 1 || p > newid.size()) return 0;
    const int32_t k = newid(p);
    // Equation 1 is the mean, hence the shift: sub-pedigree number 1 owns equation 2. A returned 0
    // therefore cannot collide with a real equation, and callers use it as "skip".
    return k >= 1 ? k + 1 : 0;
}

// The code of marker i of animal j in a packed storage (one column per animal).
int32_t packed_code(const Mat<int32_t>& g, int64_t j, int64_t i) {
    return get_genotype_32(strided_ref<const int32_t>(g.col(j)), static_cast<int32_t>(i));
}
int32_t packed_code(const Mat<int64_t>& g, int64_t j, int64_t i) {
    return get_genotype_64(strided_ref<const int64_t>(g.col(j)), static_cast<int32_t>(i));
}

// How one marker's gene contents are read: a strided view into the storage, or the marker
// decoded into a per-thread buffer.
enum class reader_kind { strided_rows, strided_columns, pack32, pack64 };

// E is the element type of the storage and T the type handed to the per-marker steps. They are
// equal for the dense storages and differ for the packed ones, where a marker is decoded first.
// Iteration i writes only entry i of the three output vectors, so the threads need no locking.
template <class E, class T>
void marker_loop(const Mat<E>& g, reader_kind kind, int64_t markers, double lambda,
                 const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                 const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                 const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                 Vec<double>& residual_variance, Vec<double>& additive_variance, int32_t t,
                 bool codes) {
    // The animal count comes from pedigree_rows, not from the matrix, so the storage must hold at
    // least that many animals.
    const int64_t animals = pedigree_rows.size();
    const int64_t n = factor.n;
    // An exception must not leave an OpenMP region, so it is caught here and raised again once the
    // threads have joined.
    region_exception failure;  // the workspaces and the solves allocate inside the region
#pragma omp parallel if (t >= 2)
    {
        // Declared inside the region, so that every thread owns its right-hand side and its marker
        // buffer and reuses both from one marker to the next.
        Vec<double> w;
        Vec<T> buffer;
        failure.run([&] {
            w.resize(n);
            // Rows-as-animals storage is read in place, since a marker is already one contiguous
            // column; the other kinds need room for one value per animal.
            buffer.resize(kind == reader_kind::strided_rows ? 0 : animals);
        });
#pragma omp for schedule(static)
        for (int64_t i = 1; i <= markers; ++i) {
            // Skipping before any work leaves the caller's entries for this marker as they were.
            if (flagged(marker_excluded, i)) continue;
            failure.run([&] {
                strided_ref<const T> y;
                switch (kind) {
                    case reader_kind::strided_rows:  // (animals, markers): column i
                        // The kind is a run-time value but the types are fixed at compile time;
                        // `if constexpr` keeps a branch that does not fit E and T from being
                        // compiled. The callers pair kind and types so that the selected branch is
                        // a compiled one.
                        if constexpr (std::is_same_v<E, T>) {
                            // Columns are ld() elements apart, which may be more than the number
                            // of rows, so the start of marker i is computed from ld().
                            y = strided_ref<const T>(g.data() + (i - 1) * g.ld());
                        }
                        break;
                    case reader_kind::strided_columns:  // (markers, animals): row i, copied
                        if constexpr (std::is_same_v<E, T>) {
                            // The row is gathered once because the three steps below each pass
                            // over the animals; they then read consecutive memory instead of
                            // jumping a column per animal.
                            for (int64_t j = 1; j <= animals; ++j) buffer(j) = g(i, j);
                        }
                        y = strided_ref<const T>(buffer.data());
                        break;
                    case reader_kind::pack32:
                    case reader_kind::pack64:
                        if constexpr (std::is_integral_v<E> && sizeof(E) >= 4) {
                            for (int64_t j = 1; j <= animals; ++j) {
                                buffer(j) = static_cast<T>(packed_code(g, j, i));
                            }
                        }
                        y = strided_ref<const T>(buffer.data());
                        break;
                }
                // The order is fixed: the mean fills in missing contents in the right-hand side,
                // the solve replaces w by the solution, and the residual step needs that solution
                // together with the same m, so that both steps see identical filled-in contents.
                const double m = qc_h2gc_mean<T>(y, pedigree_rows, animal_excluded, codes);
                qc_h2gc_rhs<T>(y, pedigree_rows, newid, animal_excluded, m, w, codes);
                // Solves in place: on entry w is the right-hand side, afterwards w(1) is the mean
                // and w(k + 1) the effect of sub-pedigree animal k.
                SOLVE_FACTOR_IJA(factor, strided_ref<double>(w), nullptr, iperm.data());
                const double r = qc_h2gc_residual_variance<T>(y, pedigree_rows, newid,
                                                              animal_excluded, m, w, codes);
                mean(i) = w(1);
                residual_variance(i) = r;
                // The variance ratio is given, not estimated per marker. With h2 = 0.2, lambda is
                // 4, and a residual variance of 0.4 gives an additive variance of 0.1, which is
                // again 0.2 of the total 0.5.
                additive_variance(i) = r / lambda;
            });
        }
    }
    failure.rethrow_if_any();
}

bool orientation_n(char o) { return o == 'N' || o == 'n'; }
bool orientation_t(char o) { return o == 'T' || o == 't'; }

// Takes the number of markers from the matrix dimension that the orientation assigns to them, so
// marker_excluded may be shorter than that or empty.
template <class T>
void dense_kernel(const Mat<T>& g, char orientation, double lambda,
                  const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                  const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                  const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                  Vec<double>& residual_variance, Vec<double>& additive_variance, int32_t& status,
                  std::optional<int32_t> threads, bool codes) {
    status = 0;
    const int32_t t = threads.value_or(1);
    if (orientation_n(orientation)) {
        marker_loop<T, T>(g, reader_kind::strided_rows, g.cols(), lambda, marker_excluded,
                          animal_excluded, pedigree_rows, newid, factor, iperm, mean,
                          residual_variance, additive_variance, t, codes);
    } else if (orientation_t(orientation)) {
        marker_loop<T, T>(g, reader_kind::strided_columns, g.rows(), lambda, marker_excluded,
                          animal_excluded, pedigree_rows, newid, factor, iperm, mean,
                          residual_variance, additive_variance, t, codes);
    } else {
        // Nothing has been computed at this point, so the three output vectors keep their
        // contents.
        status = -1;
    }
}

template <class W>
void packed_kernel(const Mat<W>& g, char orientation, double lambda,
                   const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                   const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                   const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                   Vec<double>& residual_variance, Vec<double>& additive_variance, int32_t& status,
                   std::optional<int32_t> threads) {
    status = 0;
    if (!orientation_t(orientation)) {
        status = -1;
        return;
    }
    // The marker count is taken from marker_excluded because the matrix rows count words, not
    // markers: with 16 codes in a 32-bit word, 20 markers fill 2 words that have room for 32. The
    // vector must thus have one entry per marker even when none is excluded.
    marker_loop<W, genotype_code>(g, sizeof(W) == 4 ? reader_kind::pack32 : reader_kind::pack64,
                                  marker_excluded.size(), lambda, marker_excluded, animal_excluded,
                                  pedigree_rows, newid, factor, iperm, mean, residual_variance,
                                  additive_variance, threads.value_or(1), true);
}

}  // namespace

// Animals without a pedigree row also contribute, although they have no equation; only flagged and
// missing ones are left out. Contents 0, 2, 5, 1 give 3 / 3 = 1.
template <class T>
double qc_h2gc_mean(strided_ref<const T> y, const Vec<int32_t>& pedigree_rows,
                    const Vec<uint8_t>& animal_excluded, bool codes) {
    double sum = 0;
    int64_t count = 0;
    for (int64_t j = 1; j <= pedigree_rows.size(); ++j) {
        if (flagged(animal_excluded, j) || missing(y(j), codes)) continue;
        sum += static_cast<double>(y(j));
        ++count;
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// Must select the same animals as qc_h2gc_build_equations, or the right-hand side would belong to
// other records than the matrix. Contents 0, 2, 5, 1 on equations 2 to 5 with mean 1 give w = (4,
// 0, 2, 1, 1).
template <class T>
void qc_h2gc_rhs(strided_ref<const T> y, const Vec<int32_t>& pedigree_rows,
                 const Vec<int32_t>& newid, const Vec<uint8_t>& animal_excluded, double mean,
                 Vec<double>& w, bool codes) {
    // w still holds the solution of the thread's previous marker.
    w.fill(0.0);
    double s = 0;
    for (int64_t j = 1; j <= pedigree_rows.size(); ++j) {
        if (flagged(animal_excluded, j)) continue;
        const int32_t row = record_row(j, pedigree_rows, newid);
        if (row == 0) continue;
        const double v = missing(y(j), codes) ? mean : static_cast<double>(y(j));
        w(row) += v;  // animals on one pedigree row are two records of one animal
        s += v;
    }
    // Record equations start at 2, so the loop leaves w(1) alone and the total can be stored at
    // the end.
    w(1) = s;
}

// Multiplying by v instead of squaring the residual gives e'e + lambda a'A^-1 a, provided w solves
// the equations for these same contents. For two unrelated animals with contents 0 and 2 and
// lambda 1, the solution is mean 1 and effects -0.5 and 0.5; the sum is 2 * (2 - 1 - 0.5) = 1, and
// dividing by c - 1 = 1 leaves 1.
template <class T>
double qc_h2gc_residual_variance(strided_ref<const T> y, const Vec<int32_t>& pedigree_rows,
                                 const Vec<int32_t>& newid, const Vec<uint8_t>& animal_excluded,
                                 double mean, const Vec<double>& w, bool codes) {
    double r = 0;
    int64_t c = 0;
    for (int64_t j = 1; j <= pedigree_rows.size(); ++j) {
        if (flagged(animal_excluded, j)) continue;
        // Counted before the row test, so an animal without an equation raises the divisor but
        // adds nothing to the sum.
        ++c;
        const int32_t row = record_row(j, pedigree_rows, newid);
        if (row == 0) continue;
        const double v = missing(y(j), codes) ? mean : static_cast<double>(y(j));
        r += v * (v - w(1) - w(row));
    }
    return c > 1 ? r / static_cast<double>(c - 1) : r;
}

// The header only declares these templates, so other source files can link just the element types
// instantiated here, double and int8_t.
template double qc_h2gc_mean<double>(strided_ref<const double>, const Vec<int32_t>&,
                                     const Vec<uint8_t>&, bool);
template double qc_h2gc_mean<int8_t>(strided_ref<const int8_t>, const Vec<int32_t>&,
                                     const Vec<uint8_t>&, bool);
template void qc_h2gc_rhs<double>(strided_ref<const double>, const Vec<int32_t>&,
                                  const Vec<int32_t>&, const Vec<uint8_t>&, double, Vec<double>&,
                                  bool);
template void qc_h2gc_rhs<int8_t>(strided_ref<const int8_t>, const Vec<int32_t>&,
                                  const Vec<int32_t>&, const Vec<uint8_t>&, double, Vec<double>&,
                                  bool);
template double qc_h2gc_residual_variance<double>(strided_ref<const double>, const Vec<int32_t>&,
                                                  const Vec<int32_t>&, const Vec<uint8_t>&, double,
                                                  const Vec<double>&, bool);
template double qc_h2gc_residual_variance<int8_t>(strided_ref<const int8_t>, const Vec<int32_t>&,
                                                  const Vec<int32_t>&, const Vec<uint8_t>&, double,
                                                  const Vec<double>&, bool);

void qc_h2gc_sub_pedigree(const Vec<int32_t>& pedigree_rows, MatRef<const int32_t> parent_table,
                          sub_pedigree& subp, int32_t& status) {
    // The extraction must come first: the inbreeding step works on the sub-pedigree it fills.
    extract_sub_pedigree_nof(pedigree_rows, parent_table, subp, true, 0);
    sub_pedigree_inbreeding(subp, status);
}

// Builds the inverse directly from the pedigree by Henderson's rules, without forming A: an animal
// adds K v v' on itself and its known parents, with v = (1, -0.5, -0.5) and K = lambda divided by
// its Mendelian sampling variance, denominator / 4.
void qc_h2gc_add_pedigree_inverse(const Mat<int32_t>& rped, const std::vector<double>& rf,
                                  double lambda, int32_t offset, bool drop_groups,
                                  sparse_hashm& C) {
    const int32_t nsub = static_cast<int32_t>(rped.cols());
    for (int32_t i = 1; i <= nsub; ++i) {
        // A 0 marks a parent without a row; such pairs are skipped below.
        std::array<int32_t, 3> row = {offset + i, 0, 0};
        const std::array<double, 3> v = {1.0, -0.5, -0.5};
        double denominator = 0;
        for (int32_t q = 1; q <= 2; ++q) {
            const int32_t p = rped(q, i);
            const bool known = p >= 1 && (p <= nsub || !drop_groups);
            if (known) {
                row[static_cast<std::size_t>(q)] = offset + p;
                // rf is indexed from 1 like the animals. Inbreeding of a parent lowers the
                // denominator: a parent with coefficient 0.25 adds 0.75 instead of 1.
                denominator += (p <= nsub ? 1.0 : 2.0) * (1.0 - rf[static_cast<std::size_t>(p)]);
            } else {
                denominator += 2.0;
            }
        }
        // With lambda 1 and no inbreeding, two known parents give 4 / 2 = 2, one gives 4 / 3 and
        // none gives 1. For K = 2 the animal's diagonal gets 2, animal-parent pairs -1 and parent
        // pairs 0.5.
        const double K = lambda * 4.0 / denominator;
        for (std::size_t a = 0; a < 3; ++a) {
            // Running over both orders of a pair matters when the two parents are the same animal:
            // the four parent terms of K / 4 then meet on one diagonal element and add up to K.
            for (std::size_t b = 0; b < 3; ++b) {
                if (row[a] == 0 || row[b] == 0) continue;
                ADD_ELEMENT_HASHM(K * v[a] * v[b], row[a], row[b], C);
            }
        }
    }
}

void qc_h2gc_build_equations(const Vec<int32_t>& pedigree_rows, const Vec<uint8_t>& animal_excluded,
                             const Vec<int32_t>& newid, const Mat<int32_t>& rped,
                             const std::vector<double>& rf, double lambda, sparse_hashm& C) {
    int32_t records = 0;
    for (int64_t j = 1; j <= pedigree_rows.size(); ++j) {
        if (flagged(animal_excluded, j)) continue;
        const int32_t row = record_row(j, pedigree_rows, newid);
        if (row == 0) continue;
        ++records;
        // Contributions accumulate, so two animals on one pedigree row put 2 on that diagonal, in
        // step with the right-hand side, which sums their contents.
        ADD_ELEMENT_HASHM(1.0, row, 1, C);
        ADD_ELEMENT_HASHM(1.0, 1, row, C);
        ADD_ELEMENT_HASHM(1.0, row, row, C);
    }
    // Only animals with an equation are counted here, unlike the divisor in
    // qc_h2gc_residual_variance.
    ADD_ELEMENT_HASHM(static_cast<double>(records), 1, 1, C);
    // Offset 1 keeps row 1 for the mean, matching the k + 1 of record_row.
    if (lambda != 0.0) qc_h2gc_add_pedigree_inverse(rped, rf, lambda, 1, true, C);
}

void qc_h2gc_test(MatRef<const int32_t> parent_table, const Vec<uint8_t>& marker_excluded,
                  const Vec<uint8_t>& animal_excluded, const Vec<int32_t>& pedigree_rows,
                  double lambda, double& log_determinant, Vec<double>& mean,
                  Vec<double>& residual_variance, Vec<double>& additive_variance, int32_t& status,
                  int32_t& nsub, const h2gc_storage& storage, std::optional<int32_t> /*log_unit*/,
                  std::optional<int32_t> threads) {
    sub_pedigree subp;
    qc_h2gc_sub_pedigree(pedigree_rows, parent_table, subp, status);
    nsub = subp.nsub;
    const int32_t n = subp.nsub + 1;
    sparse_hashm hash;
    INIT_SPARSE_HASHM8(hash, n);
    qc_h2gc_build_equations(pedigree_rows, animal_excluded, subp.iperm, subp.rped, subp.rf, lambda,
                            hash);
    sparse_ija C;
    CONVERT_HASH_IJA(C, hash);
    DESTROY_SPARSE_HASHM(hash);
    // The factorisation has to precede the queries for the determinant, the permutation and the
    // factor. It depends on lambda and the animals but not on a marker's contents, which is why
    // one serves the whole marker loop.
    TORNIXER4("factorization", C);
    TORNIXER4("ldet", C, {.DET = &log_determinant});
    Vec<int32_t> perm(n), iperm(n);
    TORNIXER4("perm", C, {.PERM = strided_ref<int32_t>(perm)});
    // Inverts the permutation: perm = (3, 1, 2) gives iperm = (2, 3, 1).
    for (int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
    sparse_ija factor;
    // Exported before the reset, so the kernels can solve from this copy after the package has
    // dropped its own state and C is gone.
    TORNIXER4("export", C, {.factija = &factor});
    TORNIXER4("reset", C);
    DESTROY_IJA(C);
    const char o = storage.orientation;
    if (storage.real64) {
        // Two different maps are passed: subp.iperm takes a pedigree row to its sub-pedigree
        // number, while the local iperm takes an equation to its position in the factor. Both are
        // integer vectors, so swapping them would still compile.
        QC_H2GC_KERNEL_REAL64(*storage.real64, o, lambda, marker_excluded, animal_excluded,
                              pedigree_rows, subp.iperm, factor, iperm, mean, residual_variance,
                              additive_variance, status, threads, storage.codes);
    } else if (storage.int8) {
        QC_H2GC_KERNEL_INT8(*storage.int8, o, lambda, marker_excluded, animal_excluded,
                            pedigree_rows, subp.iperm, factor, iperm, mean, residual_variance,
                            additive_variance, status, threads);
    } else if (storage.pack32) {
        QC_H2GC_KERNEL_32(*storage.pack32, o, lambda, marker_excluded, animal_excluded,
                          pedigree_rows, subp.iperm, factor, iperm, mean, residual_variance,
                          additive_variance, status, threads);
    }
    // Freed only now because the kernels read subp.iperm for every animal.
    free_sub_pedigree(subp);
    DESTROY_IJA(factor);
}

void QC_H2GC_KERNEL_REAL64(const Mat<double>& genotypes, char orientation, double lambda,
                           const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                           const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                           const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                           Vec<double>& residual_variance, Vec<double>& additive_variance,
                           int32_t& status, std::optional<int32_t> threads, bool codes) {
    dense_kernel(genotypes, orientation, lambda, marker_excluded, animal_excluded, pedigree_rows,
                 newid, factor, iperm, mean, residual_variance, additive_variance, status, threads,
                 codes);
}

void QC_H2GC_KERNEL_INT8(const Mat<int8_t>& genotypes, char orientation, double lambda,
                         const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                         const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                         const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                         Vec<double>& residual_variance, Vec<double>& additive_variance,
                         int32_t& status, std::optional<int32_t> threads) {
    // The final `true` fixes the code rule for this storage: anything but 0, 1 and 2 is missing.
    dense_kernel(genotypes, orientation, lambda, marker_excluded, animal_excluded, pedigree_rows,
                 newid, factor, iperm, mean, residual_variance, additive_variance, status, threads,
                 true);
}

void QC_H2GC_KERNEL_32(const Mat<int32_t>& genotypes, char orientation, double lambda,
                       const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                       const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                       const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                       Vec<double>& residual_variance, Vec<double>& additive_variance,
                       int32_t& status, std::optional<int32_t> threads) {
    packed_kernel(genotypes, orientation, lambda, marker_excluded, animal_excluded, pedigree_rows,
                  newid, factor, iperm, mean, residual_variance, additive_variance, status,
                  threads);
}

void QC_H2GC_KERNEL_64(const Mat<int64_t>& genotypes, char orientation, double lambda,
                       const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                       const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                       const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                       Vec<double>& residual_variance, Vec<double>& additive_variance,
                       int32_t& status, std::optional<int32_t> threads) {
    // The word type deduced from the matrix selects both the pack64 kind and the 64-bit overload
    // of packed_code.
    packed_kernel(genotypes, orientation, lambda, marker_excluded, animal_excluded, pedigree_rows,
                  newid, factor, iperm, mean, residual_variance, additive_variance, status,
                  threads);
}

}  // namespace quarnel
