// The diagnostics' search for a free unit: the matrix-file readers and writers take the lowest
// unit from 10 (or a caller's start) to 1000 that no file holds, and close it before returning.
#pragma once

#include <cstdint>
#include <optional>

#include "sparse/hashtable.h"

namespace quarnel {

// Lowest unconnected unit from `start` (else `first`, else 10) up to 1000; -1 when there is
// none or the beginning lies above 1000. Connects nothing. The same search as the hash table's.
inline int32_t kelpo_free_unit(std::optional<int32_t> first = std::nullopt,
                               std::optional<int32_t> start = std::nullopt) {
    return hash_free_unit(first, start);
}

}  // namespace quarnel
