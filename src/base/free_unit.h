// The search for a free unit of the unit table that the hash tables' scratch files and the
// matrix-file readers and writers take: the lowest unit from 10 (or a caller's start) to 1000.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/units.h"

namespace quarnel {

// First unit that no file holds, from `start` (else `first`, else 10) up to 1000; -1 if none.
int32_t hash_free_unit(std::optional<int32_t> first = std::nullopt,
                       std::optional<int32_t> start = std::nullopt);

// Lowest unconnected unit from `start` (else `first`, else 10) up to 1000; -1 when there is
// none or the beginning lies above 1000. Connects nothing. The same search as the hash table's.
inline int32_t kelpo_free_unit(std::optional<int32_t> first = std::nullopt,
                               std::optional<int32_t> start = std::nullopt) {
    return hash_free_unit(first, start);
}

// Connects the lowest free unit to the existing file `name` for reading: the unit, or -1 with
// status -1 (no free unit) or -2 (the file cannot be opened).
inline int32_t kelpo_open_for_reading(std::string_view name, int32_t& status) {
    status = -1;
    const int32_t unit = kelpo_free_unit();
    if (unit < 0) return -1;
    status = -2;
    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    int io = 0;
    open_unit(unit, name, opt, &io);
    return io == 0 ? unit : -1;
}

}  // namespace quarnel
