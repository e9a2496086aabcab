// Plain-text genotype exports: the blank-delimited "snps_sp", the GENSEL genotype and map files,
// and the hsphase genotype and map files.
#pragma once

#include "genomic/quality/export_common.h"

namespace quarnel {

// "snps_sp" (unit 999): every animal and marker, each truncated value in two characters.
// cost: n_genotyped * n_markers characters; workspace: one line and 64 animals' codes.
void write_genotypes_spaced(const genomic_module_state& g);

// "genotypes_2_gensel" (codes -10/0/10, missing filled with trunc(20p - 10), p =
// allele_frequency(j) as computed before the checks) and "map_2_gensel" (units 567/568) for the
// retained animals and markers; stops unless map column 1 holds 1..n once each.
// cost as write_genotypes_spaced; workspace: 3 integers per marker.
void write_gensel_files(const marker_flag_vector& marker_flags, const Vec<double>& allele_frequency,
                        const export_pedigree& ped, const genomic_module_state& g);

// "genotypes_2_hsphase" (missing as 9) and, with a map, "map_2_hsphase" (units 567/568) for the
// retained animals and markers. cost and workspace as write_gensel_files.
void write_hsphase_files(const marker_flag_vector& marker_flags, const export_pedigree& ped,
                         const genomic_module_state& g);

}  // namespace quarnel
