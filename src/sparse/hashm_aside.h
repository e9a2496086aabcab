// Dense blocks held aside from a hash matrix: the block's keys counted and placed by the probe
// alone, its values merged into the compressed rows at the conversion, bit for bit as if every
// element had gone through the hash table.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/array.h"
#include "sparse/hashm_layout.h"
#include "sparse/slot_table.h"

namespace quarnel {

struct sparse_hashm;
template <class P>
struct sparse_ija_form;
using sparse_ija = sparse_ija_form<int32_t>;

// A dense block added to a hash matrix in one piece: for every pair p, in order, and a, b = 1..n
// in that order, element (eq(p.c1, a), eq(p.c2, b)) receives (weight x(a, b)) p.d. Its matrix
// must stay unchanged until the last conversion of the fill that takes the block.
struct hashm_dense_block {
    int32_t n = 0;              // order of x
    const double* x = nullptr;  // (1:n, 1:n) column-major, leading dimension n
    double weight = 0.0;
    int32_t combos = 0;       // nc: the (effect, trait) combinations of the rows and columns
    std::vector<int32_t> eq;  // (n nc) equation of animal b in combination c at (c-1) n + b-1
    struct pair {
        int32_t c1, c2;  // combinations of the rows and of the columns, 1-based
        double d;        // the factor of the pair
    };
    std::vector<pair> pairs;  // in the order of the additions
};

// Two blocks offer the same keys in the same order (their values aside).
bool same_block_keys(const hashm_dense_block& x, const hashm_dense_block& y);

// The keys of a block: which equations it covers, and a 31-bit name per key (names with the top
// bit set belong to other keys, see hashm_aside). With rho = (c1-1) n + a-1 and kappa = (c2-1) n +
// b-1 a key's name is (kappa << kbits) | rho while the block has at most 2^rect_bits equations;
// a larger block names its keys (row on or above the diagonal) by the place of the pair of their
// ranks in equation order, r <= k, in the packed upper triangle: k (k+1) / 2 + r.
struct block_keys {
    int32_t n = 0, combos = 0, kbits = 0;
    bool triangle = false;
    std::vector<int32_t> eq;       // the block's eq, by 0-based rho
    Vec<int32_t> rho_of;           // (1:order) rho + 1 of an equation of the block, 0 for others
    Vec<int32_t> rank_of;          // (1:order) with triangle names: 1 + the rank of the equation
    std::vector<int32_t> by_rank;  // with triangle names: the block's equations ascending
    std::vector<char> has;         // (c1-1) combos + c2-1: the pair (c1, c2) is in the block
    std::vector<double> d;         // the same places: the pair's factor

