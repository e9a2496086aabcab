// Per-marker and per-animal genotype kernels: Mendelian conflict checks, allele, heterozygote and
// call counts, marker masking, called-weight sums, scale factors and centred genotypes.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Packed matrices hold one column of words per animal (orientation 'T'); one-byte and double
// matrices are 'N' (row = animal) or 'T' (row = marker). Missing: slot 00, byte 5, double 5.0.
// Letters of either case; a status of 0 is success. One-byte and double genotypes 3 and 4 count
// as called values (but in the code_ counts), packed storage holds them as missing.

// Mendelian conflicts of every animal against its sire (parents(1, i)) and dam (parents(2, i)):
// mode 'T' trio, 'D' duo. A parent number outside 1..animals is absent. per_marker (its length
// is the number of markers for packed storage) and comparisons are set; per_animal (2 x
// animals) is added to by the packed members and stored by the others. mask: packed keep words
// (11 compared, 00 excluded) or one flag per marker (low bit). status -1 orientation, -2 mode,
// -3 work storage refused. parallel >= 2 spreads the animals over the default thread team.
// cost: words (or markers) x comparisons.  workspace: one flag per genotype word or marker.
void CHECK_MENDEL_32(MatRef<const int32_t> g, char orient, char mode, MatRef<const int32_t> parents,
                     strided_ref<const int32_t> mask, MatRef<int32_t> per_animal,
                     Vec<int32_t>& per_marker, int32_t& comparisons, int32_t& status,
                     int32_t parallel = 1);
void CHECK_MENDEL_64(MatRef<const int64_t> g, char orient, char mode, MatRef<const int32_t> parents,
                     strided_ref<const int64_t> mask, MatRef<int32_t> per_animal,
                     Vec<int32_t>& per_marker, int32_t& comparisons, int32_t& status,
                     int32_t parallel = 1);
void check_mendel_int8(MatRef<const int8_t> g, char orient, char mode,
                       MatRef<const int32_t> parents, strided_ref<const int32_t> mask,
                       MatRef<int32_t> per_animal, Vec<int32_t>& per_marker, int32_t& comparisons,
                       int32_t& status);
void check_mendel_real64(MatRef<const double> g, char orient, char mode,
                         MatRef<const int32_t> parents, strided_ref<const int32_t> mask,
                         MatRef<int32_t> per_animal, Vec<int32_t>& per_marker, int32_t& comparisons,
                         int32_t& status);

// Called count and allele sum per marker (their length is the number of markers for packed
// storage), and heterozygote count. Packed: status -2 for 'N', -1 other letters; threads >= 2
// runs columns in parallel with status = number of failing columns (ALLELE_COUNTS2_32: the sum
// of their codes). Restricted members count only selected markers and animals (low bit).
// The double allele sum is an int32 running sum, truncated after each addition.
// cost: one pass over the genotypes.  workspace: per-thread outputs; masked column (restricted).
void ALLELE_COUNTS_32(MatRef<const int32_t> g, char orient, Vec<int32_t>& called, Vec<int32_t>& sum,
                      int32_t& status, int32_t threads = 1);
void ALLELE_COUNTS_64(MatRef<const int64_t> g, char orient, Vec<int32_t>& called, Vec<int32_t>& sum,
                      int32_t& status, int32_t threads = 1);
void ALLELE_COUNTS2_32(MatRef<const int32_t> g, char orient, strided_ref<const int32_t> markers,
                       strided_ref<const int32_t> animals, Vec<int32_t>& called, Vec<int32_t>& sum,
                       int32_t& status, int32_t threads = 1);
void ALLELE_COUNTS2_64(MatRef<const int64_t> g, char orient, strided_ref<const int32_t> markers,
                       strided_ref<const int32_t> animals, Vec<int32_t>& called, Vec<int32_t>& sum,
                       int32_t& status, int32_t threads = 1);
void HETEROZYGOSITY_COUNTS_32(MatRef<const int32_t> g, char orient, Vec<int32_t>& het,
                              int32_t& status, int32_t threads = 1);
void HETEROZYGOSITY_COUNTS_64(MatRef<const int64_t> g, char orient, Vec<int32_t>& het,
                              int32_t& status, int32_t threads = 1);
void allele_counts_int8(MatRef<const int8_t> g, char orient, Vec<int32_t>& called,
                        Vec<int32_t>& sum, int32_t& status);
void allele_counts_real64(MatRef<const double> g, char orient, Vec<int32_t>& called,
                          Vec<int32_t>& sum, int32_t& status);
void allele_counts2_int8(MatRef<const int8_t> g, char orient, strided_ref<const int32_t> markers,
                         strided_ref<const int32_t> animals, Vec<int32_t>& called,
                         Vec<int32_t>& sum, int32_t& status);
void allele_counts2_real64(MatRef<const double> g, char orient, strided_ref<const int32_t> markers,
                           strided_ref<const int32_t> animals, Vec<int32_t>& called,
                           Vec<int32_t>& sum, int32_t& status);
