// Heritability of gene content: log-determinant and per-marker estimates against a dense numpy
// solve (tests/tools/qc_h2gc_reference.py, output beside it), in every storage and orientation,
// at 1 and 4 threads; inbreeding, selfing, a shared pedigree row, a flagged animal, an animal
// without a pedigree row, an excluded and an all-missing marker are in the fixture.
#include "qctool/checks/gene_content_h2.h"

#include <gtest/gtest.h>

#include "base/runtime.h"
#include "genotypes/kernels/genotype_codes.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

struct fixture {
    Mat<int32_t> ped{2, 12};
    Vec<int32_t> rows{7, 8, 9, 10, 11, 0, 5, 9, 6, 4};
    Vec<uint8_t> flag{0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    Vec<uint8_t> mflag{0, 0, 1, 0, 0, 0, 0, 0};
    Mat<double> real_n{10, 8};  // animals x markers
    Mat<double> real_t{8, 10};  // markers x animals
    Mat<int8_t> int8_n{10, 8};
    Mat<int8_t> int8_t_{8, 10};
    Mat<int32_t> pack{1, 10};
    fixture() {
        const int32_t p[12][2] = {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 0},
                                  {4, 5}, {4, 6}, {7, 8}, {7, 0}, {9, 9}, {0, 0}};
        for (int k = 0; k < 12; ++k) {
            ped(1, k + 1) = p[k][0];
            ped(2, k + 1) = p[k][1];
        }
        const int g[10][8] = {{2, 0, 2, 0, 1, 5, 0, 2}, {1, 0, 2, 2, 0, 5, 0, 1},
                              {1, 2, 2, 1, 1, 5, 1, 1}, {1, 2, 2, 2, 1, 5, 5, 0},
                              {1, 2, 0, 5, 5, 5, 2, 0}, {2, 5, 2, 2, 1, 5, 5, 1},
                              {2, 0, 0, 0, 2, 5, 2, 0}, {2, 2, 0, 2, 1, 5, 1, 0},
                              {1, 2, 1, 1, 5, 5, 0, 5}, {1, 2, 1, 1, 2, 5, 1, 0}};
        for (int j = 1; j <= 10; ++j) {
            Vec<genotype_code> codes(8);
            for (int i = 1; i <= 8; ++i) {
                real_n(j, i) = real_t(i, j) = g[j - 1][i - 1];
                int8_n(j, i) = int8_t_(i, j) = static_cast<int8_t>(g[j - 1][i - 1]);
                codes(i) = static_cast<genotype_code>(g[j - 1][i - 1]);
            }
            pack_genotypes_32(8, codes, 1, strided_ref<int32_t>(pack.col(j)));
        }
    }
};

struct reference {
    double lambda, ldet;
    double est[8][3];  // mean, residual, additive; row 3 (excluded) unused
};

// Numbers printed by tests/tools/qc_h2gc_reference.py.
const reference references[2] = {
    {1.0,
     9.9807491121459542,
     {{1.3060278561086645, 0.17120052053889909, 0.17120052053889909},
      {1.0799932852781511, 0.64655994726366439, 0.64655994726366439},
      {-1, -1, -1},
      {1.2687681160939162, 0.37639670545242543, 0.37639670545242543},
      {1.1350294684556645, 0.23008158245255531, 0.23008158245255531},
      {0, 0, 0},
      {0.97604440371827428, 0.3642370836542636, 0.3642370836542636},
      {0.37282352574188354, 0.4081173740407078, 0.4081173740407078}}},
    {4.0,
     23.337099637956271,
     {{1.3538123791859198, 0.21152515252140361, 0.052881288130350902},
      {1.1769669324633243, 0.83485536523475479, 0.2087138413086887},
      {-1, -1, -1},
      {1.1878202129972124, 0.52061108555817515, 0.13015277138954379},
      {1.1436172331172823, 0.30983802725402337, 0.077459506813505843},
      {0, 0, 0},
      {0.98270371792606326, 0.45564009552631346, 0.11391002388157837},
      {0.460303120618477, 0.47246266790816921, 0.1181156669770423}}},
};

