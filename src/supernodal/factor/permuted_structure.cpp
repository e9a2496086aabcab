// The permuted lower triangle by columns and the sort of its row lists.
#include "supernodal/factor/permuted_structure.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quarnel {

namespace {

// Ascending sort of a[0 .. len-1].
void sort_list(int32_t* a, int32_t len) {
    // Holds inclusive zero-based ranges still to be sorted. A length of 0 gives the range 0 .. -1,
    // which the insertion branch passes over.
    std::vector<std::pair<int32_t, int32_t>> stack;
    stack.emplace_back(0, len - 1);
    while (!stack.empty()) {
        auto [lo, hi] = stack.back();
        stack.pop_back();
        if (hi - lo <= 20) {
            for (int32_t i = lo + 1; i <= hi; ++i) {
                const int32_t v = a[i];
                int32_t j = i - 1;
                // The strict comparison stops at equal rows, so repeated rows are not shifted past
                // each other.
                while (j >= lo && a[j] > v) {
                    a[j + 1] = a[j];
                    --j;
                }
                a[j + 1] = v;
            }
            continue;
        }
        // Median of three: afterwards a[lo] <= a[mid] <= a[hi], and a[mid] is the pivot.
        const int32_t mid = lo + (hi - lo) / 2;
        if (a[mid] < a[lo]) std::swap(a[mid], a[lo]);
        if (a[hi] < a[lo]) std::swap(a[hi], a[lo]);
        if (a[hi] < a[mid]) std::swap(a[hi], a[mid]);
        // Copied by value, because the swaps below may move a[mid].
        const int32_t pivot = a[mid];
        int32_t i = lo, j = hi;
        // The inner scans have no bounds test. The median step guarantees an entry >= pivot on the
        // right and one <= pivot on the left, and after each swap the exchanged entries stop the
        // scans. At the end j < i, and any entry between them equals the pivot and is in place.
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            // Also true for i == j: the entry swaps with itself and both indices step, which ends
            // the loop.
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        }
        // The larger part goes on the stack first, so the stack stays logarithmic.
        if (j - lo > hi - i) {
            if (lo < j) stack.emplace_back(lo, j);
            if (i < hi) stack.emplace_back(i, hi);
        } else {
            if (i < hi) stack.emplace_back(i, hi);
            if (lo < j) stack.emplace_back(lo, j);
        }
    }
}

template <class IP>
void sort_columns(int32_t n, const Vec<IP>& iap, Vec<int32_t>& jap) {
    for (int32_t j = 1; j <= n; ++j) {
        const int32_t len = static_cast<int32_t>(iap(j + 1) - iap(j));
        if (len < 2) continue;
        // Turns the 1-based column start into a pointer offset: iap(j) = 5 starts at offset 4.
        sort_list(jap.data() + (iap(j) - 1), len);
    }
}

template <class IP>
void permuted_structure(int32_t n, const Vec<IP>& ia, const Vec<int32_t>& ja,
                        const Vec<int32_t>& iperm, Vec<IP>& iap, Vec<int32_t>& jap,
                        const bool* sort) {
    // Used twice: first as the number of entries per column, then as the number already placed.
    Vec<IP> counter(n, 0);
    // Visits every entry as (column, row) of the permuted lower triangle.
    auto visit = [&](auto&& put) {
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t p = iperm(i);
            if (ia(i + 1) - ia(i) < 1) {
                put(p, p);
                continue;
            }
            for (IP k = ia(i); k < ia(i + 1); ++k) {
                const int32_t q = iperm(ja(k));
                // Folds an entry into the lower triangle: permuted indices 5 and 2 become column
                // 2, row 5.
                put(std::min(p, q), std::max(p, q));
            }
        }
    };
    visit([&](int32_t lo, int32_t) { ++counter(lo); });
    iap(1) = 1;
    // Running sum of the counts: 2, 0, 1 give iap = 1, 3, 3, 4, so an empty column has equal
    // pointers.
    for (int32_t j = 1; j <= n; ++j) iap(j + 1) = iap(j) + counter(j);
    counter.fill(0);
    // The second visit must meet the same entries as the first, or a column would run into its
    // neighbour's range. Within a column, rows keep the order of the visit.
    visit([&](int32_t lo, int32_t hi) {
        jap(iap(lo) + counter(lo)) = hi;
        ++counter(lo);
    });
    if (sort && *sort) sort_columns(n, iap, jap);
}

}  // namespace

void find_permuted_structure2(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                              const Vec<int32_t>& iperm, Vec<int32_t>& iap, Vec<int32_t>& jap,
                              const bool* sort) {
    permuted_structure(n, ia, ja, iperm, iap, jap, sort);
}

void find_permuted_structure2_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                  const Vec<int32_t>& iperm, Vec<int64_t>& iap, Vec<int32_t>& jap,
                                  const bool* sort) {
    permuted_structure(n, ia, ja, iperm, iap, jap, sort);
}

void sort_matrix_indices(int32_t n, const Vec<int32_t>& iap, Vec<int32_t>& jap) {
    sort_columns(n, iap, jap);
}

void sort_matrix_indices_ia8(int32_t n, const Vec<int64_t>& iap, Vec<int32_t>& jap) {
    sort_columns(n, iap, jap);
}

}  // namespace quarnel
