// Kept fills of a hash matrix: additions through the recorded table's index into the kept rows,
// the end of a kept fill back into a hash table, and the fingerprints of dense blocks.
#include "sparse/hashm_kept.h"

#include <cstring>

#include "base/listout.h"
#include "sparse/hash_functions.h"
#include "sparse/hashm.h"
#include "base/huge_pages.h"
#include "sparse/ija.h"

namespace quarnel {

namespace {

using stage = hashm_kept_rows::stage;

// Slot of (i, j) in the recorded table, 0 when the recorded fill never stored it.
int64_t index_slot(hashm_kept_rows& k, int32_t i, int32_t j) {
    int64_t unused = 0;
    const int64_t s =
        hashm_probe_lookup3(k.index.data(), slot_table::width, k.capacity, i, j, 0, unused);
    return s > 0 ? s : 0;
}

void drop_rows(hashm_kept_rows& k) {
    k.ia.clear();
    k.ja.clear();
    k.a.clear();
    k.index.clear();
    k.blocks.clear();
    k.next_block = 0;
    k.now = stage::recording;
}

}  // namespace

bool hashm_kept_filling(const sparse_hashm& m) { return m.kept && m.kept->now == stage::filling; }

void kept_add_element(double value, int32_t i, int32_t j, sparse_hashm& m) {
    hashm_kept_rows& k = *m.kept;
    const int64_t s = index_slot(k, i, j);
    if (s == 0) {
        end_kept_fill(m);
        ADD_ELEMENT_HASHM(value, i, j, m);
        return;
    }
    k.a(static_cast<int64_t>(k.index(3, s))) += value;
}

bool begin_kept_fill(sparse_hashm& m, int32_t n, char storage) {
    hashm_kept_rows& k = *m.kept;
    if (k.now == stage::recording) {
        k.blocks.clear();
        return false;
    }
    if (k.n != n || k.storage != storage) {
        drop_rows(k);
        return false;
    }
    std::memset(k.a.data(), 0, sizeof(double) * static_cast<size_t>(k.a.size()));
    m.entries.clear();
    m.n = n;
    m.capacity = k.capacity;
    m.filled = k.filled;
    m.status = 1;
    m.storage = storage;
    k.now = stage::filling;
    k.next_block = 0;
    ++k.fills;
    return true;
}

void end_kept_fill(sparse_hashm& m) {
    hashm_kept_rows& k = *m.kept;
    k.now = stage::recording;
    const char letter[1] = {k.storage};
    INIT_SPARSE_HASHM(m, k.n, 100000, std::string_view(letter, 1));
    for (int32_t r = 1; r <= k.n; ++r) {
        for (int64_t q = k.ia(r); q < k.ia(r + 1); ++q) {
            // A row's first place is its diagonal, there even when the recorded fill stored none.
            if (q == k.ia(r) && index_slot(k, r, r) == 0) continue;
            ADD_ELEMENT_HASHM(k.a(q), r, k.ja(q), m);
        }
    }
    drop_rows(k);
    ++k.fallbacks;
}

bool kept_dense_block(sparse_hashm& m, uint64_t fingerprint) {
    if (!m.kept) return false;
    hashm_kept_rows& k = *m.kept;
    if (k.now == stage::recording) {
        k.blocks.push_back(fingerprint);
        return false;
    }
    if (k.now != stage::filling) return false;
    if (k.next_block < k.blocks.size() && k.blocks[k.next_block] == fingerprint) {
        ++k.next_block;
        return true;
    }
    end_kept_fill(m);
    return false;
}

void kept_rows_to_ija(sparse_ija& target, const sparse_hashm& source, const char* routine) {
    const hashm_kept_rows& k = *source.kept;
    const int64_t nel = k.ja.size();
    if (nel + 1 > INT32_MAX) stop_with(routine, ": too many kept elements for 4-byte rows:", nel);
    if (target.allocated()) {
        target.ncols = 0;
        target.sorted = false;
        target.inverted = false;
        target.tag = "IJA4";
    }
    // Arrays of the right sizes are written over (a release and a new allocation give the same).
    if (target.ia.size() != k.ia.size()) {
        target.ia.clear();
        resize_huge(target.ia, k.ia.size());
    }
    if (target.ja.size() != nel) {
        target.ja.clear();
        resize_huge(target.ja, nel);
        target.a.clear();
        resize_huge(target.a, nel);
    }
    std::memcpy(target.ia.data(), k.ia.data(), sizeof(int32_t) * static_cast<size_t>(k.ia.size()));
    std::memcpy(target.ja.data(), k.ja.data(), sizeof(int32_t) * static_cast<size_t>(nel));
    std::memcpy(target.a.data(), k.a.data(), sizeof(double) * static_cast<size_t>(nel));
    target.n = k.n;
    target.nel = static_cast<int32_t>(nel);
}

void keep_converted_rows(sparse_hashm& m, const sparse_ija& rows) {
    hashm_kept_rows& k = *m.kept;
    k.n = m.n;
    k.storage = m.storage;
    k.capacity = m.capacity;
    k.filled = m.filled;
    const int64_t nel = rows.ja.size();
    resize_huge(k.ia, rows.ia.size());
    resize_huge(k.ja, nel);
    resize_huge(k.a, nel);
    std::memcpy(k.ia.data(), rows.ia.data(), sizeof(int32_t) * static_cast<size_t>(rows.ia.size()));
    std::memcpy(k.ja.data(), rows.ja.data(), sizeof(int32_t) * static_cast<size_t>(nel));
    std::memcpy(k.a.data(), rows.a.data(), sizeof(double) * static_cast<size_t>(nel));
    k.index = std::move(m.entries);
    k.next_block = 0;
    k.now = stage::ready;
}

}  // namespace quarnel
