// Conversions into compressed rows (from an upper-stored hash matrix, a block of one, a dense
// matrix) and out of them (into hash and dense storage); one template per 4/8-byte twin pair.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "base/huge_pages.h"
#include "base/listout.h"
#include "base/text.h"
#include "sparse/hash_functions.h"
#include "sparse/hashm_aside.h"
#include "sparse/hashm_kept.h"
#include "sparse/ija.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

// Builds compressed rows from hash and dense matrices and unpacks them again. The slot and dense
// builders work in two passes: the first counts the elements per row, running sums of the counts
// become the row pointers, and the second writes columns and values to the places so reserved, so
// both passes must accept exactly the same elements. They release the target only after counting
// and the size checks. A hash matrix may also hold its values in kept rows or dense blocks;
// CONVERT_HASH_IJA and convert_hash_ija_keeping_rows choose the route for these, while the other
// hash conversions need the slot table.
constexpr int64_t ija4_limit = INT32_MAX;

void release_target(sparse_ija& t) { RELEASE_IJA(t); }
void release_target(sparse_ija8& t) { RELEASE_IJA8(t); }

[[noreturn]] void too_many(const char* first_line, int64_t actual) {
    list_write(first_line);
    stop_with("The upper limit & actual number of elements", INT32_MAX, actual);
}

// In the 4-byte form the last row pointer, nel + 1, must fit in 4 bytes.
template <class P>
void check_element_count(const char* first_line, int64_t nel) {
    // The sum is formed in 64 bits, so it cannot wrap: 2147483646 elements pass and 2147483647 are
    // refused. The 8-byte form skips the test.
    if (sizeof(P) == 4 && nel + 1 > ija4_limit) too_many(first_line, nel);
}

// No one hears where the slots went.
constexpr auto no_places = [](int64_t, int64_t) {};

template <class P>
void allocate(sparse_ija_form<P>& t, int32_t n, int64_t nel, const char* routine) {
    try {
        resize_huge(t.ia, static_cast<int64_t>(n) + 1);
        resize_huge(t.ja, nel);
        resize_huge(t.a, nel);
    } catch (const std::bad_alloc&) {
        stop_with(routine, ": out of memory for", nel, "elements");
    }
    t.n = n;
    t.nel = static_cast<P>(nel);
}

// A matrix whose values went to kept rows, or which holds dense blocks aside, has no table to
// convert.
void require_table(const sparse_hashm& h, const char* routine) {
    // A capacity of 0 is let through: with no slots to read, hash_to_ija then gives n rows holding
    // just a zero diagonal.
    if (h.capacity > 0 && h.entries.cols() == 0) {
        stop_with(
            routine, ": the matrix of order", h.n,
            hashm_aside_active(h) ? "holds dense blocks aside" : "keeps its values in kept rows");
    }
}

