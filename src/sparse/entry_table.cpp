// Entry-table compaction, multi-key column sort and conversion to compressed rows.
#include "sparse/entry_table.h"

#include <utility>
#include <vector>

#include "base/listout.h"
#include "sparse/hash_functions.h"

namespace quarnel {

namespace {

// Two cursors sweep the columns: g finds the next gap from e on, k the next occupied slot from f
// on, and neither moves back, which keeps the work linear in ncol. With row 1 = 5, 0, 7 and count
// 2, the first pass finds column 1 in place, the second moves column 3 into column 2, giving 5, 7,
// 0.
template <class I>
void compact(MatRef<double> t, I ncol, I nrow, I count) {
    I e = 1;
    I f = 1;
    for (I done = 0; done < count; ++done) {
        I g = e;
        while (g <= ncol && t(1, g) != 0.0) ++g;
        I k = f;
        while (k <= ncol && !(t(1, k) != 0.0)) ++k;
        // A count above the occupied slots runs out of slots to move.
        if (k > ncol) break;
        // No gap lies before slot k, so it is already in its final place. Stepping past it keeps
        // the next pass from counting the same slot twice against `count`.
        if (g >= k) {
            ++k;
        } else {
            // Clearing the source also zeroes its row 1, so the column left behind counts as a gap
            // that a later slot can fill.
            for (I r = 1; r <= nrow; ++r) {
                t(r, g) = t(r, k);
                t(r, k) = 0.0;
            }
        }
        e = g;
        f = k;
    }
}

// Truncation of a key value to the sort's integer width.
template <class I>
inline int64_t key_value(double x) {
    // Both widths come back as int64_t, so the comparisons are the same code. Keys 2.2 and 2.9
    // both become 2 and tie.
    if constexpr (sizeof(I) == 4) {
        return trunc_to_i32(x);
    } else {
        return trunc_to_i64(x);
    }
}

// Quicksort of columns 1..n by key rows: the pivot's keys are copied, Wirth's partition,
// the right part always pushed and the left part continued. The pending ranges live on a
// growable stack (same order as a fixed one), so no input can overflow it.
template <class I>
void sort_columns(MatRef<double> t, I n, I nmove, const Vec<int32_t>& keys, I nkeys) {
    // This returns before the key rows are checked, so a bad key row stops the run only when there
    // is something to sort.
    if (n < 2) return;
    for (I k = 1; k <= nkeys; ++k) {
        if (keys(k) < 1 || keys(k) > t.nrow) {
            stop_with("sort_entry_table: key row outside the table:", keys(k));
        }
    }
    // The pivot is held by value because the swaps below may move the pivot's own column while the
    // scans still compare against it.
    std::vector<int64_t> pivot(static_cast<size_t>(nkeys));
    // Keys are compared in order and the first difference decides. A full tie returns false, so a
    // scan stops at a column equal to the pivot; that keeps the first scans inside the range, and
    // swapped columns stop the later ones.
    auto less_than_pivot = [&](I col) {  // column < pivot
        for (I k = 1; k <= nkeys; ++k) {
            const int64_t v = key_value<I>(t(keys(k), col));
            if (v != pivot[k - 1]) return v < pivot[k - 1];
        }
        return false;
    };
    auto pivot_less_than = [&](I col) {  // pivot < column
        for (I k = 1; k <= nkeys; ++k) {
            const int64_t v = key_value<I>(t(keys(k), col));
            if (v != pivot[k - 1]) return pivot[k - 1] < v;
        }
        return false;
    };
    std::vector<std::pair<I, I>> stack;
    stack.emplace_back(1, n);
    while (!stack.empty()) {
        I left = stack.back().first;
        I right = stack.back().second;
        stack.pop_back();
        for (;;) {
            I i = left;
            I j = right;
            // Written as left plus half the distance, since left + right could overflow I.
            const I mid = left + (right - left) / 2;
            for (I k = 1; k <= nkeys; ++k) pivot[k - 1] = key_value<I>(t(keys(k), mid));
            for (;;) {
                while (less_than_pivot(i)) ++i;
                while (pivot_less_than(j)) --j;
                if (j < i) break;
                // Only rows 1..nmove travel, so the key rows must lie among them for the order to
                // hold.
                for (I r = 1; r <= nmove; ++r) std::swap(t(r, i), t(r, j));
                // Both ends step past the swapped pair, so the partition moves on even when both
                // columns equal the pivot.
                ++i;
                --j;
                if (j < i) break;
            }
            // Now left..j holds no key above the pivot and i..right none below it; a column
            // between j and i is final. Keys 3, 1, 2 with pivot 1 become 1, 3, 2, and range 2..3
            // is pushed.
            if (i < right) stack.emplace_back(i, right);
            right = j;
            if (!(left < j)) break;
        }
    }
}

}  // namespace

void compact_entry_table(MatRef<double> t, int32_t ncol, int32_t nrow, int32_t count) {
    compact<int32_t>(t, ncol, nrow, count);
}

void compact_entry_table8(MatRef<double> t, int64_t ncol, int64_t nrow, int64_t count) {
    compact<int64_t>(t, ncol, nrow, count);
}

void sort_entry_table(MatRef<double> t, int32_t /*dim1*/, int32_t /*dim2*/, int32_t n,
                      int32_t nmove, const Vec<int32_t>& keys, int32_t nkeys) {
    sort_columns<int32_t>(t, n, nmove, keys, nkeys);
}

void sort_entry_table8(MatRef<double> t, int64_t /*dim1*/, int64_t /*dim2*/, int64_t n,
                       int64_t nmove, const Vec<int32_t>& keys, int64_t nkeys) {
    sort_columns<int64_t>(t, n, nmove, keys, nkeys);
}

void hashia(MatRef<double> t, int32_t capacity, int32_t n, Vec<int32_t>& ia, Vec<int32_t>& ja,
            Vec<double>& a, int32_t m) {
    // First the counts per row, later the number of entries already placed in each row. Slots with
    // rows 1, 3, 1 and n = 3 count 2, 0, 1, so ia = 1, 3, 3, 4 and the entries land at positions
    // 1, 3, 2.
    Vec<int64_t> c(n > 0 ? n : 0, 0);
    int32_t out_of_range = 0;
    for (int32_t s = 1; s <= capacity; ++s) {
        const int32_t i = trunc_to_i32(t(1, s));
        if (i == 0) continue;
        if (i < 0 || t(2, s) < 1.0) {
            stop_with("hashia: index below 1 in the entry table: row", i, "column",
                      trunc_to_i32(t(2, s)), "slot", s);
        }
        if (i > n || t(2, s) > n) {
            // With row 1 zeroed the second pass skips this slot, so the fill agrees with the
            // counts behind ia.
            t(1, s) = 0.0;
            ++out_of_range;
        } else {
            ++c(i);
        }
    }
    if (ia.size() < static_cast<int64_t>(n) + 1) ia.resize(static_cast<int64_t>(n) + 1);
    // The running position is 64-bit so that it can pass the 4-byte limit and be tested before it
    // is narrowed into ia.
    int64_t next = 1;
    ia(1) = 1;
    for (int32_t i = 1; i <= n; ++i) {
        next += c(i);
        if (next > INT32_MAX) stop_with("hashia: more than 2147483646 elements");
        ia(i + 1) = static_cast<int32_t>(next);
    }
    // ia(n+1) - 1 is the number of entries kept; the test comes before anything is written to ja
    // or a.
    if (ia(n + 1) - 1 > m) stop_with("Too small parameter m in hashia:should be > ", ia(n + 1));
    if (ja.size() < m) ja.resize(m);
    if (a.size() < m) a.resize(m);
    c.fill(0);
    for (int32_t s = 1; s <= capacity; ++s) {
        const int32_t i = trunc_to_i32(t(1, s));
        if (i == 0) continue;
        const int64_t p = ia(i) + c(i)++;
        ja(p) = trunc_to_i32(t(2, s));
        a(p) = t(3, s);
    }
    if (out_of_range > 0) {
        list_write(out_of_range, " elements in HASH->IJA conversion had index(es) over ", n);
    }
}

}  // namespace quarnel
