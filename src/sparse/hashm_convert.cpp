// Assignment of hash matrices, the changes between upper and full storage, and the
// conversions between hash and dense storage.
#include "base/listout.h"
#include "sparse/hash_functions.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// Turns one matrix form into another by initialising the target and walking the source, passing
// what it finds to ADD_ELEMENT_HASHM. Two paths differ: a table with status 1 is taken over whole
// with its capacity, and a dense target is written directly. Slots hold row, column and value as
// three reals, with row 0 marking a free slot.
void COPY_HASHM(sparse_hashm& target, const sparse_hashm& source) {
    // Initialising the target would otherwise wipe the source before it is read.
    if (&target == &source) return;
    if (source.status == 2) {
        // A compacted table no longer hashes: rebuild through compressed rows.
        sparse_ija tmp;
        CONVERT_HASH_IJA(tmp, source);
        INIT_SPARSE_HASHM8(target, tmp.n);
        for (int32_t i = 1; i <= tmp.n; ++i) {
            for (int32_t k = tmp.ia(i); k < tmp.ia(i + 1); ++k) {
                ADD_ELEMENT_HASHM(tmp.a(k), i, tmp.ja(k), target);
            }
        }
        return;
    }
    if (source.status != 1) stop_with("sparse_hashm matrix empty");
    // One character without a terminating zero, hence the explicit length 1 in the view.
    const char letter[1] = {source.storage};
    INIT_SPARSE_HASHM8(target, source.n, std::nullopt, std::string_view(letter, 1));
    target.entries.clear();
    target.status = 1;
    target.n = source.n;
    // A key's slot depends on the table size, so the capacity must go with the entries.
    target.capacity = source.capacity;
    target.filled = source.filled;
    target.storage = source.storage;
    target.entries = source.entries;
}

void HASHM_UPPER_FULL(sparse_hashm& target, const sparse_hashm& source) {
    if (source.storage != 'u') stop_with("HASHM_UPPER_FULL: original matrix not upper");
    INIT_SPARSE_HASHM8(target, source.n, std::nullopt, "f");
    const double* e = source.entries.data();
    for (int64_t s = 0; s < source.entries.cols(); ++s) {
        const double* p = e + 3 * s;
        if (p[0] == 0.0) continue;
        const int32_t r = trunc_to_i32(p[0]);
        const int32_t c = trunc_to_i32(p[1]);
        ADD_ELEMENT_HASHM(p[2], r, c, target);
        // (2,5) also gives (5,2); a diagonal element such as (3,3) goes in once, or its value
        // would double.
        if (r < c) ADD_ELEMENT_HASHM(p[2], c, r, target);
    }
}

void HASHM_FULL_UPPER(sparse_hashm& target, const sparse_hashm& source) {
    if (source.storage != 'f') stop_with("HASHM_FULL_UPPER: original matrix not full storage");
    INIT_SPARSE_HASHM8(target, source.n, std::nullopt, "u");
    const double* e = source.entries.data();
    for (int64_t s = 0; s < source.entries.cols(); ++s) {
        const double* p = e + 3 * s;
        if (p[0] == 0.0) continue;
        const int32_t r = trunc_to_i32(p[0]);
        const int32_t c = trunc_to_i32(p[1]);
        // Keeps (2,5) and (3,3) but drops (5,2): the lower half is discarded, not folded into the
        // upper.
        if (c >= r) ADD_ELEMENT_HASHM(p[2], r, c, target);
    }
}

void CONVERT_DENSEM_HASH(sparse_hashm& target, const densem& source) {
    INIT_SPARSE_HASHM8(target, source.n);
    for (int32_t i = 1; i <= source.n; ++i) {
        for (int32_t j = 1; j <= source.n; ++j) {
            const double v = source.x(i, j);
            if (v != 0.0) ADD_ELEMENT_HASHM(v, i, j, target);
        }
    }
}

void CONVERT_HASH_DENSEM(densem& target, const sparse_hashm& source) {
    INIT_DENSEM(target, source.n);
    const int64_t n = source.n;
    const bool mirror = source.storage == 'u';
    double* x = target.x.data();
    const double* e = source.entries.data();
    for (int64_t s = 0; s < source.entries.cols(); ++s) {
        const double* p = e + 3 * s;
        if (p[0] == 0.0) continue;
        const int32_t r = trunc_to_i32(p[0]);
        const int32_t c = trunc_to_i32(p[1]);
        // The writes below go through a raw pointer, so a bad index has to stop here.
        if (r < 1 || r > n || c < 1 || c > n) {
            stop_with("CONVERT_HASH_DENSEM: element outside the matrix: row", r, "column", c,
                      "order", source.n);
        }
        // Column by column: with n = 4, row 2 and column 3 give 2 * 4 + 1 = 9, and the mirror
        // below 1 * 4 + 2 = 6.
        x[(c - 1) * n + (r - 1)] += p[2];
        if (r != c && mirror) x[(r - 1) * n + (c - 1)] += p[2];
    }
}

}  // namespace quarnel
