// The H-matrix equations against numpy (tests/tools/hmatrix_reference.py): an 8-animal pedigree
// with 4 genotyped animals, one trait, a fixed effect of 2 levels before the animal effect.
#include "hinverse/hmatrix/h_equations.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "genomic/state/genomic_state.h"
#include "hmatrix_reference_values.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using namespace hmatrix_ref;
using testing::run_captured;

// Fills a densem of order n from a column-major vector, the layout of the reference arrays.
// Element (i, j) comes from v[(j - 1) * n + (i - 1)]: with n = 4, m.x(3, 2) takes v[6]. The vector
// must hold at least n * n values.
densem dense_of(const std::vector<double>& v, int32_t n) {
    densem m;
    INIT_DENSEM(m, n);
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = 1; i <= n; ++i) m.x(i, j) = v[(j - 1) * n + (i - 1)];
    }
    return m;
}

// With the defaults the fixed effect has 2 levels and the animal effect 8, which gives the 10
// equations of ref_LHS and ref_RHS. The refusal test passes 2 traits or 7 animal levels to break
// exactly one of these conditions at a time.
model_description one_trait_model(int32_t ntrait = 1, int32_t animal_levels = 8) {
    model_description m;
    allocate_model_arrays(m, ntrait, 2);
    m.nlev(1) = 2;
    m.nlev(2) = animal_levels;
    m.group_size(2) = 1;
    return m;
}

// The H-matrix routines read the genotyped ids from global state, so each case calls this first.
// Other settings, such as opt.msg, must be set after it because it begins with a reset. The order
// of genId matters: entry k is the animal behind row and column k of G-A22 and A22i.
void set_module(const Vec<int32_t>& genId, int32_t nanim = 8) {
    reset_genomic_state();
    genomic_setup_data& d = genomic().data;
    d.genId = genId;
    d.n_genotyped = static_cast<int32_t>(genId.size());
    d.pedigree_array = Mat<int32_t>(nanim, 4, 0);
    d.A22i = dense_of(ref_A22i, 4);
    H_effect = 2;
}

// ref is column-major and needs m.n * m.n values. A failing ASSERT leaves only this helper, so the
// calling test goes on with its later checks.
void expect_near(const densem& m, const std::vector<double>& ref, const char* what) {
    for (int32_t j = 1; j <= m.n; ++j) {
        for (int32_t i = 1; i <= m.n; ++i) {
            ASSERT_NEAR(m.x(i, j), ref[(j - 1) * m.n + (i - 1)], 1e-12) << what << " " << i << j;
        }
    }
}

// lhs and rhs point at the reference arrays, not at copies. The call changes L and r in place, and
// these are then compared with the references.
struct equation_case {
    const char* name;
    std::function<void(densem&, Vec<double>&, const model_description&)> call;
    const std::vector<double>* lhs;
    const std::vector<double>* rhs;
    std::vector<std::string> lines;  // in this order in the console output
};

