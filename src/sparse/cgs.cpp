// Conjugate gradients squared, dense and hash-addressed members.
#include "sparse/cgs.h"

#include "base/listout.h"
#include "sparse/sortmat.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

// Needs products with the matrix itself but none with its transpose. The vectors ph and vh each
// serve twice in a round, so the order of the steps below matters.
template <class System>
void cgs(const System& system, const Vec<double>& rhs, Vec<double>& x,
         std::optional<int32_t> block_size, krylov_result* result, const char* routine) {
    const int32_t n = system.order();
    const krylov_settings settings = open_krylov_solve(routine, n, rhs, x);
    const double criterion = settings.criterion;
    const int32_t max_rounds = settings.max_rounds;

    krylov_preconditioner m = build_preconditioner(system, block_size, routine);
    // ph holds p-hat and later q-hat; vh holds v-hat and later u-hat.
    Vec<double> r(n), u(n), p(n), q(n), ph(n), vh(n);
    // rhs is read again after this and in every round, so x must not be the same vector.
    x.fill(0.0);
    r = rhs;
    const float t0 = cpu_seconds2();

    const double rhs_norm = krylov_dot(rhs, rhs);
    krylov_result out = settings.initial_result();
    double rho_prev = 0.0;
    for (int32_t k = 1; k <= max_rounds; ++k) {
        const double rho = krylov_dot(rhs, r);
        // Stopping here keeps a zero rho from becoming the divisor of the next beta, and a zero
        // rhs from reaching the division by rhs_norm.
        if (rho == 0.0) {
            krylov_breakdown("CGS Fail ", x, k, out);
            break;
        }
        if (k == 1) {
            u = r;
            p = u;
        } else {
            const double beta = rho / rho_prev;
            // u is set first because p needs the new u together with the old p. With r = 1, beta =
            // 0.5, q = 2 and p = 4, u becomes 2 and p becomes 2 + 0.5 * (2 + 2) = 4.
            for (int64_t i = 1; i <= n; ++i) {
                u(i) = r(i) + beta * q(i);
                p(i) = u(i) + beta * (q(i) + beta * p(i));
            }
        }
        apply_preconditioner(m, p, ph);
        vh = system.times(ph);
        const double sigma = krylov_dot(rhs, vh);
        const double alpha = rho / sigma;
        for (int64_t i = 1; i <= n; ++i) {
            q(i) = u(i) - alpha * vh(i);
            ph(i) = u(i) + q(i);  // p-hat is spent: u + q goes through the preconditioner
        }
        // v-hat can be overwritten now that q has been formed from it.
        apply_preconditioner(m, ph, vh);
        for (int64_t i = 1; i <= n; ++i) x(i) += alpha * vh(i);
        // x has just moved by alpha * vh, so taking alpha times this product from r keeps r equal
        // to rhs - lhs x, apart from rounding.
        ph = system.times(vh);
        double rr = 0.0;
        for (int64_t i = 1; i <= n; ++i) {
            r(i) -= alpha * ph(i);
            rr += r(i) * r(i);
        }
        // Both parts are squared lengths, so a ratio of 0.0001 means the residual is down to 0.01
        // of rhs.
        out.measure = rr / rhs_norm;
        list_write("round ", k, "   convergence=", out.measure);
        if (out.measure < criterion) {
            out.rounds = k;
            out.end = krylov_end::converged;
            break;
        }
        rho_prev = rho;
    }
    // If the rounds run out, out still has the round count and end state from initial_result, with
    // the last measure.
    close_krylov_solve(m, {&r, &u, &p, &q, &ph, &vh}, t0, out, result);
}

}  // namespace

void SOLVE_DENSEM_CGS(const densem& lhs, const Vec<double>& rhs, Vec<double>& solution,
                      std::optional<int32_t> block_size, krylov_result* result) {
    cgs(densem_system{lhs}, rhs, solution, block_size, result, "SOLVE_DENSEM_CGS");
}

void SOLVE_SPARSE_HASHM_CGS(const sparse_hashm& lhs, const Vec<double>& rhs, Vec<double>& solution,
                            std::optional<int32_t> block_size, krylov_result* result) {
    cgs(hashm_system{lhs}, rhs, solution, block_size, result, "SOLVE_SPARSE_HASHM_CGS");
}

}  // namespace quarnel
