// The QC tool's step that turns the user's marker, chromosome and animal lists into exclusion
// and skip flags.
#pragma once

#include "qctool/driver/qc_state.h"

namespace quarnel {

// Reads the lists of markers and animals to exclude or skip (and the chromosome lists through
// the map) into the record's flag arrays; stops when a list cannot be read, a chromosome list
// has no map, or an item is both excluded and skipped. Nothing without a marker file or a list.
void qc_additional_file_checks(qc_state& s);

}  // namespace quarnel
