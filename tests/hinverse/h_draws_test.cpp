// Draws from H against numpy (tests/tools/hmatrix_reference.py): the 8-animal pedigree with 4
// genotyped animals; with U = I the draw is a matrix M with M M' = H for every factor kind.
#include "hinverse/hmatrix/h_draws.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hinverse/hmatrix/apy_factors.h"
#include "hinverse/hmatrix/factor_products.h"
#include "hmatrix_reference_values.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using namespace hmatrix_ref;
using testing::run_captured;

double at(const std::vector<double>& m, int n, int i, int j) {
    return m[static_cast<size_t>((j - 1) * n + (i - 1))];
}

// The pedigree of the reference, its inbreeding (F = diag(A) - 1, entry 0 the unknown parent),
// the sub-pedigree of the genotyped animals 7, 3, 8, 5 (all eight animals) and its components.
struct fixture {
    Mat<int32_t> ped = Mat<int32_t>(2, 8, 0);
    std::vector<double> F = std::vector<double>(9, 0.0);
    sub_pedigree sp;
    a22ic comp;

    explicit fixture(const Vec<int32_t>& genid = Vec<int32_t>{7, 3, 8, 5}) {
        const int parents[8][2] = {{0, 0}, {0, 0}, {1, 2}, {1, 0}, {3, 4}, {3, 2}, {5, 6}, {5, 0}};
        for (int i = 1; i <= 8; ++i) {
            ped(1, i) = parents[i - 1][0];
            ped(2, i) = parents[i - 1][1];
            F[static_cast<size_t>(i)] = at(ref_A, 8, i, i) - 1.0;
        }
        // The factorisation of Ai11 writes its ordering file into the working directory.
        const testing::scoped_directory here(testing::scratch_folder("h_draws"));
        const auto res = run_captured([&] {
            extract_sub_pedigree(genid, ped.ref(), F, sp);
            compute_a22_inverse_components(sp, comp);
        });
        EXPECT_FALSE(res.stopped) << res.output;
    }
};

densem dense_factor(const std::vector<double>& m) {
    densem d;
    INIT_DENSEM(d, 4);
    for (int j = 1; j <= 4; ++j) {
        for (int i = 1; i <= 4; ++i) d.x(i, j) = at(m, 4, i, j);
    }
    int32_t info = -1;
    cholesky_densem(d, info);
    EXPECT_EQ(info, 0);
    return d;
}

// The APY G-inverse factor with the core at list positions 2, 1 and the non-core at 4, 3 (G_APY
// does not depend on the order inside the two sets).
apy_record apy_inverse_factor() {
    apy_record a;
    a.nCore = a.nNoncore = 2;
    a.iperm = Vec<int32_t>{2, 1, 4, 3};
    a.Gpp = Mat<double>(2, 2);
    a.Gpy = Mat<double>(2, 2);
    a.gyy = Vec<double>(2);
    for (int i = 1; i <= 2; ++i) {
        for (int j = 1; j <= 2; ++j) {
            a.Gpp(i, j) = at(ref_Gapyi, 4, a.iperm(i), a.iperm(j));
            a.Gpy(i, j) = at(ref_Gapyi, 4, a.iperm(i), a.iperm(j + 2));
        }
        a.gyy(i) = at(ref_Gapyi, 4, a.iperm(i + 2), a.iperm(i + 2));
    }
    int32_t info = -1;
    cholesky_ApyGi(a, info);
    EXPECT_EQ(info, 0);
    return a;
}

Mat<double> identity(int n) {
    Mat<double> X(n, n, 0.0);
    for (int i = 1; i <= n; ++i) X(i, i) = 1.0;
    return X;
}

TEST(DrawFromH, DrawOfTheIdentityGivesHForEachFactorKind) {
    const fixture f;
    ASSERT_EQ(f.sp.nsub, 8);
    const densem lg = dense_factor(ref_G), lgi = dense_factor(ref_Gi);
    const apy_record lapy = apy_inverse_factor();
    struct kind {
        const char* name;
        std::function<void(Mat<double>&)> draw;
        const std::vector<double>* H;
    };
    const std::vector<kind> kinds = {
        {"LG", [&](Mat<double>& U) { draw_bv_from_H(f.sp, f.comp, U, &lg); }, &ref_H},
        {"LGi", [&](Mat<double>& U) { draw_bv_from_H(f.sp, f.comp, U, nullptr, &lgi); }, &ref_H},
        {"LApyGi",
         [&](Mat<double>& U) { draw_bv_from_H(f.sp, f.comp, U, nullptr, nullptr, &lapy); },
         &ref_H_apy},
    };
    const int listed[4] = {7, 3, 8, 5}, others[4] = {1, 2, 4, 6};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        Mat<double> M = identity(8);
        k.draw(M);
        for (int i = 1; i <= 8; ++i) {
            for (int j = 1; j <= 8; ++j) {
                double s = 0.0;
                for (int c = 1; c <= 8; ++c) s += M(i, c) * M(j, c);
                EXPECT_NEAR(s, at(*k.H, 8, i, j), 1e-12) << i << " " << j;
            }
        }
        // A genotyped animal's value depends on the genotyped animals' deviates only.
        for (int i : listed) {
            for (int c : others) EXPECT_EQ(M(i, c), 0.0) << i << " " << c;
        }
    }
    // No columns: nothing changes.
    Mat<double> empty(8, 0);
    draw_bv_from_H(f.sp, f.comp, empty, &lg);
    EXPECT_EQ(empty.rows(), 8);
}

