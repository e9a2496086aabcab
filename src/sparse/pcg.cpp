// Preconditioned conjugate gradients, dense and hash-addressed members.
#include "sparse/pcg.h"

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "sparse/sortmat.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

// Runs the preconditioned conjugate gradient rounds once for both storage types; the public
// entries only wrap their matrix in an adapter and choose the final line. The start fixes x and
// its residual r, and each round then moves both along a direction p. The two must stay in step,
// since the stopping measure is taken from r and not from x. The rounds end on a small measure, on
// a zero divisor or on the round limit, and all three ways share the same clean-up and report.
template <class System>
void pcg(const System& system, const Vec<double>& rhs, Vec<double>& x,
         std::optional<int32_t> block_size, std::optional<int32_t> print_level,
         krylov_result* result, const char* routine, bool dense_member) {
    const int32_t n = system.order();
    check_krylov_lengths(routine, n, rhs, x);
    const sparsem_options_record& o = sparsem_options;
    const double criterion = static_cast<double>(o.conv_criterion);
    const int32_t max_rounds = o.max_rounds;
    const int32_t interval = o.residual_interval;
    const int32_t level = print_level ? *print_level : 2;

    krylov_preconditioner m = build_preconditioner(system, block_size, routine);
    Vec<double> r(n), z(n), p(n), q(n);
    if (o.zero_start) {
        x.fill(0.0);
        r = rhs;
    } else {
        krylov_difference(rhs, system.times(x), r);
    }
    // Timing starts after the preconditioner and the first residual are made, so their cost is not
    // in the seconds per round.
    const float t0 = cpu_seconds2();

    // No square root is taken, so the criterion applies to the squared ratio: 1e-8 asks for a
    // residual norm of 1e-4 times that of rhs.
    const double rhs_norm = krylov_dot(rhs, rhs);
    krylov_result out;
    out.rounds = max_rounds < 1 ? 1 : max_rounds;
    double tau_prev = 0.0;
    for (int32_t k = 1; k <= max_rounds; ++k) {
        apply_preconditioner(m, r, z);
        const double tau = krylov_dot(r, z);
        double pq = 0.0;
        // With tau zero the product is skipped and pq stays 0, so both zero cases leave through
        // the single test below.
        if (tau != 0.0) {
            if (k == 1) {
                p = z;
            } else {
                // tau_prev cannot be zero here, because a round with a zero tau leaves the loop
                // before storing it.
                const double beta = tau / tau_prev;
                krylov_xpby(z, beta, p);
            }
            q = system.times(p);
            pq = krylov_dot(p, q);
        }
        if (pq == 0.0) {
            // No step can be taken: the residual is zero or lies where the preconditioner
            // or the matrix has nothing.
            const double rr = krylov_dot(r, r);
            out = {k, rr / rhs_norm, rr == 0.0 ? krylov_end::converged : krylov_end::breakdown};
            break;
        }
        const double alpha = tau / pq;
        krylov_axpy(alpha, p, x);
        // The recurrence for r drifts from the true residual through rounding, and the fresh
        // product removes that drift. An interval of 10 refreshes in rounds 10, 20 and so on.
        // Testing interval first also keeps k % 0 from being evaluated.
        if (interval >= 1 && k % interval == 0) {
            krylov_difference(rhs, system.times(x), r);
        } else {
            krylov_axpy(-alpha, q, r);
        }
        out.measure = krylov_dot(r, r) / rhs_norm;
        if (level >= 2) {
            console_line("round = " + fmt_I(k, 5) + "  convergence = " + fmt_G(out.measure, 11, 4));
        }
        if (out.measure < criterion) {
            // If the loop runs out instead, rounds and end keep the values set before it.
            out.rounds = k;
            out.end = krylov_end::converged;
            break;
        }
        tau_prev = tau;
    }
    const float t1 = cpu_seconds2();
    release_preconditioner(m);
    r.clear();
    z.clear();
    p.clear();
    q.clear();
    if (level >= 1) {
        const std::string text = " iterations,   convergence criterion=";
        if (dense_member) {
            const float per_round = (t1 - t0) / static_cast<float>(out.rounds);
            console_line(fmt_I(out.rounds, 0) + text + fmt_G(out.measure, 10, 3) +
                         " sec per round=" + fmt_G(per_round, 10, 3));
        } else {
            console_line(fmt_I(out.rounds, 5) + text + fmt_G(out.measure, 11, 4));
        }
    }
    if (result) *result = out;
}

}  // namespace

void SOLVE_DENSEM_PCG(const densem& lhs, const Vec<double>& rhs, Vec<double>& solution,
                      std::optional<int32_t> block_size, std::optional<int32_t> print_level,
                      krylov_result* result) {
    // The adapter holds only a reference to lhs, which has to last just for this call.
    pcg(densem_system{lhs}, rhs, solution, block_size, print_level, result, "SOLVE_DENSEM_PCG",
        true);
}

void SOLVE_SPARSE_HASHM_PCG(const sparse_hashm& lhs, const Vec<double>& rhs, Vec<double>& solution,
                            std::optional<int32_t> block_size, std::optional<int32_t> print_level,
                            krylov_result* result) {
    if (lhs.storage == 'f') {
        list_write("SOLVE_SPARSE_HASHM_PCG: not work Non-Symetric full-stored matrix");
    }
    pcg(hashm_system{lhs}, rhs, solution, block_size, print_level, result, "SOLVE_SPARSE_HASHM_PCG",
        false);
}

}  // namespace quarnel
