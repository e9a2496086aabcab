// The sparse core's shared ground: the 50-slot state record, the tolerances, the partition of
// the caller's integer work vector (positions and needs in 64-bit) and its two checks.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "supernodal/ordering/one_based_index.h"

namespace quarnel {

// Relative pivot tolerance of the numeric factorisation, the products and the residual check.
constexpr double tornix_tolerance = 1e-8;
// A rejected pivot d below -tornix_negative_tolerance times its equation's diagonal a (a > 0) is
// negative beyond rounding: the equations are not positive semi-definite. Rounding leaves the
// dependent equations of sound singular equations near 0 on either side: within about 1e-14
// of a for dependent fixed effects, 1e-11 with unknown parent groups, 4e-8 at most where a
// pivot barely above tornix_tolerance magnifies the rounding of the columns after it; the
// supernodal solver keeps pivots down to 1e-10 of their diagonal, which can magnify it a
// hundred times more. Equations that are not positive semi-definite give pivots of the order
// of their diagonal.
constexpr double tornix_negative_tolerance = 1e-4;

// Slots of the state record (1-based). Integer slots hold a 4-byte integer in their first four
// bytes; real slots an 8-byte real.
enum tornix_slot : int {
    slot_maxsub = 1,          // integer: compressed subscripts (bound, then exact count)
    slot_maxlnz = 2,          // integer: off-diagonal entries of L
    slot_max_needed = 3,      // integer: largest need seen by a work check
    slot_nza = 4,             // integer: stored entries of the latest input
    slot_numeric_calls = 11,  // reals from here on
    slot_solve_calls = 12,
    slot_path_calls = 13,
    slot_det_calls = 14,
    slot_inverse_calls = 15,
    slot_total_time = 20,
    slot_ordering_time = 21,
    slot_symbolic_time = 22,
    slot_numeric_time = 24,
    slot_solve_time = 25,
    slot_inverse_time = 26,
    slot_path_time = 27,
    slot_path_max_rhs = 30,
    slot_path_max_length = 31,
    slot_path_sum_rhs = 32,
    slot_path_sum_wanted = 33,
    slot_path_sum_forward = 34,
    slot_path_sum_backward = 35,
};

// `tornix_record`: 50 slots of 8 bytes, all zero at the start, saved byte for byte with a factor.
struct tornix_record {
    static constexpr int slots = 50;
    std::array<uint64_t, slots> words{};  // (1:50) slot k in words[k-1], as raw bytes

    int32_t get_int(int k) const {
        int32_t v;
        std::memcpy(&v, &words[k - 1], sizeof v);
        return v;
    }
    void set_int(int k, int32_t v) { std::memcpy(&words[k - 1], &v, sizeof v); }
    double get_real(int k) const {
        double v;
        std::memcpy(&v, &words[k - 1], sizeof v);
        return v;
    }
    void set_real(int k, double v) { std::memcpy(&words[k - 1], &v, sizeof v); }
    void add_real(int k, double v) { set_real(k, get_real(k) + v); }
    bool operator==(const tornix_record&) const = default;
};

// The pivots that the factorisation rejected as negative against their equation's own diagonal
// a (after the permutation): a < 0, or a > 0 and a reduced pivot d < -tornix_negative_tolerance
// * a. Dependent equations of positive semi-definite equations leave d near 0 on either side,
// empty ones a = 0; neither counts. The first is the one met first in the factor's order (the
// equations before it, in that order, are still positive semi-definite), named as the caller's
// equation. The figures do not depend on the order in which pivots are noted, so threads may
// note their own and merge them.
struct tornix_negative_pivots {
    int64_t count = 0;          // such pivots
    int32_t position = 0;       // the first one's position in the factor's order (0 when none)
    int32_t first = 0;          // its equation
    double diagonal = 0.0;      // its a
    double pivot = 0.0;         // its d
    double lowest_ratio = 0.0;  // the lowest d/a of every rejected pivot with a > 0 (0 if none < 0)

