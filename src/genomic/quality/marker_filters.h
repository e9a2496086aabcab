// The user's filters: chromosomes to keep or drop, genotyped animals to drop, and markers that
// share a map position with another marker.
#pragma once

#include "genomic/quality/qc_codes.h"

namespace quarnel {

// Turns the includeCHR list into the exclude list: every chromosome 1..M (M the largest in the
// map) not listed, in increasing order, written from entry 1 of the exclude list; a given
// exclude list that is shorter is enlarged first. Stops without a map. cost: n + M * list.
void include_chromosomes(genomic_module_state& g);

// Codes 4 into every marker of an excluded chromosome (whatever it held) and blanks its
// genotypes; prints the summary. Stops without a map. cost: n_markers * n_genotyped at most.
void exclude_chromosomes(marker_flag_vector& marker_flags, genomic_module_state& g);

// Codes 4 into animal_status for every listed genotyped animal; a number outside
// 1..n_genotyped stops before any entry changes. cost: list length.
void exclude_samples(genomic_module_state& g);

// Codes 8 into every marker (still coded 0) whose chromosome and position another marker
// shares; genotypes are kept. Stops without a map. cost: two keyed passes over the markers.
void check_same_position_snps(marker_flag_vector& marker_flags, genomic_module_state& g);

}  // namespace quarnel
