// A22, the pedigree relationships among genotyped animals, column by column from Colleau's passes
// through the whole pedigree: dense, as APY blocks in memory, or as APY blocks written to units.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/array.h"

namespace quarnel {

// Shared contract of the four builders below.
// ped (2 x n): sire, dam, parents numbered before progeny, codes >= 0. inb (F) indexed from 0:
// F[0] = 0, F[1..n] the animals', with m >= 1 metafounders F[n+1..n+m]; it must hold more than
// n + m entries and gamma (m x m) must be square, else status 1 and nothing is touched or
// printed. n_mf below 1 is the standard configuration: a parent code outside 1..n is an unknown
// parent with inbreeding 0; with metafounders every code must lie in 1..n+m (not checked).
// perm(k) is the position in geno_ids of the animal at block place k, core places first.
// Columns are dealt to n_threads threads in contiguous ranges (static); each element is
// written by one thread and the statistics are added in column order after the loop, so every
// output, the means included, is the same at any thread count. The means are formed only when
// asked for: mean_diag = sum of diag / n_geno, mean_offdiag = sum off diag / (n_geno (n_geno-1))
// over the whole A22 (0/0 gives NaN). verbosity (default 1): 0 silent, 1 configuration and
// thread lines, 2 also a progress line at most every 30 seconds from thread 0.
// A failed allocation (or a stop) on a thread reaches the caller as that exception once the
// threads have ended.
// cost: one column pass (O(n + m^2)) per computed column. workspace: 2 vectors of n + m per
// thread and n Mendelian-sampling factors.

// d(i) := (k - F(s) - F(t)) / 4, k = 2 plus one for each parent outside 1..n, whose F counts 0
// (standard), or 0.5 - (F(s) + F(t)) / 4 with metafounders (F read at the codes, 0 outside F).
void mendelian_sampling_factors(int32_t n, MatRef<const int32_t> ped, std::span<const double> F,
                                bool with_metafounders, Vec<double>& d);

// The progress line: when now - last > interval, last := now and " Done <count> columns in
// <now - start, F8.1> sec." (without count " Elapsed<F8.1> sec.") is written.
void print_progress(double interval, double start, double& last, double& now,
                    const int32_t* count = nullptr);

// a22 := A(geno_ids, geno_ids), both triangles; the whole of a22 is zeroed first.
void COMPUTE_DENSE_A22_EX(int32_t n_geno, const Vec<int32_t>& geno_ids, MatRef<const int32_t> ped,
                          std::span<const double> inb, int32_t n_mf, const Mat<double>& gamma,
                          Mat<double>& a22, int32_t& status, double* mean_diag = nullptr,
                          double* mean_offdiag = nullptr,
                          std::optional<int32_t> n_threads = std::nullopt,
                          std::optional<int32_t> verbosity = std::nullopt);

// App (n_core x n_core), Apy (n_core x n_noncore) and the Ayy diagonal 1 + F from the n_core
// core columns; with a mean asked for, the non-core columns too, for the statistics only.
void COMPUTE_APYBLOCK_A22_EX(int32_t n_geno, int32_t n_core, const Vec<int32_t>& perm,
                             const Vec<int32_t>& geno_ids, MatRef<const int32_t> ped,
                             std::span<const double> inb, int32_t n_mf, const Mat<double>& gamma,
                             Mat<double>& a_pp, Vec<double>& a_yy_diag, Mat<double>& a_py,
                             int32_t& status, double* mean_diag = nullptr,
                             double* mean_offdiag = nullptr,
                             std::optional<int32_t> n_threads = std::nullopt,
                             std::optional<int32_t> verbosity = std::nullopt);

// The same blocks written to units the caller opened unformatted for writing: per core column k,
// in column order, the records (k, perm(k), App(:, k)) on unit_pp and (k, perm(k), Apy(k, :)) on
// unit_py; unit_yy receives one record 1 + F per non-core animal first. The threads make the
// columns in batches of two per thread and the calling thread writes each batch, so the files are
// the same at any thread count and a failed write stops the run outside the threads. status 2
// (silent, no unit moved) when two units are equal or one is not open, not unformatted or not
// writable; the three units are rewound.
void COMPUTE_APYBLOCK_A22_ONEPYFILE_EX(int32_t n_geno, int32_t n_core, const Vec<int32_t>& perm,
                                       const Vec<int32_t>& geno_ids, MatRef<const int32_t> ped,
                                       std::span<const double> inb, int32_t n_mf,
                                       const Mat<double>& gamma, int32_t unit_pp, int32_t unit_py,
                                       int32_t unit_yy, int32_t& status,
                                       double* mean_diag = nullptr, double* mean_offdiag = nullptr,
                                       std::optional<int32_t> n_threads = std::nullopt,
                                       std::optional<int32_t> verbosity = std::nullopt);

// The A22pp and A22yy files as above, and Apy cut into consecutive blocks of non-core columns,
// block b written to units_py(b) as one record Apy(1..n_core, first..last); every column is
// computed once, so the means always cover A22. Unit checks in order: unit_pp, unit_yy, then per
// listed unit its test and the three-way distinctness (each passing unit is rewound); an empty
// list gives status 2. Each block's columns are shared among the threads and the block is
// written by the calling thread. cost: n_geno column passes. workspace: also n_core x (longest
// block), and n_core x (two per thread) for the core columns.
void COMPUTE_APYBLOCK_A22_MULTIPYFILE_EX(int32_t n_geno, int32_t n_core, const Vec<int32_t>& perm,
                                         const Vec<int32_t>& geno_ids, MatRef<const int32_t> ped,
                                         std::span<const double> inb, int32_t n_mf,
                                         const Mat<double>& gamma, int32_t unit_pp,
                                         const Vec<int32_t>& units_py, int32_t unit_yy,
                                         int32_t& status, double* mean_diag = nullptr,
                                         double* mean_offdiag = nullptr,
                                         std::optional<int32_t> n_threads = std::nullopt,
                                         std::optional<int32_t> verbosity = std::nullopt);

}  // namespace quarnel
