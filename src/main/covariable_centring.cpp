// Covariables centred where a fixed class effect takes the shift, and the model's solutions
// rebuilt from the centred ones.
#include "main/covariable_centring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "main/covariable_spread.h"
#include "main/dependent_set_moves.h"
#include "model/data_lines.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

// Every effect starts as fixed, and each group then clears its own run of effects. An effect with
// a random type but no group size counts as a group of one. With five effects and a group size of
// 3 at effect 2, effects 2, 3 and 4 read 0. The run is cut at neff so that the write stays within
// the vector.
Vec<uint8_t> fixed_effects(const model_description& m) {
    Vec<uint8_t> fixed(m.neff, 1);
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.group_size(e) <= 0 && m.random_type(e) == rt_none) continue;
        const int32_t last = std::min(m.neff, e + std::max(m.group_size(e), 1) - 1);
        for (int32_t f = e; f <= last; ++f) fixed(f) = 0;
    }
    return fixed;
}

void plan_covariable_centring(const model_description& m, covariable_centring& c) {
    c = covariable_centring{};
    c.holder.resize(m.neff, m.ntrait, 0);
    c.start.resize(m.neff, m.ntrait, -1);
    // Sized even when no covariable finds a holder: centre_record_covariables takes an empty
    // `largest` as a sign that no plan was made, and otherwise notes the magnitudes whether or not
    // anything is centred.
    c.largest.assign(m.neff, 0.0);
    c.read.resize(m.neff, m.ntrait, 0.0);
    const Vec<uint8_t> fixed = fixed_effects(m);
    int64_t count = 0;
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.effect_type(e) != 1) continue;
        for (int32_t t = 1; t <= m.ntrait; ++t) {
            if (m.pos_eff(e, t) < 1) continue;  // every value 0: nothing to centre
            const int32_t q = m.nested_pos(e, t);
            // The search ends at the first match, so the holder is the lowest-numbered effect that
            // qualifies.
            for (int32_t h = 1; h <= m.neff && c.holder(e, t) == 0; ++h) {
                if (m.effect_type(h) != 0 || !fixed(h) || m.pos_eff(h, t) < 1) continue;
                if (q == 0 || m.pos_eff(h, t) == q) c.holder(e, t) = h;
            }
            if (c.holder(e, t) == 0) continue;
            c.any = true;
            c.start(e, t) = count;
            // Each covariable and trait gets its own block, one slot per holder level. A
            // covariable held for two traits by an effect of 5 levels has starts 0 and 5, and
            // `origin` then holds 10 constants.
            count += m.nlev(c.holder(e, t));
        }
    }
    c.origin.assign(static_cast<size_t>(count), 0.0);
    c.taken.assign(static_cast<size_t>(count), 0);
}

namespace {

// The index in c.origin of the constant of covariable e, trait t at its holder's level on r, or
// -1 where nothing centres it there (no holder, or the holder's level missing).
int64_t constant_slot(const model_description& m, const record_values& r,
                      const covariable_centring& c, int32_t e, int32_t t) {
    const int32_t h = c.holder(e, t);
    if (h == 0) return -1;
    const int32_t k = r.level(h, t);
    // The missing code is tested apart from the range because it may itself look like a valid
    // level. A level outside 1..nlev(h) would reach into the block of another covariable or trait.
    if (k == m.missing_value || k < 1 || k > m.nlev(h)) return -1;
    return c.start(e, t) + (k - 1);
}

}  // namespace

// Needs the plan's slots and must run before any centring, because the means are taken from the
// values as effect_design leaves them.
void take_covariable_origins(const model_description& m, int unit, std::string_view file,
                             record_values& r, covariable_centring& c) {
    if (!c.any) return;
    // The first value met at each constant, and the sum of the values less it: the mean keeps
    // its digits whatever the values' origin.
    std::vector<double> first(c.origin.size(), 0.0), sum(c.origin.size(), 0.0),
        n(c.origin.size(), 0.0);
    const auto missing = static_cast<float>(m.missing_value);
    // The pass moves the unit to the end of the file, so a later pass over the data has to rewind
    // again.
    rewind_unit(unit);
    int32_t records = 0;
    while (read_data_record(unit, file, r)) {
        r.number = ++records;
        copy_observations(m, r);
        effect_design(m, r);
        for (int32_t e = 1; e <= m.neff; ++e) {
            if (m.effect_type(e) != 1) continue;
            for (int32_t t = 1; t <= m.ntrait; ++t) {
                if (r.level(e, t) == m.missing_value || r.obs(t) == missing) continue;
                const int64_t at = constant_slot(m, r, c, e, t);
                if (at < 0) continue;
                const auto k = static_cast<size_t>(at);
                const double x = r.design_x(e, t);
                if (n[k] == 0.0) first[k] = x;
                // Summing differences keeps the running sum small. For 1000001, 1000002 and
                // 1000006 the first value is 1000001, the sum is 0 + 1 + 5 = 6 and the mean is
                // 1000001 + 6 / 3 = 1000003.
                sum[k] += x - first[k];
                n[k] += 1.0;
            }
        }
    }
    for (size_t k = 0; k < c.origin.size(); ++k) {
        // A level without a usable record keeps constant 0 and `taken` 0. This avoids dividing by
        // 0, and both the centring and covariable_shifts then pass the level over.
        if (n[k] == 0.0) continue;
        c.origin[k] = first[k] + sum[k] / n[k];
        c.taken[k] = 1;
    }
}

