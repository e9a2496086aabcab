// The spread of every covariable equation's values, gathered from a round's records: what the
// dependency test of a covariable weighs its pivot against, and how far from 0 its values lie.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "model/model.h"
#include "model/record_design.h"
#include "sparse/ija.h"

namespace quarnel {

// One covariable equation's records, each weighted by c = weight x wmat(t, t), its coefficient
// of x^2 in the equation's diagonal. The moments are taken about the first value met (shift),
// so that values far from 0 do not cancel their spread away.
struct covariable_sums {
    bool met = false;      // a record named the equation
    double shift = 0.0;    // the first value met
    double weight = 0.0;   // sum c
    double first = 0.0;    // sum c (x - shift)
    double second = 0.0;   // sum c (x - shift)^2
    double records = 0.0;  // sum c x^2 in the left-hand side's own order: the records' part of
                           // the diagonal, bit for bit
    // sum c (x - xbar)^2, xbar the c-weighted mean: 0 when the values are all equal.
    double spread() const;
    // xbar.
    double mean() const;
};

// The sums of every covariable equation of the model.
struct covariable_spreads {
    Vec<int64_t> start;  // (1:neff) index in `sums` of the effect's first equation, -1 when the
                         // effect is no covariable
    Vec<int32_t> first_equation;        // (1:neff) the effect's first equation
    std::vector<covariable_sums> sums;  // ntrait x nlev per covariable effect, in equation order

    // The sums of equation `eq` of effect e (a covariable effect).
    covariable_sums& of(int32_t e, int32_t eq) {
        return sums[static_cast<size_t>(start(e) + (eq - first_equation(e)))];
    }
    const covariable_sums& of(int32_t e, int32_t eq) const {
        return sums[static_cast<size_t>(start(e) + (eq - first_equation(e)))];
    }
};

// Empty sums for every covariable equation of m (none when m has no covariable).
// workspace: 6 reals per covariable equation.
void reset_covariable_spreads(const model_description& m, const Vec<int32_t>& level_offset,
                              covariable_spreads& s);

// Adds the record's covariable values to their equations' sums, with the weights of its
// products (wmat the record's weight matrix). A missing level adds nothing.
// cost: neff x ntrait.
void note_covariable_values(const model_description& m, const Mat<double>& wmat,
                            const record_values& r, covariable_spreads& s);

// The diagonal of row i of A: its first element in the usual layout, else looked up; 0 when not
// stored.
double diagonal_of(const sparse_ija& A, int32_t i);

// (1:n) the dependency scale of every equation of A: its diagonal, except for a covariable
// equation whose values vary, whose scale is the spread of its values, but not below
// covariable_rounding_share of the records' part of its diagonal, plus what the random
// structures added to its diagonal beyond the records' part. A covariable far from 0 has a
// diagonal that its origin inflates; its pivot after the other effects is of the order of its
// spread, so it is dependent only when that pivot is small against its spread. Rounding leaves
// the pivot of a dependent one at a few units of the last place of its diagonal (up to 2e-15 of
// it with values 1e5 to 1e6 from 0, which is 1e-6 of their spread), so below 1e-12 of the
// diagonal a pivot tells nothing: the floor keeps such pivots dropped.
// cost: O(n).
Vec<double> dependency_scales(const model_description& m, const covariable_spreads& s,
                              const sparse_ija& A);

// The covariable equations whose values vary but whose spread is below `floor` times the
// records' part of their diagonal: 8-byte products then keep too few digits of what sets the
// coefficient for a dependency to be told from rounding.
struct covariable_far_from_zero {
    int64_t count = 0;      // such equations
    int32_t first = 0;      // the lowest of them (0 when none)
    int32_t effect = 0;     // its effect
    double diagonal = 0.0;  // its records' part of the diagonal
    double spread = 0.0;    // its spread
    double mean = 0.0;      // the weighted mean of its values
};
constexpr double covariable_spread_floor = 1e-10;
// The least scale of a covariable against the records' part of its diagonal (see
// dependency_scales).
constexpr double covariable_rounding_share = 1e-4;
covariable_far_from_zero find_covariables_far_from_zero(const model_description& m,
                                                        const covariable_spreads& s,
                                                        double floor = covariable_spread_floor);

}  // namespace quarnel
