// The hash-to-compressed-row link with its slot map, block Gauss-Seidel steps, full copies.
#include "sparse/hash_ija_link.h"

#include "base/listout.h"
#include "base/text.h"
#include "dense/cholesky_solve.h"
#include "sparse/hash_functions.h"
#include "sparse/hash_prime.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

// Keeps a compressed-row copy in step with a hash matrix, and does block solution steps and full
// symmetric copies besides. The link works through one shared map: the first call converts both
// ways and records the slot of each element, and later calls only copy values through those slots.
// Any mismatch in count, order or key drops the map and builds it again. The block step needs no
// map; its two tasks pass results on through b and x.
hash_ija_map_record hash_ija_map;

void reset_hash_ija_map() { hash_ija_map = hash_ija_map_record{}; }

namespace {

void release_map() {
    hash_ija_map.exists = false;
    hash_ija_map.slots.clear();
}

// Slot of (i, j) in h by a search, or 0 / -1 when absent or given up.
int64_t search_slot(sparse_hashm& h, int32_t i, int32_t j) {
    const double key[2] = {static_cast<double>(i), static_cast<double>(j)};
    if (sparsem_options.hash_method == 2) {
        // The same slot sequence in both widths; the 8-byte one serves tables past 2^31 slots.
        if (h.capacity <= INT32_MAX) {
            // The probe takes the count by reference. A local copy in its width serves, because a
            // search inserts nothing and h.filled must stay as it is.
            int32_t filled = static_cast<int32_t>(h.filled);
            return hashrvec_address_lookup3_4(key, 2, h.entries.ref(),
                                              static_cast<int32_t>(h.capacity), 3, 0, filled);
        }
        int64_t filled = h.filled;
        return hashrvec_address_lookup3(key, 2, h.entries.ref(), h.capacity, 3, 0, filled);
    }
    int32_t filled = static_cast<int32_t>(h.filled);
    return hashm_address_prime(key, 2, h.entries.ref(), static_cast<int32_t>(h.capacity), 3, 0,
                               filled);
}

void build_link(sparse_hashm& h, sparse_ija& c) {
    // Both conversions come before any search: the second one refills h, so a slot looked up
    // earlier could point at another element.
    CONVERT_HASH_IJA(c, h);
    CONVERT_IJA_HASH(h, c);
    // Sized only now, since the diagonals added by the copy can raise h.filled.
    hash_ija_map.slots.assign(h.filled, 0);
    // k numbers the elements in row order. With ia = 1, 3, 4 row 1 gets k = 1 and 2, and row 2
    // gets k = 3, the same as p, which is how refresh_link reads the map.
    int64_t k = 1;
    for (int32_t i = 1; i <= c.n; ++i) {
        for (int64_t p = c.ia(i); p < c.ia(i + 1); ++p, ++k) {
            const int64_t slot = search_slot(h, i, c.ja(p));
            // 0 (absent) and -1 (probe gave up) both end here, and the test on k keeps the write
            // below inside the map.
            if (slot <= 0 || k > hash_ija_map.slots.size()) {
                release_map();
                stop_with("link_hash_ija: hash conversion problem", h.capacity, h.filled);
            }
            hash_ija_map.slots(k) = slot;
        }
    }
    hash_ija_map.exists = true;
}

// Copies the mapped values into c; false (c partly refreshed) when a slot no longer holds its
// element, so that the caller rebuilds.
bool refresh_link(const sparse_hashm& h, sparse_ija& c) {
    const Vec<int64_t>& map = hash_ija_map.slots;
    if (c.n != h.n || static_cast<int64_t>(c.nel) != map.size() || !c.allocated()) return false;
    const int64_t slots = std::min<int64_t>(h.capacity, h.entries.cols());
    for (int32_t i = 1; i <= c.n; ++i) {
        for (int64_t p = c.ia(i); p < c.ia(i + 1); ++p) {
            const int64_t s = map(p);
            // The range test must stand first, because the table may have shrunk or been released
            // since the map was made and s would then index past it.
            if (s < 1 || s > slots || h.entries(1, s) != i || h.entries(2, s) != c.ja(p)) {
                return false;
            }
            c.a(p) = h.entries(3, s);
        }
    }
    return true;
}

}  // namespace

void link_hash_ija(sparse_hashm& h, sparse_ija& c) {
    // A changed count drops the map here, so the second test is skipped and the line is printed
    // once.
    if (hash_ija_map.exists && hash_ija_map.slots.size() != h.filled) {
        list_write("link_hash_ija: reinitialized");
        release_map();
    }
    if (hash_ija_map.exists) {
        if (refresh_link(h, c)) return;
        list_write("link_hash_ija: reinitialized");
        release_map();
    }
    build_link(h, c);
}

// Rows and columns are 1-based while the raw pointers are 0-based, hence ia[w - 1] and ja[p - 1].
// Both tasks change b in place, so repeating one on the same b subtracts its terms twice.
void block_step_ija(const sparse_ija& a, Vec<double>& b, Vec<double>& x, int32_t first,
                    int32_t last, MatRef<double> d, std::string_view task) {
    const bool solve = text_eq(task, "solve");
    if (!solve && !text_eq(task, "update")) return;
    const int32_t* ia = a.ia.data();
    const int32_t* ja = a.ja.data();
    const double* v = a.a.data();
    if (solve) {
        const int64_t m = static_cast<int64_t>(last) - first + 1;
        for (int64_t j = 1; j <= m; ++j) {
            // Only stored elements are written into d below, so the rest must be zero beforehand.
            for (int64_t i = 1; i <= m; ++i) d(i, j) = 0.0;
        }
        for (int64_t w = first; w <= last; ++w) {
            for (int64_t p = ia[w - 1]; p < ia[w]; ++p) {
                const int64_t j = ja[p - 1];
                if (j < first || j > last) {
                    b(w) -= v[p - 1] * x(j);
                } else {
                    // With first = 3 and last = 4, element (3, 4) goes to d(1, 2) and d(2, 1),
                    // while (3, 5) takes v x(5) off b(3).
                    d(w - first + 1, j - first + 1) = v[p - 1];
                    d(j - first + 1, w - first + 1) = v[p - 1];
                }
            }
        }
        const Vec<double> y = cholesky_solve_r8(MatRef<const double>(d), &b(first), m);
        for (int64_t i = 1; i <= m; ++i) x(first + i - 1) = y(i);
        return;
    }
    for (int64_t w = first; w <= last; ++w) {
        for (int64_t p = ia[w - 1]; p < ia[w]; ++p) {
            const int64_t j = ja[p - 1];
            // Elements inside the block are passed over, as the solve has already used them
            // through d.
            if (j > last) b(j) -= v[p - 1] * x(w);
        }
    }
}

void CONVERT_HASH_IJA_FULL(sparse_ija& target, const sparse_hashm& source) {
    DESTROY_IJA(target);
    // The flag 1 asks the general conversion for the full symmetric form.
    CONVERT_HASH_IJA_GENERAL(target, source, 1);
}

void CONVERT_HASH_IJA8_FULL(sparse_ija8& target, const sparse_hashm& source) {
    DESTROY_IJA8(target);
    CONVERT_HASH_IJA_GENERAL8(target, source, 1);
}

}  // namespace quarnel
