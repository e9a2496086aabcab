// (H - A) x by indirect pedigree products and through D formed densely, against numpy
// (tests/tools/hmatrix_reference.py): 8 animals, 4 genotyped, one trait, the animal effect second.
#include "hinverse/hmatrix/delta_products.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "genomic/state/genomic_state.h"
#include "genomic/setup/memory_report.h"
#include "hmatrix_reference_values.h"
#include "model/model.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using namespace hmatrix_ref;
using testing::run_captured;

// The reference values lie column by column: for n = 4, element (2, 3) is v[9]. Both triangles are
// filled.
densem dense_of(const std::vector<double>& v, int32_t n) {
    densem m;
    INIT_DENSEM(m, n);
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = 1; i <= n; ++i) m.x(i, j) = v[(j - 1) * n + (i - 1)];
    }
    return m;
}

// The pedigree of the reference script with its inbreeding (animal 7: parents 5 and 6).
void set_module() {
    // The resets come first so that state kept from an earlier test or loop pass, such as equation
    // classes, does not reach this one.
    reset_genomic_state();
    reset_model();
    allocate_model_arrays(model_desc, 1, 2);
    model_desc.nlev(1) = 2;
    model_desc.nlev(2) = 8;
    genomic_setup_data& d = genomic().data;
    const int ped[8][2] = {{0, 0}, {0, 0}, {1, 2}, {1, 0}, {3, 4}, {3, 2}, {5, 6}, {5, 0}};
    d.pedigree_array = Mat<int32_t>(8, 4, 0);
    // Nine entries for eight animals: f is indexed by animal number, and entry 0 stands for the
    // unknown parent, coded 0 in the pedigree.
    d.f.assign(9, 0.0);
    for (int i = 1; i <= 8; ++i) {
        d.pedigree_array(i, 1) = i;
        d.pedigree_array(i, 2) = ped[i - 1][0];
        d.pedigree_array(i, 3) = ped[i - 1][1];
        // Inbreeding is the diagonal of A minus 1; the diagonal element of animal i is at (i - 1)
        // * 8 + (i - 1).
        d.f[static_cast<size_t>(i)] = ref_A[(i - 1) * 8 + (i - 1)] - 1.0;
    }
    // The list is deliberately out of order. Rows and columns of GmA22 follow it, so row 1 belongs
    // to animal 7 and row 2 to animal 3.
    d.genId = Vec<int32_t>{7, 3, 8, 5};
    d.n_genotyped = 4;
    d.A22i = dense_of(ref_A22i, 4);
    d.GmA22 = dense_of(ref_GmA22, 4);
    d.A_dense = dense_of(ref_A, 8);
}

Vec<double> ref_vector(const std::vector<double>& v) {
    Vec<double> out(static_cast<int64_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) out(static_cast<int64_t>(i) + 1) = v[i];
    return out;
}

// Effect 2 starts after the 2 levels of effect 1, so animal a has equation 2 + a and the eight
// animals take equations 3 to 10. This must agree with the nlev values in set_module.
const Vec<int32_t> offsets{0, 2};

TEST(DeltaProducts, BothFormsGiveNumpysHMinusATimesX) {
    const std::vector<std::pair<const char*, std::function<void(Vec<double>&, const Vec<double>&)>>>
        forms = {{"indirect",
                  [](Vec<double>& y, const Vec<double>& x) {
                      DeltaConditional_times_x_colleau(y, x, 2, offsets, 1, 1);
                  }},
                 {"dense D", [](Vec<double>& y, const Vec<double>& x) {
                      DeltaConditional_times_x(y, x, 2, offsets, 1, 1);
                  }}};
    for (const auto& [name, f] : forms) {
        SCOPED_TRACE(name);
        // The state is set up again for each form, so the second cannot profit from anything the
        // first left behind.
        set_module();
        const Vec<double> x = ref_vector(ref_x);
        Vec<double> y(10, 0.0);
        y(1) = 5.0;  // outside the animal equations: kept
        const auto res = run_captured([&] { f(y, x); });
        ASSERT_FALSE(res.stopped) << res.output;
        EXPECT_EQ(y(1), 5.0);
        EXPECT_EQ(y(2), 0.0);
        // ref_Dx is indexed by equation, not by animal: i = 3 reads ref_Dx[2], the value of animal
        // 1.
        for (int i = 3; i <= 10; ++i) EXPECT_NEAR(y(i), ref_Dx[i - 1], 1e-12) << i;
    }
}

