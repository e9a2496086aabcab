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
    double read = 0.0;     // sum c v^2, v the value as read (before any centring)
    double count = 0.0;    // records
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
// products (wmat the record's weight matrix); `read` (neff, ntrait), when given, the values as
// read where design_x holds them centred. A missing level adds nothing.
// cost: neff x ntrait.
void note_covariable_values(const model_description& m, const Mat<double>& wmat,
                            const record_values& r, covariable_spreads& s,
                            const Mat<double>* read = nullptr);

// The diagonal of row i of A: its first element in the usual layout, else looked up; 0 when not
// stored.
double diagonal_of(const sparse_ija& A, int32_t i);

// (1:n) the dependency scale of every equation of A (the factorisation drops an equation whose
// pivot is below 1e-8 of it, tornixe_dependency_ratio): its diagonal for a class level (and a
// covariable whose values are all equal, an intercept). A covariable whose values vary is
// dependent when what is left of it after the others lies at the level of what the values as
// read and the 8-byte arithmetic can resolve, and data above it:
//  - each value as read is a 4-byte real, known to within |v| 2^-24, so that a pivot below
//    covariable_read_rounding x sum c (|v| 2^-24)^2 is of the values' own rounding;
//  - the sums of the products round in their last bits, a random walk over the records: a pivot
//    below covariable_sum_rounding x sqrt(records) x eps x its records' diagonal is rounding.
// The larger of the two, plus 1e-8 of what the random structures added to its diagonal beyond
// the records' part, is its pivot floor. Centred values (about their mean) keep the diagonal at
// their spread, so the floor follows what the data can tell, whatever their origin or unit.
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
// The safety factors of a covariable's pivot floor (see dependency_scales).
constexpr double covariable_read_rounding = 4.0;
constexpr double covariable_sum_rounding = 8.0;
covariable_far_from_zero find_covariables_far_from_zero(const model_description& m,
                                                        const covariable_spreads& s,
                                                        double floor = covariable_spread_floor);

}  // namespace quarnel
