// Genomic products for iteration on data against numpy's Kronecker products at the index sets
// (tests/tools/iod_products_reference.py): block codes, inverse (co)variance kinds, the five
// product kernels and solve mode; the sparse A22-inverse and APY routes against the dense form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "genomic/a22inverse/a22i_fixture.h"
#include "genomic/a22inverse/a22ic.h"
#include "genomic/mme/component_iod_products.h"
#include "genomic/mme/dense_iod_products.h"
#include "genomic/mme/group_columns.h"
#include "genomic/mme/iod_reference.h"
#include "genomic/state/genomic_state.h"
#include "model/model.h"
#include "sparse/sparsem_options.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// One animal effect of 18 levels (10 pedigree codes, blocks A and G of 4), two traits; the
// genotyped animals 9, 7, 10, 4 (not in pedigree order).
constexpr int neq = 36;

// The four (co)variance inverses that the products are tried with. The value of each name is the
// row it picks from the table in set_ginv, so the two orders must stay the same: zerodiag has the
// value 2 and picks the third row.
enum class kind { full, diag, zerodiag, nonsym };

// Overwrites the 2 by 2 inverse of effect 1 in the global model, so a test can change the kind
// between two products. For nonsym, g(2, 1) is 0.25 and g(1, 2) is -0.5, which makes a swap of
// source and target trait show up in the result. For zerodiag g(2, 2) is 0 while the off-diagonal
// elements stay at -0.5.
void set_ginv(kind k) {
    Mat<double>& g = model_desc.G(1);
    const double v[4][4] = {{2.0, -0.5, -0.5, 1.5},
                            {2.0, 0.0, 0.0, 1.5},
                            {2.0, -0.5, -0.5, 0.0},
                            {2.0, 0.25, -0.5, 1.5}};  // by columns: (1,1) (2,1) (1,2) (2,2)
    const double* a = v[static_cast<int>(k)];
    g(1, 1) = a[0], g(2, 1) = a[1], g(1, 2) = a[2], g(2, 2) = a[3];
}

// The genomic state, the model and the solver options are global, and the tests change the kernel
// number, the Ginv kind and the round limit. They are therefore reset both before and after a
// test, so that nothing carries over to the next one.
class IodProducts : public ::testing::Test {
  protected:
    scoped_directory here_{scratch_folder("iod_products")};  // the ordering writes "tornixe.ord"
    void SetUp() override {
        reset_genomic_state();
        reset_model();
        reset_sparsem_options();
        auto& d = genomic().data;
        d.n_genotyped = 4;
        d.max_ped_code = 10;
        d.genId = Vec<int32_t>{9, 7, 10, 4};
        d.pedigree_array = Mat<int32_t>(10, 4, 0);
        // Column 4 maps a pedigree code back to its genotype position, with 0 for an animal
        // without genotype: animal 9 gets 1, 7 gets 2, 10 gets 3 and 4 gets 4.
        for (int t = 1; t <= 4; ++t) d.pedigree_array(d.genId(t), 4) = t;
        allocate_model_arrays(model_desc, 2, 1);
        model_desc.nlev = Vec<int32_t>{18};
        model_desc.group_size(1) = 1;
        set_ginv(kind::full);
        INIT_DENSEM(A_, 4);
        std::memcpy(A_.x.data(), a22_by_columns, sizeof(a22_by_columns));
        x_.resize(neq);
        // The solutions run through multiples of a quarter from -1.25 to 1.25, which are exact in
        // binary. For k = 1, 37 % 11 is 4 and the value is (4 - 5) / 4 = -0.25; for k = 4 it is 0.
        for (int k = 1; k <= neq; ++k) x_(k) = ((k * 37) % 11 - 5) / 4.0;
        fresh_y();
    }
    void TearDown() override {
        reset_genomic_state();
        reset_model();
        reset_sparsem_options();
    }
    // The products add to y_ instead of replacing it, so this must run before each product that is
    // compared with a reference table; otherwise the previous sum would still be in y_. The
    // eighths are exact in binary.
    void fresh_y() {
        y_.resize(neq);
        for (int k = 1; k <= neq; ++k) y_(k) = k / 8.0;
    }
    void expect_y(const double* ref, double tol, const std::string& what) {
        for (int k = 1; k <= neq; ++k) EXPECT_NEAR(y_(k), ref[k - 1], tol) << what << " eq " << k;
    }
    densem A_;
    Vec<double> x_, y_;
    const Vec<int32_t> off_{0};
};

