// Compressed per-column row lists of L: construction by merging children, sharing of tails,
// the element-count report and the release.
#include "supernodal/factor/row_indices.h"

#include <string>

#include "base/console.h"
#include "base/format.h"

namespace quarnel {

// Builds the row list of each column of L by merging the matrix column with the finished lists of
// its children in the elimination tree. A finished list is either stored in its own entry or, when
// it equals the tail of an earlier column's list, recorded as a reference to that owner.
// column_rows resolves both forms and feeds children's lists back into the merge, so a parent must
// have a higher number than its children. Owners must outlive the entries that refer to them.
const int32_t* column_rows(const Vec<row_indices_entry>& row_indices, int32_t j) {
    const row_indices_entry& e = row_indices(j);
    if (e.parent == 0) return e.list.data();
    // One step is enough because parent names a column that owns its list, not another sharer.
    // start is 1-based, so start = 3 skips two rows.
    return row_indices(e.parent).list.data() + (e.start - 1);
}

namespace {

// With parent 0 a reset entry reads as the owner of an empty list.
void reset_entry(row_indices_entry& e) {
    e.count = 0;
    e.parent = 0;
    e.start = 0;
    e.list.clear();
}

// The merge walk of both structures: compressed lets a column share its predecessor's list,
// otherwise every column owns a copy and progress lines (|level| >= 3) report the growth.
template <class IP>
void row_indices_walk(int32_t neq, const Vec<IP>& iap, const Vec<int32_t>& jap,
                      const Vec<int32_t>& etree, Vec<int64_t>& colcnt,
                      Vec<row_indices_entry>& row_indices, int32_t& nlists, int64_t& nstored,
                      bool compressed, bool talk) {
    // E is the running number of rows, H the count that triggers the next progress line, and G the
    // size it reports: 2147483648 indices of 4 bytes are 8 GB.
    int64_t E = 0, H = 2147483648LL, G = 0;
    nlists = 0;
    nstored = 0;
    for (int32_t j = 1; j <= neq; ++j) reset_entry(row_indices(j));
    // Larger than every row index, so the search for an insertion place stops at the end without a
    // separate test.
    const int32_t end = neq + 1;  // end mark of the linked list
    Vec<int32_t> next(neq, end);
    // The children of each column form a linked list; last_kid lets a child be appended without
    // walking it.
    Vec<int32_t> first_kid(neq, 0), last_kid(neq, 0), next_kid(neq, 0);
    Vec<int32_t> buffer(neq, 0);
    for (int32_t j = 1; j <= neq; ++j) colcnt(j) = 0;

    for (int32_t i = 1; i <= neq; ++i) {
        // Merges ascending rows[0 .. len-1] into the list headed by i, in one forward pass.
        auto offer = [&](const int32_t* rows, int64_t len) {
            int32_t b = i;
            for (int64_t t = 0; t < len; ++t) {
                const int32_t r = rows[t];
                // Skips rows above the diagonal, such as the child's own index, and the row the
                // cursor already stands on. The cursor does not go back, so rows must be
                // ascending; an unsorted jap column would break the order of the list.
                if (r < i || r == b) continue;
                while (next(b) < r) b = next(b);
                // Inserts only a row not yet present. With 4 linked to 9 and r = 7, next(7)
                // becomes 9 and next(4) becomes 7.
                if (next(b) != r) {
                    next(r) = next(b);
                    next(b) = r;
                }
                b = r;
            }
        };
        offer(jap.data() + (iap(i) - 1), static_cast<int32_t>(iap(i + 1) - iap(i)));
        // Children have lower numbers, so their lists and counts are already final.
        for (int32_t k = first_kid(i); k != 0; k = next_kid(k)) {
            offer(column_rows(row_indices, k), row_indices(k).count);
        }
        int32_t count = 0;
        for (int32_t r = i; r != end;) {
            buffer(++count) = r;
            const int32_t nx = next(r);
            // Restores the end mark while reading the list out, so next is ready for the following
            // column without a full refill. The walk begins at i, so the diagonal is in the list
            // even if the matrix lacks it.
            next(r) = end;
            r = nx;
        }
        int32_t stored = 1;
        if (compressed) {
            store_row_index_list(row_indices, i, count, buffer, stored);
        } else {
            row_indices_entry& e = row_indices(i);
            e.count = count;
            e.list.assign(count, 0);
            for (int32_t t = 1; t <= count; ++t) e.list(t) = buffer(t);
        }
        // A shared column has stored = 0 and adds neither a list nor stored elements, while colcnt
        // still receives its full count.
        nlists += stored;
        if (stored == 1) nstored += count;
        colcnt(i) = count;
        E += count;
        // One step of H suffices per column, since a column holds at most neq rows and neq is a
        // 32-bit integer.
        if (!compressed && talk && E > H) {
            G += 8;
            console_line("find_row_indices:finished" +
                         fmt_F(100.0 * static_cast<double>(i) / neq, 6, 2) +
                         "%; n_elem=" + fmt_I(E, 15) + "; approx. " + fmt_I(G, 6) + "GB");
            H += 2147483648LL;
        }
        const int32_t p = etree(i);
        // A root has parent 0 and joins no list.
        if (p != 0) {
            if (last_kid(p) == 0) {
                first_kid(p) = i;
            } else {
                next_kid(last_kid(p)) = i;
            }
            last_kid(p) = i;
        }
    }
    if (!compressed && talk) {
        console_line("find_row_indices: elements=" + fmt_I(E, 20) + "; approx. " +
                     fmt_F(static_cast<double>(E) / 268435456.0, 6, 1) + "GB");
    }
}

// count in the 18-wide field, ";", its size in GiB as 4-byte indices, " GB".
std::string element_line(const char* text, int64_t count) {
    return text + fmt_I(count, 18) + ";" +
           fmt_F(static_cast<double>(count) * 4.0 / 1073741824.0, 8, 3) + " GB";
}

}  // namespace

void find_row_indices_compressed(int32_t neq, const Vec<int32_t>& iap, const Vec<int32_t>& jap,
                                 const Vec<int32_t>& etree, Vec<int64_t>& colcnt,
                                 Vec<row_indices_entry>& row_indices, int32_t& nlists,
                                 int64_t& nstored) {
    row_indices_walk(neq, iap, jap, etree, colcnt, row_indices, nlists, nstored, true, false);
}

void find_row_indices_compressed_ia8(int32_t neq, const Vec<int64_t>& iap, const Vec<int32_t>& jap,
                                     const Vec<int32_t>& etree, Vec<int64_t>& colcnt,
                                     Vec<row_indices_entry>& row_indices, int32_t& nlists,
                                     int64_t& nstored) {
    row_indices_walk(neq, iap, jap, etree, colcnt, row_indices, nlists, nstored, true, false);
}

void find_row_indices(int32_t n, const Vec<int32_t>& iap, const Vec<int32_t>& jap,
                      const Vec<int32_t>& etree, Vec<int64_t>& colcnt,
                      Vec<row_indices_entry>& row_indices, int32_t level) {
    int32_t nlists = 0;
    int64_t nstored = 0;
    row_indices_walk(n, iap, jap, etree, colcnt, row_indices, nlists, nstored, false,
                     level >= 3 || level <= -3);
}

void store_row_index_list(Vec<row_indices_entry>& row_indices, int32_t j, int32_t count,
                          const Vec<int32_t>& list, int32_t& stored) {
    if (j >= 2) {
        // If the preceding column itself shares, its owner is taken, which keeps every reference
        // one step deep.
        const int32_t d = row_indices(j - 1).parent != 0 ? row_indices(j - 1).parent : j - 1;
        const row_indices_entry& owner = row_indices(d);
        // The tail must start j - d places into the owner's list and reach its end. For d = 4 with
        // rows 4, 5, 6, 9 and j = 6 with rows 6, 9: 2 + 2 = 4, so the lengths fit and start
        // becomes 3.
        if (j - d + count == owner.count) {
            const int32_t* tail = owner.list.data() + (j - d);
            bool same = true;
            // Equal length alone does not prove equal rows, so each one is compared until the
            // first difference.
            for (int32_t t = 0; t < count && same; ++t) same = tail[t] == list(t + 1);
            if (same) {
                row_indices_entry& e = row_indices(j);
                e.count = count;
                e.parent = d;
                e.start = j - d + 1;
                e.list.clear();
                stored = 0;
                return;
            }
        }
    }
    row_indices_entry& e = row_indices(j);
    e.count = count;
    e.parent = 0;
    e.start = 0;
    e.list.assign(count, 0);
    for (int32_t t = 1; t <= count; ++t) e.list(t) = list(t);
    stored = 1;
}

void print_row_indices(const Vec<row_indices_entry>& row_indices, std::optional<bool> quiet) {
    int64_t compressed = 0, uncompressed = 0;
    for (const row_indices_entry& e : row_indices) {
        // Owners alone count as stored; sharers add to the uncompressed total only.
        if (e.parent == 0) compressed += e.count;
        uncompressed += e.count;
    }
    console_line(element_line("   > compressed row_indices elements =  ", compressed));
    console_line(element_line("   > uncompressed row_indices elements =", uncompressed));
    // quiet suppresses the lists but not the two totals; without a value the lists are printed.
    if (quiet.value_or(false)) return;
    for (int32_t i = 1; i <= row_indices.size(); ++i) {
        const row_indices_entry& e = row_indices(i);
        std::string line =
            "row i=" + fmt_I(i, 5) + (e.parent == 0 ? "; parent idx=" : "; kids   idx=");
        const int32_t* rows = column_rows(row_indices, i);
        for (int32_t t = 0; t < e.count; ++t) {
            // Breaks the output after each 100 rows; the continuation lines carry no column label.
            if (t > 0 && t % 100 == 0) {
                console_line(line);
                line.clear();
            }
            line += fmt_I(rows[t], 4);
        }
        console_line(line);
    }
}

// Empties the first neq entries but keeps the length of the Vec, so it can be filled again;
// release_row_indices also drops the entries themselves.
void clear_row_indices(int32_t neq, Vec<row_indices_entry>& row_indices) {
    for (int32_t j = 1; j <= neq; ++j) reset_entry(row_indices(j));
}

void release_row_indices(Vec<row_indices_entry>& row_indices) {
    for (row_indices_entry& e : row_indices) reset_entry(e);
    row_indices.clear();
}

}  // namespace quarnel
