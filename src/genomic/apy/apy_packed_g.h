// The APY G blocks from packed genotypes: decoding of the core and non-core columns, the
// builders on the record, and the in-memory builder with a block width and thread count.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "genomic/state/apy_record.h"

namespace quarnel {

// Z holds one centred column per animal (markers by animals): for marker k of the animal in
// column a with code x, z(k) = (v(x) - centre(k)) * mult(a) [* weight(k)], 0 when x is missing;
// G = alpha Z'Z. Mp columns stand in block order (core animals first).

// Z(:, j) := column j decoded for j = 1..ncol; colsum(k) := sum over j of Z(k, j) (all nm
// entries, zero when ncol < 1); ss += the decoders' sums of squares. Columns are shared among
// `threads` threads (one below 2) in contiguous ranges; the column sums are then formed per
// marker range in column order, so every result is that of one thread.
// cost: nm ncol look-ups and flops.  workspace: ncol doubles.
void DO_DECODE_ZP(int32_t threads, int32_t ncol, int32_t nm, int32_t nw, MatRef<const uint32_t> Mp,
                  strided_ref<const double> mult, strided_ref<const double> centre,
                  MatRef<double> Z, strided_ref<double> colsum, double& ss,
                  const double* weights = nullptr);

// For i = 1..w (nothing when w < 1), the animal a = nc + j0 + i - 1: Zy(:, i) := its column;
// colsum += Zy(:, i); gyy(j0+i-1) := alpha q + beta gyy(j0+i-1) with q its sum of squares;
// diagsum += alpha q. On the calling thread. cost: nm w look-ups and flops.  workspace: none.
void decode_zy_block(int32_t j0, int32_t w, int32_t nc, int32_t nm, int32_t nw,
                     MatRef<const uint32_t> Mp, double alpha, strided_ref<const double> mult,
                     strided_ref<const double> centre, MatRef<double> Zy, double beta,
                     strided_ref<double> gyy, strided_ref<double> colsum, double& diagsum,
                     const double* weights = nullptr);

// Statistics of the G added by one build (never of the blocks as they stand):
//   avg_diag = trace / nGen;  avg_offd = (total - trace) / (nGen (nGen - 1));
//   diag_sums = (trace pp, 0, trace yy);  off-diagonal sums of the pp block, of both py blocks
//   together and of the whole yy block (which is never formed).
struct apyg_statistics {
    double avg_diag = 0.0;
    double avg_offd = 0.0;
    std::array<double, 3> diag_sums{};
    std::array<double, 3> offd_sums{};
};

// The blocks of the record's genotypes added to the record's blocks, with alpha = `weight`:
//   Gpp (lower) += weight Zp'Zp,  Gpy += weight Zp'Zy,  gyy += weight diag(Zy'Zy),
// non-core columns in blocks of 1024; sumG_all and the five block sums set, progress printed.
// The weighted form multiplies marker k by snp_weight(k) (1 when snp_weight is empty).
// cost: nm nc^2 + 2 nm nc ny flops.  workspace: Zp (nm x nc), Zy (nm x 1024), 3 nm doubles.
void compute_apyg_packed(apy_record& apy);
void compute_apyg_packed_weighted(apy_record& apy);
// The same from the caller's frequencies p and denominators d (block order): factors
// sqrt(sum2pq / d(i)), alpha = c / sum2pq, decoding through one-byte codes (a decoded missing
// genotype counts as missing whatever `missing_code` says); blocks of blksize columns (4096
// below 1); blocks not allocated are allocated as zero. The record's sum2pq and weight are left.
void compute_apyg_packed_codes(apy_record& apy, const Vec<double>& p, const Vec<double>& d,
                               int32_t missing_code, double c);

// Gpp (lower) += alpha Zp'Zp, Gpy += alpha Zp'Zy, gyy += alpha diag(Zy'Zy) for the nc + ny
// columns of Mp, centre 2 freq, non-core columns in blocks of B (2048 below 1); Zp decoded by
// up to `threads` threads (absent 1; at most the runtime's team). verbosity absent 1.
// cost: nm nc^2 + 2 nm nc ny flops.  workspace: Zp (nm x nc), Zy (nm x B), 4 nm doubles.
void COMPUTE_DENSE_APYG(int32_t nc, int32_t ny, int32_t nm, int32_t nw, MatRef<const uint32_t> Mp,
                        const Vec<double>& freq, double alpha, const Vec<double>& mult, int32_t B,
                        MatRef<double> Gpp, MatRef<double> Gpy, strided_ref<double> gyy,
                        const Vec<double>* weights = nullptr, apyg_statistics* stats = nullptr,
                        std::optional<int32_t> verbosity = std::nullopt,
                        std::optional<int32_t> threads = std::nullopt);

// The shared build behind every builder, with the destinations of the blocks:
//   Gpp (lower, ld nc) := alpha Zp'Zp + beta_pp Gpp;
//   gyy(j) := alpha q_j + beta_yy gyy(j);
//   for each block of w non-core columns from j: C = gpy_block(j, w) (ld nc) := alpha Zp'Zy +
//   beta_py C, then gpy_done(j, w) returns the seconds it spent writing (I/O time).
// decode(a, z) writes the centred column of animal a into z and returns its sum of squares.
struct apyg_build_plan {
    int32_t nc = 0, ny = 0, nm = 0;
    int32_t block = 2048;
    int32_t threads = 1;
    int32_t verbosity = 1;
    double alpha = 1.0;
    std::function<double(int32_t a, double* z)> decode;
    double* Gpp = nullptr;
    double beta_pp = 1.0;
    double* gyy = nullptr;
    double beta_yy = 1.0;
    std::function<double*(int32_t j, int32_t w)> gpy_block;
    double beta_py = 1.0;
    std::function<double(int32_t j, int32_t w)> gpy_done;
    bool with_io = false;     // " + I/O" in the last stage line
    bool progress = false;    // " Done " lines at most once a minute
    bool dgemm_timed = true;  // the last stage line splits the DGEMM time
    std::string_view zp_text = "  decoding Zp";
    std::string_view gpp_text = "  computing Gpp = Zp*Zp'";
    std::string_view zy_text = "  decoding Zy' and computing Gpy & Gyy";
    std::function<void(const Vec<double>& core_colsum)> after_zp;  // after the Zp time line
};
// Sums of one build: core sum of squares and column-sum total, non-core diagonal and column-sum
// total, grand total (all times alpha).
struct apyg_build_sums {
    double core_diag = 0.0, core_total = 0.0;
    double noncore_diag = 0.0, noncore_total = 0.0;
    double grand_total = 0.0;
};
apyg_build_sums build_apyg_blocks(const apyg_build_plan& plan);

// decode(a, z) of the centred decoders: factors (0, m, m, m) from mult(a), the centre, and the
// marker weights when `weights` is not null. The views must outlive the decoder.
std::function<double(int32_t a, double* z)> apyg_centred_decoder(int32_t nm,
                                                                 MatRef<const uint32_t> Mp,
                                                                 strided_ref<const double> mult,
                                                                 strided_ref<const double> centre,
                                                                 const double* weights);

// The statistics of a build for nGen = nc + ny animals.
apyg_statistics apyg_statistics_of(const apyg_build_sums& s, int32_t nGen);

}  // namespace quarnel
