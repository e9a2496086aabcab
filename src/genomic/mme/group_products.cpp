// Genomic inverses times group contributions, and their blocks in the equations.
#include "genomic/mme/group_products.h"

#include "base/console.h"
#include "base/stop.h"
#include "genomic/a22inverse/a22i_products.h"
#include "genomic/apy/apy_inverse.h"
#include "genomic/apy/apy_products.h"
#include "genomic/apy/apy_report.h"
#include "genomic/apy/apy_tiles.h"
#include "genomic/state/genomic_state.h"
#include "model/structures.h"

namespace quarnel {

void ApyGi_times_Q(Mat<double>& C, double weight, const apy_record& apy, const Mat<double>& Q,
                   std::optional<bool> reorder, std::optional<bool> check_gpy) {
    if (check_gpy.value_or(true) &&
        (apy.Gpy.rows() != apy.nCore || apy.Gpy.cols() != apy.nNoncore)) {
        console_line("ERROR: ApyGi_times_Q() Gpy is not associated.");
        stop(1);
    }
    apy_g_times_matrix(weight, apy, Q, 0.0, C, reorder.value_or(true));
}

void print_upg_rows(const Mat<double>& M) {
    print_apy_matrix(static_cast<int32_t>(M.rows()), static_cast<int32_t>(M.cols()), M.data(),
                     std::nullopt, "(100F9.5)");
}

void calculate_gi_q_products(const Mat<double>& Q2, Mat<double>& P, Mat<double>& R, double wGi,
                             double wA22i, const densem* Gi, const apy_record* apy,
                             const densem* A22i, const sparse_ija* Ai11f, const sparse_ija* Ai21,
                             const sparse_ija* Ai22, const Vec<int32_t>* iperm,
                             std::optional<bool> zero_output, std::optional<int32_t> verbosity) {
    const int64_t n = Q2.rows(), g = Q2.cols();
    R.fill(0.0);
    if (zero_output.value_or(true)) P.fill(0.0);
    if (g < 1) return;
    const bool trace = verbosity.value_or(0) > 0 && n < 10;
    if (Gi) {
        // M, N: Gi is n x n (lower triangle), Q2 and P are n x g
        apy_tiled_dsymm(n, g, wGi, Gi->x.data(), n, Q2.data(), n, 0.0, P.data(), n);
    } else if (apy) {
        ApyGi_times_Q(P, wGi, *apy, Q2, true);
    }
    if (trace) {
        if (Gi) {
            print_apy_matrix(static_cast<int32_t>(n), static_cast<int32_t>(n), Gi->x.data(),
                             "denseGi", "(100G12.4)");
        } else if (apy) {
            print_apy_structure(*apy, "ApyGi");
        }
        print_apy_matrix(static_cast<int32_t>(n), static_cast<int32_t>(g), P.data(),
                         "temporary Gi*Q", "(100G12.4)");
    }
    if (A22i) {
        apy_tiled_dsymm(n, g, wA22i, A22i->x.data(), n, Q2.data(), n, 1.0, P.data(), n);
    } else if (Ai11f && Ai21 && Ai22 && iperm) {
        A22i_times_Q(P.ref(), wA22i, *Ai11f, *Ai21, *Ai22, *iperm, Q2.ref());
    }
    // M, N, K: Q2' is g x n, P is n x g
    apy_tiled_dgemm('T', 'N', g, g, n, 1.0, Q2.data(), n, P.data(), n, 0.0, R.data(), g);
    if (trace) {
        console_line("Q2");
        print_upg_rows(Q2);
        console_line("GimA22i*Q2");
        print_upg_rows(P);
        console_line("Q2*GimA22i*Q2");
        print_upg_rows(R);
    }
}

void add_dense_block_hash(sparse_hashm& lhs, const model_description& m, int32_t e,
                          const Vec<int32_t>& offsets, int32_t L, const Mat<double>& P,
                          const Mat<double>& Q, double weight) {
    const int32_t n = static_cast<int32_t>(std::max<int64_t>(P.rows(), 0));
    const int32_t ng = static_cast<int32_t>(std::max<int64_t>(P.cols(), 0));
    if (ng == 0) return;
    const Vec<int32_t>& genId = genomic().data.genId;
    // Over all ordered member pairs, the animal-by-group block and its transpose, the
    // group-by-group block, each element of the symmetric whole is offered once; upper storage
    // keeps each element of its triangle once. The transpose matters between members: the group
    // of an earlier member meets the animals of a later one only there.
    for (const group_pair& p : group_pairs(m, e, true)) {
        for (int32_t c = 1; c <= ng; ++c) {
            const int32_t col = equation_number(m.ntrait, offsets(p.eff2), L - ng + c, p.t2);
            const int32_t group_row = equation_number(m.ntrait, offsets(p.eff1), L - ng + c, p.t1);
            for (int32_t r = 1; r <= n; ++r) {
                const int32_t row = equation_number(m.ntrait, offsets(p.eff1), genId(r), p.t1);
                const int32_t animal_col =
                    equation_number(m.ntrait, offsets(p.eff2), genId(r), p.t2);
                const double value = (weight * P(r, c)) * (-p.d);
                ADD_ELEMENT_HASHM(value, row, col, lhs);
                ADD_ELEMENT_HASHM(value, group_row, animal_col, lhs);
            }
            for (int32_t c2 = 1; c2 <= ng; ++c2) {
                const int32_t row = equation_number(m.ntrait, offsets(p.eff1), L - ng + c2, p.t1);
                ADD_ELEMENT_HASHM((weight * Q(c2, c)) * p.d, row, col, lhs);
            }
        }
    }
}

}  // namespace quarnel
