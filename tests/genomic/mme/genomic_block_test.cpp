// The genomic block in a 2-trait upper hash against numpy's Kronecker product placed at the
// main program's equation numbers (tests/tools/genomic_a22_reference.py).
#include "genomic/mme/genomic_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "genomic/state/genomic_state.h"
#include "model/model.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// One expected element by 1-based equation numbers, with row <= col, so a test that checks both
// triangles has to mirror the list itself.
struct entry {
    int32_t row, col;
    double value;
};
// numpy: kron(levels, Ginv), upper triangle, GimA22i of genotyped animals with genId (4, 2, 5)
// as the animal effect after an effect of 2 levels.
const entry reference[] = {{7, 7, 4.0},       {7, 8, -1.0},    {7, 11, -0.5},     {7, 12, 0.125},
                           {7, 13, 1.0},      {7, 14, -0.25},  {8, 8, 2.0},       {8, 11, 0.125},
                           {8, 12, -0.25},    {8, 13, -0.25},  {8, 14, 0.5},      {11, 11, 3.0},
                           {11, 12, -0.75},   {11, 13, 0.25},  {11, 14, -0.0625}, {12, 12, 1.5},
                           {12, 13, -0.0625}, {12, 14, 0.125}, {13, 13, 1.5},     {13, 14, -0.375},
                           {14, 14, 0.75}};
// Rows and columns follow genotype order, not equation order: index k belongs to level genId(k).
// Level l, trait t of the second effect has equation (2 + l - 1) * 2 + t, so genotypes 1, 2, 3 own
// equations 11/12, 7/8 and 13/14. Because genId is unsorted, element (1,2) = -0.25 must be turned
// round to stay in the upper triangle: for trait 1 it lands at (7,11) as 2.0 * -0.25 = -0.5.
const double gima22i[3][3] = {{1.5, -0.25, 0.125}, {-0.25, 2.0, 0.5}, {0.125, 0.5, 0.75}};

class GenomicBlock : public ::testing::Test {
  protected:
    // genomic() refers to state that outlives a single test, so it is reset before filling and
    // again in TearDown; otherwise matrices or options set by one test would reach the next.
    void SetUp() override {
        reset_genomic_state();
        auto& d = genomic().data;
        d.n_genotyped = 3;
        d.genId = Vec<int32_t>{4, 2, 5};
        INIT_DENSEM(d.GimA22i, 3);
        for (int i = 1; i <= 3; ++i) {
            for (int j = 1; j <= 3; ++j) d.GimA22i.x(i, j) = gima22i[i - 1][j - 1];
        }
        allocate_model_arrays(m_, 2, 2);
        m_.nlev = Vec<int32_t>{2, 5};
        for (int e = 1; e <= 2; ++e) {
            for (int t = 1; t <= 2; ++t) m_.pos_eff(e, t) = e + 1;
        }
        m_.group_size(2) = 1;
        // These values multiply the genomic matrix as they stand, with no inversion: 2.0 * 2.0
        // gives 4.0 at (7,7) and -0.5 * 2.0 gives -1.0 at (7,8).
        m_.G(2)(1, 1) = 2.0, m_.G(2)(1, 2) = -0.5, m_.G(2)(2, 1) = -0.5, m_.G(2)(2, 2) = 1.0;
        NULLIFY_SPARSE_HASHM(lhs_);
        // 14 equations are (2 + 5) levels times 2 traits.
        INIT_SPARSE_HASHM8(lhs_, 14, 64);
    }
    void TearDown() override { reset_genomic_state(); }

    // Every element of the upper triangle against the reference (0 where it lists none).
    void expect_reference(double tol) {
        std::map<std::pair<int, int>, double> ref;
        for (const auto& r : reference) ref[{r.row, r.col}] = r.value;
        for (int i = 1; i <= 14; ++i) {
            for (int j = i; j <= 14; ++j) {
                const auto it = ref.find({i, j});
                EXPECT_NEAR(GET_ELEMENT_HASHM(i, j, lhs_), it == ref.end() ? 0.0 : it->second, tol)
                    << i << "," << j;
            }
        }
    }
    model_description m_;
    sparse_hashm lhs_;
    // Number of levels before each effect: the animal effect starts after the 2 levels of the
    // first one, hence its first equation is 2 * 2 + 1 = 5.
    const Vec<int32_t> offsets_{0, 2};
};