TEST(GeneContentH2, EqualsDenseSolveInEveryStorage) {
    // The equations are factorised by the sparse package, which writes its ordering file.
    const testing::scoped_directory dir(testing::scratch_folder("gene_content_h2"));
    const fixture f;
    struct storage_case {
        const char* name;
        h2gc_storage storage;
    };
    const std::vector<storage_case> storages = {
        {"real64 N", {&f.real_n, nullptr, nullptr, 'N'}},
        {"real64 t", {&f.real_t, nullptr, nullptr, 't'}},
        {"int8 n", {nullptr, &f.int8_n, nullptr, 'n'}},
        {"int8 T", {nullptr, &f.int8_t_, nullptr, 'T'}},
        {"pack32 T", {nullptr, nullptr, &f.pack, 'T'}},
    };
    for (const reference& ref : references) {
        Vec<double> first_mean;
        for (const storage_case& sc : storages) {
            for (int32_t threads : {1, 4}) {
                SCOPED_TRACE(std::string(sc.name) + " lambda " + std::to_string(ref.lambda) +
                             " threads " + std::to_string(threads));
                Vec<double> mean(8, -1.0), ve(8, -1.0), va(8, -1.0);
                double ldet = 0;
                int32_t status = -9, nsub = 0;
                // the kernels run on the runtime's team; give it the threads asked for
                const int before = omp_max_threads();
                omp_set_threads(threads);
                qc_h2gc_test(f.ped.ref(), f.mflag, f.flag, f.rows, ref.lambda, ldet, mean, ve, va,
                             status, nsub, sc.storage, std::nullopt, threads);
                omp_set_threads(before);
                EXPECT_EQ(status, 0);
                EXPECT_EQ(nsub, 11);  // row 12 is nobody's ancestor
                EXPECT_NEAR(ldet, ref.ldet, 1e-12);
                for (int i = 1; i <= 8; ++i) {
                    EXPECT_NEAR(mean(i), ref.est[i - 1][0], 1e-12) << "marker " << i;
                    EXPECT_NEAR(ve(i), ref.est[i - 1][1], 1e-12) << "marker " << i;
                    EXPECT_NEAR(va(i), ref.est[i - 1][2], 1e-12) << "marker " << i;
                }
                // one storage, another thread count: the same bits
                if (first_mean.empty()) {
                    first_mean = mean;
                } else {
                    EXPECT_TRUE(mean == first_mean);
                }
            }
        }
    }
}

TEST(GeneContentH2, RefusedOrientationAndNoStorage) {
    // The equations are factorised by the sparse package, which writes its ordering file.
    const testing::scoped_directory dir(testing::scratch_folder("gene_content_h2"));
    const fixture f;
    Vec<double> mean(8, 7.0), ve(8, 7.0), va(8, 7.0);
    double ldet = 0;
    int32_t status = -9, nsub = 0;
    qc_h2gc_test(f.ped.ref(), f.mflag, f.flag, f.rows, 1.0, ldet, mean, ve, va, status, nsub,
                 {nullptr, nullptr, &f.pack, 'N'});
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(mean == Vec<double>(8, 7.0));
    qc_h2gc_test(f.ped.ref(), f.mflag, f.flag, f.rows, 1.0, ldet, mean, ve, va, status, nsub,
                 {&f.real_n, nullptr, nullptr, 'X'});
    EXPECT_EQ(status, -1);
    qc_h2gc_test(f.ped.ref(), f.mflag, f.flag, f.rows, 1.0, ldet, mean, ve, va, status, nsub);
    EXPECT_EQ(status, 0);  // the inbreeding's status; no kernel ran
    EXPECT_TRUE(ve == Vec<double>(8, 7.0));
    EXPECT_NEAR(ldet, references[0].ldet, 1e-12);
}

