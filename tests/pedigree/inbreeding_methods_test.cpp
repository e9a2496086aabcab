// The seven inbreeding methods behind compute_inbreeding against dense numpy references
// (tests/tools/inbreeding_reference.py, pedigree_reference.py), with and without metafounders,
// thread-count independence of the hybrid method, loops and the worked small cases.
#include "pedigree/inbreeding_methods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "pedigree/hybrid_inbreeding.h"
#include "pedigree/inbreeding_driver.h"
#include "pedigree/linked_list_inbreeding.h"
#include "pedigree/pedigree_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using pedtest::close12;
using pedtest::data_path;
using pedtest::ped_of;
using pedtest::read_matrix;
using pedtest::read_numbers;
using pedtest::read_ped;

std::vector<double> driver_F(const Mat<int32_t>& ped, inbreeding_request req, int32_t extra = 0,
                             int32_t* status_out = nullptr) {
    const size_t n = static_cast<size_t>(ped.cols());
    std::vector<double> F(n + 1 + static_cast<size_t>(extra), 0.0);
    Vec<int32_t> selfing(static_cast<int64_t>(n), 0);
    if (req.method == 7 && !req.selfing_generations) req.selfing_generations = &selfing;
    int32_t status = -1;
    compute_inbreeding(ped.ref(), F, status, req);
    if (status_out) {
        *status_out = status;
    } else {
        EXPECT_EQ(status, 0);
    }
    return F;
}

void expect_matches(const std::vector<double>& F, const std::vector<double>& ref,
                    const std::string& what) {
    ASSERT_EQ(F.size(), ref.size() + 1) << what;
    EXPECT_EQ(F[0], 0.0) << what;
    int bad = 0;
    for (size_t i = 1; i < F.size(); ++i) {
        if (!close12(F[i], ref[i - 1]) && ++bad <= 5)
            ADD_FAILURE() << what << ": animal " << i << " F " << F[i] << " want " << ref[i - 1];
    }
}

// Shuffled 3000-animal pedigree over 8 generations with full-sib and parent-offspring matings:
// every method and every renumbering rule gives the dense reference.
TEST(InbreedingDriver, AllMethodsAgreeOnShuffledPedigree) {
    const Mat<int32_t> ped = read_ped(data_path("inbr3000.ped"));
    const std::vector<double> ref = read_numbers(data_path("inbr3000_F.txt"));
    for (int32_t method : {1, 2, 3, 4, 5, 6, 7}) {
        for (int32_t renumbering : {3, 2, 1}) {
            inbreeding_request req;
            req.method = method;
            req.renumbering = renumbering;
            std::vector<double> F;
            const auto r = testing::run_captured([&] { F = driver_F(ped, req); });
            ASSERT_FALSE(r.stopped) << r.output;
            expect_matches(
                F, ref,
                "method " + std::to_string(method) + " renumbering " + std::to_string(renumbering));
        }
    }
}

