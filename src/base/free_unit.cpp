// The free-unit search over the unit table: the first unit from a start up to 1000 that no
// file holds.
#include "base/free_unit.h"

namespace quarnel {

int32_t hash_free_unit(std::optional<int32_t> first, std::optional<int32_t> start) {
    const int32_t from = start ? *start : (first ? *first : 10);
    for (int32_t u = from; u <= 1000; ++u) {
        if (!unit_connected(u)) return u;
    }
    return -1;
}

}  // namespace quarnel
