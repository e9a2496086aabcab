// The print-out of the genomic options in force: one block per relationship matrix and the
// frequency, scaling, tuning and blending settings.
#pragma once

#include "genomic/state/genomic_state.h"

namespace quarnel {

// Four free-format lines: empty, the description, the column header, and the row
// (Read/Make/None, which code, save, test, file name, storage).
void print_matrix_descriptor(const matrix_descriptor& d);

// "Current OPTIONS ", the blocks of G, A22, Gi, A22i, GmA22 and GimA22i, then the other
// settings. Every block after G must be stored "densem": another storage prints "Wrong Type: "
// with the description, file and storage, and stops the run.
void print_genomic_options();

}  // namespace quarnel
