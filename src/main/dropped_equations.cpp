// The dependent equations of a round's factorisation, said on the console.
#include "main/dropped_equations.h"

#include "base/listout.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

// Turns equation numbers into trait, effect and level, and reports the equations that a
// factorisation set to 0. say_dropped_equations takes the round's set from dependent_equations,
// compares it with the one held in eq.dependent, and names equations through place_text and
// place_of. It has to run in every round, after the factorisation, since eq.dependent carries the
// set from one call to the next.
equation_place place_of(const model_description& m, int32_t i) {
    const int32_t position = (i - 1) / m.ntrait;  // levels of all effects before it
    equation_place p{(i - 1) % m.ntrait + 1, 0, position + 1};
    // With 2 traits and 3 levels in effect 1, equation 9 starts at level 5; taking off 3 leaves
    // trait 1, effect 2, level 2. The last effect takes what remains, unchecked against its level
    // count.
    for (p.effect = 1; p.effect < m.neff && p.level > m.nlev(p.effect); ++p.effect) {
        p.level -= m.nlev(p.effect);
    }
    return p;
}

std::string place_text(const model_description& m, int32_t i) {
    const equation_place p = place_of(m, i);
    return "trait " + std::to_string(p.trait) + ", effect " + std::to_string(p.effect) +
           ", level " + std::to_string(p.level);
}

std::vector<int32_t> dependent_equations(const model_description& m, const covariable_spreads& s,
                                         const sparse_ija& A) {
    std::vector<int32_t> dependent;
    for (const int32_t i : tornixe_find_dropped_equations(A)) {
        // The diagonal is read from A itself, so A must still hold the left-hand side, not its
        // inverse.
        if (GET_ELEMENT_IJA(i, i, A) != 0.0) {
            dependent.push_back(i);
            continue;
        }
        const equation_place p = place_of(m, i);
        // The size test keeps the start lookup in range, and a negative start rules the effect out
        // before its spread is asked.
        if (m.pos_eff(p.effect, p.trait) != 0 && s.start.size() >= p.effect &&
            s.start(p.effect) >= 0 && s.of(p.effect, i).weight > 0.0)
            dependent.push_back(i);
    }
    return dependent;
}

void say_dropped_equations(const model_description& m, main_equations& eq) {
    std::vector<int32_t> found = dependent_equations(m, eq.spreads, eq.lhs_ija);
    const bool first_round = eq.round == 1;
    // Both lists rise, so == compares them as sets: {4, 9} after {4, 9} stays silent, {4} after it
    // is said.
    if (first_round ? found.empty() : found == eq.dependent) {
        eq.dependent = std::move(found);
        return;
    }
    eq.dependent = std::move(found);
    const std::string head = "factorize_round: round " + std::to_string(eq.round) + " found ";
    const size_t count = eq.dependent.size();
    if (count == 0) {
        list_write(head + "no equation dependent on the others");
        return;
    }
    std::string line = head + std::to_string(count) +
                       (count == 1 ? " equation dependent on the others and set its solution to 0"
                                   : " equations dependent on the others and set their solutions "
                                     "to 0");
    // With 7 found, the line ends in "; the first 5:" and five names follow.
    if (count > dropped_equations_named) {
        line += "; the first " + std::to_string(dropped_equations_named);
    }
    list_write(line + ":");
    for (size_t k = 0; k < count && k < dropped_equations_named; ++k) {
        const int32_t i = eq.dependent[k];
        std::string name = "  " + place_text(m, i);
        if (m.effect_type(place_of(m, i).effect) == 1) {
            name += ": the covariable lies in the span of the other effects";
        }
        list_write(name);
    }
}

}  // namespace quarnel
