// BiCGSTAB, dense and hash-addressed members.
#include "sparse/bicgstab.h"

#include "base/listout.h"
#include "sparse/sortmat.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

// Rounds between two recomputations of the residual from scratch.
constexpr int32_t refresh_interval = 50;

template <class System>
void bicgstab(const System& system, const Vec<double>& rhs, Vec<double>& x,
              std::optional<int32_t> block_size, krylov_result* result, const char* routine) {
    list_write("Solving by ", routine);
    const int32_t n = system.order();
    check_krylov_lengths(routine, n, rhs, x);
    const double criterion = static_cast<double>(sparsem_options.conv_criterion);
    const int32_t max_rounds = sparsem_options.max_rounds;

    krylov_preconditioner m = build_preconditioner(system, block_size, routine);
    Vec<double> r(n), p(n), y(n), v(n), s(n), z(n), t(n);
    x.fill(0.0);
    r = rhs;
    const float t0 = cpu_seconds2();

    const double rhs_norm = krylov_dot(rhs, rhs);
    krylov_result out;
    out.rounds = max_rounds < 1 ? 1 : max_rounds;
    double rho_prev = 0.0, alpha = 0.0, omega = 0.0;
    const auto breakdown = [&](int32_t k) {
        list_write("BiCGSAB Fail ");
        x.fill(0.0);
        out.rounds = k;
        out.end = krylov_end::breakdown;
    };
    for (int32_t k = 1; k <= max_rounds; ++k) {
        const double rho = krylov_dot(rhs, r);
        if (rho == 0.0) {
            breakdown(k);
            break;
        }
        if (k == 1) {
            p = r;
        } else {
            const double beta = (rho / rho_prev) * (alpha / omega);
            for (int64_t i = 1; i <= n; ++i) p(i) = r(i) + beta * (p(i) - omega * v(i));
        }
        apply_preconditioner(m, p, y);
        v = system.times(y);
        alpha = rho / krylov_dot(rhs, v);
        for (int64_t i = 1; i <= n; ++i) s(i) = r(i) - alpha * v(i);
        out.measure = krylov_dot(s, s) / rhs_norm;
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
        if (omega == 0.0) {
            breakdown(k);
            break;
        }
        for (int64_t i = 1; i <= n; ++i) x(i) += alpha * y(i) + omega * z(i);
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
        rho_prev = rho;
    }
    const float t1 = cpu_seconds2();
    release_preconditioner(m);
    for (Vec<double>* w : {&r, &p, &y, &v, &s, &z, &t}) w->clear();
    const float per_round = (t1 - t0) / static_cast<float>(out.rounds);
    list_write(out.rounds, " iterations,   convergence criterion=", out.measure,
               " sec/round=", per_round);
    if (result) *result = out;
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
