// Sex-chromosome masking of the marker codes, and the Hardy-Weinberg check of the autosomes.
#pragma once

#include <string_view>

#include "genomic/quality/qc_codes.h"

namespace quarnel {

// action "s..." adds 100 to the code of every marker on a chromosome >= sex_chr, "u..." takes it
// off again (after the report), anything else does nothing; with sex_chr 0 "s" prints a notice
// and changes nothing. `unused` has no effect. cost: n_markers.
void mask_sex_chromosomes(marker_flag_vector& marker_flags, std::string_view action, int32_t unused,
                          genomic_module_state& g);

// Flags (code 6, genotypes blanked) or, with the hwe switch off, reports every autosomal marker
// still coded 0 whose |h/n - 2p(1-p)| exceeds the hwe threshold; h = heterozygous animals,
// n = every genotyped animal (missing genotypes included), p = qc_frequency(j).
// cost: n_markers * n_genotyped reads.
void check_hwe(const Vec<double>& qc_frequency, marker_flag_vector& marker_flags,
               genomic_module_state& g);

}  // namespace quarnel