// Upper-stored hash matrix to compressed rows, each row's diagonal first; with `both` every
// off-diagonal slot (r, c) also goes to row c as (r, v). placed(s, q) hears that slot s (0-based)
// went to place q of row r (its first, the diagonal's, when c = r).
// cost: two passes over the capacity slots, one over the rows; workspace: n counts.
template <class P, class Placed>
void hash_to_ija(sparse_ija_form<P>& t, const sparse_hashm& h, bool both, const char* routine,
                 const char* limit_line, Placed placed) {
    require_table(h, routine);
    if (sizeof(P) == 4 && h.filled > ija4_limit) too_many(limit_line, h.filled);
    const int32_t n = h.n;
    check_element_count<P>(limit_line, n);  // the diagonals alone, before any work
    const int64_t slots = std::min<int64_t>(h.capacity, h.entries.cols());
    const double* e = h.entries.data();

    Vec<P> count_v;
    // The first pass only increments, so it relies on the counts being handed out as zeros.
    resize_huge(count_v, n);
    P* count = count_v.data();  // count[r - 1]: off-diagonal elements of row r
    int64_t offdiag = 0;
    for (int64_t s = 0; s < slots; ++s) {
        const double* p = e + 3 * s;
        if (p[0] == 0.0) continue;
        const int32_t r = trunc_to_i32(p[0]);
        const int32_t c = trunc_to_i32(p[1]);
        if (r == 0) continue;
        // As unsigned numbers an index of 0 or below wraps to a huge value, so one comparison
        // covers both ends of the range 1 to n; column 0, for instance, becomes 4294967295.
        if (static_cast<uint32_t>(r - 1) >= static_cast<uint32_t>(n) ||
            static_cast<uint32_t>(c - 1) >= static_cast<uint32_t>(n)) {
            stop_with(routine, ": element outside the matrix: row", r, "column", c, "order", n);
        }
        // An element below the diagonal is neither counted here nor placed later; a diagonal one
        // needs no count because n covers it.
        if (c > r) {
            ++count[r - 1];
            ++offdiag;
            if (both) {
                ++count[c - 1];
                ++offdiag;
            }
        }
    }
    // With n = 3 and slots (1,3), (2,3) and (2,2) there are 2 off-diagonal elements and nel is 5,
    // or 7 with both triangles.
    const int64_t nel = static_cast<int64_t>(n) + offdiag;
    check_element_count<P>(limit_line, nel);

    release_target(t);
    allocate(t, n, nel, routine);
    P* ia = t.ia.data();
    int32_t* ja = t.ja.data();
    double* a = t.a.data();
    // From here count(r) is the next free position of row r (its diagonal takes the first).
    P* next = count;
    ia[0] = 1;
    for (int32_t i = 1; i <= n; ++i) {
        // The diagonal gets its place and a 0 now, so a row whose diagonal has no slot still
        // starts with it.
        ja[ia[i - 1] - 1] = i;
        a[ia[i - 1] - 1] = 0.0;
        // Must run before the line below, which overwrites the count it shares memory with. Counts
        // 1, 1, 0 of the upper example above give ia = 1, 3, 5, 6 and free positions 2, 4, 6.
        ia[i] = ia[i - 1] + count[i - 1] + 1;
        next[i - 1] = ia[i - 1] + 1;
    }
    for (int64_t s = 0; s < slots; ++s) {
        const double* p = e + 3 * s;
        if (p[0] == 0.0) continue;
        const int32_t r = trunc_to_i32(p[0]);
        const int32_t c = trunc_to_i32(p[1]);
        if (r == 0) continue;
        // The value is read before placed is called, because that call may overwrite it in the
        // slot.
        const double v = p[2];
        if (c == r) {
            a[ia[r - 1] - 1] = v;
            placed(s, static_cast<int64_t>(ia[r - 1]));
        } else if (c > r) {
            const int64_t q = next[r - 1]++;
            ja[q - 1] = c;
            a[q - 1] = v;
            placed(s, q);
            if (both) {
                const int64_t q2 = next[c - 1]++;
                ja[q2 - 1] = r;
                a[q2 - 1] = v;
            }
        }
    }
}

// Upper triangle of a dense matrix by rows, diagonal first. Rows are taken eight at a time so
// that every column-major cache line read serves eight rows.
// cost: two passes over the upper triangle; workspace: n counts.
template <class P>
void dense_to_ija(sparse_ija_form<P>& t, const densem& s, const char* limit_line) {
    const int32_t n = s.n;
    const double* x = s.x.data();
    // A 64-bit stride keeps the offset (j - 1) * ld from overflowing 32 bits for large n, for
    // instance n = 50000, where it nears 2500000000.
    const int64_t ld = n;
    constexpr int32_t block = 8;
    Vec<int64_t> count(n, 0);
    int64_t nel = 0;
    for (int32_t i0 = 1; i0 <= n; i0 += block) {
        const int32_t i1 = std::min(n, i0 + block - 1);
        for (int32_t j = i0; j <= n; ++j) {
            const double* col = x + (j - 1) * ld;
            // Stops at the diagonal inside the block and at the block's last row beyond it: for
            // rows 1 to 8, column 3 gives rows 1 to 3 and column 20 gives 1 to 8.
            const int32_t last = std::min(i1, j);
            for (int32_t i = i0; i <= last; ++i) {
                if (i == j || col[i - 1] != 0.0) ++count(i);
            }
        }
    }
    for (int32_t i = 1; i <= n; ++i) nel += count(i);
    check_element_count<P>(limit_line, nel);

    release_target(t);
    allocate(t, n, nel, "CONVERT_DENSEM_IJA");
    P* ia = t.ia.data();
    int32_t* ja = t.ja.data();
    double* a = t.a.data();
    ia[0] = 1;
    for (int32_t i = 1; i <= n; ++i) ia[i] = ia[i - 1] + static_cast<P>(count(i));
    int64_t next[block];
    for (int32_t i0 = 1; i0 <= n; i0 += block) {
        const int32_t i1 = std::min(n, i0 + block - 1);
        for (int32_t i = i0; i <= i1; ++i) next[i - i0] = ia[i - 1];
        for (int32_t j = i0; j <= n; ++j) {
            const double* col = x + (j - 1) * ld;
            const int32_t last = std::min(i1, j);
            for (int32_t i = i0; i <= last; ++i) {
                const double v = col[i - 1];
                // The same test as in the counting pass. Columns are visited in ascending order,
                // so a row starts with its diagonal and its columns ascend.
                if (i == j || v != 0.0) {
                    const int64_t q = next[i - i0]++;
                    ja[q - 1] = j;
                    a[q - 1] = v;
                }
            }
        }
    }
}

