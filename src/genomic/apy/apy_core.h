// Core selection of the APY: the test of one XrefID value against the core condition, the field
// splitter, the reading of XrefID into is_proven and the counts, and the core-first order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genomic/state/apy_record.h"

namespace quarnel {

// True when the animal whose tested column holds `value` is a core animal: with subject "p "
// when `value op number` holds, otherwise when it does not. An unknown operator stops.
bool apy_condition_holds(int32_t value, std::string_view subject, std::string_view op,
                         int32_t number);

// Splits `line` at blanks into at most fields.size() fields (each cut or blank-padded to 128
// characters), filled from the left; returns the count. cost: O(line length).
int32_t split_fields(std::string_view line, std::vector<std::string>& fields);

// Reads the open `unit` from its start: is_proven(k) for line k, nCore and nNoncore. Lines are
// cut at 1024 characters; at most 64 fields. Requires nGen >= 1 and is_proven allocated; the
// number of lines must equal nGen (stop naming both numbers otherwise). verbosity > 0 lists
// every line.
void set_apy_core_from_xrefid(int unit, apy_record& apy, std::optional<int32_t> verbosity);

// perm and iperm from is_proven: core animals at 1..nCore, non-core at nCore+1..nGen, each in
// file order. Returns the core animals placed. verbosity > 0 prints the table. cost: O(nGen).
int32_t set_apy_perm(apy_record& apy, std::optional<int32_t> verbosity);

// The whole split from a file name: reset, condition, counts, order and (block) zeroed blocks.
// Returns the core animals placed. verbosity absent = 1.
int32_t setup_apy(std::string_view file, int32_t position, std::string_view condition, bool block,
                  bool keep_Gpy, apy_record& apy, std::optional<int32_t> verbosity = std::nullopt);

}  // namespace quarnel
