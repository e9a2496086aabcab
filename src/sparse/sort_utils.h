// In-place integer sorts: key arrays with one companion array moved along, the rows of
// compressed-row matrices, and range sorts of strided 4-byte views. No recursion, no allocation.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/array.h"

namespace quarnel {

namespace sort_detail {

// Ascending sort of keys(1..n) (keys[0] is element 1), companion (when not null) moved along,
// every exchange of keys exchanging the same companions: quicksort with a
// median-of-three pivot value and Hoare partition; segments of at most 21 elements are
// insertion-sorted when popped. The smaller part is sorted first, so the stack holds at most
// log2(n) + 1 segments. Not stable.
// cost: O(n log n) expected; workspace: a fixed stack.
template <class Pos, class K, class C>
void key_companion_sort(Pos n, K* keys, C* comp) {
    if (n < 2) return;
    auto key = [keys](Pos i) -> K& { return keys[i - 1]; };
    auto swap_at = [keys, comp](Pos i, Pos j) {
        std::swap(keys[i - 1], keys[j - 1]);
        if (comp) std::swap(comp[i - 1], comp[j - 1]);
    };
    struct segment {
        Pos lo, hi;
    };
    segment stack[64];  // 32 suffice for every count up to 2^31
    int top = 0;
    stack[top++] = {1, n};
    while (top > 0) {
        const segment seg = stack[--top];
        const Pos lo = seg.lo;
        const Pos hi = seg.hi;
        if (hi - lo > 20) {
            const Pos mid = lo + (hi - lo) / 2;
            const K kl = key(lo), km = key(mid), kh = key(hi);
            K pivot;
            if (kl < kh) {
                pivot = km < kl ? kl : (km < kh ? km : kh);
            } else {
                pivot = km < kh ? kh : (km < kl ? km : kl);
            }
            Pos i = lo - 1;
            Pos j = hi + 1;
            for (;;) {
                do --j;
                while (key(j) > pivot);
                do ++i;
                while (key(i) < pivot);
                if (i >= j) break;
                swap_at(i, j);
            }
            if (j - lo < hi - j) {
                stack[top++] = {j + 1, hi};
                stack[top++] = {lo, j};
            } else {
                stack[top++] = {lo, j};
                stack[top++] = {j + 1, hi};
            }
        } else if (hi > lo) {
            for (Pos j = lo + 1; j <= hi; ++j) {
                for (Pos p = j; p > lo && key(p) < key(p - 1); --p) swap_at(p, p - 1);
            }
        }
    }
}

// Insertion sort of keys(lo..hi), companion moved along when given; stable.
template <class C>
void range_insertion_sort(int32_t lo, int32_t hi, strided_ref<int32_t> keys, C* comp) {
    if (hi <= lo) return;
    for (int32_t j = lo + 1; j <= hi; ++j) {
        const int32_t key = keys(j);
        int32_t i = j - 1;
        if constexpr (std::is_same_v<C, void>) {
            while (i >= lo && keys(i) > key) {
                keys(i + 1) = keys(i);
                --i;
            }
            keys(i + 1) = key;
        } else {
            auto carried = (*comp)(j);
            while (i >= lo && keys(i) > key) {
                keys(i + 1) = keys(i);
                (*comp)(i + 1) = (*comp)(i);
                --i;
            }
            keys(i + 1) = key;
            (*comp)(i + 1) = carried;
        }
    }
}

// Quicksort of keys(lo..hi) with the middle element as pivot; parts of at most cutoff + 1
// elements are left to one insertion pass over the whole range at the end. The larger part
// waits on the stack, so it holds at most log2(n) parts. Not stable.
template <class C>
void range_quicksort(int32_t lo, int32_t hi, strided_ref<int32_t> keys, C* comp,
                     int32_t cutoff = 32) {
    auto swap_at = [&](int32_t i, int32_t j) {
        std::swap(keys(i), keys(j));
        if constexpr (!std::is_same_v<C, void>) std::swap((*comp)(i), (*comp)(j));
    };
    struct part {
        int32_t l, r;
    };
    part stack[64];
    int top = 0;
    int32_t L = lo;
    int32_t R = hi;
    if (static_cast<int64_t>(R) - L > cutoff) {
        for (;;) {
            const int32_t pivot = keys(L + (R - L) / 2);
            int32_t i = L;
            int32_t j = R;
            for (;;) {
                while (keys(i) < pivot) ++i;
                while (keys(j) > pivot) --j;
                if (i < j) {
                    swap_at(i, j);
                    ++i;
                    --j;
                } else {
                    break;
                }
            }
            if (i - L > R - j) {
                if (i - L > cutoff) stack[top++] = {L, i - 1};
                L = j + 1;
            } else {
                if (R - j > cutoff) stack[top++] = {j + 1, R};
                R = i - 1;
            }
            if (R - L > cutoff) continue;
            if (top == 0) break;
            --top;
            L = stack[top].l;
            R = stack[top].r;
        }
    }
    range_insertion_sort<C>(lo, hi, keys, comp);
}

}  // namespace sort_detail

// Key-and-companion sorts of whole arrays: keys[0..n-1] ascending, comp moved along. The
// companion is moved, never compared, so any element type of the named width serves.
template <class C>
void sort_i4_with_companion(int32_t n, int32_t* keys, C* comp) {
    static_assert(sizeof(C) == 4);
    sort_detail::key_companion_sort<int32_t>(n, keys, comp);
}
template <class C>
void sort_i4_with_companion8(int32_t n, int32_t* keys, C* comp) {
    static_assert(sizeof(C) == 8);
    sort_detail::key_companion_sort<int32_t>(n, keys, comp);
}
template <class C>
void sort_i8_with_companion(int32_t n, int64_t* keys, C* comp) {
    static_assert(sizeof(C) == 4);
    sort_detail::key_companion_sort<int64_t>(static_cast<int64_t>(n), keys, comp);
}
template <class C>
void sort_i8_with_companion8(int32_t n, int64_t* keys, C* comp) {
    static_assert(sizeof(C) == 8);
    sort_detail::key_companion_sort<int64_t>(static_cast<int64_t>(n), keys, comp);
}

// Row sorts of compressed rows: the columns of every row of two or more entries ascending,
// values moved along; `ia` unchanged, duplicates kept side by side.
void sort_ija_columns(int32_t n, const Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a);
void sort_ija_columns_val4(int32_t n, const Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<float>& a);
void sort_ija8_columns(int32_t n, const Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a);
void sort_ija8_columns_val4(int32_t n, const Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<float>& a);
// The same after replacing every column index j of every non-empty row by map(j).
void remap_sort_ija_columns(int32_t n, const Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                            const Vec<int32_t>& map);

// Range sorts of positions lo..hi of strided 4-byte views; other positions are not touched.
inline void insertion_sort_i4(int32_t lo, int32_t hi, strided_ref<int32_t> keys) {
    sort_detail::range_insertion_sort<void>(lo, hi, keys, nullptr);
}
template <class C>
void insertion_sort_i4_with_companion(int32_t lo, int32_t hi, strided_ref<int32_t> keys,
                                      strided_ref<C> comp) {
    static_assert(sizeof(C) == 4);
    sort_detail::range_insertion_sort<strided_ref<C>>(lo, hi, keys, &comp);
}
inline void quicksort_i4_range(int32_t lo, int32_t hi, strided_ref<int32_t> keys) {
    sort_detail::range_quicksort<void>(lo, hi, keys, nullptr);
}
template <class C>
void quicksort_i4_range_with_companion(int32_t lo, int32_t hi, strided_ref<int32_t> keys,
                                       strided_ref<C> comp) {
    static_assert(sizeof(C) == 4);
    sort_detail::range_quicksort<strided_ref<C>>(lo, hi, keys, &comp);
}

}  // namespace quarnel