TEST_F(GenomicBlock, OneCallEqualsKronecker) {
    add_genomic_block(lhs_, m_, 2, offsets_);
    // Zero tolerance works because the inputs are short binary fractions, so their products are
    // exact.
    expect_reference(0.0);
    // Three genotyped animals with 2 traits give 6 equations, and 6 * 7 / 2 = 21 elements on and
    // above the diagonal.
    EXPECT_EQ(lhs_.filled, 21);
}

TEST_F(GenomicBlock, GiAndA22iInTwoCalls) {
    auto& g = genomic();
    g.opt.sameWeights = false;
    // Gi - A22i = GimA22i with the default weights 1 and -1.
    INIT_DENSEM(g.data.Gi, 3);
    INIT_DENSEM(g.data.A22i, 3);
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            // Any symmetric A22i would do, since it cancels: at (1,2) it is 1.125 and Gi is 0.875,
            // and 0.875 - 1.125 = -0.25.
            g.data.A22i.x(i, j) = 0.375 * (i + j) + (i == j ? 1.0 : 0.0);
            g.data.Gi.x(i, j) = gima22i[i - 1][j - 1] + g.data.A22i.x(i, j);
        }
    }
    add_genomic_block(lhs_, m_, 2, offsets_);
    expect_reference(1e-14);
}

TEST_F(GenomicBlock, AbsentTraitAndSkipping) {
    // Position 0 marks the effect as absent for trait 2, so the even equations of the animals must
    // stay empty.
    m_.pos_eff(2, 2) = 0;
    const auto r = testing::run_captured([&] {
        add_g_usr_gs_hash_densem(lhs_, m_, 2, offsets_, genomic().data.GimA22i, 1.0, true, 0.125,
                                 1);
    });
    ASSERT_FALSE(r.stopped);
    // Only trait 1 (equations 7, 11, 13); the two elements equal to 0.125 are skipped.
    EXPECT_EQ(r.output,
              " add_g_usr_gs_hash_densem: total                    2  elements skipped.\n");
    // The threshold applies to the size of the genomic element before it is multiplied by the
    // trait value: -0.25 passes and is stored as -0.5, while 0.125 is dropped although 2.0 * 0.125
    // would be 0.25.
    EXPECT_EQ(GET_ELEMENT_HASHM(7, 11, lhs_), -0.5);
    EXPECT_EQ(GET_ELEMENT_HASHM(11, 11, lhs_), 3.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(11, 13, lhs_), 0.0);  // 0.125, equal to the threshold
    EXPECT_EQ(GET_ELEMENT_HASHM(7, 13, lhs_), 1.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(12, 13, lhs_), 0.0);
    // One of the 6 upper elements of trait 1 is missing, yet the message counts 2, because (1,3)
    // and (3,1) of the square matrix are both skipped.
    EXPECT_EQ(lhs_.filled, 5);
}

