// BiCGSTAB, dense and hash-addressed members.
#include "sparse/bicgstab.h"

#include "base/listout.h"
#include "sparse/sortmat.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

// Rounds between two recomputations of the residual from scratch.
constexpr int32_t refresh_interval = 50;

// One loop serves both storage forms, because here it uses only the system's order and its product
// with a vector. The routine name is passed on for messages.
template <class System>
void bicgstab(const System& system, const Vec<double>& rhs, Vec<double>& x,
              std::optional<int32_t> block_size, krylov_result* result, const char* routine) {
    const int32_t n = system.order();
    const krylov_settings settings = open_krylov_solve(routine, n, rhs, x);
    const double criterion = settings.criterion;
    const int32_t max_rounds = settings.max_rounds;

    krylov_preconditioner m = build_preconditioner(system, block_size, routine);
    Vec<double> r(n), p(n), y(n), v(n), s(n), z(n), t(n);
    // Clearing x comes before rhs is read, so the two must be different vectors. With x at zero,
    // rhs itself is the starting residual.
    x.fill(0.0);
    r = rhs;
    const float t0 = cpu_seconds2();

    // This is a squared length, so the criterion bounds a squared ratio: 1e-12 asks for a residual
    // of 1e-6 times the length of rhs.
    const double rhs_norm = krylov_dot(rhs, rhs);
    krylov_result out = settings.initial_result();
    double rho_prev = 0.0, alpha = 0.0, omega = 0.0;
    const auto breakdown = [&](int32_t k) { krylov_breakdown("BiCGSAB Fail ", x, k, out); };
    for (int32_t k = 1; k <= max_rounds; ++k) {
        const double rho = krylov_dot(rhs, r);
        // A zero rhs ends here in round 1, before any measure is divided by rhs_norm.
        if (rho == 0.0) {
            breakdown(k);
            break;
        }
        // Round 1 has no earlier direction, and omega is still 0, so the formula for beta would
        // divide by zero.
        if (k == 1) {
            p = r;
        } else {
            const double beta = (rho / rho_prev) * (alpha / omega);
            // The right side needs p and v of the previous round, so this runs before v is
            // overwritten below.
            for (int64_t i = 1; i <= n; ++i) p(i) = r(i) + beta * (p(i) - omega * v(i));
        }
        apply_preconditioner(m, p, y);
        v = system.times(y);
        alpha = rho / krylov_dot(rhs, v);
        for (int64_t i = 1; i <= n; ++i) s(i) = r(i) - alpha * v(i);
        out.measure = krylov_dot(s, s) / rhs_norm;
        // s is the residual of x + alpha * y, so only the first half of the update is added when
        // it is small enough. Leaving here also avoids computing omega from an s that may be all
        // zero.
        if (out.measure < criterion) {
            list_write("round ", k, "   convergence by norms=", out.measure);
            for (int64_t i = 1; i <= n; ++i) x(i) += alpha * y(i);
            out.rounds = k;
            out.end = krylov_end::converged;
            break;
        }
        apply_preconditioner(m, s, z);
        t = system.times(z);
        omega = krylov_dot(t, s) / krylov_dot(t, t);
        // The next round's beta divides by omega.
        if (omega == 0.0) {
            breakdown(k);
            break;
        }
        for (int64_t i = 1; i <= n; ++i) x(i) += alpha * y(i) + omega * z(i);
        // In exact arithmetic both branches give the same r. The fresh product, in rounds 50, 100
        // and so on, removes rounding error gathered by the short update.
        if (k % refresh_interval == 0) {
            const Vec<double> ax = system.times(x);
            for (int64_t i = 1; i <= n; ++i) r(i) = rhs(i) - ax(i);
        } else {
            for (int64_t i = 1; i <= n; ++i) r(i) = s(i) - omega * t(i);
        }
        out.measure = krylov_dot(r, r) / rhs_norm;
        list_write("round ", k, "   convergence=", out.measure);
        if (out.measure < criterion) {
            out.rounds = k;
            out.end = krylov_end::converged;
            break;
        }
        // Saved only after beta has used the older value.
        rho_prev = rho;
    }
    close_krylov_solve(m, {&r, &p, &y, &v, &s, &z, &t}, t0, out, result);
}

}  // namespace

void SOLVE_DENSEM_BiCGSTAB(const densem& lhs, const Vec<double>& rhs, Vec<double>& solution,
                           std::optional<int32_t> block_size, krylov_result* result) {
    bicgstab(densem_system{lhs}, rhs, solution, block_size, result, "SOLVE_DENSEM_BiCGSTAB");
}

void SOLVE_SPARSE_HASHM_BiCGSTAB(const sparse_hashm& lhs, const Vec<double>& rhs,
                                 Vec<double>& solution, std::optional<int32_t> block_size,
                                 krylov_result* result) {
    bicgstab(hashm_system{lhs}, rhs, solution, block_size, result, "SOLVE_SPARSE_HASHM_BiCGSTAB");
}

}  // namespace quarnel