template <class P>
void ija_to_hash(sparse_hashm& t, const sparse_ija_form<P>& s) {
    INIT_SPARSE_HASHM8(t, s.n);
    for (int32_t i = 1; i <= s.n; ++i) {
        // Elements are passed on as stored, including the zeros that stand for absent diagonals.
        for (int64_t k = s.ia(i); k < s.ia(i + 1); ++k) ADD_ELEMENT_HASHM(s.a(k), i, s.ja(k), t);
    }
}

template <class P>
void ija_to_dense(densem& t, const sparse_ija_form<P>& s, const char* routine) {
    INIT_DENSEM(t, s.n);
    const int64_t n = s.n;
    double* x = t.x.data();
    for (int32_t i = 1; i <= s.n; ++i) {
        for (int64_t k = s.ia(i); k < s.ia(i + 1); ++k) {
            const int32_t j = s.ja(k);
            // Elements below the diagonal are skipped because the upper one is mirrored; with both
            // triangles stored they would otherwise count twice.
            if (j < i) continue;
            if (j > n) stop_with(routine, ": column outside the matrix:", j, "order", s.n);
            // Adds, so repeated entries for one position sum up, which relies on INIT_DENSEM
            // giving zeros. With n = 3 element (1,3) goes to offsets 6 and 2.
            x[(j - 1) * n + (i - 1)] += s.a(k);
            if (j != i) x[(i - 1) * n + (j - 1)] += s.a(k);
        }
    }
}

}  // namespace

void CONVERT_HASH_IJA(sparse_ija& target, const sparse_hashm& source) {
    if (source.storage == 'f') {
        stop_with("CONVERT_HASH_IJA: not yet implemented for full-stored hash matrix");
    }
    if (source.kept) {
        // The matrix stays the same one; only where its values lie may change.
        sparse_hashm& m = const_cast<sparse_hashm&>(source);
        hashm_kept_rows& k = *source.kept;
        // A fill that has not reached the end of its log is ended first, since this may change
        // where the values lie and so which of the tests below applies.
        if (k.now == hashm_kept_rows::stage::filling && k.pos < k.log.size()) end_kept_fill(m);
        if (k.aside.active) {
            // A false result means the direct route was not taken; hashm_settle must then run
            // before the slot table is read.
            if (aside_to_ija(target, source, nullptr)) return;
            hashm_settle(m);
        } else if (source.entries.cols() < source.capacity) {
            kept_rows_to_ija(target, source, "CONVERT_HASH_IJA");
            return;
        }
    }
    hash_to_ija(target, source, false, "CONVERT_HASH_IJA",
                "CONVERT_HASH_IJA_GENERAL: too many elements found in a hash matrix", no_places);
}

