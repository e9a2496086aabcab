// Small operations of the genomic module: the message level, the exclusion threshold, trio
// conflicts, deregression of one breeding value and threads.
#include "genomic/helpers/genomic_small_ops.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/listout.h"
#include "genomic/quality/parentage_check.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

// Kept between calls of deregress_proof: a value passed as c also holds for later calls that pass
// none, until reset_deregress_constant clears it.
double weight_constant = 0.0;

}  // namespace

void set_msg(int32_t level) {
    auto& msg = genomic().opt.msg;
    // msg refers to the stored level itself, so the line has to be written before the assignment
    // to show the old value.
    list_write("** Setting MSG - old msg:", msg, "new msg:", level);
    msg = level;
}

bool exceeds_exclusion_threshold(int32_t count, int32_t total,
                                 std::optional<std::string_view> kind) {
    const auto& o = genomic().opt;
    const bool fixed = kind && !kind->empty() && kind->front() == 'f';
    const int32_t count_limit = fixed ? 1 : o.exclusion_count;
    const double ratio_limit = fixed ? 0.01 : o.exclusion_threshold;
    // Count mode takes precedence and ignores total. With the fixed kind, two conflicts exceed the
    // limit of 1 and one does not.
    if (o.exclusion_threshold_nb) return count > count_limit;
    // Single precision decides the borderline: 1 of 100 gives a float slightly below 0.01, so it
    // does not exceed the fixed limit. With total 0, a zero count gives NaN and false, a positive
    // count infinity and true.
    const float ratio = static_cast<float>(count) / static_cast<float>(total);
    return static_cast<double>(ratio) > ratio_limit;
}

int32_t count_trio_conflicts(std::span<const int8_t> parent1, std::span<const int8_t> parent2,
                             std::span<const int8_t> progeny) {
    const size_t n = std::min({parent1.size(), parent2.size(), progeny.size()});
    return trio_conflicts_by_snp(parent1.first(n), parent2.first(n), progeny.first(n));
}

void deregress_proof(std::span<const double> ebv, std::span<double> rel, double h2, double& D,
                     double* r_D, double* w, std::optional<double> c, std::optional<bool> report) {
    if (c) weight_constant = *c;
    const bool talk = report.value_or(false);
    const double pa = (ebv[1] + ebv[2]) * 0.5;
    // Needs h2 above 0, an own reliability below 1 and parent reliabilities that sum to less than
    // 2; otherwise a divisor below becomes zero.
    const double relpa = (rel[1] + rel[2]) * 0.25;
    if (talk) list_write(relpa, rel[0], rel[1], rel[2]);
    // Changes the caller's value. An own reliability below the parent average's would make zi
    // negative; the report line above still shows the value passed in.
    rel[0] = std::max(rel[0], relpa);
    const double lambda = (1.0 - h2) / h2;
    const double delta = (0.5 - relpa) / (1.0 - rel[0]);
    const double alpha = 1.0 / (0.5 - relpa);
    const double zpa = lambda * (0.5 * (alpha + std::sqrt(alpha * alpha + 16.0 / delta)) - 4.0);
    double zi = 2.0 * lambda * (2.0 * delta - 1.0) + delta * zpa;
    // When rel[0] equals relpa, zi is zero in theory: h2 0.25 and relpa 0.25 give lambda 3, delta
    // 1/3, alpha 4, zpa 6 and zi = -2 + 2. Clearing the rounding residue prevents a huge quotient;
    // D and r_D are then 0.
    if (std::abs(zi) < 1e-10) zi = 0.0;
    const double ystar = (zi + 2.0 * lambda) * ebv[0] - 2.0 * lambda * pa;
    D = zi != 0.0 ? ystar / zi : 0.0;
    if (r_D) {
        *r_D = 1.0 - lambda / (lambda + zi);
        // With r_D 0.5, h2 0.25 and constant 0 the weight is 0.75 / (1 * 0.25) = 3; a constant of
        // 0.5 lowers it to 2.
        if (w) *w = (1.0 - h2) / (((1.0 - *r_D) / *r_D + weight_constant) * h2);
    }
    if (!talk) return;
    console_line(" Deregression of a proof: Garrick, Taylor and Fernando (2009), GSE 41:55");
    const auto g = [](const char* label, double v) { console_line(label + fmt_G(v, 10, 3)); };
    g("lambda (1-h2)/h2", lambda);
    g("pa", pa);
    g("relpa", relpa);
    g("alpha", alpha);
    g("delta", delta);
    g("Z'paZpa", zpa);
    g("Zi'Zi", zi);
    g("ystar", ystar);
    g("Deregress proof", D);
    if (r_D) console_line("Rel Deregress proof" + fmt_F(*r_D, 10, 3));
    if (r_D && w) console_line("Weight" + fmt_F(*w, 10, 3));
}

void reset_deregress_constant() { weight_constant = 0.0; }

void swap_omp_num_threads(int32_t n, int32_t& old) {
    // Saved before the change, so a second call with old as n restores the setting. With n at 0 or
    // below the call only queries.
    old = omp_get_max_threads();
    if (n > 0) omp_set_num_threads(n);
}

}  // namespace quarnel