// The dense left-hand side receives both triangles: the reference and its mirror image, and
// exactly what a full-storage hash receives from the same block.
TEST_F(GenomicBlock, DenseLeftHandSideTakesBothTriangles) {
    for (const bool trait2_present : {true, false}) {
        SCOPED_TRACE(trait2_present);
        m_.pos_eff(2, 2) = trait2_present ? 3 : 0;
        densem dense;
        INIT_DENSEM(dense, 14);
        add_g_usr_gs_densem_lhs(dense, m_, 2, offsets_, genomic().data.GimA22i, 2.0);
        sparse_hashm full;
        NULLIFY_SPARSE_HASHM(full);
        INIT_SPARSE_HASHM8(full, 14, 128, "f");
        add_g_usr_gs_hash_densem(full, m_, 2, offsets_, genomic().data.GimA22i, 2.0);
        std::map<std::pair<int, int>, double> ref;
        for (const auto& r : reference) {
            // Without trait 2 only the odd (trait 1) equations of the animals take part.
            if (!trait2_present && (r.row % 2 == 0 || r.col % 2 == 0)) continue;
            // A diagonal element has the same key on both sides, so it is entered once and not
            // doubled; the factor 2.0 is the weight passed to both routines.
            ref[{r.row, r.col}] = ref[{r.col, r.row}] = 2.0 * r.value;
        }
        for (int i = 1; i <= 14; ++i) {
            for (int j = 1; j <= 14; ++j) {
                const auto it = ref.find({i, j});
                EXPECT_EQ(dense.x(i, j), it == ref.end() ? 0.0 : it->second) << i << "," << j;
                EXPECT_EQ(GET_ELEMENT_HASHM(i, j, full), dense.x(i, j)) << i << "," << j;
            }
        }
    }
}

// Default-constructed arguments are enough here, as each routine is expected to print its own name
// and stop.
TEST(GenomicBlockStubs, EachNamesItselfAndStops) {
    model_description m;
    const Vec<int32_t> offsets{0};
    densem d;
    dense_symm p;
    const struct {
        const char* output;
        std::function<void()> call;
    } cases[] = {
        {" AddGimA22i_ainv_dense_symm: not implemented\n",
         [&] { AddGimA22i_ainv_dense_symm(p, m, 1, offsets); }},
        {" add_g_usr_gs_densem_densem: not implemented\n",
         [&] { add_g_usr_gs_densem_densem(d, m, 1, offsets, d, 1.0); }},
        {" add_g_usr_gs_densem_dense_symm: not implemented\n",
         [&] { add_g_usr_gs_densem_dense_symm(d, m, 1, offsets, p, 1.0); }},
    };
    for (const auto& c : cases) {
        const auto r = testing::run_captured(c.call);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output, c.output);
    }
}

TEST(GenomicBlockElements, AddersPlaceAndDrop) {
    densem d;
    INIT_DENSEM(d, 3);
    add_elem_densem(1.5, 3, 1, d);
    // A second value at the same place is added, 1.5 + 0.25 = 1.75, and the mirror element (1,3)
    // stays 0.
    add_elem_densem(0.25, 3, 1, d);
    EXPECT_EQ(d.x(3, 1), 1.75);
    EXPECT_EQ(d.x(1, 3), 0.0);

    dense_symm p;
    INIT_DENSE_SYMM(p, 3);
    add_elem_dense_symm_upper(2.0, 1, 3, p);
    add_elem_dense_symm_upper(0.5, 2, 2, p);
    // An element below the diagonal is dropped silently, with neither a stop nor a message.
    const auto below = testing::run_captured([&] { add_elem_dense_symm_upper(9.0, 3, 1, p); });
    EXPECT_FALSE(below.stopped);
    EXPECT_EQ(below.output, "");
    // The packed upper triangle runs row by row, (1,1), (1,2), (1,3), (2,2), (2,3), (3,3), so 2.0
    // is third and 0.5 fourth.
    EXPECT_EQ(p.x.raw(), (std::vector<double>{0.0, 0.0, 2.0, 0.5, 0.0, 0.0}));

    reset_genomic_state();
    genomic().data.genId = Vec<int32_t>{4, 2, 5};
    sparse_hashm h;
    NULLIFY_SPARSE_HASHM(h);
    INIT_SPARSE_HASHM8(h, 5, 16, "f");
    // Indices are genotype numbers translated through genId: (1,3) becomes (4,5) and (3,2) becomes
    // (5,2). The second lies below the diagonal, which is why the hash uses full storage.
    add_elem_hashm_genid(3.0, 1, 3, h);
    add_elem_hashm_genid(-1.0, 3, 2, h);
    EXPECT_EQ(GET_ELEMENT_HASHM(4, 5, h), 3.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(5, 2, h), -1.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 3, h), 0.0);
    EXPECT_EQ(h.filled, 2);
    reset_genomic_state();
}

}  // namespace
}  // namespace quarnel
