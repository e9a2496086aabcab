// The internal centring of the covariables: each covariable equation enters the equations as its
// value less a constant, where a fixed class effect takes the shift, and the solutions of the
// model as written are rebuilt from the centred ones before they are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "model/model.h"
#include "model/record_design.h"
#include "sparse/ija.h"

namespace quarnel {

// A covariable far from 0 has a diagonal that its origin inflates, and the sums of its products
// keep too few digits of its spread to tell its coefficient, or a dependency, from rounding.
// Centred, b (x - c_k) + h_k is b x + (h_k - b c_k): where a fixed class effect h has a level on
// every record on which the covariable is centred, each level k with a constant of its own, the
// centred equations are the model's in other parameters, and h_k = h'_k - b c_k gives the
// model's back exactly.
//
// The holder of covariable e for trait t: a fixed cross-classified effect with a data position
// for t; for a covariable nested in a class, the effect whose data position is the nesting
// position (its levels are the nesting levels); for one that is not nested, the first such
// effect. On a record where the holder's level is missing the value is not centred (nothing
// takes the shift there), so the rule holds record by record. A covariable that nothing holds
// (no fixed class effect, or only random ones) keeps its values as they are.
//
// The constant c_k of covariable e, trait t, holder level k is the mean of its values over the
// records of that level on which it is centred (the trait observed), taken in one pass over the
// data before the first round's products: a property of the data, whatever the order of the
// records, a value far from the others, an origin or a unit. The centred values are then the
// deviations within the holder's levels: their sum of squares is what tells the coefficient,
// a covariable constant within those levels enters as 0, and a far value alone in its level
// inflates nothing.
struct covariable_centring {
    Mat<int32_t> holder;         // (neff, ntrait) the effect that holds covariable e for trait t, 0
                                 // when none (or e is no covariable)
    Mat<int64_t> start;          // (neff, ntrait) index in `origin` of the constant of the holder's
                                 // level 1 (its levels' constants follow), -1 when no holder
    std::vector<double> origin;  // the constants, nlev(holder) per covariable and trait
    std::vector<uint8_t> taken;  // 1 where the constant was taken from a record
    Vec<double> largest;         // (1:neff) the largest |value| of covariable e as read
    Mat<double> read;            // (neff, ntrait) the current record's covariable values as read
    bool any = false;            // some covariable has a holder
};

// (1:neff) 1 for a fixed effect: one that no random group covers.
Vec<uint8_t> fixed_effects(const model_description& m);

// The holders of every covariable of m, the constants not yet taken (all 0).
// workspace: 9 bytes per level of a holder, per covariable and trait.
void plan_covariable_centring(const model_description& m, covariable_centring& c);

// Reads the data file on `unit` (`file` its name, for messages) from its start to its end, with
// r as the record, and takes every constant: the mean of the covariable's values on the records
// of the holder's level where it is centred. Nothing is read when no covariable has a holder.
// The unit is left at the end of the file. workspace: 2 reals per constant.
void take_covariable_origins(const model_description& m, int unit, std::string_view file,
                             record_values& r, covariable_centring& c);

// After effect_design: the largest |value| of each covariable and its values as read noted, and
// each covariable's value less its holder level's constant where that level is present.
// cost: neff x ntrait.
void centre_record_covariables(const model_description& m, record_values& r,
                               covariable_centring& c);

// The equations of the covariables that are not nested, by effect and trait: the few dense
// equations that the factorisation orders last, so that of a set of equations dependent on one
// another a covariable is the one dropped (its class levels then read as in the model without
// it). A nested covariable's many equations keep the fill-reducing order.
std::vector<int32_t> covariables_ordered_last(const model_description& m,
                                              const Vec<int32_t>& level_offset);

// The equations that take the shift of covariable equations, and by how much, from the last
// round's left-hand side: level k of holder h for trait t takes -b c_k of every covariable of
// that trait centred on its records (nested: the covariable's level k), where its equation holds
// records (its diagonal in A above 0), leaving out a covariable whose solution is 0 (dropped:
// nothing to give back, and in a dependent set its variances are those of the generalised
// inverse that the factorisation chose). Call before the left-hand side's values are replaced by
// its inverse.
struct covariable_shift {
    int32_t target = 0;    // the holder's equation
    int32_t equation = 0;  // the covariable's equation
    double origin = 0.0;   // its constant at the target's level
};
std::vector<covariable_shift> covariable_shifts(const model_description& m,
                                                const Vec<int32_t>& level_offset,
                                                const covariable_centring& c, const sparse_ija& A,
                                                const Vec<double>& solution);

// How the solutions were moved along null vectors so that the dropped levels that hold a shift
// read 0 (solution_shifts): with s the solution of the factorisation and b_j that of covariable
// equation j, the moved solution is u = s + sum_j b_j w_j, where w_j = t_j - G A t_j, t_j holds
// c at every dropped level whose shift comes from j, and G is the generalised inverse the
// factorisation chose (0 at the dropped equations). w_j is 0 but on the few equations that the
// moved levels' dependencies tie, and is kept as those entries; the moved levels' standard errors
// need covariances of s with the b_j, which come from the sparse inverse on the left-hand side's
// pattern or, where the pattern lacks them, from `covariance`. Empty when nothing was moved.
struct covariable_moves {
    struct entry {
        int32_t row = 0;       // an equation
        int32_t equation = 0;  // a covariable equation (direction), or a second equation >= row
        double value = 0.0;
    };
    std::vector<int32_t> equation;  // the moved covariable equations j, rising
    std::vector<int32_t> held;      // the dropped levels held at 0, rising
    std::vector<entry> direction;   // w_j(row) other than 0, by row then j; held rows left out
    std::vector<entry> covariance;  // G(row, equation) off the pattern, by row then equation
    std::vector<int32_t> missing;   // rows whose standard error is not computed, rising
    std::string shortfall;  // why: the step, the memory needed and the room, when some are missing
    double asked = 0;       // the covariances that the written standard errors take, row by row
};

// solution(target) -= solution(equation) x origin for every shift: the solutions of the model
// as written. With `inverse` (the sparse inverse of the centred equations on the left-hand
// side's pattern) and `se`, each target's standard error becomes that of h'_k - sum c_j b_j:
// var(h'_k) + sum_j sum_j' c_j c_j' cov(b_j, b_j') - 2 sum_j c_j cov(h'_k, b_j); the variance is
// taken from the centred standard error squared, so an equation without shifts keeps its value
// bit for bit. With `moves` that moved something, every standard error but those of the levels
// held at 0 is that of the solution written, u_i - sum c_j u_j over the shifts of i: a
// combination s_i + sum_j a_ij b_j of the factorisation's solutions (moved_standard_errors); a
// row that no move and no shift touches keeps its value, and one in moves.missing gets NaN.
void restore_covariable_solutions(const std::vector<covariable_shift>& shifts,
                                  Vec<double>& solution, Vec<double>* se = nullptr,
                                  const sparse_ija* inverse = nullptr,
                                  const covariable_moves* moves = nullptr);

// Half a unit of the last decimal of a solution as "solutions" prints it (F14.6), and the
// largest |value| of a covariable above which that rounding of its coefficient, times the value,
// moves a fitted value by more than 0.005: fewer than two of its six printed decimals are then
// sure.
constexpr double solution_half_unit = 0.5e-6;
constexpr double covariable_printed_digits_limit = 1e4;

// Once per covariable effect whose largest |value| is above covariable_printed_digits_limit: a
// warning naming the effect, the value and what a fitted value rebuilt from the printed
// coefficient may be off by, suggesting that its values be centred.
void warn_covariable_printed_digits(const model_description& m, const covariable_centring& c);

}  // namespace quarnel