TEST(DeltaProducts, EquationClassesFollowTheGroupAndTheRelease) {
    set_module();
    const Vec<double> x = ref_vector(ref_x);
    // The printed line is the test's sign that the classes were built. It must match the program's
    // output letter for letter, or the check that a second call does not rebuild would pass
    // without proving anything.
    const std::string built = " Computing H matrix operations -  Conditional Genomic Realtionships";
    auto call = [&](const Vec<double>& xv) {
        // y takes its length from xv, so the longer vector changes the size of both arguments
        // together.
        Vec<double> y(xv.size(), 0.0);
        const auto res =
            run_captured([&] { DeltaConditional_times_x_colleau(y, xv, 2, offsets, 1, 1); });
        EXPECT_FALSE(res.stopped) << res.output;
        return std::make_pair(res.output.find(built) != std::string::npos, y);
    };
    EXPECT_TRUE(call(x).first);
    EXPECT_FALSE(call(x).first);  // same group and sizes: kept
    // Two zero equations are added at the end. The animals keep equations 3 to 10, so the same
    // reference values apply.
    Vec<double> longer(12, 0.0);
    for (int i = 1; i <= 10; ++i) longer(i) = x(i);
    const auto [rebuilt, y] = call(longer);  // another length: rebuilt, same product
    EXPECT_TRUE(rebuilt);
    for (int i = 3; i <= 10; ++i) EXPECT_NEAR(y(i), ref_Dx[i - 1], 1e-12);
    run_captured([] { deallocate_genomic(); });
    EXPECT_TRUE(genomic().data.eqClass.empty());
    // The release also empties the classes, so the data are set up again before the last call,
    // which has to build anew.
    set_module();
    EXPECT_TRUE(call(x).first);
}

TEST(DeltaProducts, HalfStoredAndHashedMatchTheFullProduct) {
    set_module();
    const Vec<double> x = ref_vector(ref_x);
    Vec<double> full(10, 0.0), half(10, 0.0), hashed(10, 0.0);
    dense_symm s;
    CONVERT_DENSEM_DENSE_SYMM(s, genomic().data.GmA22);
    sparse_hashm h;
    // The order is 8, not 4, because this matrix is addressed by animal number while GmA22 goes by
    // list position.
    INIT_SPARSE_HASHM(h, 8, 64);
    const Vec<int32_t>& g = genomic().data.genId;
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 4; ++j) {
            // Keeps one triangle by animal number. Positions (1, 2) are animals (7, 3) and are
            // skipped; positions (2, 1) give (3, 7) and are stored. Of the 16 elements 10 are
            // added.
            if (g(i) <= g(j)) ADD_ELEMENT_HASHM(genomic().data.GmA22.x(i, j), g(i), g(j), h);
        }
    }
    run_captured([&] {
        ADelta_times_y_densem(genomic().data.GmA22, full, x, 2, offsets, 1, 1);
        ADelta_times_y_dense_symm(s, half, x, 2, offsets, 1, 1);
        ADelta_times_y_sparse_hashm(h, hashed, x, 2, offsets, 1, 1);
    });
    // The full product is the yardstick here, and equations 1 and 2 of the other effect are
    // compared too.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_NEAR(half(i), full(i), 1e-14) << i;
        EXPECT_NEAR(hashed(i), full(i), 1e-14) << i;
    }
}

TEST(DeltaProducts, EmptyMatricesStopWithTheirNames) {
    set_module();
    Vec<double> y(10, 0.0);
    const Vec<double> x(10, 1.0);
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { ADelta_times_y_densem(densem{}, y, x, 2, offsets, 1, 1); },
         "ADelta_times_y_densem: n=0"},
        {[&] { ADelta_times_y_dense_symm(dense_symm{}, y, x, 2, offsets, 1, 1); },
         "ADelta_times_y_dense_symm: n=0"},
        {[&] { ADelta_times_y_sparse_hashm(sparse_hashm{}, y, x, 2, offsets, 1, 1); },
         "ADelta_times_y_sparse_hashm: n=0"},
        {[&] {
             // Empties the shared GmA22 rather than passing an empty matrix. The expected message
             // names ADelta_times_y_densem because the indirect form applies GmA22 through that
             // routine.
             DESTROY_DENSEM(genomic().data.GmA22);
             DeltaConditional_times_x_colleau(y, x, 2, offsets, 1, 1);
         },
         "ADelta_times_y_densem: n=0"},
    };
    for (const auto& [f, message] : cases) {
        const auto res = run_captured(f);
        EXPECT_TRUE(res.stopped);
        EXPECT_NE(res.output.find(message), std::string::npos) << res.output;
    }
}

}  // namespace
}  // namespace quarnel
