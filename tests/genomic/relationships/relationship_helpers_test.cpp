// The builders of A over the whole genomic pedigree, the recursive relationships and inbreeding,
// and pedigree completeness.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "genomic/relationships/nrm_builders.h"
#include "genomic/relationships/recursive_relationships.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

//  1   2            6
//   \ / \          /
//    3   4        /
//    |\ /        /
//    | 5 ------ 7
//    |/
//    8  (sire 5, dam 3)
const int32_t kPed[8][2] = {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {0, 0}, {5, 6}, {5, 3}};

// tests/tools/genomic_helpers_reference.py: A = T D T' by numpy.
const double kA[8][8] = {
    {1.0, 0.0, 0.5, 0.5, 0.5, 0.0, 0.25, 0.5},
    {0.0, 1.0, 0.5, 0.5, 0.5, 0.0, 0.25, 0.5},
    {0.5, 0.5, 1.0, 0.5, 0.75, 0.0, 0.375, 0.875},
    {0.5, 0.5, 0.5, 1.0, 0.75, 0.0, 0.375, 0.625},
    {0.5, 0.5, 0.75, 0.75, 1.25, 0.0, 0.625, 1.0},
    {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.5, 0.0},
    {0.25, 0.25, 0.375, 0.375, 0.625, 0.5, 1.0, 0.5},
    {0.5, 0.5, 0.875, 0.625, 1.0, 0.0, 0.5, 1.375},
};

// The pedigree of eight animals is loaded before each test, and a test that needs another one
// calls set_pedigree again, which replaces the whole array.
class RelationshipHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        set_pedigree(8, kPed);
    }
    void TearDown() override { reset_genomic_state(); }
    template <size_t N>
    static void set_pedigree(int32_t n, const int32_t (&ped)[N][2]) {
        auto& pa = genomic().data.pedigree_array;
        // Columns 1 to 3 take the animal, its sire and its dam, with 0 for an unknown parent, and
        // column 4 stays 0. The caller must keep n within the length of the table, since the rows
        // are read by n and not by N.
        pa = Mat<int32_t>(n, 4, 0);
        for (int32_t i = 1; i <= n; ++i) {
            pa(i, 1) = i;
            pa(i, 2) = ped[i - 1][0];
            pa(i, 3) = ped[i - 1][1];
        }
    }
    // Both triangles are compared, so a builder that filled just one of them would fail.
    static void expect_reference(const densem& A) {
        ASSERT_EQ(A.n, 8);
        for (int i = 1; i <= 8; ++i)
            for (int j = 1; j <= 8; ++j) EXPECT_NEAR(A.x(i, j), kA[i - 1][j - 1], 1e-14);
    }
};

TEST_F(RelationshipHelpers, DenseBuildersMatchReference) {
    densem tab, colleau;
    auto out = run_captured([&] { NRM_DENSEM(tab); }).output;
    // Searching backwards from position 0 can match only at the very start, so the heading must be
    // the first thing printed.
    EXPECT_EQ(out.rfind("    Calculating A Matrix...\n", 0), 0u) << out;
    expect_reference(tab);
    out = run_captured([&] { NRM_DENSEM_COLLEAU(colleau); }).output;
    expect_reference(colleau);
    EXPECT_EQ(out.find(" at"), std::string::npos);  // no progress below 11 animals
    EXPECT_NE(out.find("** Setting MSG - old msg:           0 new msg:           0"),
              std::string::npos);
    // The recomputed inbreeding of the module: animals 5 and 8.
    EXPECT_DOUBLE_EQ(genomic().data.f[5], 0.25);
    // F is half the relationship between the parents. Animal 5 comes from the full sibs 3 and 4,
    // 0.5 / 2 = 0.25, and animal 8 from 5 and 3, 0.75 / 2 = 0.375.
    EXPECT_DOUBLE_EQ(genomic().data.f[8], 0.375);
}

TEST_F(RelationshipHelpers, ColleauProgressOnHundredAnimals) {
    // All 100 animals are founders, so A is the identity and one step of 10% is exactly 10
    // animals.
    int32_t ped[100][2] = {};
    set_pedigree(100, ped);
    densem A;
    const auto out = run_captured([&] { NRM_DENSEM_COLLEAU(A); }).output;
    EXPECT_NE(out.find(" at   10% -         10 animals\n"), std::string::npos);
    EXPECT_NE(out.find(" at  100% -        100 animals\n"), std::string::npos);
    EXPECT_EQ(A.x(100, 100), 1.0);
}