TEST(DrawFromH, EveryAnimalGenotypedGivesTheFactorsDrawInPedigreeRows) {
    // The founders 2 and 1 listed in that order: the sub-pedigree is these two animals, and
    // list position 1 is animal 2.
    const fixture f(Vec<int32_t>{2, 1});
    ASSERT_EQ(f.sp.nsub, 2);
    const double g[2][2] = {{1.5, 0.4}, {0.4, 0.8}};  // in list order
    densem lg;
    INIT_DENSEM(lg, 2);
    for (int i = 1; i <= 2; ++i) {
        for (int j = 1; j <= 2; ++j) lg.x(i, j) = g[i - 1][j - 1];
    }
    int32_t info = -1;
    cholesky_densem(lg, info);
    Mat<double> M = identity(2);
    draw_bv_from_H(f.sp, f.comp, M, &lg);
    const int pos[3] = {0, 2, 1};  // list position of animals 1 and 2
    for (int a = 1; a <= 2; ++a) {
        for (int b = 1; b <= 2; ++b) {
            const double s = M(a, 1) * M(b, 1) + M(a, 2) * M(b, 2);
            EXPECT_NEAR(s, g[pos[a] - 1][pos[b] - 1], 1e-15) << a << " " << b;
        }
    }
}

TEST(DrawFromH, ContradictionsStopBeforeUIsTouched) {
    const fixture f;
    const fixture three(Vec<int32_t>{7, 3, 8});  // the same animals, one genotyped fewer
    const densem lg = dense_factor(ref_G);
    densem small;
    INIT_DENSEM(small, 3);
    const apy_record lapy = apy_inverse_factor();
    sub_pedigree twice = f.sp;  // animals 1 and 2 on the same sub-pedigree number
    twice.iperm(2) = twice.iperm(1);
    struct stop_case {
        const char* name;
        std::function<void(Mat<double>&)> call;
        std::string message;
    };
    const std::vector<stop_case> cases = {
        {"no factor", [&](Mat<double>& U) { draw_bv_from_H(f.sp, f.comp, U); },
         "ERROR in draw_bv_from_H: no genomic factor"},
        {"two factors", [&](Mat<double>& U) { draw_bv_from_H(f.sp, f.comp, U, &lg, &lg); },
         "ERROR in draw_bv_from_H: more than 1 genomic factor"},
        {"three factors", [&](Mat<double>& U) { draw_bv_from_H(f.sp, f.comp, U, &lg, &lg, &lapy); },
         "ERROR in draw_bv_from_H: more than 1 genomic factor"},
        {"rows of U",
         [&](Mat<double>& U) {
             Mat<double> V(7, 2, 1.0);
             draw_bv_from_H(f.sp, f.comp, V, &lg);
             U(1, 1) = 5.0;  // not reached
         },
         "ERROR in draw_bv_from_H: size mismatch between subped and U"},
        {"components of another list",
         [&](Mat<double>& U) { draw_bv_from_H(f.sp, three.comp, U, &lg); },
         "ERROR in draw_bv_from_H: the A22-inverse components are not those of this "
         "sub-pedigree"},
        {"factor order", [&](Mat<double>& U) { draw_bv_from_H(f.sp, f.comp, U, &small); },
         "ERROR in draw_bv_from_H: genomic factor of order 3 for 4 listed animals"},
        {"pedigree numbering", [&](Mat<double>& U) { draw_bv_from_H(twice, f.comp, U, &lg); },
         "ERROR in draw_bv_from_H: animals 1..nsub of the pedigree are not the sub-pedigree's "
         "animals"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mat<double> U(8, 2, 1.0);
        const auto res = run_captured([&] { c.call(U); });
        EXPECT_TRUE(res.stopped);
        EXPECT_NE(res.output.find(c.message), std::string::npos) << res.output;
        for (int64_t k = 0; k < U.size(); ++k) EXPECT_EQ(U.data()[k], 1.0);
    }
}

}  // namespace
}  // namespace quarnel
