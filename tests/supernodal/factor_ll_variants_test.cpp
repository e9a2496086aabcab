// The announcing LDL variant and the instrumented test variant of the left-looking
// factorization: the bits of the Kachman kernel's DAXPY form, their lines, the factor print.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "supernodal/diagnostics/factor_dumps.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/left_looking.h"
#include "supernodal/factor/ll_variants.h"
#include "supernodal/factor/numfac.h"
#include "supernodal/factor/symfac.h"
#include "supernodal/factor_problems.h"

namespace quarnel {
namespace {

using testing::install_ordering;
using testing::sym_problem;

// Selects which kernel factorise() runs; kachman_daxpy is the reference whose bits the other two
// must reproduce.
enum class kernel { kachman_daxpy, ldl_variant, test_variant };

// Owned copies of one run's results. The factor lives in the shared module state, which the next
// factorise() call overwrites, so a reference and a candidate can only be compared from copies.
// rank and status start at -1, so a value never written does not look like a success.
struct outcome {
    std::vector<double> ELNZ;
    std::vector<int32_t> iszero;
    int32_t rank = -1, status = -1;
    std::string text;
};

// Symbolic step, values loaded at their element places, then one kernel (LDL form when ldl).
outcome factorise(const sym_problem& p, const std::vector<int32_t>& perm, int32_t P, kernel k,
                  bool ldl, int32_t bs = 256) {
    install_ordering(p, perm);
    kelpo_module_state& m = kelpo_module();
    // The panel size goes in ahead of the symbolic step, because the element positions below
    // depend on f.panel_size.
    m.kelpo_int_params(IP_PANEL_SIZE) = P;
    outcome o;
    kelpo_symfac(p.n, p.ia, p.ja, o.status);
    EXPECT_EQ(o.status, 0);
    sx2_factor& f = m.factor;
    // Positions that get no entry of A (fill-in) must start at zero, and values left by an earlier
    // run must not leak into this one.
    std::fill(f.ELNZ.begin(), f.ELNZ.end(), 0.0);
    for (int32_t i = 1; i <= p.n; ++i) {
        for (int32_t q = p.ia(i); q < p.ia(i + 1); ++q) {
            // Row and column are mapped to the permuted order. The larger index then serves as row
            // and the smaller as column, so the entry lands in the stored lower triangle. The
            // value is assigned, not added, so an entry given in both triangles is not doubled.
            const int32_t a = f.iperm(i), b = f.iperm(p.ja(q));
            const int64_t pos =
                sx2_element_position(p.n, std::max(a, b), std::min(a, b), f.EXTLNZ, f.XBSUB, f.BSUB,
                                     f.panel_size, f.sol2snode, f.snode);
            f.ELNZ(pos) = p.a(q);
        }
    }
    const int32_t ns = static_cast<int32_t>(m.kelpo_int_params(IP_NS));
    const int32_t maxcolcnt = static_cast<int32_t>(m.kelpo_int_params(IP_MAXCOLCNT));
    int64_t maxMEM = 0, TMP = 0, LJ = 0;
    int32_t ierr = 0;
    // The dry run over the structure yields maxMEM, which all three kernels take as an argument.
    simulate_supernodal_ll(p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.panel_size, ns, f.snode, f.sol2snode,
                           maxMEM, TMP, LJ, ierr);
    const kelpo_routines rt = kelpo_routine_table();
    // Capture begins only here, after the symbolic step, so o.text holds the kernel's own output
    // and can be compared exactly.
    console_capture out;
    switch (k) {
        case kernel::kachman_daxpy:
            supernodal_sx2_ll_kachman(p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size,
                                      f.iszero, maxcolcnt, ns, f.snode, ldl, 1e-10, 1e-10,
                                      f.sol2snode, bs, maxMEM, rt, o.rank, o.status,
                                      ll_update_form::daxpy);
            break;
        case kernel::ldl_variant:
            supernodal_sx2_ll_ldl(p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero,
                                  maxcolcnt, ns, f.snode, ldl, 1e-10, 1e-10, f.sol2snode, bs,
                                  maxMEM, rt, o.rank, o.status);
            break;
        case kernel::test_variant:
            supernodal_sx2_ll_test(p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero,
                                   maxcolcnt, ns, f.snode, ldl, 1e-10, 1e-10, f.sol2snode, bs,
                                   maxMEM, rt, o.rank, o.status);
            break;
    }
    o.text = out.text();
    o.ELNZ.assign(f.ELNZ.begin(), f.ELNZ.end());
    o.iszero.assign(f.iszero.begin(), f.iszero.end());
    return o;
}

// Equation 4 of a random 10 made a copy of equation 3, and a zero equation 7: two pivots go.
sym_problem flagged_problem() {
    Mat<double> A = testing::random_sparse_spd(10, 0.3, 21);
    // At i = 3 this puts A(3,3) into both A(3,4) and A(4,3), so rows 3 and 4 agree in every
    // column. Whichever of the two is eliminated first, the other's pivot becomes a - a*a/a = 0,
    // up to rounding. Clearing row and column 7 afterwards zeroes the same entry in both, so they
    // stay equal.
    for (int32_t i = 1; i <= 10; ++i) A(i, 4) = A(4, i) = A(i, 3);
    A(4, 4) = A(3, 3);
    for (int32_t i = 1; i <= 10; ++i) A(i, 7) = A(7, i) = 0.0;
    return testing::from_dense("flagged", A);
}

// memcmp is stricter than ==: it tells 0.0 from -0.0 and any last-bit difference. The size check
// is an ASSERT because memcmp would otherwise read past the shorter array; it leaves only this
// helper, not the calling test.
void expect_same_bits(const outcome& a, const outcome& b) {
    EXPECT_EQ(a.rank, b.rank);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.iszero, b.iszero);
    ASSERT_EQ(a.ELNZ.size(), b.ELNZ.size());
    EXPECT_EQ(std::memcmp(a.ELNZ.data(), b.ELNZ.data(), a.ELNZ.size() * sizeof(double)), 0);
}

// Twelve settings per problem (three panel sizes, two bs values, both forms), each factorised
// afresh by both kernels from the same loaded values.
TEST(LeftLookingVariants, LdlVariantHasTheKachmanDaxpyBits) {
    auto problems = testing::standard_problems();
    problems.push_back({flagged_problem(), testing::random_perm(10, 2)});
    for (const auto& [p, perm] : problems) {
        for (int32_t P : {256, 2, 3}) {
            for (int32_t bs : {256, 2}) {
                for (bool ldl : {true, false}) {
                    SCOPED_TRACE(p.name + " P=" + std::to_string(P) + " bs=" + std::to_string(bs) +
                                 (ldl ? " LDL" : " LL"));
                    const outcome ref = factorise(p, perm, P, kernel::kachman_daxpy, ldl, bs);
                    const outcome got = factorise(p, perm, P, kernel::ldl_variant, ldl, bs);
                    expect_same_bits(got, ref);
                    EXPECT_EQ(got.text, ldl ? "SNLL LDL= T\n"
                                            : "SNLL LDL= F\n* LDL conversion is not performed.\n");
                    if (p.name == "flagged") {
                        // Equal bits alone would also pass if both kernels missed the bad pivots.
                        // Here n = 10, so the expected rank is 8.
                        EXPECT_EQ(got.rank, p.n - 2);
                    }
                }
            }
        }
    }
}

TEST(LeftLookingVariants, TestVariantHasTheKachmanDaxpyBitsAtAnyThreadCount) {
    const std::string file = ::testing::TempDir() + "ll_test_unit100.txt";
    // The test variant writes its timing lines to unit 100, so the unit stays open across all the
    // runs.
    open_unit(100, file);
    std::vector<testing::ordered_problem> problems;
    for (auto& op : testing::standard_problems()) {
        // The variant prints the whole factor several times for each supernode, so its output
        // grows quickly with n.
        if (op.p.n <= 20) problems.push_back(op);
    }
    problems.push_back({flagged_problem(), testing::random_perm(10, 2)});
    // The thread count is process-wide and would carry over into later tests, hence the restore at
    // the end. Reference runs use whatever count is current: the saved one at first, then 8 left
    // by the inner loop.
    const int saved = omp_get_max_threads();
    for (const auto& [p, perm] : problems) {
        for (int32_t P : {256, 2, 3}) {
            SCOPED_TRACE(p.name + " P=" + std::to_string(P));
            const outcome ref = factorise(p, perm, P, kernel::kachman_daxpy, true);
            for (int threads : {1, 8}) {
                omp_set_num_threads(threads);
                const outcome got = factorise(p, perm, P, kernel::test_variant, true);
                expect_same_bits(got, ref);
                // rfind with position 0 can match only at the start, so this is a prefix test. The
                // text after it holds factor values that differ from problem to problem.
                EXPECT_EQ(got.text.rfind("OMP_TEST_VERSION\n Supernode       1\nbefore\n", 0), 0u);
            }
        }
    }
    omp_set_num_threads(saved);
    close_unit(100);
    std::remove(file.c_str());
}

// Two supernodes by hand: {1} above {2, 3}, L = [2; 1 1; 0 1 1] from A = L L'. Every line of
// the console and of unit 100 (times read back as they stand).
TEST(LeftLookingVariants, TestVariantLines) {
    // The entries are chosen so that each root and quotient is exact: sqrt(4) = 2, 2/2 = 1, sqrt(2
    // - 1*1) = 1. The printed digits therefore carry no rounding.
    Mat<double> A(3, 3, 0.0);
    A(1, 1) = 4;
    A(2, 1) = A(1, 2) = 2;
    A(2, 2) = 2;
    A(3, 2) = A(2, 3) = 1;
    A(3, 3) = 2;
    const sym_problem p = testing::from_dense("hand", A);
    const std::string file = ::testing::TempDir() + "ll_test_lines.txt";
    open_unit(100, file);
    const outcome got = factorise(p, testing::identity_perm(3), 256, kernel::test_variant, false);
    // Closing the unit comes before reading the file back, so that all buffered lines are in it.
    close_unit(100);
    auto rows = [](const char* r1, const char* r2, const char* r3) {
        return std::string(r1) + "\n" + r2 + "\n" + r3 + "\n";
    };
    // Each value fills 13 characters including four trailing blanks, which the exact comparison
    // needs. This is the lower triangle of A before any elimination.
    const std::string loaded =
        rows("   4.0000       0.0000       0.0000    ", "   2.0000       2.0000       0.0000    ",
             "   0.0000       1.0000       2.0000    ");
    // After supernode 1 only column 1 has changed: 4 becomes 2 and 2 becomes 1. Columns 2 and 3
    // still hold values of A, since a left-looking step leaves later supernodes alone.
    const std::string first =
        rows("   2.0000       0.0000       0.0000    ", "   1.0000       2.0000       0.0000    ",
             "   0.0000       1.0000       2.0000    ");
    // Supernode 2 now has column 1's update: 2 - 1*1 = 1 with root 1, then 1/1 = 1 below it, then
    // 2 - 1*1 = 1 for the last pivot.
    const std::string done =
        rows("   2.0000       0.0000       0.0000    ", "   1.0000       1.0000       0.0000    ",
             "   0.0000       1.0000       1.0000    ");
    // For supernode 2 the factor prints unchanged at "intermediate" and "end", after the gather
    // from supernode 1. The new values first show at "final_in_SJ".
    const std::string expected = "OMP_TEST_VERSION\n Supernode       1\nbefore\n" + loaded +
                                 "end\n" + loaded + "           1           0\nfinal_in_SJ\n" +
                                 first + " Supernode       2\nbefore\n" + first +
                                 "gather SJ,SK=   2   1\nintermediate\n" + first + "end\n" + first +
                                 "           2           1\nfinal_in_SJ\n" + done;
    EXPECT_EQ(got.text, expected);
    std::FILE* in = std::fopen(file.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char buf[200];
    std::vector<std::string> lines;
    while (std::fgets(buf, sizeof buf, in)) lines.push_back(buf);
    std::fclose(in);
    std::remove(file.c_str());
    ASSERT_EQ(lines.size(), 2u);
    // Only the four integers are compared, in widths 8, 7, 7 and 6, which make 28 characters. The
    // times vary between runs.
    EXPECT_EQ(lines[0].substr(0, 28), "       1      1      1     0");
    EXPECT_EQ(lines[1].substr(0, 28), "       2      2      0     1");
    // Four times of ten characters follow the integers, and fgets keeps the newline, giving 69.
    EXPECT_EQ(lines[0].size(), 28u + 40u + 1u);
    const double times[4] = {0.0, 1.5, 12.25, 123456.0};
    EXPECT_EQ(ll_test_timing_line(12, 300, 4, 7, times),
              "      12    300      4     7      0.00      1.50     12.25 123456.00");
}

// The dense print: "(100F10.5)" by default, rows of more than 100 values on further lines.
// Six one-column supernodes; the rows below each (BSUB):
//   1: 3 4 5   (row 3 already used: pending 4 5)
//   2: 4       (pending 4)
//   3: 4 5 6   (pending 4 5 6)
//   4: 5    5: 6    6: -
// Supernode 4's list is 3 -> 2 -> 1, and 5's list holds nothing yet. Collecting for 4 (l = 4)
// keeps 2 off every list (its rows are used up) and moves 3, then 1, to the head of 5's list.
TEST(CollectUpdateList, RecordsAndMovesTheDescendants) {
    const Vec<int64_t> XBSUB{1, 4, 5, 8, 9, 10, 10};
    const Vec<int32_t> BSUB{3, 4, 5, 4, 4, 5, 6, 5, 6};
    const Vec<int32_t> sol2snode{1, 2, 3, 4, 5, 6};
    // One array serves as list heads and as next pointers: link(4) = 3 starts supernode 4's list,
    // then link(3) = 2, link(2) = 1 and link(1) = 0 ends it.
    Vec<int32_t> link{0, 1, 2, 3, 0, 0};
    // Counts the rows still pending, which are the last entries of each supernode's BSUB range.
    // Supernode 1 has 2 left, rows 4 and 5.
    Vec<int32_t> remaining{2, 1, 3, 0, 0, 0};
    Vec<int32_t> updaters(6, -1), left(6, -1);
    const Vec<int32_t> spare(1, 0);
    int32_t count = -1;
    collect_update_list(4, link, remaining, count, updaters, left, spare, sol2snode, XBSUB, BSUB,
                        4);
    EXPECT_EQ(count, 3);
    // Descendants are recorded in list order. The slots past count keep their -1, which shows that
    // nothing is written beyond it.
    EXPECT_EQ(updaters.raw(), (std::vector<int32_t>{3, 2, 1, -1, -1, -1}));
    // These are the counts after row 4 is used up: 3 goes to 2, 2 to 1 less than its single row,
    // so 0, and 1 from 2 to 1.
    EXPECT_EQ(left.raw(), (std::vector<int32_t>{2, 0, 1, -1, -1, -1}));
    EXPECT_EQ(remaining.raw(), (std::vector<int32_t>{1, 0, 2, 0, 0, 0}));
    // 5's list: 1 -> 3 -> end.
    EXPECT_EQ(link(5), 1);
    EXPECT_EQ(link(1), 3);
    EXPECT_EQ(link(3), 0);
    // An empty list records nothing.
    collect_update_list(6, link, remaining, count, updaters, left, spare, sol2snode, XBSUB, BSUB,
                        6);
    // count still held 3 from the first call, so this also shows that it is reset.
    EXPECT_EQ(count, 0);
}

TEST(PrintSx2Factor, DefaultFormatAndLongRows) {
    // Column 1 owns ELNZ(1..2) and column 2 owns ELNZ(3). The upper entry (1,2) has no storage and
    // must print as zero.
    Vec<int64_t> EXTLNZ{1, 3, 4}, XBSUB{1, 2, 2};
    Vec<int32_t> BSUB{2}, snode{1, 2, 3}, sol2snode{1, 2};
    Vec<double> ELNZ{1.5, -0.25, 3.0};
    console_capture out;
    print_sx2_factor(2, EXTLNZ, XBSUB, BSUB, ELNZ, 256, sol2snode, snode);
    EXPECT_EQ(out.text(), "   1.50000   0.00000\n  -0.25000   3.00000\n");
    out.clear();
    // With n = 0 only the title appears, stripped of its trailing blanks.
    print_sx2_factor(0, EXTLNZ, XBSUB, BSUB, ELNZ, 256, sol2snode, snode, "title  ", "F4.1");
    EXPECT_EQ(out.text(), "title\n");
    // 101 columns, one supernode each (a diagonal factor): every row takes two lines.
    const int32_t n = 101;
    // X is 1 throughout, so no supernode has rows below its diagonal and BSUB can be empty. E and
    // sn need n + 1 entries, the last one closing the final column.
    Vec<int64_t> E(n + 1, 0), X(n + 1, 1);
    Vec<int32_t> sn(n + 1, 0), s2(n, 0);
    Vec<double> V(n, 1.0);
    for (int32_t j = 1; j <= n + 1; ++j) {
        E(j) = j;
        sn(j) = j;
    }
    for (int32_t j = 1; j <= n; ++j) s2(j) = j;
    out.clear();
    print_sx2_factor(n, E, X, Vec<int32_t>{}, V, 256, s2, sn, std::nullopt, " F3.0 ");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t k; (k = out.text().find('\n', start)) != std::string::npos; start = k + 1) {
        lines.push_back(out.text().substr(start, k - start));
    }
    // Each of the 101 rows splits into 100 values and 1 value, so 202 lines. At three characters a
    // value the first part is 300 long, and the last line holds only the diagonal of row 101.
    ASSERT_EQ(lines.size(), 202u);
    EXPECT_EQ(lines[0].substr(0, 6), " 1. 0.");
    EXPECT_EQ(lines[0].size(), 300u);
    EXPECT_EQ(lines[1], " 0.");
    EXPECT_EQ(lines[201], " 1.");
}

}  // namespace
}  // namespace quarnel