TEST_F(RelationshipHelpers, HashBuilderAndDenseAddition) {
    sparse_hashm h;
    run_captured([&] { NRM_SPARSE_HASHM(h); });
    EXPECT_EQ(h.storage, 'f');
    // Pairs that are not stored must read back as 0, because the loop also asks for the zeros of
    // the reference.
    for (int i = 1; i <= 8; ++i)
        for (int j = 1; j <= 8; ++j)
            EXPECT_NEAR(GET_ELEMENT_HASHM(i, j, h), kA[i - 1][j - 1], 1e-14);
    // Zeros are not stored: animal 6 is unrelated to 1..5 and 8.
    int64_t nonzero = 0;
    // Each true comparison adds 1. Of the 64 elements 14 are zero, the pair 1 and 2 twice and
    // animal 6 with six others twice, so 50 must be stored.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) nonzero += kA[i][j] != 0.0;
    EXPECT_EQ(h.filled, nonzero);

    sparse_hashm u;
    const auto r = run_captured([&] { NRM_SPARSE_HASHM(u, 'u'); });
    // Upper storage is refused after the heading has been printed, so both lines appear in the
    // output.
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(
        r.output,
        "    Calculating A Matrix...\n NRM_SPARSE_HASHM: not yet implemented upper storage\n");

    auto& d = genomic().data;
    // Row 1 of M belongs to animal 7 and row 2 to animal 2, so M(2, 1) must land at (2, 7) in the
    // hash matrix.
    d.genId = Vec<int32_t>{7, 2};
    densem M;
    INIT_DENSEM(M, 2);
    M.x(1, 1) = 1.0;
    M.x(2, 1) = 0.5;
    for (const bool skip : {false, true}) {
        sparse_hashm t;
        INIT_SPARSE_HASHM8(t, 8, std::nullopt, std::string_view("f"));
        add_densem_hashm_genid(M, 2.0, t, skip);
        EXPECT_EQ(GET_ELEMENT_HASHM(7, 7, t), 2.0);
        EXPECT_EQ(GET_ELEMENT_HASHM(2, 7, t), 1.0);
        // Elements (1, 2) and (2, 2) of M were not set and are zero. Without skip they take up
        // entries as well, giving 4; with skip just the two nonzero ones are stored. The factor 2
        // turns 0.5 into 1.
        EXPECT_EQ(t.filled, skip ? 2 : 4);
    }
}

TEST_F(RelationshipHelpers, RecursiveInbreedingAndA22) {
    // The argument is the value given to the animals, while f[0], the unknown parent, is set to 0
    // whatever it is. Without an argument the animals get -1, which marks an F not yet calculated.
    reset_inbreeding_memo(0.5);
    EXPECT_EQ(genomic().data.f[0], 0.0);
    EXPECT_EQ(genomic().data.f[8], 0.5);
    reset_inbreeding_memo();
    EXPECT_EQ(genomic().data.f[0], 0.0);
    EXPECT_EQ(genomic().data.f[3], -1.0);
    // One animal: F is returned, not stored.
    EXPECT_DOUBLE_EQ(inbreeding_one_recursive(5), 0.25);
    EXPECT_EQ(genomic().data.f[5], -1.0);
    EXPECT_EQ(inbreeding_one_recursive(6), 0.0);
    EXPECT_EQ(genomic().data.f[6], -1.0);

    const auto out = run_captured([] { calc_inbreeding_recursive(); }).output;
    // The diagonal of A is 1 + F, so F is the reference diagonal less 1.
    for (int i = 1; i <= 8; ++i) EXPECT_DOUBLE_EQ(genomic().data.f[i], kA[i - 1][i - 1] - 1.0);
    EXPECT_EQ(out.find(" about"), std::string::npos);  // fewer than 10 animals
    // Mean over f(0..n): (0.25 + 0.375) / 9.
    EXPECT_NE(out.find("    Mean inbreeding:    6.9444444444444448E-002           8\n"),
              std::string::npos)
        << out;

    auto& d = genomic().data;
    d.n_genotyped = 4;
    // The list holds an unknown animal, 0, and animal 8 twice. The 0 must give a row and column of
    // zeros, diagonal included, and the repeat must give 1.375 at (1, 4) as on the diagonal.
    d.genId = Vec<int32_t>{8, 0, 5, 8};
    densem A22;
    run_captured([&] { create_a22_recursive(A22); });
    const int32_t id[4] = {8, 0, 5, 8};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            const double ref = id[i - 1] && id[j - 1] ? kA[id[i - 1] - 1][id[j - 1] - 1] : 0.0;
            EXPECT_DOUBLE_EQ(A22.x(i, j), ref) << i << "," << j;
        }
    // The run above had set f[6] to 0, so -1 shows that create_a22_recursive starts the memo
    // afresh. Animal 6 is no ancestor of 5 or 8, so the recursion does not reach it.
    EXPECT_EQ(d.f[6], -1.0);  // never needed
}

