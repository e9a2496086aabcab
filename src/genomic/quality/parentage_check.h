// The parent-progeny check of the genotyped animals: Mendelian conflicts per marker (code 5),
// opposite homozygotes per parent-progeny pair (animal code 2), and the search for a new parent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "genomic/quality/qc_codes.h"

namespace quarnel {

// Genotype codes as the check compares them: 0, 1, 2 copies or 5 missing (truncated reals).
using genotype_codes = std::span<const int8_t>;

// Markers where both codes are homozygous (0 or 2) and differ, over the length of `progeny`;
// a marker with mask(j) != 0 is skipped. indicator, when given, := 0 then 1 at each conflict.
// cost: n.
int32_t pair_conflicts_by_snp(genotype_codes progeny, genotype_codes parent,
                              std::span<int32_t> indicator = {},
                              const marker_flag_vector* mask = nullptr);

// The same for a trio by the conflict table of (sire, dam, progeny) codes; the first call of a
// run prints "Set trio conflict table". cost: n.
int32_t trio_conflicts_by_snp(genotype_codes sire, genotype_codes dam, genotype_codes progeny,
                              std::span<int32_t> indicator = {},
                              const marker_flag_vector* mask = nullptr);

// Positions where a and b are both 0 or 2 and differ (vectors of accepted markers only).
// cost: n.
int32_t count_opposite_homozygotes(genotype_codes a, genotype_codes b);

// count > exclusion_count when exclusion_threshold_nb was given; otherwise the single-precision
// ratio count / divisor above exclusion_threshold.
bool is_parent_progeny_conflict(int32_t count, int32_t divisor, const genomic_options& opt);

// Forgets the trio table (its message prints again on the next trio comparison); tests.
void reset_trio_conflict_table();

// The whole check: marker stage (codes 5 under verify_parentage 3), animal stage (status 2
// under 3, parent search and the new pedigree files under 2, report only under 1), files
// "Gen_conflicts", "Gen_conflicts_all", "SNP_Mendelian_error_rate", Falmirs, fort.878/879.
// The sex-chromosome markers are masked for its duration.
// cost: (comparisons) * n_markers, plus conflicts * n_genotyped * n_markers under option 2;
// workspace: 3 * n_markers codes and 2 * n_markers counts.
void check_parent_progeny_conflicts(int32_t verify_parentage, marker_flag_vector& marker_flags,
                                    genomic_module_state& g);

// The search of verify_parentage 2 for the progeny at pedigree row `progeny`, parent column 2
// (sire) or 3 (dam): the genotyped, accepted animal with the fewest opposite homozygotes that is
// no conflict goes into new_pedigree(progeny, column), its count into column + 3; 0 when none
// or on a tie. new_pedigree is (rows x 6). Matches go to the Falmirs unit (567) when connected.
// cost: n_genotyped * accepted markers.
void search_parent(int32_t progeny, const marker_flag_vector& marker_flags, int32_t column,
                   Mat<int32_t>& new_pedigree, const genomic_module_state& g);

}  // namespace quarnel
