// The QC tool's pedigree steps: the unknown-parent rules, the pedigree load with its checks
// (missing parents, sires used as dams, loops), and the match of genotyped animals to it.
#pragma once

#include <string_view>

#include "qctool/driver/qc_state.h"

namespace quarnel {

// Unknown-parent rules on an identifier without its trailing blanks (a leading blank counts).
// zero: exactly "0". negative: empty, or "-" followed only by digits ("-" alone too).
// zero_negative: "0" or "-" alone, or "-" followed only by digits.
bool qc_unknown_parent_zero(std::string_view id);
bool qc_unknown_parent_negative(std::string_view id);
bool qc_unknown_parent_zero_negative(std::string_view id);

// Stores in the record the rule its unknown-parent word names ("zero+negat", "negative",
// anything else the zero rule).
void qc_set_unknown_parent_rule(qc_state& s);

// Loads the pedigree (integer identifiers into the parent table; character identifiers into the
// ID hash, then the entry index and parent table from it), reports missing parents, sires used
// as dams and loops (the graph goes to the loop-graph file). Nothing without a pedigree.
void qc_pedigree_checks(qc_state& s);

// Counts the genotyped animals missing from the pedigree or with an unknown parent and builds
// the genotyped-parent table (marker-file lines of each genotyped animal's genotyped parents).
// Nothing unless both a marker file and a pedigree were given. cost: O(animals + pedigree).
void qc_genotype_pedigree_consistency(qc_state& s);

}  // namespace quarnel
