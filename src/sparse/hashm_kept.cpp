// The record of a hash matrix's fills: additions of a recorded fill and of a kept fill, the kept
// fill's checks and its turn back into a fill through the hash, and the kept rows.
#include "sparse/hashm_kept.h"

#include <cstring>
#include <new>

#include "base/huge_pages.h"
#include "base/listout.h"
#include "sparse/hash_functions.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

namespace {

using stage = hashm_kept_rows::stage;

// Replays a repeated fill straight into compressed rows instead of hashing it into a table again.
// A record moves from recording to ready when a conversion hands over its rows, and to filling at
// the next matching initialisation. While filling, an index gives each key's place in the sums,
// and a cursor through the log checks that first comings repeat in order. A mismatch rebuilds a
// hash table from the log's passed part and returns the record to recording, so callers go on
// without noticing.
uint64_t key_word(int32_t i, int32_t j) {
    return static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32 | static_cast<uint32_t>(j);
}

// Slot of (i, j) in the index, 0 when the recorded fill did not add it one by one.
int64_t index_slot(hashm_kept_rows& k, int32_t i, int32_t j) {
    // After drop_rows there is no index, and so no slot to probe.
    if (k.index_capacity == 0) return 0;
    int64_t unused = 0;
    const int64_t s =
        hashm_probe_lookup3(k.index.data(), slot_table::width, k.index_capacity, i, j, 0, unused);
    return s > 0 ? s : 0;
}

// Leaves n, storage, capacity, filled, stamp and start_capacity as they are; end_kept_fill still
// reads start_capacity after this call.
void drop_rows(hashm_kept_rows& k) {
    k.ia.clear();
    k.ja.clear();
    k.a.clear();
    k.sums_in_a = false;
    k.values = hashm_key_values();
    k.value_blocks.clear();
    k.index.clear();
    k.index_capacity = 0;
    k.log.clear();
    k.recorded.clear();
    k.recorded_new.clear();
    k.seen.clear();
    k.deferred.clear();
    k.pos = 0;
    k.now = stage::recording;
    k.keepable = true;
}

void kept_add_element(double value, int32_t i, int32_t j, sparse_hashm& m) {
    hashm_kept_rows& k = *m.kept;
    int64_t s = index_slot(k, i, j);
    // A repeated key skips the order check and just adds to its sum. With (1,1), (1,2), (2,2) in
    // the log, the additions (1,1), (1,1), (2,2) fail at the third, because (1,2) is due.
    if (s > 0 && k.seen(s) != k.stamp) {
        // The key's first coming in this fill: it must be the recorded fill's next.
        if (k.pos < k.log.size() && k.log[k.pos] == key_word(i, j)) {
            ++k.pos;
            k.seen(s) = k.stamp;
            ++m.filled;
        } else {
            // A known key out of order takes the same way out as an unknown one.
            s = 0;
        }
    }
    if (s == 0) {
        // The value is not yet in any sum, so it is added once, after the rebuild. The stage is
        // then recording, so hashm_record_add does not come back here.
        end_kept_fill(m);
        hashm_record_add(value, i, j, m);
        return;
    }
    // The index's third real is the key's 1-based place in the rows.
    k.a(static_cast<int64_t>(k.index(3, s))) += value;
}

void copy_rows(Vec<int32_t>& ia, Vec<int32_t>& ja, const sparse_ija& rows) {
    const int64_t nel = rows.ja.size();
    resize_huge(ia, rows.ia.size());
    resize_huge(ja, nel);
    std::memcpy(ia.data(), rows.ia.data(), sizeof(int32_t) * static_cast<size_t>(rows.ia.size()));
    std::memcpy(ja.data(), rows.ja.data(), sizeof(int32_t) * static_cast<size_t>(nel));
}

// The record takes the matrix's order, storage and table size and the rows' structure.
hashm_kept_rows& keep_shape(const sparse_hashm& m, const sparse_ija& rows) {
    hashm_kept_rows& k = *m.kept;
    k.n = m.n;
    k.storage = m.storage;
    k.capacity = m.capacity;
    k.filled = m.filled;
    copy_rows(k.ia, k.ja, rows);
    return k;
}

}  // namespace

bool hashm_kept_filling(const sparse_hashm& m) { return m.kept && m.kept->now == stage::filling; }

void hashm_record_add(double value, int32_t i, int32_t j, sparse_hashm& m) {
    hashm_kept_rows& k = *m.kept;
    // The order of the tests matters: a kept fill has no table, and an active aside takes keys
    // before the table does.
    if (k.now == stage::filling) {
        kept_add_element(value, i, j, m);
    } else if (k.aside.active) {
        aside_add_element(value, i, j, m);
    } else if (k.keep && k.now == stage::recording) {
        // The filled count rises only for a new key, so comparing it picks out first comings;
        // repeats are not logged.
        const int64_t before = m.filled;
        hashm_add_to_table(value, i, j, m);
        if (m.filled > before) k.log.push_back(key_word(i, j));
    } else {
        hashm_add_to_table(value, i, j, m);
    }
}