TEST_F(IodProducts, BlockCodesAndKernelsMatchKronecker) {
    const struct {
        const char* code;
        const double* ref;
    } cases[] = {{"00", ref_block_00}, {"A0", ref_block_A0}, {"G0", ref_block_G0},
                 {"0A", ref_block_0A}, {"0G", ref_block_0G}, {"AA", ref_block_AA},
                 {"GG", ref_block_GG}};
    for (const auto& c : cases) {
        // All five kernels must meet the same reference. The tolerance of 1e-13 leaves room for
        // the rounding differences that come from summing in another order.
        for (int method = 1; method <= 5; ++method) {
            genomic().opt.whichMatVecMult = method;
            fresh_y();
            ASSERT_FALSE(run_captured([&] {
                             Ax_g_usr_add_densem_mt_4(A_, y_, x_, 1, off_, 1, 2, 0.5, c.code, {},
                                                      0);
                         }).stopped);
            expect_y(c.ref, 1e-13, std::string(c.code) + " method " + std::to_string(method));
        }
    }
}

TEST_F(IodProducts, BlockAndColumnFormsByCovarianceKind) {
    // The block form reads Ginv(source, target) and uses every nonzero element; the column form
    // reads Ginv(target, source) and has no column for a zero diagonal.
    const struct {
        kind k;
        const double *block, *column;
    } cases[] = {{kind::full, ref_block_00, ref_block_00},
                 {kind::diag, ref_block00_diag, ref_column_diag},
                 {kind::zerodiag, ref_block00_zerodiag, ref_column_zerodiag},
                 {kind::nonsym, ref_block00_nonsym, ref_column_nonsym}};
    // The full kind is symmetric and has no zero on its diagonal, so both forms share one
    // reference table there; the other kinds have a table for each form.
    for (const auto& c : cases) {
        set_ginv(c.k);
        for (int method : {1, 2, 3, 4, 5}) {
            genomic().opt.whichMatVecMult = method;
            fresh_y();
            run_captured([&] { Ax_g_usr_add_densem_mt(A_, y_, x_, 1, off_, 1, 2, 0.5, {}, 0); });
            expect_y(c.block, 1e-13, "block " + std::to_string(static_cast<int>(c.k)));
            fresh_y();
            run_captured([&] { Ax_g_usr_add_densem_mt_2(A_, y_, x_, 1, off_, 1, 2, 0.5, {}, 0); });
            expect_y(c.column, 1e-13, "column " + std::to_string(static_cast<int>(c.k)));
        }
    }
    set_ginv(kind::zerodiag);
    // The diagonal is 2.0 and 0.0, so one trait is counted. With 0 as the second argument there is
    // nothing to count, whatever the matrix holds.
    EXPECT_EQ(count_nonzero_group_diagonal(1, 1, 2, model_desc.G), 1);
    EXPECT_EQ(count_nonzero_group_diagonal(1, 0, 2, model_desc.G), 0);
}

TEST_F(IodProducts, SolveModeUsesTheInverseAndSkipsOnlyZeroSources) {
    // The value 9 is outside 1 to 5, so a solve that checked the kernel number would stop here, as
    // the column product does for 6 in the refusal test.
    genomic().opt.whichMatVecMult = 9;  // never read in solve mode
    run_captured([&] { Ax_g_usr_add_densem_mt_4(A_, y_, x_, 1, off_, 1, 2, 0.5, "00", true); });
    expect_y(ref_block00_full_solve, 1e-9, "block solve");
    fresh_y();
    run_captured([&] { Ax_g_usr_add_densem_mt_2(A_, y_, x_, 1, off_, 1, 2, 0.5, true); });
    expect_y(ref_column_full_solve, 1e-9, "column solve");
    // Trait-1 sources all zero: that source is skipped, the trait-2 source still adds.
    for (int t = 1; t <= 4; ++t) x_(2 * genomic().data.genId(t) - 1) = 0.0;
    // The loop above has zeroed equations 17, 13, 19 and 7, which are 2 * id - 1 for animals 9, 7,
    // 10 and 4. Both forms share one reference because Ginv is symmetric here.
    for (int form = 0; form < 2; ++form) {
        fresh_y();
        const stop_result r = run_captured([&] {
            if (form == 0) Ax_g_usr_add_densem_mt(A_, y_, x_, 1, off_, 1, 2, 0.5, true);
            if (form == 1) Ax_g_usr_add_densem_mt_2(A_, y_, x_, 1, off_, 1, 2, 0.5, true);
        });
        expect_y(ref_block00_full_solve_x1zero, 1e-9, "zero source, form " + std::to_string(form));
        EXPECT_NE(r.output.find("           4           4"), std::string::npos) << r.output;
    }
}

