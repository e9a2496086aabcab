// The hash-addressed sparse matrix `sparse_hashm`: an open-addressing table of (row, column,
// value) slots in which the equations are accumulated; initialisation, growth, element access.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hash_functions.h"
#include "sparse/hashm_kept.h"
#include "sparse/slot_table.h"

namespace quarnel {

struct sparse_hashm {
    int32_t n = 0;         // order (rows = columns)
    int64_t capacity = 0;  // slots the probe addresses, 1..capacity
    int64_t filled = 0;    // occupied slots
    int32_t status = 0;    // 0 empty, 1 hashed and open for insertion, 2 compacted and sorted
    char storage = 'u';    // 'u' upper triangle (row <= column), 'f' full
    slot_table entries;    // (3, >= capacity) per slot: row, column, value; row 0 = empty slot
    hashm_kept_rows* kept = nullptr;  // not owned: rows kept between fills (hashm_kept.h), if any
};

// Capacity rounded up to a power of two: 2^(trunc(ln(c - 1) / ln 2) + 1), c >= 2.
int64_t next_power_of_two(int64_t c);

// Empty matrix of order n with status 1 and a cleared table; 'f' storage only when `storage`
// is given and begins with "f". Under hash method 2 the settings switch to power-of-two
// capacities, doubling and the fill limit 0.8. A table of the same order is kept (and cleared)
// when it holds at least the new capacity; a capacity below 2 is refused.
void INIT_SPARSE_HASHM(sparse_hashm& m, int32_t n, int32_t capacity,
                       std::optional<std::string_view> storage = std::nullopt);
// The same with an optional 8-byte capacity: without one, a matrix without a table gets the
// default size and one with a table keeps its capacity.
void INIT_SPARSE_HASHM8(sparse_hashm& m, int32_t n, std::optional<int64_t> capacity = std::nullopt,
                        std::optional<std::string_view> storage = std::nullopt);
void DESTROY_SPARSE_HASHM(sparse_hashm& m);
// Puts a never-initialised matrix into the empty state (n, filled, status 0, storage 'u').
void NULLIFY_SPARSE_HASHM(sparse_hashm& m);

// Adds `value` to element (i, j), creating it when absent; the table grows (and says so) when
// the probe gives up or the fill limit is passed. In 'u' storage j < i is ignored. A matrix with
// a record (`kept`) hands the addition to it (hashm_kept.h).
// cost: one probe (a few slot reads) per call; growth O(capacity) now and then.
void ADD_ELEMENT_HASHM(double value, int32_t i, int32_t j, sparse_hashm& m);
// ADD_ELEMENT_HASHM after its checks (status, storage, range), into m's table whatever record m
// has: the road of the records themselves.
void hashm_add_to_table(double value, int32_t i, int32_t j, sparse_hashm& m);
// The line a growth prints: old capacity, new capacity, old filled / old capacity.
void print_hashm_growth(int64_t old_capacity, int64_t new_capacity, int64_t old_filled);
// While one lives, tables grow without printing (a record rebuilding a table whose growth lines
// were printed when it grew in the first place).
class hashm_quiet_growth {
  public:
    hashm_quiet_growth();
    ~hashm_quiet_growth();
    hashm_quiet_growth(const hashm_quiet_growth&) = delete;
    hashm_quiet_growth& operator=(const hashm_quiet_growth&) = delete;

  private:
    bool was_;
};
// Element (i, j) becomes `value`; the table never grows here ("hash matrix too small").
void SET_ELEMENT_HASHM(double value, int32_t i, int32_t j, sparse_hashm& m);
// Element (i, j), 0 when absent.
double GET_ELEMENT_HASHM(int32_t i, int32_t j, const sparse_hashm& m);
// With mode "int...": one line per occupied slot (2I8, F30.18) in slot order; otherwise the
// dense symmetric (or full) matrix as PRINT_DENSEM prints it, with the optional format.
void PRINT_HASHM(const sparse_hashm& m, std::optional<std::string_view> mode = std::nullopt,
                 std::optional<std::string_view> format = std::nullopt);

// Assignment; the status-2 (compacted) source comes back open for insertion.
void COPY_HASHM(sparse_hashm& target, const sparse_hashm& source);
// Full-storage copy of an upper-stored matrix, and the upper part of a full-stored one.
void HASHM_UPPER_FULL(sparse_hashm& target, const sparse_hashm& source);
void HASHM_FULL_UPPER(sparse_hashm& target, const sparse_hashm& source);
// The nonzero upper triangle of a dense matrix.
void CONVERT_DENSEM_HASH(sparse_hashm& target, const densem& source);
// The hash matrix in dense form (both triangles of an upper-stored one).
void CONVERT_HASH_DENSEM(densem& target, const sparse_hashm& source);

}  // namespace quarnel
