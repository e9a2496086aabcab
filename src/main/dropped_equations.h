// The equations that a round's factorisation found dependent on the others and set to 0, said
// on the console by trait, effect and level; and the place of an equation in the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "main/equations.h"
#include "model/model.h"
#include "sparse/ija.h"

namespace quarnel {

// Trait, effect and level of an equation (equations run effect, level, trait).
struct equation_place {
    int32_t trait = 0, effect = 0, level = 0;
};
equation_place place_of(const model_description& m, int32_t i);
// "trait t, effect e, level l" of equation i.
std::string place_text(const model_description& m, int32_t i);

// The dependent equations named one a line; the rest are counted.
constexpr size_t dropped_equations_named = 5;

// The equations of A that the last factorisation of A found dependent on the others, in rising
// order: those whose solution its solves set to 0, less the empty ones (a diagonal of 0 in A,
// and, A being positive semi-definite, nothing else in their row and column: a level without
// records or structure, a trait that an effect leaves out), whose 0 no dependency set. A
// covariable equation that records of its trait reach but whose centred values are all 0 (its
// values are constant within the class that holds its centring) is empty too, yet dependent: it
// counts. cost: O(n).
std::vector<int32_t> dependent_equations(const model_description& m, const covariable_spreads& s,
                                         const sparse_ija& A);

// Says, on both roads in the same words, how many equations the round's factorisation of
// eq.lhs_ija found dependent and set to 0, naming the first few; for a covariable, that it lies
// in the span of the other effects. Said in round 1 when some equation was found dependent, and
// in a later round only when the set differs from the round before (then also when it is
// empty), so that the last line said holds for the solutions written; a run that drops nothing
// says nothing. eq.dependent keeps the round's set.
void say_dropped_equations(const model_description& m, main_equations& eq);

}  // namespace quarnel