bool begin_kept_fill(sparse_hashm& m, int32_t n, char storage, int64_t start_capacity) {
    hashm_kept_rows& k = *m.kept;
    k.aside = hashm_aside();
    if (!k.keep) return false;
    // No rows were kept since the last initialisation, so the log starts afresh. Both ready and
    // filling go on below, which lets a finished kept fill be followed by another.
    if (k.now == stage::recording) {
        k.log.clear();
        k.recorded.clear();
        k.recorded_new.clear();
        k.keepable = true;
        return false;
    }
    if (k.n != n || k.storage != storage) {
        drop_rows(k);
        return false;
    }
    const int64_t nel = k.ja.size();
    // After keep_aside_rows the sums are empty and need sizing; otherwise the array is reused and
    // set to zero.
    if (k.a.size() != nel) {
        k.a.clear();
        resize_huge(k.a, nel);
    } else {
        std::memset(k.a.data(), 0, sizeof(double) * static_cast<size_t>(nel));
    }
    k.values = hashm_key_values();
    k.value_blocks.clear();
    k.sums_in_a = false;
    // Raising the stamp makes every slot unseen without clearing the array. It is wiped only when
    // the index size changed or the stamp would overflow; the stamp then becomes 1, which no
    // zeroed slot matches.
    if (k.seen.size() != k.index_capacity || k.stamp == INT32_MAX) {
        k.seen.assign(k.index_capacity, 0);
        k.stamp = 0;
    }
    ++k.stamp;
    k.pos = 0;
    k.deferred.clear();
    k.start_capacity = start_capacity;
    // No table is needed while filling; capacity shows the recorded size, and filled counts up
    // again from 0.
    m.entries.clear();
    m.n = n;
    m.capacity = k.capacity;
    m.filled = 0;
    m.status = 1;
    m.storage = storage;
    k.now = stage::filling;
    ++k.fills;
    return true;
}

bool kept_hold_block(sparse_hashm& m, const hashm_dense_block& b) {
    hashm_kept_rows& k = *m.kept;
    if (k.pos < k.log.size() && (k.log[k.pos] & block_mark)) {
        // Without its top bit the word is the block's number in recorded: block_mark | 3 gives 3.
        const size_t r = static_cast<size_t>(k.log[k.pos] & ~block_mark);
        if (same_block_keys(k.recorded[r], b)) {
            ++k.pos;
            // The block's elements are not probed here, so the count rises by the new keys it
            // brought when recorded.
            m.filled += k.recorded_new[r];
            k.deferred.push_back(b);
            return true;
        }
    }
    end_kept_fill(m);
    return hashm_hold_block(m, b);
}

void end_kept_fill(sparse_hashm& m) {
    hashm_kept_rows& k = *m.kept;
    // The log, index, sums and blocks are moved out first because drop_rows clears them, and pos
    // because it is reset. The replay below then writes a new log into the same record.
    const std::vector<uint64_t> log = std::move(k.log);
    const size_t pos = k.pos;
    hashm_kept_rows old;
    // A bare record, there only so that index_slot can search the old index.
    old.index = std::move(k.index);
    old.index_capacity = k.index_capacity;
    const Vec<double> sums = std::move(k.a);
    const std::vector<hashm_dense_block> blocks = std::move(k.deferred);
    const int32_t n = k.n;
    const char storage = k.storage;
    drop_rows(k);
    ++k.fallbacks;

    // The table a fill through the hash starts with, and the keys so far in the order they came,
    // each with its sum (begun at 0 as in its slot); the blocks where they came.
    m.entries.clear();
    try {
        m.entries.allocate(k.start_capacity);
    } catch (const std::bad_alloc&) {
        stop_with("INIT_SPARSE_HASHM8: out of memory for a table of", k.start_capacity, "slots");
    }
    m.n = n;
    m.capacity = k.start_capacity;
    m.filled = 0;
    m.status = 1;
    m.storage = storage;
    size_t next_block = 0;
    // Only the first pos words have come in this fill; the rest of the old log is dropped.
    for (size_t e = 0; e < pos; ++e) {
        const uint64_t w = log[e];
        // The mark must be tested before unpacking, or a block number would be read as a column.
        if (w & block_mark) {
            const hashm_dense_block& b = blocks[next_block++];
            // A block that is not held aside goes in element by element.
            if (!hashm_hold_block(m, b)) hashm_add_block_elements(m, b);
            continue;
        }
        // The reverse of key_word: row 2, column 5 was packed as 2 << 32 | 5.
        const int32_t i = static_cast<int32_t>(w >> 32);
        const int32_t j = static_cast<int32_t>(static_cast<uint32_t>(w));
        const int64_t s = index_slot(old, i, j);
        hashm_record_add(sums(static_cast<int64_t>(old.index(3, s))), i, j, m);
    }
}