TEST_F(RelationshipHelpers, RecursiveSelfingAndProgress) {
    // Animal 2 from selfing of founder 1: F = 0.5 (1 + 0); animal 3 from selfing of 2: 0.75.
    const int32_t ped[3][2] = {{0, 0}, {1, 1}, {2, 2}};
    set_pedigree(3, ped);
    reset_inbreeding_memo();
    EXPECT_DOUBLE_EQ(inbreeding_one_recursive(3), 0.75);
    // Animal 3 needs the F of its parent, 0.5 (1 + 0.5) = 0.75, and that parent's value stays in
    // the memo, unlike the value of the animal asked for.
    EXPECT_DOUBLE_EQ(genomic().data.f[2], 0.5);

    int32_t big[20][2] = {};
    set_pedigree(20, big);
    const auto out = run_captured([] { calc_inbreeding_recursive(); }).output;
    // With 20 animals a step of 10% is 2 animals.
    EXPECT_NE(out.find(" about   10% -          2 animals\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" about  100% -         20 animals\n"), std::string::npos);

    // The recursion reads and writes f, so it has to stop when reset_inbreeding_memo has not
    // provided the array.
    genomic().data.f.clear();
    const auto r = run_captured([] { inbreeding_one_recursive(2); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " CFFA: not allocated f\n");
}

// The completeness works on its arguments alone, so no fixture is needed. The expected values are
// the share of known ancestors averaged over G generations: with both parents known and no
// grandparents, (2/2 + 0/4) / 2 = 0.5.
TEST(PedigreeCompleteness, Cases) {
    struct row {
        std::vector<std::pair<int32_t, int32_t>> ped;
        int32_t G;
        double last;  // completeness of the last animal
    };
    const row rows[] = {
        {{{0, 0}}, 2, 0.0},                  // founder
        {{{0, 0}, {1, 0}}, 1, 0.5},          // G = 1: known parents / 2
        {{{0, 0}, {0, 0}, {1, 2}}, 2, 0.5},  // grandparents unknown
        {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 2}, {3, 4}, {5, 6}}, 2, 1.0},
        {{{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}}, 2, 1.0},  // full-sib parents
        {{{0, 0}, {9, 1}}, 1, 0.5},                          // group code above n
    };
    for (const auto& r : rows) {
        const int32_t n = static_cast<int32_t>(r.ped.size());
        Vec<int32_t> s(n), d(n);
        for (int32_t i = 1; i <= n; ++i) {
            s(i) = r.ped[i - 1].first;
            d(i) = r.ped[i - 1].second;
        }
        // The start value of -1 cannot be a completeness, so the check on animal 1 shows that
        // founders are written and not skipped.
        Vec<double> pc(n, -1.0);
        pedigree_completeness(n, s, d, r.G, pc);
        EXPECT_DOUBLE_EQ(pc(n), r.last);
        EXPECT_EQ(pc(1), 0.0);
    }
    // One known parent per generation for 35 generations.
    const int32_t n = 36;
    Vec<int32_t> s(n, 0), d(n, 0);
    // Each animal has the one before as its sire and no dam, so generation g above the last animal
    // has 1 known ancestor out of 2^g.
    for (int32_t i = 2; i <= n; ++i) s(i) = i - 1;
    Vec<double> pc(n);
    pedigree_completeness(n, s, d, 35, pc);
    // The shares 1/2 + 1/4 + ... + 2^-35 add up to 1 - 2^-35, divided by the 35 generations. The
    // number of places in the last generation, 2^35, is beyond 32-bit integers, so a count kept in
    // one would overflow.
    EXPECT_DOUBLE_EQ(pc(n), (1.0 - std::ldexp(1.0, -35)) / 35.0);
}

}  // namespace
}  // namespace quarnel
