// The sparse core's entry: one call runs one step (option code) on the caller's work vector,
// laying out the vector, checking it and driving the kernels; failures come back as a flag.
#pragma once

#include <cstdint>

namespace quarnel {

// The entry's arguments, in the order the core has always taken them. Arrays are passed by
// their first element and hold 1-based values.
struct tornix_main_args {
    int32_t option = 0;      // option code (below)
    int32_t n = 0;           // order of the matrix
    int32_t* ia = nullptr;   // (1:n+1) row starts of the upper triangle; nze = ia(n+1) - 1
    int32_t* ja = nullptr;   // (1:nze) column of each stored element
    double* a = nullptr;     // (1:nze) values; options 60 and 61 overwrite them with A^-1
    double* vec = nullptr;   // (n, or n x k) right-hand side and result; 54, 55: vec[0]
    int32_t error_flag = 0;  // out: 0, or the failure code (below)
    int out_unit = 6;        // messages of 56, 70, 80 and unknown options; data unit of 74, 75
    int ioor = 0;            // unit of the ordering file (10 writes it, 70 reads it); 10 with
                             // 0 writes none
    const char* ioor_file = nullptr;  // 10: the result file that ioor is opened on once the
                                      // ordering is made (a try that fails opens nothing)
    int32_t work_size = 0;            // 4-byte positions of `work`
    int32_t memory_needed = 0;        // out: positions the step needs
    int32_t* work = nullptr;          // (1:work_size) the core's storage; reals at odd positions
    int32_t* aux = nullptr;         // 81: the layout (11); 72/73: copy of the factor; 51/52: first
                                    // list of equations; 115-118: (vectors, first equation)
    int64_t aux_len = 0;            // 72/73: elements of `aux`
    uint64_t* aux_state = nullptr;  // 72/73: the 50 words of the core's record
    const int32_t* wanted = nullptr;  // 52: second list of equations (when mode != 1)
    int32_t m1 = 0;                   // 51/52: equations in the first list
    int32_t m2 = 0;                   // 52: equations in the second list
    const double* x = nullptr;        // 52: values at the first list; 56: the right-hand side
    int32_t mode = 0;                 // 52: 1 when both lists are the same; 51: 3 readies 53
    // 53: (1:m1+1) where each path solve's wanted equations start in `wanted` (1-based); the
    // results go to vec at the same places.
    const int32_t* wanted_ptr = nullptr;
    double* group_x = nullptr;  // 53: (n*m1) the group's vectors, interleaved (scratch)
    int32_t rank = 0;           // out of 40: pivots kept; in for 80
    // 40: (1:n) the dependency scale of each equation, against which its pivot is judged; none:
    // its diagonal.
    const double* scale = nullptr;
    // 10: equations that the ordering moves to its end, in this order, the others keeping theirs:
    // of a set of dependent equations the one eliminated last is the one dropped.
    const int32_t* last = nullptr;
    int32_t nlast = 0;
};

// `TORNIX_MAIN`: runs option c.option.
//  10 ordering (then the ordering file on c.ioor)   70 ordering read back from c.ioor
//  20 symbolic factorisation                        40 numeric factorisation (sets c.rank)
//  50 solve in place of c.vec                       51/52 path solves for sparse right-hand sides
//  53 m1 path solves of one right-hand-side equation each, in one group (after 51 with mode 3,
//     m1 the largest group and m2 the most wanted equations of a group, at most 16 solves)
//  54/55 determinant / log-determinant into c.vec[0]   56 residual check of c.vec against c.x
//  60/61 sparse inverse (full / on the pattern of the input)
//  72/73 save / restore the factor in memory (c.aux, c.aux_state)
//  74/75 write / read the factor on the unformatted unit c.out_unit
//  80 statistics report       81 layout into c.aux(1..11)
//  90-93 C^-T, 95-98 C^-1, 100 C, 115-118 C^-1 on c.aux(1) vectors from equation c.aux(2), with
//  C = L D^(1/2) and the permutation choice base, base+1 (in only), +2 (out only), +3 (none)
// Flags: 100*option+1 the work vector is too short (memory_needed says how long it must be);
// 10*option+1 a position passes 2^31-1; 1 subscript space exhausted (20) or an inaccurate
// solution (56); -1 / -2 a stored ordering of another order / unreadable or not a permutation
// (70); -99 an unknown option.
// The products (90-100 and 115-118) take their scratch for the call and write nothing shared:
// with a finished factor they may run from several threads at once.
void TORNIX_MAIN(tornix_main_args& c);

// True for the option codes of the products with the factor.
bool tornix_is_product(int32_t option);

}  // namespace quarnel