bool finish_kept_fill(sparse_hashm& m) {
    hashm_kept_rows& k = *m.kept;
    // Keys still due would leave places in the rows that this fill never touched, so the rows do
    // not fit it.
    if (k.pos < k.log.size()) {
        end_kept_fill(m);
        return false;
    }
    // The fill stays open (later additions go on into its sums), its blocks' terms are in them.
    add_block_terms(k.a.data(), k.ia.data(), k.ja.data(), k.deferred, k.n);
    k.deferred.clear();
    k.sums_in_a = true;
    return true;
}

void kept_rows_to_ija(sparse_ija& target, const sparse_hashm& source, const char* routine) {
    const hashm_kept_rows& k = *source.kept;
    const int64_t nel = k.ja.size();
    // The row starts run up to nel + 1, which must fit in 32 bits.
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
    // One test covers both arrays, so a reused target must have a as long as ja.
    if (target.ja.size() != nel) {
        target.ja.clear();
        resize_huge(target.ja, nel);
        target.a.clear();
        resize_huge(target.a, nel);
    }
    std::memcpy(target.ia.data(), k.ia.data(), sizeof(int32_t) * static_cast<size_t>(k.ia.size()));
    std::memcpy(target.ja.data(), k.ja.data(), sizeof(int32_t) * static_cast<size_t>(nel));
    if (k.now == stage::filling) {
        // A kept fill not yet finished: its sums and its blocks' terms.
        std::memcpy(target.a.data(), k.a.data(), sizeof(double) * static_cast<size_t>(nel));
        // The terms go into the target's copy; the source's sums stay unchanged, so converting
        // again gives the same values.
        add_block_terms(target.a.data(), k.ia.data(), k.ja.data(), k.deferred, k.n);
    } else if (k.sums_in_a) {
        std::memcpy(target.a.data(), k.a.data(), sizeof(double) * static_cast<size_t>(nel));
    } else {
        // Rows from keep_aside_rows have no sums; their values are put together from the single
        // keys and the blocks.
        fill_block_values(target.a.data(), nel, k.ia.data(), k.ja.data(), k.values.place,
                          k.values.value, k.value_blocks, k.n);
    }
    target.n = k.n;
    target.nel = static_cast<int32_t>(nel);
}

void keep_converted_rows(sparse_hashm& m, const sparse_ija& rows) {
    hashm_kept_rows& k = keep_shape(m, rows);
    const int64_t nel = rows.ja.size();
    resize_huge(k.a, nel);
    std::memcpy(k.a.data(), rows.a.data(), sizeof(double) * static_cast<size_t>(nel));
    k.sums_in_a = true;
    // The table moves out of m, which keeps its capacity and filled count but has no entries left.
    k.index = std::move(m.entries);
    k.index_capacity = m.capacity;
    k.now = stage::ready;
}

void keep_aside_rows(sparse_hashm& m, const sparse_ija& rows, hashm_key_values&& kv) {
    hashm_kept_rows& k = keep_shape(m, rows);
    k.a.clear();
    k.sums_in_a = false;
    // The index of the keys added one by one: at most half full.
    const int64_t count = static_cast<int64_t>(kv.key.size());
    // Doubling keeps the size a power of two: 5 keys give 16 slots, 4 give 8, and no keys still
    // give 8.
    int64_t cap = 8;
    while (cap < 2 * count) cap *= 2;
    k.index.clear();
    k.index.allocate(cap);
    k.index_capacity = cap;
    int64_t filled = 0;
    for (int64_t e = 0; e < count; ++e) {
        const uint64_t w = kv.key[static_cast<size_t>(e)];
        const int32_t i = static_cast<int32_t>(w >> 32);
        const int32_t j = static_cast<int32_t>(static_cast<uint32_t>(w));
        // The 1 asks the probe to enter the key, where index_slot passes 0 just to look it up.
        const int64_t s =
            hashm_probe_lookup3(k.index.data(), slot_table::width, cap, i, j, 1, filled);
        if (s <= 0) stop_with("keep_aside_rows: no slot for row", i, "column", j);
        k.index(3, s) = static_cast<double>(kv.place[static_cast<size_t>(e)]);
    }
    k.values = std::move(kv);
    // The blocks must be taken before the aside is reset on the next line.
    k.value_blocks = std::move(k.aside.blocks);
    k.aside = hashm_aside();
    k.now = stage::ready;
}

}  // namespace quarnel
