// Random-effect structures added to the left-hand side after every round's records: the diagonal
// structure, the additive pedigree inverses (Henderson's rules), the parental dominance inverse.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/array.h"
#include "model/model.h"
#include "sparse/hashm.h"

namespace quarnel {

// Every structure below enters as (structure) Kronecker G(e)-inverse: for group members k1, k2
// and traits t1, t2 the element G(e)((k1-1) ntrait + t1, (k2-1) ntrait + t2) multiplies the
// structure's element between levels L1 and L2, added at row eq(e+k1-1, L1, t1) and column
// eq(e+k2-1, L2, t2). `offsets` are the level offsets S(e) of every effect.

// The members and traits of the group starting at effect e, with the G-inverse element of each
// pair, in the loop order (k1, k2, t1, t2) that every structure uses; `skip_absent` leaves out
// the pairs with a data position of 0.
struct group_pair {
    int32_t eff1, t1, eff2, t2;
    double d;
};
std::vector<group_pair> group_pairs(const model_description& m, int32_t e, bool skip_absent);

// Every structure numbers the levels of all members of a group as those of its first effect, so
// a later member with fewer levels would have the levels above its count written into the
// equations of the effects after it. Stops, naming the group starting at e, both effects and
// their counts, when its structure would do so: a diagonal or dominance group always (they write
// the first effect's last level in every member), a pedigree or user-file group when its file on
// `unit` names such a level (only then is the file read here, once, and rewound). A later member
// that the structure leaves out (pedigree and user-file groups: no data position for any trait)
// is not looked at. Nothing for other groups.
void check_group_member_levels(const model_description& m, int32_t e, int32_t unit);

// Reads every line of the user matrix file on `unit` of the group starting at e (user_file or
// user_file_i) once before round 1 and rewinds it, so that a line that does not read stops the
// run before the first round's work, with the message of the round's reader. Nothing for other
// random types.
// cost: one read of the file; no workspace.
void check_user_matrix_lines(const model_description& m, int32_t e, int32_t unit);

// The identity over the levels of effect e (random type diagonal).
// cost: nlev(e) (s ntrait)^2 additions.
void add_diagonal_effect(const model_description& m, int32_t e, const Vec<int32_t>& offsets,
                         sparse_hashm& lhs);

// Henderson's inverse without inbreeding from the pedigree file on `unit`, read to its end
// (rewound by the caller): animal, sire, dam (add_animal and types 11, 12, 13, 15), animal,
// sire, maternal grandsire (add_sire), or animal, sire, dam and a factor code (add_an_upg: 1..4
// choosing 2, 4/3, 1, 0) or the factor x 1000 (add_an_upgi). Only member/trait pairs whose data
// positions are both non-zero take part. An identifier outside 0..nlev(e) or a code outside 1..4
// stops the run naming the file, the line and the value, and so does a line with fewer integers
// than its type reads. Prints " read <n> additive pedigrees". When `covered` is given, it
// receives (1:nlev(e)) 1 for every level that a line names (animal or parent), 0 for the rest.
void add_additive_pedigree(const model_description& m, int32_t code, int32_t e, int32_t unit,
                           const Vec<int32_t>& offsets, sparse_hashm& lhs,
                           Vec<uint8_t>* covered = nullptr);

// T(n), n = 0..255: 1/(1 - q) with q = c' M c over the eight relatives that the bits of n name
// (0.5 for bits 0-3, -0.25 for bits 4-7), 0 when q >= 0.9999 (4-byte).
std::array<double, 256> par_domin_table();

// Parental dominance from the file on `unit` (rewound by the caller): lines of ten integers,
// the combination, eight related combinations (0 unknown) and the code n choosing T(n); then the
// plain G-inverse block for every level above the largest combination read. Identifiers
// outside 0..nlev(e), codes outside 0..255 and lines of fewer than ten integers stop the run
// naming the file, line and value.
// Prints " read <n> dominance pedigrees".
void add_dominance_pedigree(const model_description& m, int32_t e, int32_t unit,
                            const Vec<int32_t>& offsets, sparse_hashm& lhs);

}  // namespace quarnel
