// A22^-1 by sparse blocks and APY blocks in the genomic products for iteration on data: one
// application of the matrix to all gathered columns, then the weighted scatter.
#include "genomic/mme/component_iod_products.h"

#include <algorithm>

#include "base/listout.h"
#include "dense/timed_blas.h"
#include "genomic/a22inverse/a22i_products.h"
#include "genomic/mme/group_columns.h"
#include "genomic/state/genomic_state.h"
#include "model/model.h"

namespace quarnel {

namespace {

// Adds to y a genomic matrix times z, weighted by the group's inverse (co)variances, without
// forming that matrix densely. Both products run the same course: set the message level, refuse
// empty input, gather z into columns, apply the matrix to the columns, and scatter the result into
// y. The same equation callback serves the gather and the scatter, so row t means the same animal
// in both. The message level has to be set before the sizes are printed, because the printing
// reads the module's level.
void size_line(const char* name, int64_t n, const Vec<double>& y, const Vec<double>& z) {
    const int32_t msg = genomic().opt.msg;
    if (msg > 2) list_write(name, static_cast<int32_t>(n));
    if (msg > 9) {
        list_write("Ay=z size y, z", std::max<int64_t>(y.size(), 0),
                   std::max<int64_t>(z.size(), 0));
    }
}

}  // namespace

void Ax_g_usr_add_densem_mt_noA22i_sparse1(const sparse_ija& Ai11f, const sparse_ija& Ai21,
                                           const sparse_ija& Ai22, const Vec<int32_t>& iperm,
                                           Vec<double>& y, const Vec<double>& z, int32_t effect,
                                           const Vec<int32_t>& address, int32_t group_size,
                                           int32_t ntrait, double scale,
                                           std::optional<int32_t> msg) {
    set_module_msg(msg);
    size_line("Ax_g_usr_add_densem_mt_noA22i_sparse1", Ai11f.n, y, z);
    if (Ai11f.n == 0 || Ai21.n == 0 || Ai22.n == 0) {
        list_write("Ax_g_usr_add_densem_mt_noA22i_sparse1: n=0");
        stop(1);
    }
    const auto& d = genomic().data;
    const int32_t ng = d.n_genotyped;
    // A difference only prints a line and the run goes on. The sum is formed in 64 bits so that
    // two large orders cannot overflow.
    if (static_cast<int64_t>(Ai11f.n) + Ai22.n != d.pedigree_array.rows() &&
        genomic().opt.msg > 2) {
        list_write("All animals seem to be genotyped.");
    }
    const group_layout g = make_group_layout(effect, group_size, ntrait, model_desc.G);
    // k counts from 1 within the group, so with effect 3 the second member, k = 2, is effect 4.
    const auto eqs = [&](int32_t k, int32_t t, Vec<int32_t>& eq) {
        genotyped_equations(effect + k - 1, t, ntrait, address, eq);
    };
    Mat<double> V, W;
    Vec<int32_t> map, eq;
    const int32_t f = gather_group_columns(g, z, ng, eqs, V, map, eq);
    W.resize(ng, f, 0.0);
    for (int32_t j = 1; j <= f; ++j) {
        // Factors 1.0 and 0.0 leave the bare product in W; scale is applied once, in the scatter.
        a22i_times_vector(1.0, Ai11f, Ai21, Ai22, iperm, strided_ref<const double>(V.col(j)), 0.0,
                          strided_ref<double>(W.col(j)));
    }
    Vec<double> sum;
    // Runs after the whole loop, because one target may combine the columns of several sources.
    scatter_group_columns(g, W, map, scale, eqs, y, eq, sum);
}

void Ax_g_usr_add_mt_apy_blocks(const apy_record& apy, Vec<double>& y, const Vec<double>& z,
                                int32_t effect, const Vec<int32_t>& address, int32_t group_size,
                                int32_t ntrait, double scale, std::optional<int32_t> msg) {
    set_module_msg(msg);
    size_line("Ax_g_usr_add_mt_apy_blocks", apy.nGen, y, z);
    if (apy.nGen == 0) {
        list_write("Ax_g_usr_add_mt_apy_blocks: n=0");
        stop(1);
    }
    const int32_t nc = apy.nCore, nn = apy.nNoncore;
    if (nc < 1) {
        // nc is the leading dimension of the blocks: BLAS refuses it.
        list_write("Ax_g_usr_add_mt_apy_blocks: the APY record has no core animals");
        stop(1);
    }
    const int32_t ng = genomic().data.n_genotyped;
    const group_layout g = make_group_layout(effect, group_size, ntrait, model_desc.G);
    const auto eqs = [&](int32_t k, int32_t t, Vec<int32_t>& eq) {
        genotyped_equations(effect + k - 1, t, ntrait, address, eq);
    };
    Mat<double> X1, X2;
    Vec<int32_t> map, eq;
    const int32_t f = gather_group_columns(g, z, ng, eqs, X1, map, eq);
    X2.resize(ng, f, 0.0);
    // Brings the rows into APY order, core animals first: with iperm = (3, 1, 2), row 1 of X2 is
    // row 3 of X1.
    for (int32_t j = 1; j <= f; ++j)
        for (int32_t p = 1; p <= ng; ++p) X2(p, j) = X1(apy.iperm(p), j);
    // X1 now becomes the output. Clearing it matters when there are no non-core blocks to
    // multiply, since the diagonal step below adds to its rows after nc and would otherwise add to
    // the old input.
    X1.fill(0.0);
    if (f > 0) {
        // Core rows: Gpp x_core + Gpy x_noncore; non-core rows: Gpy' x_core + gyy x_noncore.
        INTERFACE_BLAS_DSYMM('L', 'L', nc, f, 1.0, apy.Gpp.data(), nc, X2.data(), ng, 0.0,
                             X1.data(), ng);
        if (nn > 0) {
            // Adding nc to the data pointer starts at the first non-core row of column 1, and the
            // leading dimension ng keeps that shift in each later column. This call has a final
            // factor of 1.0 to add to the DSYMM result; the next has 0.0 because its rows hold
            // nothing yet.
            INTERFACE_BLAS_DGEMM('N', 'N', nc, f, nn, 1.0, apy.Gpy.data(), nc, X2.data() + nc, ng,
                                 1.0, X1.data(), ng);
            INTERFACE_BLAS_DGEMM('T', 'N', nn, f, nc, 1.0, apy.Gpy.data(), nc, X2.data(), ng, 0.0,
                                 X1.data() + nc, ng);
        }
        // The non-core block is diagonal, so each non-core row takes only its own element: with ng
        // = 5 and nc = 2, q runs 1 to 3 over rows 3 to 5.
        for (int32_t j = 1; j <= f; ++j)
            for (int32_t q = 1; q <= ng - nc; ++q) X1(nc + q, j) += apy.gyy(q) * X2(nc + q, j);
        // Undoes the reordering by indexing the target instead of the source: with iperm = (3, 1,
        // 2), row 1 of X1 returns to row 3 of X2. The input in X2 is no longer needed and is
        // overwritten.
        for (int32_t j = 1; j <= f; ++j)
            for (int32_t p = 1; p <= apy.iperm.size(); ++p) X2(apy.iperm(p), j) = X1(p, j);
    }
    Vec<double> sum;
    scatter_group_columns(g, X2, map, scale, eqs, y, eq, sum);
}

}  // namespace quarnel
