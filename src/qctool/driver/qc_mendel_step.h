// The QC tool's parent-progeny Mendelian checks: marker and pair conflict counts, marker flag 5,
// animal flag 2, and the "Gen_conflicts", "Gen_conflicts_all" and marker error-rate files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "qctool/driver/qc_state.h"

namespace quarnel {

// Duo or trio checks of every genotyped progeny against its genotyped parents, marker flags and
// removal, pair verdicts and the three files. Nothing without a marker file and a pedigree, or
// with the QC item par off. cost: one or two passes over the genotypes of the compared animals.
// workspace: per-marker and per-animal counts.
void qc_mendelian_checks(qc_state& s);

// Effective animals (flag 0), sire pairs, dam pairs and trios among them (parents with flag 0).
std::array<int32_t, 4> qc_count_mendel_pairs(const qc_state& s);

// The identifier text of genotyped animal i from the ID hash; blanks without a hash.
std::string qc_genotyped_animal_id(const qc_state& s, int32_t i);

}  // namespace quarnel
