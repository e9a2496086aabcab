// Which codes of the one-byte and double genotype storages are numbers of allele copies, and the
// per-marker calls and allele sums over them.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// A code of the one-byte or double storage of a marker file of one-character codes that counts
// as a number of allele copies: 0, 1 or 2. The storages keep a 3 or a 4 as the file writes it
// (the clean file copies it), but it is no number of alleles: every count takes it as missing,
// as the packed storage holds it, so that the choice of storage never changes a result.
template <class T>
constexpr bool qc_called_code(T g) {
    return g == T(0) || g == T(1) || g == T(2);
}

// The calls (codes 0, 1, 2) and allele sums of every marker over the codes of the one-byte
// storage (markers x animals) or the double storage (animals x markers); calls and sums are
// resized to the number of markers. `markers` and `animals` (each absent or one entry per marker
// or animal) select those whose entry is not 0; an unselected marker counts 0 and 0.
// cost: one pass over the selected codes; workspace: none.
void qc_code_marker_counts(MatRef<const int8_t> g, const Vec<int32_t>* markers,
                           const Vec<int32_t>* animals, Vec<int32_t>& calls, Vec<int32_t>& sums);
void qc_code_marker_counts(MatRef<const double> g, const Vec<int32_t>* markers,
                           const Vec<int32_t>* animals, Vec<int32_t>& calls, Vec<int32_t>& sums);

}  // namespace quarnel
