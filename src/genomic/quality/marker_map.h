// Reading the marker map into the map table: the layout with a header line of column titles
// and the header-less layout, the range report, the ranking and the check of the SNP indices.
#pragma once

#include <cstdint>

#include "genomic/state/map_table.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

// Reads the map file with a header line (g.opt.map_file, unit 888) into g.data.map: row j =
// (j, chromosome, position), names kept, then ranked. Stops on a missing title, a chromosome 0,
// a position with a ".", or a line count other than g.data.n_markers.
// cost: two passes over the file and one sort of n records; workspace: the sort table.
void read_map_file(genomic_module_state& g);

// Reads the header-less map (index chromosome position [name], blanks or commas) into
// g.data.map; ranks when g.opt.sort_chrinfo is set; names kept when g.opt.map_snp_names is.
// cost and workspace as read_map_file.
void read_chrinfo(genomic_module_state& g);

// Column 1 of the map becomes each marker's rank ordered by chromosome, position and name
// (rows keep their places; markers equal in all three keep their row order).
// cost: O(n log n) comparisons; workspace: (16 x n) words.
void rank_marker_map(marker_map& map);

// Stops with a message unless column 1 of the map holds every number 1..n exactly once; the
// steps that need one marker per index call it. cost: n; workspace: n bytes.
void check_map_indices(const marker_map& map);

}  // namespace quarnel