void convert_hash_ija_keeping_rows(sparse_ija& target, sparse_hashm& source) {
    if (!source.kept || source.storage != 'u') {
        CONVERT_HASH_IJA(target, source);
        return;
    }
    hashm_kept_rows& k = *source.kept;
    // The kept rows serve here only if finish_kept_fill succeeds; otherwise control goes on to the
    // ways that follow.
    if (k.now == hashm_kept_rows::stage::filling && finish_kept_fill(source)) {
        kept_rows_to_ija(target, source, "CONVERT_HASH_IJA");
        return;
    }
    // Fixed before hashm_settle can run, so keepable is tested once more below, when its value may
    // have changed.
    const bool record = k.keep && k.now == hashm_kept_rows::stage::recording && k.keepable &&
                        sparsem_options.hash_method == 2;
    if (k.aside.active) {
        if (record) {
            hashm_key_values kv;
            if (aside_to_ija(target, source, &kv)) {
                keep_aside_rows(source, target, std::move(kv));
                return;
            }
        } else if (aside_to_ija(target, source, nullptr)) {
            return;
        }
        hashm_settle(source);
    }
    if (!record || !k.keepable) {
        CONVERT_HASH_IJA(target, source);
        return;
    }
    double* e = source.entries.data();
    // Each slot's value has been read when its place is told: the place takes its word.
    hash_to_ija(target, source, false, "CONVERT_HASH_IJA",
                "CONVERT_HASH_IJA_GENERAL: too many elements found in a hash matrix",
                [e](int64_t s, int64_t q) { e[3 * s + 2] = static_cast<double>(q); });
    // Must follow at once: the slots now hold places instead of values, so the values read from
    // them are in target. A slot s = 4 whose element went to place 7 has e[14] = 7.0.
    keep_converted_rows(source, target);
}

void CONVERT_HASH_IJA_GENERAL(sparse_ija& target, const sparse_hashm& source,
                              std::optional<int32_t> full) {
    if (source.storage == 'f') {
        stop_with("CONVERT_HASH_IJA_GENERAL: not yet implemented for full-stored matrix");
    }
    hash_to_ija(target, source, full && *full == 1, "CONVERT_HASH_IJA_GENERAL",
                "CONVERT_HASH_IJA_GENERAL: too many elements found in a hash matrix", no_places);
}

void CONVERT_HASH_IJA8(sparse_ija8& target, const sparse_hashm& source) {
    if (source.storage == 'f') {
        stop_with("CONVERT_HASH_IJA8: not yet implemented for full-stored hash matrix");
    }
    hash_to_ija(target, source, false, "CONVERT_HASH_IJA8", "", no_places);
}

void CONVERT_HASH_IJA_GENERAL8(sparse_ija8& target, const sparse_hashm& source,
                               std::optional<int32_t> full) {
    if (source.storage == 'f') {
        stop_with("CONVERT_HASH_IJA_GENERAL8: not yet implemented for full-stored matrix");
    }
    hash_to_ija(target, source, full && *full == 1, "CONVERT_HASH_IJA_GENERAL8", "", no_places);
}

