// Clean copies of the user's marker map (both layouts) and extra-information file: the source
// name with "_clean" appended, keeping only the markers and animals coded 0.
#pragma once

#include "genomic/quality/qc_codes.h"

namespace quarnel {

// Copies the header-layout map (g.opt.map_file) keeping the header and the lines of markers
// coded 0; every field (cut to 50 characters) is written after one blank, comments dropped.
// cost: one pass over the file.
void write_clean_map_file(const marker_flag_vector& marker_flags, genomic_module_state& g);

// Copies the header-less map keeping markers coded 0, renumbered 1, 2, ... in the order of map
// column 1; stops unless column 1 holds 1..n once each. cost: one pass; workspace: 2n integers.
void write_clean_chrinfo(const marker_flag_vector& marker_flags, genomic_module_state& g);

// Copies the extra-information file (g.opt.pca_info_file) keeping line k when animal_status(k)
// is 0, lines cut to 2500 characters and trailing blanks dropped; a file with more lines than
// genotyped animals stops before anything is written. cost: two passes over the file.
void write_clean_extra_info_pca(const Vec<int32_t>& animal_status, genomic_module_state& g);

}  // namespace quarnel
