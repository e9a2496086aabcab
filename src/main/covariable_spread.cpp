// Spreads of the covariables' values per equation, the dependency scales built from them and
// the covariables whose values lie too far from 0 against their spread.
#include "main/covariable_spread.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sparsepack/tornixer4.h"

namespace quarnel {

// Takes the sum of squares about the shift and corrects it to the mean. For 10, 12 and 14 with
// weight 1, the shift is 10, first is 6, second is 20, and the spread is 20 - 36 / 3 = 8. Rounding
// can carry the difference just below 0, hence the clamp. Without positive weight the result is 0.
double covariable_sums::spread() const {
    if (!(weight > 0.0)) return 0.0;
    return std::max(0.0, second - first * first / weight);
}

double covariable_sums::mean() const { return weight > 0.0 ? shift + first / weight : shift; }

// Gives each covariable effect a block of nlev x ntrait sums in equation order, which `of` indexes
// by the distance from the effect's first equation. With 2 traits, a first covariable of 3 levels
// takes sums 0 to 5 and the next starts at 6.
void reset_covariable_spreads(const model_description& m, const Vec<int32_t>& level_offset,
                              covariable_spreads& s) {
    s.start.assign(m.neff, -1);
    s.first_equation.assign(m.neff, 0);
    s.sums.clear();
    int64_t count = 0;
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.effect_type(e) != 1) continue;
        s.start(e) = count;
        s.first_equation(e) = equation_number(m.ntrait, level_offset(e), 1, 1);
        // Widened before multiplying, so that many levels times traits cannot overflow 32 bits.
        count += int64_t{m.nlev(e)} * m.ntrait;
    }
    s.sums.assign(static_cast<size_t>(count), covariable_sums{});
}

void note_covariable_values(const model_description& m, const Mat<double>& wmat,
                            const record_values& r, covariable_spreads& s,
                            const Mat<double>* read) {
    if (s.sums.empty()) return;
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (s.start(e) < 0) continue;
        for (int32_t t = 1; t <= m.ntrait; ++t) {
            if (r.level(e, t) == m.missing_value) continue;
            covariable_sums& c = s.of(e, r.design_addr(e, t));
            const double x = r.design_x(e, t);
            // The diagonal's product as add_record_products forms it, so that `records` is the
            // records' part of the diagonal to the last bit.
            const double wx = static_cast<double>(r.weight) * x;
            c.records += wx * x * wmat(t, t);
            const double w = static_cast<double>(r.weight) * wmat(t, t);
            // Centring does not remove the rounding the value had when it was read, so this sum
            // uses the uncentred value where it is given.
            const double v = read != nullptr ? (*read)(e, t) : x;
            c.read += w * v * v;
            c.count += 1.0;
            // The shift is fixed by the equation's first record. Changing it later would
            // invalidate the moments already summed about it.
            if (!c.met) {
                c.met = true;
                c.shift = x;
            }
            const double d = x - c.shift;
            c.weight += w;
            c.first += w * d;
            c.second += w * d * d;
        }
    }
}

double diagonal_of(const sparse_ija& A, int32_t i) {
    const int32_t start = A.ia(i);
    // The bound comes first because in an empty row `start` already points at the next row's
    // elements.
    if (start < A.ia(i + 1) && A.ja(start) == i) return A.a(start);
    return GET_ELEMENT_IJA(i, i, A);
}

Vec<double> dependency_scales(const model_description& m, const covariable_spreads& s,
                              const sparse_ija& A) {
    const int32_t n = A.n;
    Vec<double> scale(n, 0.0);
    if (!A.allocated()) return scale;
    // Every equation starts with its diagonal; the loop below replaces it only for covariables
    // whose values vary.
    for (int32_t i = 1; i <= n; ++i) scale(i) = diagonal_of(A, i);
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (s.start(e) < 0) continue;
        const int32_t first = s.first_equation(e);
        const int32_t last = first + m.nlev(e) * m.ntrait - 1;
        for (int32_t i = first; i <= std::min(last, n); ++i) {
            const covariable_sums& c = s.of(e, i);
            const double spread = c.spread();
            // A constant covariable is an intercept: its diagonal stays its scale.
            if (!(spread > 0.0)) continue;
            const double unit = std::ldexp(1.0, -24);  // the relative rounding of a 4-byte real
            const double eps = std::numeric_limits<double>::epsilon();
            // With c.read = 1e6, c.records = 100 and 100 records, the first term is 4 x 2^-48 x
            // 1e6, about 1.4e-8, and the second about 1.8e-12, so the rounding of the values as
            // read decides.
            const double floor =
                std::max(covariable_read_rounding * unit * unit * c.read,
                         covariable_sum_rounding * std::sqrt(c.count) * eps * c.records);
            // Divided by the ratio because the factorisation multiplies the scale by it again: a
            // floor of 1.4e-8 gives a scale of about 1.4. The clamp keeps rounding from making the
            // added part negative.
            scale(i) = floor / tornixe_dependency_ratio + std::max(0.0, scale(i) - c.records);
        }
    }
    return scale;
}

covariable_far_from_zero find_covariables_far_from_zero(const model_description& m,
                                                        const covariable_spreads& s, double floor) {
    covariable_far_from_zero found;
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (s.start(e) < 0) continue;
        const int32_t first = s.first_equation(e);
        for (int32_t i = first; i < first + m.nlev(e) * m.ntrait; ++i) {
            const covariable_sums& c = s.of(e, i);
            const double spread = c.spread();
            // Values 1000000 and 1000001 with weight 1 have a spread of 0.5 against a records'
            // part near 2e12. At a floor of 1e-10 the bound is about 200, so the equation is
            // counted. A constant covariable, with spread 0, is not.
            if (!(spread > 0.0) || !(spread < floor * c.records)) continue;
            // The details come from the first equation found, while the count goes on over the
            // rest.
            if (found.count++ == 0) {
                found.first = i;
                found.effect = e;
                found.diagonal = c.records;
                found.spread = spread;
                found.mean = c.mean();
            }
        }
    }
    return found;
}

}  // namespace quarnel
