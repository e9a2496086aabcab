// Heritability of gene content, marker by marker: the animal-model equations of the genotyped
// animals and their ancestors, factorised once per variance ratio, and the per-marker solves.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

struct sub_pedigree;

// The genotype storage handed to the test: the first present of real64, int8, pack32 is used;
// none present runs no kernel. Orientation 'N': one row per animal; 'T': one column per animal
// (the packed storage takes 'T' only).
struct h2gc_storage {
    const Mat<double>* real64 = nullptr;  // (animals, markers) or (markers, animals)
    const Mat<int8_t>* int8 = nullptr;
    const Mat<int32_t>* pack32 = nullptr;  // (words, animals)
    char orientation = 'N';
    bool codes = false;  // real64 holds one-character codes (a 3 or a 4 is missing), not contents
};

// `qc_h2gc_test`: for lambda = (1 - h2) / h2 builds the equations
//   [ n  1'Z ; Z'1  Z'Z + lambda A^-1 ] [ mu ; a ] = [ 1'y ; Z'y ]
// over the genotyped animals with a pedigree row (pedigree_rows(j) > 0) and not flagged in
// animal_excluded (flagged animals stay out of the records, so they cannot bias the fit), and
// A of those animals and all their ancestors (groups dropped, inbreeding by Meuwissen and Luo);
// returns log|C| and nsub, and per marker not excluded the estimates of the mean, the residual
// variance and the additive variance (residual / lambda); excluded markers keep their entries.
// status: the inbreeding's status, then the kernel's (0, or -1 for a refused orientation).
// The sparse package is reset before return; two tests must not run at the same time.
// cost: one sparse factorisation plus one solve per marker; workspace: the equations, the
// exported factor, and per thread one vector of nsub + 1 reals and one marker buffer.
void qc_h2gc_test(MatRef<const int32_t> parent_table, const Vec<uint8_t>& marker_excluded,
                  const Vec<uint8_t>& animal_excluded, const Vec<int32_t>& pedigree_rows,
                  double lambda, double& log_determinant, Vec<double>& mean,
                  Vec<double>& residual_variance, Vec<double>& additive_variance, int32_t& status,
                  int32_t& nsub, const h2gc_storage& storage = {},
                  std::optional<int32_t> log_unit = std::nullopt,
                  std::optional<int32_t> threads = std::nullopt);

// Steps of the test as separate operations. The sub-pedigree of the genotyped animals with its
// inbreeding (status of the inbreeding).
void qc_h2gc_sub_pedigree(const Vec<int32_t>& pedigree_rows, MatRef<const int32_t> parent_table,
                          sub_pedigree& subp, int32_t& status);
// lambda A^-1 of the sub-pedigree rped/rf added on rows offset + k of an upper-stored hash
// matrix. A parent above nsub is unknown when drop_groups, else keeps row offset + parent with
// the unknown-parent coefficient 2 and its rf entry (rf must then cover it).
void qc_h2gc_add_pedigree_inverse(const Mat<int32_t>& rped, const std::vector<double>& rf,
                                  double lambda, int32_t offset, bool drop_groups, sparse_hashm& C);
// The record part (row 1 the mean, row k + 1 animal k) and, when lambda is not 0, lambda A^-1,
// into an initialised hash matrix of order nsub + 1.
void qc_h2gc_build_equations(const Vec<int32_t>& pedigree_rows, const Vec<uint8_t>& animal_excluded,
                             const Vec<int32_t>& newid, const Mat<int32_t>& rped,
                             const std::vector<double>& rf, double lambda, sparse_hashm& C);

// Per-marker kernels: for every marker not excluded, the gene contents y (5 missing, and in the
// int8 and packed storages, or the real64 one with `codes`, 3 and 4 too; replaced by the mean of
// the called, unflagged animals), w = C^-1 [1'y*; Z'y*] through the exported
// factor (iperm maps equations to factor positions), mean = w(1), residual = y*'(y* - mu - a)
// over the records divided by (c - 1) (c = unflagged animals, with or without a pedigree row;
// undivided when c <= 1), additive = residual / lambda. Animals sharing a pedigree row add
// their gene contents to its right-hand side. status 0, or -1 for a refused orientation (no
// output). threads >= 2 runs the markers in one parallel region (the runtime's team) in
// contiguous blocks; results do not depend on the thread count.
// cost: per marker one pass over the animals and one solve; workspace per thread: nsub + 1
// reals and one marker buffer.
void QC_H2GC_KERNEL_REAL64(const Mat<double>& genotypes, char orientation, double lambda,
                           const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                           const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                           const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                           Vec<double>& residual_variance, Vec<double>& additive_variance,
                           int32_t& status, std::optional<int32_t> threads = std::nullopt,
                           bool codes = false);
void QC_H2GC_KERNEL_INT8(const Mat<int8_t>& genotypes, char orientation, double lambda,
                         const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                         const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                         const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                         Vec<double>& residual_variance, Vec<double>& additive_variance,
                         int32_t& status, std::optional<int32_t> threads = std::nullopt);
void QC_H2GC_KERNEL_32(const Mat<int32_t>& genotypes, char orientation, double lambda,
                       const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                       const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                       const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                       Vec<double>& residual_variance, Vec<double>& additive_variance,
                       int32_t& status, std::optional<int32_t> threads = std::nullopt);
void QC_H2GC_KERNEL_64(const Mat<int64_t>& genotypes, char orientation, double lambda,
                       const Vec<uint8_t>& marker_excluded, const Vec<uint8_t>& animal_excluded,
                       const Vec<int32_t>& pedigree_rows, const Vec<int32_t>& newid,
                       const sparse_ija& factor, const Vec<int32_t>& iperm, Vec<double>& mean,
                       Vec<double>& residual_variance, Vec<double>& additive_variance,
                       int32_t& status, std::optional<int32_t> threads = std::nullopt);

// One marker's steps: the mean of the called, unflagged gene contents (0 when none); the
// right-hand side w (n entries, zeroed first); the residual variance from the solution w. A gene
// content is missing when it is 5, and with `codes` when it is not 0, 1 or 2.
template <class T>
double qc_h2gc_mean(strided_ref<const T> y, const Vec<int32_t>& pedigree_rows,
                    const Vec<uint8_t>& animal_excluded, bool codes = false);
template <class T>
void qc_h2gc_rhs(strided_ref<const T> y, const Vec<int32_t>& pedigree_rows,
                 const Vec<int32_t>& newid, const Vec<uint8_t>& animal_excluded, double mean,
                 Vec<double>& w, bool codes = false);
template <class T>
double qc_h2gc_residual_variance(strided_ref<const T> y, const Vec<int32_t>& pedigree_rows,
                                 const Vec<int32_t>& newid, const Vec<uint8_t>& animal_excluded,
                                 double mean, const Vec<double>& w, bool codes = false);

}  // namespace quarnel