TEST_F(IodProducts, SolveThatStopsShortWarns) {
    // These limits are global and last until TearDown resets them. A solve that runs out of rounds
    // must warn and return, not stop the run.
    SET_SPARSEM_OPTIONS(1.0e-30f, 1);  // one round cannot reach the criterion
    const stop_result r =
        run_captured([&] { Ax_g_usr_add_densem_mt_2(A_, y_, x_, 1, off_, 1, 2, 0.5, true); });
    EXPECT_FALSE(r.stopped);
    EXPECT_NE(r.output.find("WARNING: PCG did not converge"), std::string::npos) << r.output;
}

TEST_F(IodProducts, BorderedFormByTriangleOfS) {
    Mat<double> B(4, 2), S(2, 2);
    const double b[8] = {0.5, 0.125, -1.0, 0.25, -0.25, 0.75, 0.5, 0.0};
    std::memcpy(B.data(), b, sizeof b);
    // S(2, 1) and S(1, 2) differ, so the result shows which elements were read: method 2 must meet
    // the reference for the lower triangle, methods 1 and 7 the one for the whole matrix.
    S(1, 1) = 2.0, S(2, 1) = -0.75, S(1, 2) = 0.5, S(2, 2) = 1.5;
    const struct {
        kind k;
        int method;
        const double* ref;
    } cases[] = {{kind::full, 2, ref_bordered_full_lower},
                 {kind::full, 1, ref_bordered_full_all},
                 {kind::full, 7, ref_bordered_full_all},
                 {kind::zerodiag, 2, ref_bordered_zerodiag_lower}};
    for (const auto& c : cases) {
        set_ginv(c.k);
        genomic().opt.whichMatVecMult = c.method;
        fresh_y();
        ASSERT_FALSE(run_captured([&] {
                         Ax_g_usr_add_densem_mt_3(B, S, y_, x_, 1, off_, 1, 2, 0.5, 10, 2);
                     }).stopped);
        expect_y(c.ref, 1e-13, "bordered method " + std::to_string(c.method));
    }
    // No block levels: nothing is added.
    fresh_y();
    run_captured([&] { Ax_g_usr_add_densem_mt_3(B, S, y_, x_, 1, off_, 1, 2, 0.5, 10, 0); });
    EXPECT_EQ(y_(3), 3 / 8.0);
}

TEST_F(IodProducts, RefusalsStopWithTheirMessages) {
    densem empty;
    Mat<double> B;
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { Ax_g_usr_add_densem_mt(empty, y_, x_, 1, off_, 1, 2, 1.0, {}, 3); },
         "Ax_g_usr_add_densem_mt: n=0"},
        {[&] { Ax_g_usr_add_densem_mt_4(A_, y_, x_, 1, off_, 1, 2, 1.0, "A1"); },
         "unknown block code"},
        {[&] {
             genomic().opt.whichMatVecMult = 6;
             Ax_g_usr_add_densem_mt_2(A_, y_, x_, 1, off_, 1, 2, 1.0);
         },
         "Matrix- Vector multiplication option not available (1-5)"},
        {[&] { Ax_g_usr_add_mt_dense_symm(dense_symm{}, y_, x_, 1, off_, 1, 2, 1.0); },
         "Ax_g_usr_add_mt_dense_symm  NOT implemeted"},
        {[&] {
             Ax_g_usr_add_densem_mt_noA22i_sparse1(sparse_ija{}, sparse_ija{}, sparse_ija{},
                                                   Vec<int32_t>{}, y_, x_, 1, off_, 1, 2, 1.0);
         },
         "Ax_g_usr_add_densem_mt_noA22i_sparse1: n=0"},
        {[&] { Ax_g_usr_add_mt_apy_blocks(apy_record{}, y_, x_, 1, off_, 1, 2, 1.0); },
         "Ax_g_usr_add_mt_apy_blocks: n=0"},
    };
    // The third case leaves the kernel number at 6 for the cases after it, so those must stop with
    // their own messages and not with the one about the kernel.
    for (const auto& c : cases) {
        fresh_y();
        const stop_result r = run_captured(c.call);
        EXPECT_TRUE(r.stopped) << c.message;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(y_(1), 1 / 8.0);
    }
    // The order line at msg 3 comes before the stop, and a given level stays.
    EXPECT_EQ(genomic().opt.msg, 3);
}