void CONVERT_HASH_IJA_BLOCK(sparse_ija& target, const sparse_hashm& source, int32_t ifst,
                            int32_t ilst, int32_t jfst, int32_t jlst,
                            std::optional<std::string_view> label) {
    if (source.storage == 'f') {
        stop_with("CONVERT_HASH_IJA_BLOCK: not yet implemented for full-stored matrix");
    }
    require_table(source, "CONVERT_HASH_IJA_BLOCK");
    const char* limit_line = "CONVERT_HASH_IJA_BLOCK: too many elements found in a hash matrix";
    if (source.filled > ija4_limit) too_many(limit_line, source.filled);
    const int32_t n = source.n;
    const int64_t nrows = static_cast<int64_t>(ilst) - ifst + 1;
    const int64_t ncols = static_cast<int64_t>(jlst) - jfst + 1;
    const bool normal = ifst >= 1 && jfst >= 1 && ilst <= n && jlst <= n && nrows >= 1 &&
                        nrows <= n && ncols >= 1 && ncols <= n;
    if (!normal) {
        if (label) list_write(trim(*label));
        list_write("CONVERT_HASH_IJA_BLOCK: abnormal range specified");
        list_write("nrows=", static_cast<int32_t>(nrows), "; ncols=", static_cast<int32_t>(ncols),
                   "; n=", n);
        list_write("ifst,ilst=", ifst, ilst);
        stop_with("jfst,jlst=", jfst, jlst);
    }
    // Ranges that merely overlap, such as rows 1 to 4 and columns 3 to 6, count as rectangular.
    const bool diagonal = ifst == jfst && ilst == jlst;
    const int64_t slots = std::min<int64_t>(source.capacity, source.entries.cols());
    const double* e = source.entries.data();
    // Sets r and c only for a filled slot, and the caller may use them only when the result is
    // true. Elements outside the window are passed over without an error.
    auto in_window = [&](const double* p, int32_t& r, int32_t& c) {
        if (p[0] == 0.0) return false;
        r = trunc_to_i32(p[0]);
        c = trunc_to_i32(p[1]);
        return r >= ifst && r <= ilst && c >= jfst && c <= jlst;
    };

    const int32_t rows = static_cast<int32_t>(nrows);
    Vec<int64_t> count(rows, 0);  // count(k): elements of local row k besides its diagonal
    for (int64_t s = 0; s < slots; ++s) {
        int32_t r, c;
        if (!in_window(e + 3 * s, r, c)) continue;
        if (!diagonal || c > r) ++count(r - ifst + 1);
    }
    int64_t nel = diagonal ? nrows : 0;
    for (int32_t k = 1; k <= rows; ++k) nel += count(k);
    check_element_count<int32_t>(limit_line, nel);

    release_target(target);
    allocate(target, rows, nel, "CONVERT_HASH_IJA_BLOCK");
    // Has to come after release_target, which would set it back to 0.
    if (!diagonal) target.ncols = static_cast<int32_t>(ncols);
    Vec<int32_t>& ia = target.ia;
    ia(1) = 1;
    for (int32_t k = 1; k <= rows; ++k) {
        if (diagonal) {
            target.ja(ia(k)) = k;
            target.a(ia(k)) = 0.0;
            ia(k + 1) = ia(k) + static_cast<int32_t>(count(k)) + 1;
            // The count turns into the offset of the next free place in the row; it starts at 1
            // because the diagonal holds the first.
            count(k) = 1;
        } else {
            ia(k + 1) = ia(k) + static_cast<int32_t>(count(k));
            count(k) = 0;
        }
    }
    for (int64_t s = 0; s < slots; ++s) {
        int32_t r, c;
        const double* p = e + 3 * s;
        if (!in_window(p, r, c)) continue;
        const int32_t k = r - ifst + 1;
        if (diagonal && c == r) {
            target.a(ia(k)) = p[2];
        } else if (!diagonal || c > r) {
            // A rectangular block places every slot it counted, also one on the diagonal
            // when the two ranges overlap.
            const int64_t q = ia(k) + count(k)++;
            // Columns are renumbered from 1: in the diagonal block 3 to 5 the element (3,5) has
            // local row 1 and column 3, and as that row's first off-diagonal it goes to place 2.
            target.ja(q) = c - jfst + 1;
            target.a(q) = p[2];
        }
    }
}

void CONVERT_DENSEM_IJA(sparse_ija& target, const densem& source) {
    dense_to_ija(target, source, "CONVERT_DENSEM_IJA: too many elements found in a dense matrix");
}

void CONVERT_DENSEM_IJA8(sparse_ija8& target, const densem& source) {
    dense_to_ija(target, source, "");
}

void CONVERT_IJA_HASH(sparse_hashm& target, const sparse_ija& source) {
    ija_to_hash(target, source);
}
void CONVERT_IJA8_HASH(sparse_hashm& target, const sparse_ija8& source) {
    ija_to_hash(target, source);
}

void CONVERT_IJA_DENSEM(densem& target, const sparse_ija& source) {
    // The result is symmetric, whichever triangles the source holds.
    ija_to_dense(target, source, "CONVERT_IJA_DENSEM");
}
void CONVERT_IJA8_DENSEM(densem& target, const sparse_ija8& source) {
    ija_to_dense(target, source, "CONVERT_IJA8_DENSEM");
}

}  // namespace quarnel
