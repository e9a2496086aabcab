// The QC tool's identity check: pairs of genotyped animals, within the marker file or across a
// second one, whose genotypes agree on nearly every marker called in both, on all or a subset.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"
#include "qctool/driver/qc_state.h"

namespace quarnel {

// The file of the subset's positions (--save-markers-identity), in the current folder.
constexpr std::string_view qc_identity_subset_file = "Subset_markers_used_in_identity_checks";

// The step: with a marker file and the identity switch, compares every pair (within the file,
// or each animal of the file with each of the second file) on all markers or on a random or
// listed subset, reports the pairs whose share of equal genotypes among the markers called in
// both is above the threshold in "Identical_genotypes" (in the order found), and with the
// save switch lists the subset's positions. Sets no flag. cost: one comparison of the (subset)
// marker vectors per pair; workspace: a copy of the subset markers of each data set, a second
// record holding the second file, a scratch file of the pairs found.
void qc_check_genomic_identity(qc_state& s);

// The subset-marker file of the identity check (--fixed-markers-identity) read and checked as
// soon as the marker count is known, before the run writes or replaces any result: a list that
// the identity check would refuse (a line that is not a position, a position outside 1 to the
// marker count, no line or a line for every marker, a marker listed twice, a blank line, a line
// that names no marker of the map, a map line that does not begin with two integers) stops the
// run here with the check's diagnosis, after lines that name the file, the line and the value,
// and the earlier results stay as they were. A list that passes prints nothing here: it is kept
// in the record, and the identity check uses the markers read here and says the lines of the
// reading in its place, without reading the file again. Nothing in a dry run, without the
// identity check or without a subset file.
void qc_check_identity_subset_file(qc_state& s);

// The second marker file of `primary` read into `secondary` (a fresh default record) by the
// quick checks, genotype checks and reads, in the primary's storage kind. With no second file
// returns at once, status unchanged. status: 0 the two hold the same number of markers; 1 they
// do not; 2 the second file's genotypes ended in another storage kind than the primary's (real
// values beside integer storage), so they cannot be compared.
void qc_read_secondary_genomic_data(const qc_state& primary, qc_state& secondary, int32_t& status);

// The markers that `mask` (one switch per marker of the source, taken in increasing position)
// selects, copied into the target's matrix of the source's storage kind (missing where nothing
// is copied); nothing else of the target changes. cost: one pass over the source matrix;
// workspace: one marker vector for the packed storage.
void qc_copy_marker_subset(const qc_state& source, qc_state& target, const Vec<int32_t>& mask);

}  // namespace quarnel