// Call once per record, after effect_design has filled it: a second call would note the centred
// value as the one read and subtract the constant twice.
void centre_record_covariables(const model_description& m, record_values& r,
                               covariable_centring& c) {
    if (c.largest.empty()) return;
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.effect_type(e) != 1) continue;
        for (int32_t t = 1; t <= m.ntrait; ++t) {
            if (r.level(e, t) == m.missing_value) continue;
            const double x = r.design_x(e, t);
            // Saved before the subtraction below. Where the level is missing, the entry still
            // holds an earlier record's value; note_covariable_values skips the same levels and so
            // does not read it.
            c.read(e, t) = x;
            c.largest(e) = std::max(c.largest(e), std::fabs(x));
            if (!c.any) continue;
            const int64_t at = constant_slot(m, r, c, e, t);
            if (at < 0 || !c.taken[static_cast<size_t>(at)]) continue;
            r.design_x(e, t) = x - c.origin[static_cast<size_t>(at)];
        }
    }
}

std::vector<int32_t> covariables_ordered_last(const model_description& m,
                                              const Vec<int32_t>& level_offset) {
    std::vector<int32_t> last;
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.effect_type(e) != 1) continue;
        for (int32_t t = 1; t <= m.ntrait; ++t) {
            if (m.pos_eff(e, t) < 1 || m.nested_pos(e, t) != 0) continue;
            // A covariable that is not nested has a single equation per trait, at level 1.
            // move_start_equations also uses this list, to unmark these equations.
            last.push_back(equation_number(m.ntrait, level_offset(e), 1, t));
        }
    }
    return last;
}

std::vector<covariable_shift> covariable_shifts(const model_description& m,
                                                const Vec<int32_t>& level_offset,
                                                const covariable_centring& c, const sparse_ija& A,
                                                const Vec<double>& solution) {
    std::vector<covariable_shift> shifts;
    if (!c.any || !A.allocated()) return shifts;
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.effect_type(e) != 1) continue;
        for (int32_t t = 1; t <= m.ntrait; ++t) {
            const int32_t h = c.holder(e, t);
            if (h == 0) continue;
            const bool nested = m.nested_pos(e, t) != 0;
            for (int32_t k = 1; k <= m.nlev(h); ++k) {
                const auto at = static_cast<size_t>(c.start(e, t) + (k - 1));
                // A constant of 0 moved nothing, so the holder's solution is already that of the
                // model as written.
                if (!c.taken[at] || c.origin[at] == 0.0) continue;
                // The holder may have more levels than the nested covariable. Beyond nlev(e) the
                // equation number would belong to something else.
                if (nested && k > m.nlev(e)) continue;
                const int32_t target = equation_number(m.ntrait, level_offset(h), k, t);
                const int32_t equation =
                    equation_number(m.ntrait, level_offset(e), nested ? k : 1, t);
                if (solution(equation) == 0.0) continue;
                // The range is tested first because diagonal_of reads row `target` of A. The
                // negated comparison also turns away a diagonal that is not a number.
                if (target < 1 || target > A.n || !(diagonal_of(A, target) > 0.0)) continue;
                shifts.push_back({target, equation, c.origin[at]});
            }
        }
    }
    // The order by target is a requirement: restore_covariable_solutions finds its groups as runs
    // of equal targets, and shifts_of and combinations rely on it too. The equation breaks ties,
    // so the result is the same on every run.
    std::sort(shifts.begin(), shifts.end(),
              [](const covariable_shift& a, const covariable_shift& b) {
                  return a.target != b.target ? a.target < b.target : a.equation < b.equation;
              });
    return shifts;
}

