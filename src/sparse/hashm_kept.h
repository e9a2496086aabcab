// Compressed rows kept from one fill of a hash matrix to the next: when every fill adds the same
// elements in the same order (the rounds of an evaluation), later fills add straight into the rows.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "sparse/slot_table.h"

namespace quarnel {

struct sparse_hashm;
template <class P>
struct sparse_ija_form;
using sparse_ija = sparse_ija_form<int32_t>;

// A fill of the matrix that owns this record (its `kept` pointer) is recorded: the conversion at
// its end keeps the compressed rows and turns the hash table into an index from each stored
// element to its place in them. The next initialisation with the same order and storage starts a
// kept fill: additions go to `a` at the place the index gives, and the conversion hands out the
// kept rows with those values. The rows and places are those of the recorded fill, so the result
// is the one a fill through the hash gives for the same additions in the same order. An addition
// to an element outside the kept rows turns the fill back into a hash fill (all elements so far
// carried over with their sums) and the next conversion records again.
struct hashm_kept_rows {
    enum class stage {
        recording,  // the next conversion keeps the rows
        ready,      // rows and index kept; no fill in progress
        filling     // a kept fill: the matrix's additions go to `a`
    };
    stage now = stage::recording;
    int32_t n = 0;         // order of the recorded matrix
    char storage = 'u';    // its storage letter
    int64_t capacity = 0;  // its capacity and filled count, which a kept fill shows
    int64_t filled = 0;
    Vec<int32_t> ia;  // (1:n+1) row starts of the kept rows, 1-based
    Vec<int32_t> ja;  // (1:nel) column of each place
    Vec<double> a;    // (1:nel) the kept fill's sums, each begun at 0 in the order of its additions
    slot_table index;  // the recorded table: per slot row, column and place in ja/a (a real)
    std::vector<uint64_t>
        blocks;             // fingerprints of the dense blocks the recorded fill added in one piece
    size_t next_block = 0;  // dense blocks of the kept fill so far
    int64_t fills = 0;      // kept fills begun (tests)
    int64_t fallbacks = 0;  // kept fills turned back into hash fills (tests)
};

// True when `m` is in a kept fill.
bool hashm_kept_filling(const sparse_hashm& m);

// Adds value to element (i, j) of a matrix in a kept fill (ADD_ELEMENT_HASHM's road there); an
// element outside the kept rows ends the kept fill first.
void kept_add_element(double value, int32_t i, int32_t j, sparse_hashm& m);

// Starts a kept fill when `m` holds kept rows of order n and storage `storage`: zero sums,
// `filled` and `capacity` of the recorded fill, status 1. Returns false (and drops kept rows of
// another order or storage) when the caller is to initialise a hash table.
bool begin_kept_fill(sparse_hashm& m, int32_t n, char storage);

// Ends the kept fill of `m`: a hash table of the default capacity takes every kept element with its
// sum so far (diagonal places that the recorded fill never stored are left out), and the record
// goes back to recording.
void end_kept_fill(sparse_hashm& m);

// A dense block that a caller adds in one piece (its fingerprint covers every row and column it
// offers). In a recording fill the fingerprint is noted and false returned (add it to the hash).
// In a kept fill, true when the recorded fill added the same block at this point: the caller adds
// its values to the kept rows (each element receiving the same additions in the same order);
// otherwise the kept fill ends and false is returned. False too for a matrix without kept rows.
bool kept_dense_block(sparse_hashm& m, uint64_t fingerprint);

// CONVERT_HASH_IJA of a matrix in a kept fill or with kept rows ready: the kept rows with the
// sums of the last kept fill. `routine` names the conversion for messages.
void kept_rows_to_ija(sparse_ija& target, const sparse_hashm& source, const char* routine);

// The conversion of a recording fill: CONVERT_HASH_IJA, and in the same pass over the slots each
// slot's value turns into its element's place in the rows; then the rows are kept and the table
// becomes the index (the matrix keeps its order, capacity and filled count, without a table).
// Any other matrix: CONVERT_HASH_IJA.
// cost: that of CONVERT_HASH_IJA and a copy of the rows; workspace: the rows' copy.
void convert_hash_ija_keeping_rows(sparse_ija& target, sparse_hashm& source);

// The end of that conversion: `rows` (just converted from m, whose slot values are the places)
// are copied into m's record, which takes m's table as its index and becomes ready.
void keep_converted_rows(sparse_hashm& m, const sparse_ija& rows);

}  // namespace quarnel
