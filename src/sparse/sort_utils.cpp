// Row sorts of compressed-row matrices: each row's column indices ascending, values carried.
#include "sparse/sort_utils.h"

#include "base/listout.h"

namespace quarnel {

namespace {

// cost: sum over rows of c log c for a row of c entries; workspace: none.
template <class P, class V>
void sort_rows(int32_t n, const Vec<P>& ia, Vec<int32_t>& ja, Vec<V>& a, const Vec<int32_t>* map) {
    if (n < 1) return;
    for (int32_t i = 1; i <= n; ++i) {
        const int64_t first = ia(i);
        // Row i occupies positions ia(i) to ia(i + 1) - 1, so ia needs n + 1 values; 4 followed by
        // 7 gives positions 4..6, count 3.
        const int64_t last = ia(i + 1) - 1;
        const int64_t count = last - first + 1;
        // Mapping comes before the short-row skip below, because a single entry needs no sorting
        // but still needs its new column.
        if (map && count >= 1) {
            for (int64_t k = first; k <= last; ++k) {
                const int32_t j = ja(k);
                if (j < 1 || j > map->size()) {
                    stop_with("remap_sort_ija_columns: column outside the map:", j);
                }
                ja(k) = (*map)(j);
            }
        }
        // An empty last row starts one past the final element, so this also keeps &ja(first) from
        // being formed there.
        if (count <= 1) continue;
        // Sorting follows mapping, since the map need not preserve order; entries with equal
        // columns may swap their values' order.
        sort_detail::key_companion_sort<int64_t>(count, &ja(first), &a(first));
    }
}

}  // namespace

void sort_ija_columns(int32_t n, const Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a) {
    sort_rows(n, ia, ja, a, nullptr);
}
void sort_ija_columns_val4(int32_t n, const Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<float>& a) {
    sort_rows(n, ia, ja, a, nullptr);
}
void sort_ija8_columns(int32_t n, const Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a) {
    sort_rows(n, ia, ja, a, nullptr);
}
void sort_ija8_columns_val4(int32_t n, const Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<float>& a) {
    sort_rows(n, ia, ja, a, nullptr);
}
// Indices are overwritten in place, so a second call maps them again.
void remap_sort_ija_columns(int32_t n, const Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                            const Vec<int32_t>& map) {
    sort_rows(n, ia, ja, a, &map);
}

}  // namespace quarnel