void restore_covariable_solutions(const std::vector<covariable_shift>& shifts,
                                  Vec<double>& solution, Vec<double>* se, const sparse_ija* inverse,
                                  const covariable_moves* moves) {
    const bool moved = moves != nullptr && !moves->equation.empty();
    if (shifts.empty() && !moved) return;
    // Once solutions have moved along null vectors, a row may depend on covariable equations
    // beyond its own shifts, so the grouping by target below no longer covers its variance.
    if (moved && se != nullptr && inverse != nullptr && inverse->allocated()) {
        moved_standard_errors(shifts, *moves, *inverse, *se);
    } else if (se != nullptr && inverse != nullptr && inverse->allocated()) {
        // The standard errors first: they need the centred solutions' covariances only.
        element_requests q;
        struct group {
            size_t first, last;               // shifts[first, last) share the target
            std::vector<size_t> with_target;  // cov(h', b_j), one per shift
            std::vector<size_t> pairs;        // cov(b_j, b_j'), j <= j' in the group's order
        };
        std::vector<group> groups;
        for (size_t s = 0; s < shifts.size();) {
            group g{s, s, {}, {}};
            while (g.last < shifts.size() && shifts[g.last].target == shifts[s].target) ++g.last;
            for (size_t a = g.first; a < g.last; ++a) {
                // ask returns a slot in q.value. fetch sorts the requests but writes through their
                // slots, so the indices kept here stay valid.
                g.with_target.push_back(q.ask(shifts[a].target, shifts[a].equation));
                for (size_t b = a; b < g.last; ++b) {
                    g.pairs.push_back(q.ask(shifts[a].equation, shifts[b].equation));
                }
            }
            s = g.last;
            groups.push_back(std::move(g));
        }
        q.fetch(*inverse);
        for (const group& g : groups) {
            const int32_t target = shifts[g.first].target;
            // With a centred standard error of 0.5, one shift of 2, cov(h', b) = 0.05 and var(b) =
            // 0.04, the variance is 0.25 - 2 x 2 x 0.05 + 4 x 0.04 = 0.21.
            double var = (*se)(target) * (*se)(target);
            // Runs through g.pairs in the order they were asked, so the two loops below must nest
            // exactly as those that filled it.
            size_t pair = 0;
            for (size_t a = g.first; a < g.last; ++a) {
                const double ca = shifts[a].origin;
                var -= 2.0 * ca * q.value[g.with_target[a - g.first]];
                for (size_t b = a; b < g.last; ++b) {
                    const double cov = q.value[g.pairs[pair++]];
                    // Only pairs with a <= b were asked, so an off-diagonal covariance counts
                    // twice.
                    var += (a == b ? 1.0 : 2.0) * ca * shifts[b].origin * cov;
                }
            }
            (*se)(target) = std::sqrt(var);
        }
    }
    // Targets are class equations and sources are covariable equations, so no step changes a
    // coefficient that a later one reads. Several shifts of one target add up. With h' = 10, b =
    // 0.5 and a constant of 4, the solution becomes 8.
    for (const covariable_shift& s : shifts) {
        solution(s.target) -= solution(s.equation) * s.origin;
    }
}

namespace {

// x to three significant digits (0.00525, not 0.0052499999999999995): a bound needs no more.
double three_digits(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", x);
    return std::strtod(text, nullptr);
}

}  // namespace

void warn_covariable_printed_digits(const model_description& m, const covariable_centring& c) {
    // Bounded by the size of `largest`, so a plan that was never made gives no warning instead of
    // a read past its end.
    for (int32_t e = 1; e <= std::min<int32_t>(m.neff, static_cast<int32_t>(c.largest.size()));
         ++e) {
        const double x = c.largest(e);
        // A value exactly at the limit passes without a warning. At 20000 the stated bound is
        // 0.5e-6 x 20000 = 0.01.
        if (!(x > covariable_printed_digits_limit)) continue;
        list_write("Warning: the covariable of effect " + std::to_string(e) + " reaches " +
                   shortest_real_text(x) +
                   " in the data: its coefficient in \"solutions\", rounded to 6 decimals, "
                   "rebuilds a fitted value (coefficient x value) only to within " +
                   shortest_general_text(three_digits(solution_half_unit * x)) +
                   "; centre its values (subtract a constant near their mean) to keep the "
                   "digits");
    }
}

}  // namespace quarnel
