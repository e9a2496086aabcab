// The QC tool's first steps on the input files: quick checks that size the files and make the
// ID hash, the genotype file checks with the companion files, and the genotype reads.
#pragma once

#include "qctool/driver/qc_state.h"

namespace quarnel {

// Counts the pedigree lines (and widest identifier), checks the marker file's container and
// first line, counts its lines and those of the XrefID, map and MAF files, stops on a length
// mismatch, sizes the ID hash and settles the storage and reading mode. Nothing without a
// pedigree or a marker file. cost: one pass over each file.
void qc_quick_checks(qc_state& s);

// Reads the map into marker chromosomes (all 1 without one) and checks the sex chromosomes,
// checks the marker file's first line and, with the format check, every line; reads the XrefID
// array and the allele frequencies. Nothing without a marker file.
void qc_genomic_checks(qc_state& s);

// Reads every genotype into the storage the storage word names and the identifiers into the ID
// hash, then builds the entry index (0..animals). Nothing without a marker file.
void qc_genomic_read(qc_state& s);

}  // namespace quarnel
