// Linkage disequilibrium as r^2 between pairs of markers (all pairs, within a chromosome, or
// within a distance), the file "ld_results" and the LD filter (code 9).
#pragma once

#include <cstdint>
#include <vector>

#include "genomic/quality/qc_codes.h"

namespace quarnel {

// Genotypes of every marker as three bit planes over the animals (bit k of word w = animal
// 64w + k + 1): known (code 0, 1 or 2, not 5), code 1, code 2. (3 x words) words per marker.
struct ld_marker_planes {
    int64_t words = 0;
    std::vector<uint64_t> bits;
    const uint64_t* of(int64_t m) const { return bits.data() + (m - 1) * 3 * words; }
};
// cost: n_genotyped * n_markers reads, in parallel over markers; workspace: the planes.
ld_marker_planes pack_ld_planes(const genomic_module_state& g);

// r of markers v and x over the animals known at both: sxy / (sqrt(sxx syy) + 1e-20) of the
// centred sums, which are formed exactly from integer counts; 0 without a common animal.
// cost: 9 popcounts per 64 animals.
double ld_pair_correlation(const ld_marker_planes& p, int64_t v, int64_t x);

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
