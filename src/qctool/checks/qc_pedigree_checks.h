// Checks of a loaded QC pedigree: parents without a line of their own, IDs used both as sire
// and as dam, and loops (every animal that never gets a generation), also drawn as a DOT graph.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/array.h"
#include "sparse/hashtable.h"

namespace quarnel {

// IDs whose entry never had a line of its own (sire or dam word -1), in slot order: a warning
// each to the log, the first 50 also to the screen. count: their number. cost: O(slots).
void qc_pedigree_check_missing(const hashtable& id_hash, const std::vector<int64_t>& index,
                               int32_t screen_level, int32_t& count,
                               std::optional<int32_t> log_unit = std::nullopt);

// IDs found in both parent roles over rows 1..n, each reported once at its first use in the
// other role. IDs are hash keys when id_hash has slots (character mode), else row numbers.
// cost: O(n); workspace: n + 1 roles.
void qc_pedigree_check_siredam(const hashtable& id_hash, const Mat<int32_t>& parent_table,
                               const std::vector<int64_t>& index, int32_t screen_level,
                               int32_t& count, std::optional<int32_t> log_unit = std::nullopt);

// status 1 when some animal never gets a generation (a loop member or one of its descendants,
// whether or not a founder reaches the loop), each listed as "  animal sire dam"; 0 otherwise.
// With a DOT unit the graph of the parent -> animal edges of those animals is written (IDs that
// are not plain numbers are quoted). cost: O(n + links) per generation.
void qc_pedigree_check_loops(const hashtable& id_hash, const Mat<int32_t>& parent_table,
                             const std::vector<int64_t>& index, int32_t screen_level,
                             int32_t& status, std::optional<int32_t> log_unit = std::nullopt,
                             std::optional<int32_t> dot_unit = std::nullopt);

}  // namespace quarnel
