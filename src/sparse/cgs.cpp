// Conjugate gradients squared, dense and hash-addressed members.
#include "sparse/cgs.h"

#include "base/listout.h"
#include "sparse/sortmat.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

template <class System>
void cgs(const System& system, const Vec<double>& rhs, Vec<double>& x,
         std::optional<int32_t> block_size, krylov_result* result, const char* routine) {
    list_write("Solving by ", routine);
    const int32_t n = system.order();
    check_krylov_lengths(routine, n, rhs, x);
    const double criterion = static_cast<double>(sparsem_options.conv_criterion);
    const int32_t max_rounds = sparsem_options.max_rounds;

    krylov_preconditioner m = build_preconditioner(system, block_size, routine);
    // ph holds p-hat and later q-hat; vh holds v-hat and later u-hat.
    Vec<double> r(n), u(n), p(n), q(n), ph(n), vh(n);
    x.fill(0.0);
    r = rhs;
    const float t0 = cpu_seconds2();

    const double rhs_norm = krylov_dot(rhs, rhs);
    krylov_result out;
    out.rounds = max_rounds < 1 ? 1 : max_rounds;
    double rho_prev = 0.0;
    for (int32_t k = 1; k <= max_rounds; ++k) {
        const double rho = krylov_dot(rhs, r);
        if (rho == 0.0) {
            list_write("CGS Fail ");
            x.fill(0.0);
            out.rounds = k;
            out.end = krylov_end::breakdown;
            break;
        }
        if (k == 1) {
            u = r;
            p = u;
        } else {
            const double beta = rho / rho_prev;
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
        apply_preconditioner(m, ph, vh);
        for (int64_t i = 1; i <= n; ++i) x(i) += alpha * vh(i);
        ph = system.times(vh);
        double rr = 0.0;
        for (int64_t i = 1; i <= n; ++i) {
            r(i) -= alpha * ph(i);
            rr += r(i) * r(i);
        }
        out.measure = rr / rhs_norm;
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
    for (Vec<double>* v : {&r, &u, &p, &q, &ph, &vh}) v->clear();
    const float per_round = (t1 - t0) / static_cast<float>(out.rounds);
    list_write(out.rounds, " iterations,   convergence criterion=", out.measure,
               " sec/round=", per_round);
    if (result) *result = out;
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
