// Addressing, kernels and solves shared by the genomic products for iteration on data.
#include "genomic/mme/group_columns.h"

#include <cstring>

#include "base/listout.h"
#include "base/runtime.h"
#include "dense/timed_blas.h"
#include "genomic/state/genomic_state.h"
#include "sparse/krylov_frame.h"
#include "sparse/pcg.h"
#include "sparsepack/sparse_products.h"

namespace quarnel {

// Ties a random group's effects and traits to equation numbers, and multiplies by or solves with
// dense genomic matrices. A layout borrows its (co)variance block from G instead of copying it, so
// G must outlive the layout; the count of nonzero diagonals sizes the columns gathered through it.
// The kernel number, message level, genotyped count and genId come from the shared genomic()
// state, which must be filled before the calls that read it.
group_layout make_group_layout(int32_t e0, int32_t s, int32_t ntrait, const Vec<Mat<double>>& G) {
    group_layout g{e0, s, ntrait, nullptr};
    // An empty group keeps the null pointer, so G is not indexed for it and g() must not be called
    // on it.
    if (s >= 1 && ntrait >= 1) g.ginv = &G(e0);
    return g;
}

int32_t count_nonzero_diagonal(const group_layout& g) {
    int32_t c = 0;
    for (int32_t k = 1; k <= g.s; ++k) {
        for (int32_t t = 1; t <= g.ntrait; ++t) {
            const int32_t d = g.comb(k, t);
            if (g.g(d, d) != 0.0) ++c;  // a NaN is not zero
        }
    }
    return c;
}

int32_t count_nonzero_group_diagonal(int32_t e0, int32_t s, int32_t ntrait,
                                     const Vec<Mat<double>>& G) {
    if (s < 1 || ntrait < 1) return 0;
    return count_nonzero_diagonal(make_group_layout(e0, s, ntrait, G));
}

void genotyped_equations(int32_t e, int32_t t, int32_t ntrait, const Vec<int32_t>& offsets,
                         Vec<int32_t>& eq, int64_t first) {
    const auto& d = genomic().data;
    for (int32_t i = 1; i <= d.n_genotyped; ++i) {
        // With ntrait 2, offset 10, genId 3 and trait 1 this is (10 + 3 - 1) 2 + 1 = 25. The
        // caller sizes eq to hold first - 1 + n_genotyped values.
        eq(first + i - 1) = equation_number(ntrait, offsets(e), d.genId(i), t);
    }
}

void check_mat_vec_option() {
    const int32_t k = genomic().opt.whichMatVecMult;
    if (k < 1 || k > 5) {
        list_write("Matrix- Vector multiplication option not available (1-5)", k);
        stop(1);
    }
}

void genomic_mat_vec(const densem& A, const double* v, double* w) {
    // Once this passes, option 5 is the one value left for the default case.
    check_mat_vec_option();
    const int32_t n = A.n, msg = genomic().opt.msg;
    const double* a = A.x.data();
    switch (genomic().opt.whichMatVecMult) {
        case 1: {
            const Vec<double> r = MULT_DENSEM_VECTOR(A, v);
            std::memcpy(w, r.data(), sizeof(double) * static_cast<size_t>(n));
            break;
        }
        case 2:
            MYMULTSYMM(a, v, n, w, msg);
            break;
        case 3:
            MYMULT(a, v, n, w, msg);
            break;
        case 4:
            MYMULTSYMM_MV(a, v, n, w, msg);
            break;
        default:
            MYMULT_MV(a, v, n, w, msg);
            break;
    }
}

void genomic_pcg_solve(const densem& A, const Vec<double>& v, Vec<double>& w, int32_t print_level) {
    krylov_result r;
    w.assign(v.size(), 0.0);  // the start when the solver is set not to start from zero
    SOLVE_DENSEM_PCG(A, v, w, std::nullopt, print_level, &r);
    if (r.end != krylov_end::converged) {
        list_write("WARNING: PCG did not converge in", r.rounds,
                   "rounds; its solution is used as it is. Convergence criterion=", r.measure);
    }
}

void set_module_msg(std::optional<int32_t> msg) {
    if (msg) genomic().opt.msg = *msg;
}

}  // namespace quarnel
