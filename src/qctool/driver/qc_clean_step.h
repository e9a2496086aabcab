// The clean-file step: which markers and animals go (their flags, the cleanup selections and the
// checks applied), its report, the removed-markers list and the clean XrefID and map files.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "qctool/driver/qc_state.h"

namespace quarnel {

// With --save-clean: selects the markers and animals to remove (a flag whose cleanup selection
// and applied-check switch are both on), reports them, writes the clean marker file and the
// removed-animals list (through a writer of the container's kind), the removed-markers list and
// the clean XrefID and map files; a dry run only says what it would write. Every file is held
// back (qc_hold_output) and takes its name at the end of the run.
// cost: one pass over the genotypes and the companion files; workspace: two masks.
void qc_write_clean_files(qc_state& s);

// Copies the map's header line (when it has one) and the line of every kept marker, in input
// order, trailing blanks removed; line k belongs to marker k and lines past the last marker are
// not copied. status: 0. cost: one pass over the map.
void qc_copy_clean_map(int32_t in, int32_t out, bool header, const Vec<int32_t>& marker_removed,
                       int32_t& status);

// Writes the kept markers' lines in input order with their first field replaced by the marker's
// rank among the kept markers ordered by chromosome, then position (ties in line order), fields
// joined by single blanks after one leading blank, at most 10 fields and 128 characters.
// status: 0, or -1 when a kept marker's chromosome or position is not an integer (nothing is
// written then). cost: O(n log n); workspace: three integer arrays of n.
void qc_renumber_clean_map(int32_t in, int32_t out, bool header, const Vec<int32_t>& marker_removed,
                           int32_t& status);

}  // namespace quarnel