TEST_F(IodProducts, SparseA22InverseRouteEqualsDenseInverse) {
    Mat<int32_t> ped(2, 10);
    std::memcpy(ped.data(), plain_ped, sizeof(plain_ped));
    a22ic r;
    ASSERT_FALSE(run_captured([&] {
                     get_a22_inverse_components(Vec<int32_t>{9, 7, 10, 4}, ped.ref(), F_animals, r);
                 }).stopped);
    densem Ai;
    INIT_DENSEM(Ai, 4);
    std::memcpy(Ai.x.data(), inv_a22, sizeof(inv_a22));
    for (kind k : {kind::full, kind::zerodiag, kind::nonsym}) {
        set_ginv(k);
        // The copy is taken before either product, so both routes add to the same start values:
        // the dense form to the copy, the sparse form to y_. The reset at the end of the round
        // removes that sum before the next kind.
        Vec<double> dense = y_;
        run_captured([&] { Ax_g_usr_add_densem_mt_2(Ai, dense, x_, 1, off_, 1, 2, -0.5); });
        run_captured([&] {
            Ax_g_usr_add_densem_mt_noA22i_sparse1(r.Ai11f, r.Ai21, r.Ai22, r.iperm, y_, x_, 1, off_,
                                                  1, 2, -0.5);
        });
        for (int e = 1; e <= neq; ++e) EXPECT_NEAR(y_(e), dense(e), 1e-13) << e;
        fresh_y();
    }
}

TEST_F(IodProducts, ApyBlocksRouteEqualsDenseForm) {
    // Core animals at genotype positions 3 and 1, non-core 4 and 2 (iperm not the identity).
    apy_record apy;
    apy.nGen = 4, apy.nCore = 2, apy.nNoncore = 2;
    apy.iperm = Vec<int32_t>{3, 1, 4, 2};
    apy.Gpp = Mat<double>(2, 2);
    apy.Gpp(1, 1) = 1.5, apy.Gpp(2, 1) = 0.25, apy.Gpp(2, 2) = 1.25;
    apy.Gpp(1, 2) = 99.0;  // the upper triangle is never read
    apy.Gpy = Mat<double>(2, 2);
    apy.Gpy(1, 1) = -0.5, apy.Gpy(2, 1) = 0.125, apy.Gpy(1, 2) = 0.375, apy.Gpy(2, 2) = -0.25;
    apy.gyy = Vec<double>{0.8, 1.1};
    // The same matrix in genotype order.
    Mat<double> ga(4, 4, 0.0);
    // Takes positions in core-first order, 1 and 2 for the core and 3 and 4 for the non-core
    // animals, and writes the value and its mirror image at the genotype positions from iperm. For
    // example at(1, 3, -0.5), which is Gpy(1, 1), goes to ga(3, 4) and ga(4, 3). Positions 3 and 4
    // are never paired, so that element stays 0, as the record holds only the diagonal gyy for the
    // non-core animals.
    const auto at = [&](int p, int q, double v) {
        ga(apy.iperm(p), apy.iperm(q)) = v;
        ga(apy.iperm(q), apy.iperm(p)) = v;
    };
    at(1, 1, 1.5), at(2, 1, 0.25), at(2, 2, 1.25), at(3, 3, 0.8), at(4, 4, 1.1);
    at(1, 3, -0.5), at(2, 3, 0.125), at(1, 4, 0.375), at(2, 4, -0.25);
    densem G;
    INIT_DENSEM(G, 4);
    G.x = ga;
    for (kind k : {kind::full, kind::diag, kind::zerodiag}) {
        set_ginv(k);
        Vec<double> dense = y_;
        run_captured([&] { Ax_g_usr_add_densem_mt_2(G, dense, x_, 1, off_, 1, 2, 0.5); });
        run_captured([&] { Ax_g_usr_add_mt_apy_blocks(apy, y_, x_, 1, off_, 1, 2, 0.5); });
        for (int e = 1; e <= neq; ++e) EXPECT_NEAR(y_(e), dense(e), 1e-14) << e;
        fresh_y();
    }
}

}  // namespace
}  // namespace quarnel::testing
