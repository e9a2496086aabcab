// Linkage disequilibrium as r^2 between pairs of markers (all pairs, within a chromosome, or
// within a distance), the file "ld_results" and the LD filter (code 9).
#pragma once

#include "genomic/qc/qc_codes.h"

namespace quarnel {

// r^2 of every pair of markers coded 0 with non-zero variance (limited by chromosome and
// distance when asked), over the animals with both genotypes; pairs above the output threshold
// go to "ld_results" in map order (V, then X); with the filter, the marker of the lower map
// number of a pair above the filter threshold gets code 9 and is skipped afterwards. Without a
// map, snp_map becomes (m, 1, 1). allele_frequency (1:n_markers) is printed only.
// Threads: r^2 in parallel over fixed blocks of pairs, then one pass in map order that flags
// and writes, so codes and file are the same at any thread count.
// cost: pairs * n_genotyped; workspace: n_markers variances, per thread 2 * n_genotyped values,
// and the r^2 of the evaluated pairs of one block.
void CALCULATELD(marker_flag_vector& marker_flags, const Vec<double>& allele_frequency,
                 genomic_module_state& g);

}  // namespace quarnel