// As allele_counts2_int8 and allele_counts2_real64 (a null selection selects every marker or
// animal) over the codes of a marker file of one-character codes: only 0, 1 and 2 are called
// (is_allele_count), so that a 3 or a 4 is missing as in the packed storage.
void code_allele_counts_int8(MatRef<const int8_t> g, char orient,
                             strided_ref<const int32_t> markers, strided_ref<const int32_t> animals,
                             Vec<int32_t>& called, Vec<int32_t>& sum, int32_t& status);
void code_allele_counts_real64(MatRef<const double> g, char orient,
                               strided_ref<const int32_t> markers,
                               strided_ref<const int32_t> animals, Vec<int32_t>& called,
                               Vec<int32_t>& sum, int32_t& status);
void heterozygosity_counts_int8(MatRef<const int8_t> g, char orient, Vec<int32_t>& het,
                                int32_t& status);
void heterozygosity_counts_real64(MatRef<const double> g, char orient, Vec<int32_t>& het,
                                  int32_t& status);

// Keep-mask words: 11 for every marker whose flag (low bit) is clear, 00 for flagged markers and
// spare slots. Exactly `words` words are written.
void pack_marker_mask_32(int32_t n, strided_ref<const int32_t> flags, int32_t words,
                         strided_ref<int32_t> mask);
void pack_marker_mask_64(int32_t n, strided_ref<const int32_t> flags, int32_t words,
                         strided_ref<int64_t> mask);
// Every column word ANDed with its keep-mask word; only 'T' accepted (status -1 otherwise).
void apply_marker_mask_32(MatRef<int32_t> g, char orient, strided_ref<const int32_t> mask,
                          int32_t& status);
void apply_marker_mask_64(MatRef<int64_t> g, char orient, strided_ref<const int64_t> mask,
                          int32_t& status);
// Flagged markers set to missing (5 / 5.0) in place.
void mask_markers_int8(MatRef<int8_t> g, char orient, strided_ref<const int32_t> flags,
                       int32_t& status);
void mask_markers_real64(MatRef<double> g, char orient, strided_ref<const int32_t> flags,
                         int32_t& status);
// Called genotypes per animal. Packed: 'N' gives -2 and whole words are counted.
void call_counts_32(MatRef<const int32_t> g, char orient, Vec<int32_t>& counts, int32_t& status);
void call_counts_64(MatRef<const int64_t> g, char orient, Vec<int32_t>& counts, int32_t& status);
void call_counts_int8(MatRef<const int8_t> g, char orient, Vec<int32_t>& counts, int32_t& status);
void call_counts_real64(MatRef<const double> g, char orient, Vec<int32_t>& counts, int32_t& status);

// Sum of weights w(m) over the markers called in a column, in marker order (packed: w(m) x 0
// for a missing marker). The number of markers is the length of w.
void called_weight_sum_32(strided_ref<const int32_t> column, int64_t words, char orient,
                          const Vec<double>& w, double& total, int32_t& status);
void called_weight_sum_64(strided_ref<const int64_t> column, int64_t words, char orient,
                          const Vec<double>& w, double& total, int32_t& status);
void called_weight_sums_32(MatRef<const int32_t> g, char orient, const Vec<double>& w,
                           Vec<double>& sums, int32_t& status);
void called_weight_sums_64(MatRef<const int64_t> g, char orient, const Vec<double>& w,
                           Vec<double>& sums, int32_t& status);
void called_weight_sums_int8(MatRef<const int8_t> g, char orient, const Vec<double>& w,
                             Vec<double>& sums, int32_t& status);
void called_weight_sums_real64(MatRef<const double> g, char orient, const Vec<double>& w,
                               Vec<double>& sums, int32_t& status);

// Every x := sqrt(1 / max(floor, x)); the default floor is 1.0e-5 in single precision.
void inverse_sqrt_floor(Vec<double>& x, double floor = 9.999999747378752e-6);

// Z(m, i) := 0 for a missing genotype, else float(g - 2 p(m)) x s(i). Packed: animals 1 ..
// s.size(), markers 1 .. p.size(), only 'T' accepted. The double member works in place.
void center_scale_genotypes_32(MatRef<const int32_t> g, char orient, const Vec<double>& p,
                               const Vec<double>& s, MatRef<double> z, int32_t& status);
void center_scale_genotypes_64(MatRef<const int64_t> g, char orient, const Vec<double>& p,
                               const Vec<double>& s, MatRef<double> z, int32_t& status);
void center_scale_genotypes_int8(MatRef<const int8_t> g, char orient, const Vec<double>& p,
                                 const Vec<double>& s, MatRef<double> z, int32_t& status);
void center_scale_genotypes_real64(MatRef<double> g, char orient, const Vec<double>& p,
                                   const Vec<double>& s, int32_t& status);

}  // namespace quarnel
