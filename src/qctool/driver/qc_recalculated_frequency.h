// The QC tool's recalculated allele frequencies: every marker's frequency over the markers and
// animals still qualified after the checks, in "freqdata.count.after.clean".
#pragma once

#include "qctool/driver/qc_state.h"

namespace quarnel {

// Frequencies from the qualified animals at the qualified markers (0 elsewhere) written with the
// marker flags' names. Changes nothing in the record; nothing without a marker file.
// cost: one pass over the genotypes.  workspace: per-marker counts, keep switches.
void qc_recalculate_allele_frequency(qc_state& s);

}  // namespace quarnel
