// The QC tool's animal step: the user's skip and exclusion lists of animals, animal call rates
// over the qualified markers, their flags and files, and the cut of unqualified animals' links.
#pragma once

#include <cstdint>
#include <string>

#include "qctool/driver/qc_state.h"

namespace quarnel {

// Step 2 of the quality control: flags 6 (skipped), 4 (excluded), then the call rate (flag 1);
// the first that applies wins. Nothing without a marker file. cost: one pass over the genotypes.
void qc_animal_step(qc_state& s);

// Call rate of every animal over the markers not unqualified, its summary, flag 1, the call-rate
// file and the low-call-rate log, and the cut of links. cost: one pass over the genotypes.
// workspace: two per-animal arrays.
void qc_animal_call_rate(qc_state& s);

// The first field of line i of the XrefID file (blank when the file is shorter or the line has
// fewer than two fields), in a text of `width` characters. cost: reads lines 1..i.
std::string qc_xref_first_field(const qc_state& s, int32_t i, std::size_t width);

// Parent links to or from unqualified animals made negative in the genotyped-parent table.
// cost: O(animals).
void qc_cut_pedigree_links(qc_state& s);

}  // namespace quarnel