// The older random pedigree holds selfed animals, which every method but the linked list takes.
TEST(InbreedingDriver, MethodsAgreeWithSelfing) {
    const Mat<int32_t> ped = read_ped(data_path("random2000.ped"));
    const std::vector<double> ref = read_numbers(data_path("random2000_F.txt"));
    for (int32_t method : {1, 2, 3, 6, 0, 8, -1}) {
        inbreeding_request req;
        req.method = method;
        expect_matches(driver_F(ped, req), ref, "method " + std::to_string(method));
    }
    inbreeding_request req;
    req.method = 5;
    const auto r = testing::run_captured([&] { driver_F(ped, req); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("has the same sire and dam"), std::string::npos) << r.output;
}

// Method 6 at 1, 2 and 4 threads and several generation limits: the same bits.
TEST(InbreedingDriver, HybridIsIndependentOfThreadCount) {
    const Mat<int32_t> ped = read_ped(data_path("inbr3000.ped"));
    const std::vector<double> ref = read_numbers(data_path("inbr3000_F.txt"));
    for (int32_t limit : {0, 2}) {
        std::vector<double> first;
        for (int32_t threads : {1, 2, 4}) {
            inbreeding_request req;
            req.method = 6;
            req.thread_count = threads;
            req.generation_limit = limit;
            const std::vector<double> F = driver_F(ped, req);
            expect_matches(F, ref, "limit " + std::to_string(limit));
            if (first.empty()) {
                first = F;
            } else {
                EXPECT_EQ(std::memcmp(first.data(), F.data(), F.size() * sizeof(double)), 0)
                    << threads << " threads, limit " << limit;
            }
        }
    }
}

// The hybrid method's generation batches: a refused allocation of a thread's workspace reaches
// the caller as std::bad_alloc (one thread of four, or all).
TEST(InbreedingDriver, HybridFailedAllocationReachesTheCaller) {
    const Mat<int32_t> ped = read_ped(data_path("inbr3000.ped"));
    for (int thread : {1, -1}) {
        inbreeding_request req;
        req.method = 6;
        req.thread_count = 4;
        req.generation_limit = 0;
        testing::failing_region_allocations refuse(thread);
        EXPECT_THROW(testing::run_captured([&] { driver_F(ped, req); }), std::bad_alloc)
            << "thread " << thread;
        EXPECT_GT(refuse.refused(), 0);
    }
}

// 200 animals whose unknown parents are 3 metafounders coded 201..203: both metafounder methods
// give the diagonal of the dense A with Gamma, F(n + k) = Gamma(k, k) - 1 when F reaches there,
// and the same bits at 1 and 4 threads.
TEST(InbreedingDriver, MetafounderMethodsAgreeWithDenseReference) {
    const Mat<int32_t> ped = read_ped(data_path("mf200.ped"));
    const Mat<double> Gamma = read_matrix(data_path("mf200_gamma.txt"), 3, 3);
    const std::vector<double> diag = read_numbers(data_path("mf200_diag.txt"));
    std::vector<double> ref;
    for (double a : diag) ref.push_back(a - 1.0);
    std::vector<double> hybrid1;
    for (int32_t method : {1, 6, 3}) {
        for (int32_t threads : {1, 4}) {
            inbreeding_request req;
            req.method = method;
            req.Gamma = &Gamma;
            req.thread_count = threads;
            const std::vector<double> F = driver_F(ped, req, 3);
            expect_matches(F, ref, "metafounders, method " + std::to_string(method));
            if (method == 6 && threads == 1) hybrid1 = F;
            if (method == 6 && threads == 4) {
                EXPECT_EQ(std::memcmp(hybrid1.data(), F.data(), F.size() * sizeof(double)), 0);
            }
        }
    }
    // F without room for the metafounders: only the animals are written.
    inbreeding_request req;
    req.Gamma = &Gamma;
    std::vector<double> F(201, 7.0);
    int32_t status = -1;
    compute_inbreeding(ped.ref(), F, status, req);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(close12(F[200], ref[199]));
}

// Parents that are metafounders k and l give Gamma(k, l)/2; with Gamma zero, 0.
TEST(InbreedingDriver, MetafounderParentsGiveHalfGamma) {
    // Animals 1..4; metafounders 5 and 6 (codes n + 1, n + 2).
    const Mat<int32_t> ped = ped_of({{5, 6}, {6, 5}, {5, 5}, {1, 2}});
    Mat<double> Gamma(2, 2);
    Gamma(1, 1) = 0.8;
    Gamma(2, 2) = 0.6;
    Gamma(1, 2) = Gamma(2, 1) = 0.3;
    for (int32_t method : {1, 6}) {
        inbreeding_request req;
        req.method = method;
        req.Gamma = &Gamma;
        const std::vector<double> F = driver_F(ped, req, 2);
        EXPECT_DOUBLE_EQ(F[1], 0.15);
        EXPECT_DOUBLE_EQ(F[2], 0.15);
        EXPECT_DOUBLE_EQ(F[3], 0.4);
        // a(1, 2) = (Gamma11 + 2 Gamma12 + Gamma22)/4 = 0.5.
        EXPECT_DOUBLE_EQ(F[4], 0.25);
        EXPECT_DOUBLE_EQ(F[5], -0.2);
        EXPECT_DOUBLE_EQ(F[6], -0.4);
    }
    const Mat<double> zero(2, 2);
    inbreeding_request req;
    req.Gamma = &zero;
    EXPECT_EQ(driver_F(ped, req, 2)[1], 0.0);
    // Without Gamma the codes above n are unknown parents.
    const std::vector<double> F = driver_F(ped, {});
    for (size_t i = 1; i <= 4; ++i) EXPECT_EQ(F[i], 0.0);
}

// A loop that founders reach returns 1, a closed loop 2; F is left as it was.
TEST(InbreedingDriver, LoopsReturnStatuses) {
    struct loop_case {
        Mat<int32_t> ped;
        int32_t want;
    };
    const std::vector<loop_case> cases = {
        {ped_of({{0, 0}, {1, 3}, {2, 0}}), 1},  // 2 <- 3 <- 2, reached from founder 1
        {ped_of({{0, 0}, {3, 0}, {2, 0}}), 2},  // 2 <-> 3, no founder reaches them
    };
    for (const auto& c : cases) {
        for (int32_t renumbering : {3, 2, 1}) {
            inbreeding_request req;
            req.renumbering = renumbering;
            std::vector<double> F(4, 9.0);
            int32_t status = -1;
            compute_inbreeding(c.ped.ref(), F, status, req);
            EXPECT_TRUE(status == 1 || status == 2) << renumbering;
            if (renumbering == 3) {
                EXPECT_EQ(status, c.want);
            }
            EXPECT_EQ(F[1], 9.0);
        }
    }
}

// Worked cases: full sibs mated 0.25, parent-offspring 0.25, half sibs 0.125, progeny order free.
TEST(InbreedingDriver, WorkedCasesAndOutputs) {
    // 7 = full sibs 3 x 4; 8 = 3 x its daughter 5 (5 = 3 x the unrelated 6);
    // 9 = half sibs 3 x 10 (10 = 1 x 6).
    const Mat<int32_t> ped =
        ped_of({{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 6}, {0, 0}, {3, 4}, {3, 5}, {3, 10}, {1, 6}});
    for (int32_t method = 1; method <= 7; ++method) {
        inbreeding_request req;
        req.method = method;
        Vec<int32_t> gen(10, -5), newid(4, 0);
        req.generations = &gen;
        req.new_numbers = &newid;
        const std::vector<double> F = driver_F(ped, req);
        EXPECT_EQ(F[7], 0.25) << method;
        EXPECT_EQ(F[8], 0.25) << method;
        EXPECT_EQ(F[9], 0.125) << method;
        EXPECT_EQ(gen(7), 2);
        EXPECT_EQ(gen(9), 2);
        EXPECT_NE(newid(4), 0);
    }
    // Method 7 with selfing generations and the parents' relationship.
    Vec<int32_t> T(10, 0);
    T(6) = 2;
    Vec<double> R(10, -1.0);
    inbreeding_request req;
    req.method = 7;
    req.selfing_generations = &T;
    req.parent_relationship = &R;
    const std::vector<double> F = driver_F(ped, req);
    EXPECT_EQ(F[6], 0.75);  // 1 - (1/2)^2 with unknown parents
    EXPECT_EQ(R(7), 0.5);
}

TEST(InbreedingDriver, VerboseLinesAndEmptyPedigree) {
    const Mat<int32_t> ped = ped_of({{0, 0}, {0, 0}, {1, 2}});
    inbreeding_request req;
    req.verbosity = 1;
    req.method = 5;
    const auto r = testing::run_captured([&] { driver_F(ped, req); });
    EXPECT_NE(r.output.find("  - maximum generation = 1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("    method = renumber within family with lap\n"), std::string::npos);
    // The first pair fills the store of 3 elements: one doubling.
    const size_t at = r.output.find("  - current required memory = ");
    EXPECT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("  - current required memory = ", at + 1), std::string::npos);
    EXPECT_NE(r.output.find("  - actual number of elements      =         3\n"), std::string::npos)
        << r.output;

    const Mat<int32_t> empty(2, 0);
    req.method = 1;
    std::vector<double> F(1, 0.0);
    int32_t status = -1;
    const auto e = testing::run_captured([&] { compute_inbreeding(empty.ref(), F, status, req); });
    EXPECT_EQ(status, 0);
    EXPECT_NE(e.output.find("  - maximum generation = -2147483648\n"), std::string::npos);
}

// The memory lines show (28 n + 8 c + 16) / 2^20 MB: 100000 founders give 3,600,016 bytes at
// the start (c = n) and 3,600,032 at the end (c = n + 2), 3.43 MB; at 0.1 MB a line tells the
// per-animal and per-element weights apart (24 n or 4 c would print 3.1).
TEST(LinkedListInbreeding, MemoryLinesShowTheStoreSize) {
    const int32_t n = 100000;
    const Mat<int32_t> founders(2, n, 0);
    std::vector<double> F(static_cast<size_t>(n) + 1, -1.0);
    int32_t status = -1;
    const auto r =
        testing::run_captured([&] { inbreeding_linked_list(n, founders.ref(), F, status, 1); });
    EXPECT_EQ(status, 0);
    EXPECT_NE(r.output.find("  - initial required memory =        3.4 MB\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("  - final required memory   =        3.4 MB\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(F[n], 0.0);
}

// Both arrays double in step from A's lower bound, old elements kept and new ones 0; the refusals
// leave everything as it was.
TEST(LinkedListInbreeding, GrowIntArrayPair) {
    auto array = [](int32_t lower, std::vector<int32_t> v) {
        return bounded_int_array{true, lower, std::move(v)};
    };
    bounded_int_array A = array(0, {5, 6, 7, 8}), B = array(0, {-1, -2, -3, -4});
    int32_t upper = 3, status = 99;
    grow_int_array_pair(A, B, upper, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(upper, 6);
    EXPECT_EQ(A.lower, 0);
    EXPECT_EQ(A.values, (std::vector<int32_t>{5, 6, 7, 8, 0, 0, 0}));
    EXPECT_EQ(B.values, (std::vector<int32_t>{-1, -2, -3, -4, 0, 0, 0}));
    EXPECT_EQ(B(6), 0);
    // An empty pair counts from 1: 1..0 doubles to 1..0; B takes A's lower bound.
    bounded_int_array E = array(1, {}), F = array(7, {});
    int32_t zero = 0;
    grow_int_array_pair(E, F, zero, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(F.lower, 1);
    EXPECT_TRUE(F.values.empty());
    // 1-based pair of two elements: B keeps its elements even with another lower bound.
    bounded_int_array C = array(1, {3, 4}), D = array(5, {9, 10});
    int32_t two = 2;
    grow_int_array_pair(C, D, two, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(D.lower, 1);
    EXPECT_EQ(D.values, (std::vector<int32_t>{9, 10, 0, 0}));

    const struct {
        bool a_allocated, b_allocated;
        size_t b_size;
        int32_t upper;
        int32_t status;
    } refused[] = {
        {false, true, 2, 1, -1},        {true, false, 2, 1, -1}, {true, true, 3, 1, -2},
        {true, true, 2, 1073741824, 2},  // 2^31 does not fit a 4-byte bound
        {true, true, 2, 1100000000, 2},
    };
    for (const auto& c : refused) {
        bounded_int_array a = array(1, {1, 2}), b = array(1, std::vector<int32_t>(c.b_size, 4));
        a.allocated = c.a_allocated;
        b.allocated = c.b_allocated;
        int32_t u = c.upper;
        grow_int_array_pair(a, b, u, status);
        EXPECT_EQ(status, c.status) << c.upper;
        EXPECT_EQ(u, c.upper);
        EXPECT_EQ(a.values, (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(b.values.size(), c.b_size);
    }
}

TEST(InbreedingDriver, SubPedigreeCallers) {
    sub_pedigree empty;
    int32_t status = 0;
    const auto r = testing::run_captured([&] { sub_pedigree_inbreeding(empty, status, 1, 1); });
    EXPECT_EQ(status, -255);
    EXPECT_EQ(r.output, "ERROR: subp%rped and subp%rf are not allocated.\n");

    const Mat<int32_t> ped = read_ped(data_path("inbr3000.ped"));
    const std::vector<double> ref = read_numbers(data_path("inbr3000_F.txt"));
    sub_pedigree subp;
    extract_whole_pedigree(ped.ref(), subp, status);
    ASSERT_EQ(status, 0);
    for (int32_t i = 1; i <= 3000; ++i) {
        EXPECT_TRUE(close12(subp.rf[static_cast<size_t>(subp.iperm(i))], ref[i - 1])) << i;
        const int32_t j = subp.iperm(i);
        EXPECT_LT(subp.rped(1, j), j);
        EXPECT_LT(subp.rped(2, j), j);
    }
    sub_pedigree_inbreeding(subp, status);
    EXPECT_EQ(status, 0);
    for (int32_t i = 1; i <= 3000; ++i)
        EXPECT_TRUE(close12(subp.rf[static_cast<size_t>(subp.iperm(i))], ref[i - 1])) << i;
}

// Inbreeding files: values up to the first bad line, positions through a numbering, and the
// sub-pedigree form that never writes the unknown parent's rf[0].
TEST(InbreedingFiles, ReadValuesAndStatuses) {
    const std::string dir = testing::scratch_folder("inbreeding_files");
    struct file_case {
        const char* text;
        int32_t status;
        double f3, f7;
    };
    const file_case cases[] = {
        {"3 0.125\n7 1.5\n", 2, 0.125, -1.0},
        {"3 0.125\n7, 0.5\n\n", 0, 0.125, 0.5},
        {"3 0.125\n11 0.5\n", 1, 0.125, -1.0},
        {"3 0.125\nnot a pair\n7 0.5\n", 0, 0.125, -1.0},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/f.txt";
        testing::write_file(path, c.text);
        open_unit(77, path);
        std::vector<double> F(11, -1.0);
        int32_t status = -9;
        read_inbreeding_values(77, F, status);
        close_unit(77);
        EXPECT_EQ(status, c.status) << c.text;
        EXPECT_EQ(F[3], c.f3);
        EXPECT_EQ(F[7], c.f7);
    }
    // Sub-pedigree of animals 2 and 3 of a 3-animal pedigree: animal 1 is outside and skipped.
    const Mat<int32_t> ped = ped_of({{0, 0}, {0, 0}, {2, 0}});
    Vec<int32_t> list{3};
    sub_pedigree subp;
    extract_sub_pedigree_nof(list, ped.ref(), subp);
    const std::string path = dir + "/sub.txt";
    testing::write_file(path, "1 0.5\n3 0.25\n4 0.1\n");
    open_unit(77, path);
    int32_t status = -9;
    read_sub_pedigree_inbreeding(77, subp, status);
    close_unit(77);
    EXPECT_EQ(status, 3);  // animal 4 is outside the full pedigree
    EXPECT_EQ(subp.rf[0], 0.0);
    EXPECT_EQ(subp.rf[static_cast<size_t>(subp.iperm(3))], 0.25);
}

// Rounds with group means: the result is the fixed point where every animal with a missing
// parent is inbred like its group's mean, and the others follow their parents' relationship in a
// dense A built with those diagonals.
TEST(LinkedListIterative, ConvergesToGroupFixedPoint) {
    // Founders 1, 2 (group -3), 3 (group 7, codes sparse and negative); 4 = 1 x 2, 5 = 1 x 2,
    // 6 = 4 x 5 (full sibs), 7 = 6 x unknown (group 7), 8 = 6 x 3.
    const Mat<int32_t> ped =
        ped_of({{0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 2}, {4, 5}, {6, 0}, {6, 3}});
    const Vec<int32_t> group{-3, -3, 7, -3, -3, -3, 7, 7};
    std::vector<double> F(9, 0.0);
    int32_t status = -1;
    const auto r = testing::run_captured(
        [&] { inbreeding_linked_list_iterative(8, ped.ref(), group, F, status, 1); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(status, 0);
    EXPECT_NE(r.output.find("  - Step 7   - done;  round=  1;  mean diff = "), std::string::npos)
        << r.output;
    const size_t rounds = std::count(r.output.begin(), r.output.end(), '\n');
    EXPECT_LT(rounds, 100u);
    double mean_a = 0, mean_b = 0;
    for (int i : {1, 2, 4, 5, 6}) mean_a += F[i] / 5;
    for (int i : {3, 7, 8}) mean_b += F[i] / 3;
    EXPECT_NEAR(F[1], mean_a, 1e-7);
    EXPECT_NEAR(F[3], mean_b, 1e-7);
    EXPECT_NEAR(F[7], mean_b, 1e-7);
    EXPECT_GT(F[6], 0.25);
    // Dense A with the missing-parent diagonals 1 + F.
    double A[9][9] = {};
    for (int i = 1; i <= 8; ++i) {
        const int s = ped(1, i), d = ped(2, i);
        for (int j = 1; j < i; ++j) A[i][j] = A[j][i] = 0.5 * (A[j][s] + A[j][d]);
        A[i][i] = s && d ? 1 + 0.5 * A[s][d] : 1 + F[i];
    }
    for (int i : {4, 5, 6, 8}) EXPECT_NEAR(F[i], A[i][i] - 1, 1e-7) << i;

    // No animals: every round runs with nothing to do.
    std::vector<double> F0(1, 0.0);
    inbreeding_linked_list_iterative(0, Mat<int32_t>(2, 0).ref(), Vec<int32_t>{}, F0, status);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace quarnel
