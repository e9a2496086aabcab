// The record of a hash matrix's fills: dense blocks held aside within a fill, and compressed rows
// kept from one fill to the next, so that later fills add straight into the rows.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "sparse/hashm_aside.h"
#include "sparse/slot_table.h"

namespace quarnel {

struct sparse_hashm;
template <class P>
struct sparse_ija_form;
using sparse_ija = sparse_ija_form<int32_t>;

// Attached to a matrix (its `kept` pointer), the record takes every addition of a fill.
//
// Within a fill, dense blocks are held aside (hashm_aside.h). With `keep`, a fill is recorded:
// the order in which its keys first came (and where its dense blocks came), and at its conversion
// the compressed rows, with an index from each key added one by one to its place. The next
// initialisation with the same order and storage starts a kept fill: each addition goes to its
// place, checked to come in the recorded order, and the dense blocks, checked to offer the
// recorded keys, add their terms at the conversion. The rows are then those a fill through the
// hash gives for the same additions. At the first addition that differs from the recorded fill
// (a key outside the index, a key out of order, another dense block, or a conversion before all
// the keys came), the kept fill turns into the fill through the hash that the additions so far
// give: the keys added again in their order with their sums, the blocks held aside again. That
// fill is recorded in turn.
struct hashm_kept_rows {
    enum class stage {
        recording,  // the fill in progress is recorded; its conversion keeps the rows
        ready,      // rows and index kept; no fill in progress
        filling     // a kept fill: the additions go to `a`
    };
    bool keep = true;  // false: blocks are held aside, rows never kept
    stage now = stage::recording;
    bool keepable = true;  // the fill being recorded can be kept (no held block was settled)

    // The recorded fill.
    int32_t n = 0;         // order
    char storage = 'u';    // storage letter
    int64_t capacity = 0;  // its capacity and filled count, which a kept fill shows
    int64_t filled = 0;
    Vec<int32_t> ia;  // (1:n+1) row starts of the kept rows, 1-based
    Vec<int32_t> ja;  // (1:nel) column of each place
    Vec<double> a;    // (1:nel) a kept fill's sums, each begun at 0 in the order of its additions
    bool sums_in_a = false;   // a holds the last fill's values; else `values` and
    hashm_key_values values;  // `value_blocks` give them (a fill that held blocks
    std::vector<hashm_dense_block> value_blocks;  // aside)
    slot_table index;  // per slot: row, column, place (a real) of a key added one by one
    int64_t index_capacity = 0;
    std::vector<uint64_t> log;  // first comings: row << 32 | column, or block_mark | block number
    std::vector<hashm_dense_block> recorded;  // the recorded fill's dense blocks
    std::vector<int64_t> recorded_new;        // keys each of them added

    // A kept fill.
    size_t pos = 0;              // first comings so far, as places in `log`
    int32_t stamp = 0;           // marks the index slots that came in this fill
    Vec<int32_t> seen;           // (1:index capacity) stamp of the fill in which the slot came
    int64_t start_capacity = 0;  // the capacity a fill through the hash starts from
    std::vector<hashm_dense_block> deferred;  // its dense blocks, added at the conversion

    hashm_aside aside;  // the blocks held aside in the fill in progress

    int64_t fills = 0;      // kept fills begun (tests)
    int64_t fallbacks = 0;  // kept fills turned back into fills through the hash (tests)
};

constexpr uint64_t block_mark = uint64_t{1} << 63;

// True when `m` is in a kept fill.
bool hashm_kept_filling(const sparse_hashm& m);

// ADD_ELEMENT_HASHM for a matrix with a record, after its checks: a kept fill's place, a key
// beside the blocks held aside, or the table (noted in the log of a recorded fill).
void hashm_record_add(double value, int32_t i, int32_t j, sparse_hashm& m);

// At an initialisation of m (order n, storage `storage`; a fill through the hash would start from
// `start_capacity` slots): drops blocks held aside, and starts a kept fill when the record holds
// rows of this order and storage (zero sums, status 1, the recorded capacity). Returns false (the
// caller initialises a table) otherwise; rows of another order or storage are dropped.
bool begin_kept_fill(sparse_hashm& m, int32_t n, char storage, int64_t start_capacity);

// A dense block in a kept fill: true when the recorded fill had the same block at this point (its
// terms are then added at the conversion); otherwise the kept fill turns into a fill through the
// hash and the block is held aside or added there (the return of hashm_hold_block).
bool kept_hold_block(sparse_hashm& m, const hashm_dense_block& b);

// The kept fill of m turns into the fill through the hash that its additions so far give.
void end_kept_fill(sparse_hashm& m);

// CONVERT_HASH_IJA of a matrix in a kept fill or with kept rows ready: the kept rows with the
// fill's values. `routine` names the conversion for messages.
void kept_rows_to_ija(sparse_ija& target, const sparse_hashm& source, const char* routine);

// The ends of a conversion of a recorded fill (ija_convert.cpp): `rows`, just converted from m,
// are kept, with m's table (whose slot values are now the places) as the index; or, for a fill
// that held blocks aside, with an index of the keys `kv` tells.
void keep_converted_rows(sparse_hashm& m, const sparse_ija& rows);
void keep_aside_rows(sparse_hashm& m, const sparse_ija& rows, hashm_key_values&& kv);
// A kept fill at its conversion: when every recorded key came, its blocks' terms go into its
// sums and true is returned (the fill stays open); otherwise it turns into a fill through the hash
// (end_kept_fill) and false is returned.
bool finish_kept_fill(sparse_hashm& m);

// The conversion at the end of a fill of a matrix with a record: CONVERT_HASH_IJA, and a
// recorded fill keeps its rows and becomes the index (the matrix keeps its order, capacity and
// filled count, without a table); a kept fill adds its blocks' terms and gives the kept rows.
// Any other matrix: CONVERT_HASH_IJA.
// cost: that of CONVERT_HASH_IJA and a copy of the row structure; workspace: that copy.
void convert_hash_ija_keeping_rows(sparse_ija& target, sparse_hashm& source);

}  // namespace quarnel
