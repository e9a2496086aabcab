// Threshold terms of the categorical trait: at the previous round's solutions, the working
// variable that replaces the category and the record's 2 x 2 weight matrix `wmat`.
#pragma once

#include <array>
#include <cstdint>

#include "base/array.h"
#include "model/model.h"
#include "model/record_design.h"

namespace quarnel {

// Five categories cut by fixed thresholds t2..t5 (4-byte constants widened); t1 = -inf, t6 = +inf.
constexpr int32_t threshold_categories = 5;
constexpr std::array<double, 4> threshold_values = {
    static_cast<double>(0.0f), static_cast<double>(0.53f), static_cast<double>(0.83f),
    static_cast<double>(1.49f)};
// Lower bound of probabilities and weights: the 4-byte 1e-15 widened.
constexpr double threshold_epsilon = static_cast<double>(1e-15f);

// Module state: the header is printed and the trait count checked on the first call only.
struct threshold_state {
    bool first_call = true;
};
extern threshold_state threshold_module;
void reset_threshold_module();

// For the current record (after copy_observations and effect_design): with trait 1 observed,
// mu = x1' solution (+ b (y2 - x2' solution) when trait 2 is observed, b = R12/R22 from round 2
// on), z(k) = (t_k - mu)/h with h = 1 - R12^2/R22 when trait 2 is observed (else 1), and for
// category j: E = (phi(j) - phi(j+1)) / (h P(j)),
// W = max((phi(j+1) z(j+1) - phi(j) z(j)) / (h P(j)) + E^2, eps); obs(1) := mu + E/W (4-byte).
// wmat from which traits are present: both (W, -bW; -bW, 1/R22 + b^2 W); trait 1 only
// (W, 0; 0, 0); trait 2 only (0, 0; 0, 1/R22); none: 0.
// A category outside 1..5 is reported and the record's trait 1 then counts as missing. A
// model without exactly 2 traits stops ("Number of traits not equal 2!"), and so does h <= 0.
void threshold_terms(model_description& m, record_values& r, const Vec<double>& solution,
                     int32_t round);

}  // namespace quarnel