    // False when the block does not fit: an equation outside 1..order, two animals or
    // combinations on one equation, a pair twice, or more than 65535 equations.
    bool build(const hashm_dense_block& b, int32_t order, int rect_bits = 15);
    bool is_key(int32_t row, int32_t col) const {
        const int32_t r = rho_of(row), c = rho_of(col);
        return r > 0 && c > 0 && has[static_cast<size_t>(((r - 1) / n) * combos + (c - 1) / n)];
    }
    // The name of key (row, col), row <= col, whose equations are rho and kappa.
    uint32_t name(int32_t row, int32_t col, int32_t rho, int32_t kappa) const {
        if (!triangle) return static_cast<uint32_t>(kappa) << kbits | static_cast<uint32_t>(rho);
        const uint32_t r = static_cast<uint32_t>(rank_of(row) - 1);
        const uint32_t k = static_cast<uint32_t>(rank_of(col) - 1);
        return k * (k + 1) / 2 + r;
    }
    void key_of(uint32_t name, int32_t& row, int32_t& col) const;
};

// The fill of a hash matrix from the first dense block held aside on. The matrix keeps its order,
// status and storage; its capacity and filled count are those of the table the fill through the
// hash would have (the growth lines are printed when that table grows), but its own table moved
// here as `first`: the keys added before the block, whose values later additions still reach.
// Keys added one by one after the block that are no block keys go to `later`.
struct hashm_aside {
    bool active = false;
    slot_table first;  // the matrix's table when the block came
    int64_t first_capacity = 0, first_filled = 0;
    std::vector<hashm_dense_block> blocks;  // held aside, in order; all with the first one's keys
    block_keys keys;                        // of blocks.front()
    int rect_bits = 15;                     // the one the keys were built with
    int64_t block_new = 0;                  // keys the blocks added (none was in `first`)
    std::vector<int32_t> pre_start;         // (N+1) by rho: block keys already in `first`,
    std::vector<int32_t> pre_kappa;         // their kappas ascending
    std::vector<uint64_t> later_keys;       // row << 32 | column, in the order they came
    std::vector<double> later_values;
    std::unordered_map<uint64_t, int32_t> later_index;
    std::vector<hashm_growth> growth;  // growths of the table since the block
};

// Holds block b aside in m when m's record allows it (a matrix in a fill whose record is
// attached, upper storage, hash method 2); returns false when the caller is to add the block
// through the hash. Prints the growth lines of the table as adding b element by element would.
// `rect_bits` as for block_keys (tests give less, to reach the triangle names on small blocks).
bool hashm_hold_block(sparse_hashm& m, const hashm_dense_block& b, int rect_bits = 15);

// Adds the block element by element through ADD_ELEMENT_HASHM.
// cost: n^2 pairs insertions.
void hashm_add_block_elements(sparse_hashm& m, const hashm_dense_block& b);

// ADD_ELEMENT_HASHM's road while blocks are held aside (i <= j, both in 1..n; status checked). An
// addition to a key of the blocks first turns the fill into an ordinary table (hashm_settle).
void aside_add_element(double value, int32_t i, int32_t j, sparse_hashm& m);

// The fill becomes the table that adding everything through the hash gives (without printing
// the growth lines again). cost: that of adding the blocks through the hash.
void hashm_settle(sparse_hashm& m);

// True when m holds blocks aside.
bool hashm_aside_active(const sparse_hashm& m);

// The places and values of the keys added one by one (the block keys among them with their
// values before the blocks): what a conversion that holds the rows gives back to the values.
struct hashm_key_values {
    std::vector<int32_t> place;  // 1-based place in ja/a
    std::vector<double> value;
    std::vector<uint64_t> key;  // row << 32 | column
};

// CONVERT_HASH_IJA of a matrix that holds blocks aside: the table's layout is reproduced from the
// keys (hashm_fill_layout), the rows placed in slot order, and the values are the keys' own sums
// followed by the blocks' terms. With `kv` the keys added one by one are told with their places.
// Returns false (nothing done) when the layout cannot be reproduced; the caller then settles.
// cost: the layout, two passes over the elements; workspace: a bit a slot of the last two
// tables (and their names, when the rows have no room for them), and on threads 4 bytes a row
// for each of at most 8 pieces of slots, whatever the thread count.
bool aside_to_ija(sparse_ija& target, const sparse_hashm& m, hashm_key_values* kv);

// a(q) = value(q) at the given places (every other place 0), then each block's terms added to
// the places of its keys, in the blocks' order: the values of compressed rows ia, ja (1-based).
// The rows go to the threads in fixed pieces; each element's sum has one order.
// cost: one pass over the blocks' rows; workspace: none.
void fill_block_values(double* a, int64_t nel, const int32_t* ia, const int32_t* ja,
                       const std::vector<int32_t>& place, const std::vector<double>& value,
                       const std::vector<hashm_dense_block>& blocks, int32_t order);
// Adds the blocks' terms to values a of rows ia, ja.
void add_block_terms(double* a, const int32_t* ia, const int32_t* ja,
                     const std::vector<hashm_dense_block>& blocks, int32_t order);

}  // namespace quarnel