// The first two cases share one pair of references because they differ only in how G-A22 is
// stored. The added form and H = A have references of their own.
TEST(HEquations, BlocksBecomeHTimesTheBlockForEachForm) {
    const Vec<int32_t> gen{7, 3, 8, 5};
    const std::vector<equation_case> cases = {
        {"dense H blocks",
         [](densem& L, Vec<double>& r, const model_description& m) {
             modMME_C_GmA22_densem(L, r, dense_of(ref_A, 8), dense_of(ref_GmA22, 4),
                                   dense_of(ref_A22i, 4), m);
         },
         &ref_LHS_cond,
         &ref_RHS_cond,
         {"Setting up matrix using H conditioning on G-A22", "A12A22i", "H=A", "H(22,22)",
          "A12A22i*GmA22", "H(1,2)", "H(2,1)", "H(1,1)", "block of equations", "dgemm",
          "End Genomic update ..."}},
        {"half-stored G-A22",
         [](densem& L, Vec<double>& r, const model_description& m) {
             // This form receives G-A22 as a dense_symm and no A22i argument, so the full matrix
             // is converted first.
             dense_symm g;
             CONVERT_DENSEM_DENSE_SYMM(g, dense_of(ref_GmA22, 4));
             modMME_C_GmA22_dense_symm(L, r, dense_of(ref_A, 8), g, m);
         },
         &ref_LHS_cond,
         &ref_RHS_cond,
         {"Setting up matrix using H conditioning on G-A22", "block of equations",
          "Calculating H*RHS ... elapsed time", "End Genomic update ..."}},
        {"G-A22 added to A",
         [](densem& L, Vec<double>& r, const model_description& m) {
             // A named matrix is used because this form adds G-A22 into the caller's A; the next
             // test shows that effect over two calls.
             densem h = dense_of(ref_A, 8);
             modMMEGmA22_densem(L, r, h, dense_of(ref_GmA22, 4), m);
         },
         &ref_LHS_add,
         &ref_RHS_add,
         {"Setting up matrix using  G-A22", "block of equations", "End Genomic update ..."}},
        {"H = A",
         [](densem& L, Vec<double>& r, const model_description& m) {
             modMME_C_GmA22_densem_nogen(L, r, dense_of(ref_A, 8), m);
         },
         &ref_LHS_nogen,
         &ref_RHS_nogen,
         {"Setting up matrix using H conditioning on G-A22 WITH NO GENOTYPES H=A",
          "block of equations", "dgemm for H*LHS", "End Genomic update ..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // State and equations are built anew for each case, since the previous call has already
        // overwritten its L and r.
        set_module(gen);
        const model_description m = one_trait_model();
        densem L = dense_of(ref_LHS, 10);
        Vec<double> r(10);
        for (int i = 1; i <= 10; ++i) r(i) = ref_RHS[i - 1];
        const auto res = run_captured([&] { c.call(L, r, m); });
        ASSERT_FALSE(res.stopped) << res.output;
        expect_near(L, *c.lhs, c.name);
        for (int i = 1; i <= 10; ++i) EXPECT_NEAR(r(i), (*c.rhs)[i - 1], 1e-12) << i;
        // Each search starts where the previous match ended, so the order is checked along with
        // the presence. It also means that "A12A22i" and the later "A12A22i*GmA22" must be found
        // at two different places in the output.
        size_t at = 0;
        for (const auto& l : c.lines) {
            const size_t p = res.output.find(l, at);
            ASSERT_NE(p, std::string::npos) << "missing or out of order: " << l;
            at = p + l.size();
        }
        EXPECT_EQ(res.output.find("Matrix H"), std::string::npos);  // msg 0 prints no matrix
    }
}

TEST(HEquations, ConditionalHEqualsNumpyAndAddedFormKeepsTheSum) {
    densem H;
    set_module({7, 3, 8, 5});
    // The ids from 1 to 8 that are not in genId, in ascending order: 1, 2, 4, 6. The two values
    // checked below are the ends of that list.
    const Vec<int32_t> ungen = ungenotyped_ids(8, genomic().data.genId);
    ASSERT_EQ(ungen.size(), 4);
    EXPECT_EQ(ungen(1), 1);
    EXPECT_EQ(ungen(4), 6);
    run_captured([&] {
        assemble_conditional_h(H, dense_of(ref_A, 8), dense_of(ref_A, 8), dense_of(ref_GmA22, 4),
                               dense_of(ref_A22i, 4), genomic().data.genId, ungen, true, false, 99);
    });
    expect_near(H, ref_H, "H");
    // The added form leaves G - A22 in the caller's matrix: a second call adds it again.
    densem h = dense_of(ref_A, 8), L = dense_of(ref_LHS, 10);
    Vec<double> r(10, 0.0);
    model_description m = one_trait_model();
    // Group size 0 makes the call leave the equations alone, while h is still updated on both
    // passes.
    m.group_size(2) = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        run_captured([&] { modMMEGmA22_densem(L, r, h, dense_of(ref_GmA22, 4), m); });
    }
    // Animals 7 and 3 are genotyped numbers 1 and 2. A(7, 3) is therefore at index 2 * 8 + 6 = 22
    // of ref_A, and the matching G-A22 element (1, 2) at index 4 of ref_GmA22. Two passes add it
    // twice.
    EXPECT_NEAR(h.x(7, 3), ref_A[(3 - 1) * 8 + 6] + 2 * ref_GmA22[1 * 4 + 0], 1e-15);
    expect_near(L, ref_LHS, "group size 0 leaves LHS");
}

TEST(HEquations, RefusalsStopWithTheirMessages) {
    struct stop_case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    // Static, so the lambdas below can use them without a capture. They are shared by all the
    // cases, which is why fresh() refills them before each call.
    static densem L, h;
    static Vec<double> r;
    auto fresh = [] {
        L = dense_of(ref_LHS, 10);
        r = Vec<double>(10, 0.0);
        h = dense_of(ref_A, 8);
    };
    // Too few levels show up in two ways. The form that multiplies with DGEMM stops on the BLAS
    // message about argument 8, the leading dimension of its first matrix, while the form with
    // plain loops stops with a message naming the effect and both counts.
    const std::vector<stop_case> cases = {
        {"two traits",
         [] {
             modMME_C_GmA22_densem(L, r, h, dense_of(ref_GmA22, 4), dense_of(ref_A22i, 4),
                                   one_trait_model(2));
         },
         "ERROR: modMME_C_GmA22_densem supports one trait only; the model has 2 traits"},
        {"two traits, H = A", [] { modMME_C_GmA22_densem_nogen(L, r, h, one_trait_model(2)); },
         "ERROR: modMME_C_GmA22_densem_nogen supports one trait only"},
        {"fewer levels than animals reach DGEMM",
         [] { modMME_C_GmA22_densem_nogen(L, r, h, one_trait_model(1, 7)); },
         "parameter number  8"},
        {"fewer levels than animals, plain loops",
         [] { modMMEGmA22_densem(L, r, h, dense_of(ref_GmA22, 4), one_trait_model(1, 7)); },
         "ERROR: effect 2 has 7 levels; the H-matrix form needs one level per animal: 8"},
        {"every animal genotyped",
         [] {
             // Replaces the state the loop has just set: 4 animals, all of them genotyped, so the
             // un-genotyped list is empty. The model still has 8 animal levels.
             set_module({1, 2, 3, 4}, 4);
             densem a = dense_of(std::vector<double>(16, 0.0), 4);
             modMME_C_GmA22_densem(L, r, a, dense_of(ref_GmA22, 4), dense_of(ref_A22i, 4),
                                   one_trait_model());
         },
         "parameter number  8"},
        {"other storage", [] { modMME_C_GmA22_sparse_hashm(); },
         "modMME_C_GmA22_sparse_hashm: not yet implemented"},
        {"other storage, added form", [] { modMMEGmA22_dense_symm_hash(); },
         "modMMEGmA22_dense_symm_hash: not yet implemented"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_module({7, 3, 8, 5});
        fresh();
        // run_captured turns the stop into a flag and keeps the output, so the test survives each
        // refusal and moves on to the next case.
        const auto res = run_captured(c.call);
        EXPECT_TRUE(res.stopped);
        EXPECT_NE(res.output.find(c.message), std::string::npos) << res.output;
    }
}

// The lines after `heading`: `count` lines of numbers, read into one vector.
std::vector<double> numbers_after(const std::string& out, const std::string& heading, int count) {
    std::vector<double> v;
    // The newline makes the heading end its line, so a longer heading that begins with the same
    // words is not taken for it. An absent heading gives an empty vector, which fails the caller's
    // comparison.
    size_t p = out.find(heading + "\n");
    if (p == std::string::npos) return v;
    std::istringstream in(out.substr(p + heading.size() + 1));
    std::string line;
    for (int k = 0; k < count && std::getline(in, line); ++k) {
        std::istringstream l(line);
        // Reading ends at the first field that is not a number; the rest of that line is dropped
        // and the next line is still read.
        for (double x; l >> x;) v.push_back(x);
    }
    return v;
}

TEST(HEquations, VerboseRunPrintsTheMatricesAndIndexVectorsAboveMsgFive) {
    const std::vector<std::string> headings = {
        "Matrix A22-1", "Index vector ID genotyped", "Index vector ID un-genotyped", "Matrix H",
        "Matrix MME ",  "Matrix MME Modified"};
    // The two values lie on either side of the limit: at 5 none of the headings may appear, at 6
    // they must all appear in the order listed.
    for (int msg : {5, 6}) {
        SCOPED_TRACE(msg);
        set_module({7, 3, 8, 5});
        genomic().opt.msg = msg;
        densem L = dense_of(ref_LHS, 10);
        Vec<double> r(10, 0.0);
        const auto res = run_captured([&] {
            modMME_C_GmA22_densem(L, r, dense_of(ref_A, 8), dense_of(ref_GmA22, 4),
                                  dense_of(ref_A22i, 4), one_trait_model());
        });
        ASSERT_FALSE(res.stopped) << res.output;
        size_t at = 0;
        for (const auto& h : headings) {
            // The blank before and the newline after keep "Matrix MME " from matching the start of
            // "Matrix MME Modified". At msg 5 the position stays 0, so the whole output is
            // searched for every heading.
            const size_t p = res.output.find(" " + h + "\n", at);
            if (msg == 5) {
                EXPECT_EQ(p, std::string::npos) << h;
            } else {
                ASSERT_NE(p, std::string::npos) << "missing or out of order: " << h;
                at = p + h.size();
            }
        }
        if (msg == 5) continue;
        EXPECT_EQ(numbers_after(res.output, "Index vector ID genotyped", 1),
                  (std::vector<double>{7, 3, 8, 5}));
        EXPECT_EQ(numbers_after(res.output, "Index vector ID un-genotyped", 1),
                  (std::vector<double>{1, 2, 4, 6}));
        const std::vector<double> H = numbers_after(res.output, "Matrix H", 8);
        ASSERT_EQ(H.size(), 64u);
        for (int i = 0; i < 8; ++i) {
            // The output holds one matrix row per line, so its index is i * 8 + j, while ref_H is
            // column-major and uses j * 8 + i. The tolerance is half a unit in the fourth decimal,
            // to allow for the rounding of printed numbers.
            for (int j = 0; j < 8; ++j) EXPECT_NEAR(H[i * 8 + j], ref_H[j * 8 + i], 5e-5);
        }
    }
}

}  // namespace
}  // namespace quarnel