    void note(int32_t at, int32_t equation, double a, double d) {
        if (a > 0.0 && d / a < lowest_ratio) lowest_ratio = d / a;
        if (!(a < 0.0 || (a > 0.0 && d < -tornix_negative_tolerance * a))) return;
        ++count;
        if (position == 0 || at < position) {
            position = at;
            first = equation;
            diagonal = a;
            pivot = d;
        }
    }
    void merge(const tornix_negative_pivots& o) {
        count += o.count;
        if (o.position != 0 && (position == 0 || o.position < position)) {
            position = o.position;
            first = o.first;
            diagonal = o.diagonal;
            pivot = o.pivot;
        }
        if (o.lowest_ratio < lowest_ratio) lowest_ratio = o.lowest_ratio;
    }
};

// Module state of the core: the record and the cached integers-per-real count. The entry owns
// the calls that change it; kernels never touch it.
struct tornix_core_state {
    tornix_record record;
    int32_t ints_per_real = 0;        // 0 until the entry's first call
    tornix_negative_pivots negative;  // of the last numeric factorisation (caller's equations)
};
tornix_core_state& tornix_core();
void reset_tornix_core();

// `TORNIX_INTS_PER_REAL`: 4-byte integers per 8-byte real.
int32_t TORNIX_INTS_PER_REAL();

// odd(x): x when odd, x+1 when even; reals start at odd positions.
constexpr int64_t tornix_odd(int64_t x) { return (x % 2 != 0) ? x : x + 1; }

// Persistent partition of the work vector (1-based positions in 4-byte integers), computed from
// n, maxsub and maxlnz alone; `scratch` (pW) is the first position after the factor.
struct tornix_layout {
    int64_t n = 0;
    int64_t nza = 0;
    int64_t maxsub = 0;
    int64_t maxlnz = 0;
    int64_t perm = 1;        // n
    int64_t iperm = 0;       // n+1: n
    int64_t lcol_start = 0;  // 2n+1: n+1
    int64_t lsub_start = 0;  // 3n+2: n+1
    int64_t lsub = 0;        // 4n+3: maxsub
    int64_t dval = 0;        // pD = odd(4n+3+maxsub): 2n (n reals)
    int64_t lval = 0;        // pL = pD+2n: 2 maxlnz (maxlnz reals)
    int64_t scratch = 0;     // pW = pL+2 maxlnz
};
tornix_layout tornix_compute_layout(int64_t n, int64_t nza, int64_t maxsub, int64_t maxlnz);

// Scratch of the ordering: graph and the four lists of the minimum degree ordering.
struct tornix_ordering_area {
    int64_t adj_start, adj, dhead, qsize, llist, marker, need;
};
tornix_ordering_area tornix_ordering_scratch(const tornix_layout& L);

// Scratch of the symbolic factorisation (the structure goes to its persistent places).
struct tornix_symbolic_area {
    int64_t adj_start, adj, link, merge, marker, need;
};
tornix_symbolic_area tornix_symbolic_scratch(const tornix_layout& L);

// Numeric factorisation, first phase (permuted copy; `count` later serves as the n reals `acc`)
// and second phase (link lists and accumulator).
struct tornix_permute_area {
    int64_t rowptr, cols, vals, count, need;
};
tornix_permute_area tornix_permute_scratch(const tornix_layout& L);
struct tornix_numeric_area {
    int64_t link, next, acc, need;
};
tornix_numeric_area tornix_numeric_scratch(const tornix_layout& L);

// Solves and products: one real vector at pW, a second one at pW+2n for the product with the
// factor; a block of k vectors at pW. The one-vector needs are never checked.
struct tornix_vector_area {
    int64_t x, y, need_solve, need_product;
};
tornix_vector_area tornix_vector_scratch(const tornix_layout& L);
int64_t tornix_block_need(const tornix_layout& L, int64_t k);

// Path solves: parents, marks, a real vector, then for the nr right-hand-side and the nw wanted
// equations their start positions, segment pointers and node lists (each list at most n long).
struct tornix_path_area {
    int64_t parent, mark, x, fstart, fptr, flist, bstart, bptr, blist, need;
};
tornix_path_area tornix_path_scratch(const tornix_layout& L, int64_t nr, int64_t nw);

// Path solves by groups of g (PATH_SOLVE_GROUP): parents and forward marks where the single
// solves keep parents and marks, the backward marks, the two union lists (n each), the g start
// positions and the positions of the group's nw wanted equations. The parents and marks, kept
// from one group to the next, stay in place whatever g and nw. The group's n-by-g vectors are
// the caller's: growing the work vector for them would copy the factor.
struct tornix_path_group_area {
    int64_t parent, fmask, bmask, flist, blist, fstart, bstart, need;
};
tornix_path_group_area tornix_path_group_scratch(const tornix_layout& L, int64_t g, int64_t nw);
// The most path solves that one group holds (one mark bit each).
constexpr int32_t tornix_path_group_max = 16;

// Sparse inverse on the caller's pattern: two real vectors, then the n counts and nza targets of
// the re-orientation.
struct tornix_inverse_area {
    int64_t t1, t2, count, target, need;
};
tornix_inverse_area tornix_inverse_scratch(const tornix_layout& L);

// Sparse inverse as a full symmetric matrix, with k = maxlnz + n: Z's rows (k), Z's values
// (k reals), a scatter vector (n reals), a row-oriented structure (n+1, k), two lists of n and
// the diagonal of Z (n reals).
struct tornix_full_inverse_area {
    int64_t zrow, zval, t, rptr, rcol, count, list, zdiag, need;
};
tornix_full_inverse_area tornix_full_inverse_scratch(const tornix_layout& L);

// Save of the factor image in memory: the need checked before copying.
int64_t tornix_image_need(const tornix_layout& L);

// `TORNIX_WORK_CHECK`: slot 3 becomes max(slot 3, need); status 100*code+1 when maxis < need.
// A need that a 4-byte slot cannot hold is recorded as the largest 4-byte value.
void TORNIX_WORK_CHECK(int32_t code, int64_t need, tornix_record& record, int32_t maxis,
                       int32_t& status);
// `TORNIX_LAYOUT_CHECK`: status 10*code+1 when `later` comes before `earlier` or lies beyond
// what a 4-byte position can address. Positions are computed in 64-bit, so nothing wraps.
void TORNIX_LAYOUT_CHECK(int32_t code, int64_t later, int64_t earlier, int32_t& status);
// Applies the layout check to each consecutive pair of `positions` (in their order), the last
// one usually being the need. Returns the status (0 when all pass).
int32_t tornix_check_positions(int32_t code, std::initializer_list<int64_t> positions);
// The persistent partition's pairs (iperm < lcol_start < lsub_start < lsub < dval < lval <
// scratch) checked in that order.
int32_t tornix_check_partition(int32_t code, const tornix_layout& L);

}  // namespace quarnel
