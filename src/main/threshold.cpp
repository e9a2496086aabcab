// The linearised threshold terms of the bivariate threshold-linear model, record by record.
#include "main/threshold.h"

#include <algorithm>

#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"
#include "distributions/normal.h"

namespace quarnel {

threshold_state threshold_module;

// After a reset the next threshold_terms call prints the header and tests the trait count again.
void reset_threshold_module() { threshold_module = threshold_state{}; }

namespace {

void print_threshold_header() {
    list_write();
    list_write("Bivariate Threshold Model, ver. 1.0");
    list_write("Hardwired for:");
    write_format(console_unit, "(5X,'Maximum Number of Categories:',T40,I2)",
                 fmt_list(threshold_categories));
    // The values are passed one by one, so another number of thresholds needs both this list and
    // the repeat count in the format changed.
    write_format(console_unit, "(5X,'Value of Threshold(s):',T40,4F5.2)",
                 fmt_list(threshold_values[0], threshold_values[1], threshold_values[2],
                          threshold_values[3]));
    list_write();
}

// Sum over effects of design_x(e, t) x solution(design_addr(e, t)), in 8-byte arithmetic.
double linear_predictor(const model_description& m, const record_values& r,
                        const Vec<double>& solution, int32_t t) {
    double s = 0.0;
    for (int32_t e = 1; e <= m.neff; ++e) {
        s += r.design_x(e, t) * solution(r.design_addr(e, t));
    }
    return s;
}

}  // namespace

void threshold_terms(model_description& m, record_values& r, const Vec<double>& solution,
                     int32_t round) {
    // The trait count is tested before R(1, 2) is read below, which needs a second trait.
    if (threshold_module.first_call) {
        print_threshold_header();
        if (m.ntrait != 2) stop_with("Number of traits not equal 2!");
        threshold_module.first_call = false;
    }
    const double r12 = m.R(1, 2);
    const double r22 = m.R(2, 2);
    // In round 1 trait 2 is left out of mu and the off-diagonal weights are 0, but h below still
    // uses R12.
    const double b = round == 1 ? 0.0 : r12 / r22;
    const float missing = static_cast<float>(m.missing_value);

    bool trait1 = r.obs(1) != missing;
    const bool trait2 = r.obs(2) != missing;
    double w = 0.0;
    if (trait1) {
        double mu = linear_predictor(m, r, solution, 1);
        double h = 1.0;
        if (trait2) {
            h = 1.0 - r12 * r12 / r22;
            // Written as a negation so that a NaN stops too. R12 = 2 with R22 = 4 gives h = 0 and
            // stops.
            if (!(h > 0.0)) {
                stop_with("threshold model: conditional liability variance 1 - R12**2/R22 =", h,
                          " is not positive; check RANDOM_RESIDUAL");
            }
            mu += b * (static_cast<double>(r.obs(2)) - linear_predictor(m, r, solution, 2));
        }
        // z, Phi, phi at k = 1..6; the ends stand for -inf and +inf.
        std::array<double, 7> z{}, Phi{}, phi{}, phiz{};
        Phi[1] = 0.0;
        Phi[6] = 1.0;
        for (int k = 2; k <= 5; ++k) {
            z[k] = (threshold_values[k - 2] - mu) / h;
            Phi[k] = NORMALCDF(z[k]);
            phi[k] = NORMALPDF(z[k]);
            phiz[k] = phi[k] * z[k];
        }
        // The category is the value truncated toward zero; 1 <= value < 6 keeps it in 1..5.
        const float category = r.obs(1);
        // The negation also rejects NaN. The record then goes on as if trait 1 were missing, with
        // obs(1) unchanged.
        if (!(category >= 1.0f && category < 6.0f)) {
            list_write("category too small or large:", r.obs(1));
            trait1 = false;
        } else {
            const int j = static_cast<int>(category);
            // The floor keeps the divisions finite when a category far from mu has a probability
            // that rounds to 0.
            const double p = std::max(Phi[j + 1] - Phi[j], threshold_epsilon);
            const double e = (phi[j] - phi[j + 1]) / (h * p);
            w = std::max((phiz[j + 1] - phiz[j]) / (h * p) + e * e, threshold_epsilon);
            // Overwrites the category, so the observation must be copied in afresh before the next
            // call for this record. With mu = 0, h = 1 and category 1: p = 0.5, e = -0.798, w =
            // 0.637, and the working value is -1.253.
            r.obs(1) = static_cast<float>(mu + e / w);
        }
    }
    // The matrix belongs to the model and is rewritten on every call, so it must be used before
    // the next record.
    Mat<double>& wm = m.wmat;
    if (trait1 && trait2) {
        wm(1, 1) = w;
        wm(1, 2) = wm(2, 1) = -b * w;
        // Trait 1 is weighted after subtracting b times trait 2, which adds b*b*w here. With b =
        // 0.5, w = 0.6 and R22 = 1 this is 1.15, and the off-diagonals are -0.3.
        wm(2, 2) = 1.0 / r22 + b * b * w;
    } else if (trait1) {
        wm(1, 1) = w;
        wm(1, 2) = wm(2, 1) = 0.0;
        wm(2, 2) = 0.0;
    } else if (trait2) {
        wm(1, 1) = 0.0;
        wm(1, 2) = wm(2, 1) = 0.0;
        wm(2, 2) = 1.0 / r22;
    } else {
        wm.fill(0.0);
    }
}

}  // namespace quarnel
