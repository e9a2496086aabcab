// Markers that carry the same information: identical or complementary genotype codes in nearly
// every animal with both genotypes; the later marker of such a pair gets code 7.
#pragma once

#include "genomic/quality/qc_codes.h"

namespace quarnel {

// For i < j both coded 0 with |qc_frequency(i) - qc_frequency(j)| <= tolerance, compares the
// codes of the animals with both genotypes; a share of identical or of complementary codes at
// or above the threshold gives marker j code 7 and blanks its genotypes. Writes
// "high_correlated_snps" (unit 555) when asked or with msg > 10 (which turns the option on).
// cost: n_markers^2 / 2 frequency tests + n_genotyped per pre-selected pair;
// workspace: 2 * n_genotyped codes.
void find_high_correlated_snps(const Vec<double>& qc_frequency, marker_flag_vector& marker_flags,
                               genomic_module_state& g);

}  // namespace quarnel
