// The sizes of a fill layout's last tables, and the stop of one whose counts do not add up.
#include "sparse/hashm_layout.h"

#include "base/listout.h"
#include "base/runtime.h"

namespace quarnel {

void hashm_layout_slots(int64_t capacity0, const std::vector<hashm_growth>& growth,
                        int64_t& last, int64_t& before) {
    const size_t g = growth.size();
    last = g == 0 ? capacity0 : growth[g - 1].capacity;
    before = g == 0 ? 0 : g == 1 ? capacity0 : growth[g - 2].capacity;
}

namespace layout_detail {

void layout_count_mismatch(size_t level, int64_t keys, int64_t expected) {
    stop_with("hashm_fill_layout: table", static_cast<int64_t>(level), "took", keys,
              "keys where its growth expects", expected);
}

}  // namespace layout_detail

}  // namespace quarnel