TEST(GeneContentH2, PedigreeInverseCoefficients) {
    // Animal 3 with sire 1 and dam 2 (both known, not inbred): K = lambda / 0.5; animal 2 with
    // sire 1 only: K = lambda * 4 / 3; selfing (4 from 3 x 3, F(3) = 0) adds K on 3's diagonal.
    Mat<int32_t> rped(2, 4);
    rped(1, 2) = 1;
    rped(1, 3) = 1;
    rped(2, 3) = 2;
    rped(1, 4) = 3;
    rped(2, 4) = 3;
    const std::vector<double> rf(5, 0.0);
    sparse_hashm C;
    INIT_SPARSE_HASHM8(C, 4);
    qc_h2gc_add_pedigree_inverse(rped, rf, 2.0, 0, true, C);
    const double k2 = 8.0 / 3.0, k3 = 4.0, k4 = 4.0;
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(1, 1, C), 2.0 + 0.25 * k2 + 0.25 * k3);
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(1, 2, C), -0.5 * k2 + 0.25 * k3);
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(2, 2, C), k2 + 0.25 * k3);
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(3, 3, C), k3 + k4);
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(3, 4, C), -k4);
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(4, 4, C), k4);
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(2, 1, C), 0.0);  // upper storage only
    DESTROY_SPARSE_HASHM(C);
}

// A refused allocation on the markers' threads (the per-thread workspace, the marker buffer, the
// solve's own vector) reaches the caller as std::bad_alloc, whichever thread meets it; the
// equations here are the identity, so the kernel alone is under test.
TEST(GeneContentH2, FailedAllocationInTheMarkerLoopReachesTheCaller) {
    const int32_t animals = 3, markers = 64, n = animals + 1;
    sparse_ija identity;
    identity.n = n;
    identity.nel = n;
    identity.ia = Vec<int32_t>(n + 1);
    identity.ja = Vec<int32_t>(n);
    identity.a = Vec<double>(n, 1.0);
    for (int32_t i = 1; i <= n + 1; ++i) identity.ia(i) = i;
    for (int32_t i = 1; i <= n; ++i) identity.ja(i) = i;
    const Vec<int32_t> rows{1, 2, 3}, newid{1, 2, 3}, iperm{1, 2, 3, 4};
    const Vec<uint8_t> no_marker(markers, 0), no_animal(animals, 0);
    const Mat<double> real(animals, markers, 1.0);  // animals x markers
    Mat<int32_t> pack(4, animals);                  // 16 codes a word
    const Vec<genotype_code> codes(markers, static_cast<genotype_code>(1));
    for (int32_t j = 1; j <= animals; ++j) {
        pack_genotypes_32(markers, codes, 4, strided_ref<int32_t>(pack.col(j)));
    }
    struct failure_case {
        const char* storage;
        int thread;  // the failing thread, -1 every thread
    };
    const int before = omp_max_threads();
    omp_set_threads(4);
    for (const failure_case& c : std::vector<failure_case>{
             {"real64 N", -1}, {"real64 N", 1}, {"pack32 T", -1}, {"pack32 T", 2}}) {
        SCOPED_TRACE(std::string(c.storage) + " thread " + std::to_string(c.thread));
        Vec<double> mean(markers), ve(markers), va(markers);
        int32_t status = -9;
        testing::failing_region_allocations refuse(c.thread);
        if (c.storage[0] == 'r') {
            EXPECT_THROW(QC_H2GC_KERNEL_REAL64(real, 'N', 1.0, no_marker, no_animal, rows, newid,
                                               identity, iperm, mean, ve, va, status, 4),
                         std::bad_alloc);
        } else {
            EXPECT_THROW(QC_H2GC_KERNEL_32(pack, 'T', 1.0, no_marker, no_animal, rows, newid,
                                           identity, iperm, mean, ve, va, status, 4),
                         std::bad_alloc);
        }
        EXPECT_GT(refuse.refused(), 0);
    }
    omp_set_threads(before);
}

}  // namespace
}  // namespace quarnel
