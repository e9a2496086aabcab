// The message level, the exclusion threshold, trio conflicts, deregression, the opposing
// homozygote matrix, the dense matrix header, the original-identifier table and thread swap.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "genomic/helpers/genomic_small_ops.h"
#include "genomic/helpers/opposing_homozygotes.h"
#include "genomic/relationships/genomic_pedigree.h"
#include "genomic/quality/parentage_check.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Fixture that puts the library's global state back to its defaults around each test, because the
// helpers read and write genomic() directly and a changed option would otherwise carry over into
// the next test.
class SmallOps : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        // The weight constant given to deregress_proof outlives the call, so it needs its own
        // reset besides the genomic state.
        reset_deregress_constant();
    }
    void TearDown() override { reset_genomic_state(); }
};

// The old value 0 in the message is the default left by the reset in SetUp, and the new one must
// also reach the global options.
TEST_F(SmallOps, SetMsg) {
    EXPECT_EQ(run_captured([] { set_msg(3); }).output,
              " ** Setting MSG - old msg:           0 new msg:           3\n");
    EXPECT_EQ(genomic().opt.msg, 3);
}

TEST_F(SmallOps, ExclusionThreshold) {
    // One call of the threshold check. count_mode picks the test: true compares count with
    // exclusion_count, false compares count / total with exclusion_threshold. A kind of nullopt
    // leaves the optional argument out.
    struct row {
        bool count_mode;
        int32_t count, total;
        std::optional<std::string_view> kind;
        bool exceeds;
    };
    // A count must be strictly above the limit: 1 against 1 does not exceed, 2 does. Total plays
    // no part in count mode, so 2 out of 1000000 still exceeds. In ratio mode a zero total is
    // accepted: 1/0 exceeds and 0/0 does not.
    const row rows[] = {
        {false, 1, 100, std::nullopt, false},  // 4-byte 1/100 lies just below 0.01
        {false, 2, 100, std::nullopt, true},
        {false, 1, 0, std::nullopt, true},
        {false, 0, 0, std::nullopt, false},
        {true, 1, 0, std::nullopt, false},
        {true, 2, 1000000, std::nullopt, true},
        // Options set 5 and 50 %; lower-case f restores 1 and 0.01, anything else keeps them.
        {true, 2, 0, "f", true},
        {true, 2, 0, "F", false},
        {true, 2, 0, "x", false},
        {false, 2, 100, "fixed", true},
        {false, 2, 100, "", false},
    };
    for (const auto& r : rows) {
        auto& o = genomic().opt;
        o.exclusion_threshold_nb = r.count_mode;
        const bool options_set = r.kind.has_value();
        // Rows with a kind start from larger limits, so that a return to the defaults shows in the
        // result: a count of 2 exceeds the default 1 but not 5, and 2/100 exceeds 0.01 but not
        // 0.5.
        o.exclusion_count = options_set ? 5 : 1;
        o.exclusion_threshold = options_set ? 0.5 : 0.01;
        EXPECT_EQ(exceeds_exclusion_threshold(r.count, r.total, r.kind), r.exceeds)
            << r.count << "/" << r.total << " " << r.kind.value_or("-");
    }
}

// Marker by marker: parents 0 and 0 with offspring 2 conflict; 2 and 0 with 1 agree; 1 and 1 with
// 2 agree; the last marker has a 5 in one parent and adds nothing, although the offspring is 0 and
// the other parent 2. That leaves a count of 1.
TEST_F(SmallOps, TrioConflicts) {
    reset_trio_conflict_table();
    const int8_t p1[] = {0, 2, 1, 5}, p2[] = {0, 0, 1, 2}, kid[] = {2, 1, 2, 0};
    int32_t c = -1;
    auto out = run_captured([&] { c = count_trio_conflicts(p1, p2, kid); }).output;
    EXPECT_EQ(c, 1);
    // The lookup table is built on first use and announces itself once, so the second call below
    // prints nothing.
    EXPECT_EQ(out, " Set trio conflict table\n");
    // Exchanging the parents must not change the count.
    out = run_captured([&] { c = count_trio_conflicts(p2, p1, kid); }).output;
    EXPECT_EQ(c, 1);
    EXPECT_EQ(out, "");
    // A shorter parent vector is not read past its end.
    EXPECT_EQ(count_trio_conflicts(std::span<const int8_t>(p1, 1), p2, kid), 1);
    // Clearing the table makes the next call build it again, which shows that even empty genotypes
    // trigger the set-up and then count 0.
    reset_trio_conflict_table();
    out = run_captured([&] { c = count_trio_conflicts({}, {}, {}); }).output;
    EXPECT_EQ(c, 0);
    EXPECT_EQ(out, " Set trio conflict table\n");
    // The fixture does not reset this table, so the test clears it for whichever test runs next in
    // the same process.
    reset_trio_conflict_table();
}

// Deregression by the formulas re-derived by hand (h2 = 0.25, lambda = 3).
TEST_F(SmallOps, Deregression) {
    // The order is animal, then its two parents. Both parent reliabilities are 0, and the mean of
    // the parent proofs is (4 + 2) / 2 = 3, the 3 in the formula for y* below.
    const double ebv[] = {10.0, 4.0, 2.0};
    double rel[] = {0.6, 0.0, 0.0};
    double D = 0, rD = 0, w = 0;
    deregress_proof(ebv, rel, 0.25, D, &rD, &w);
    // relpa 0, alpha 2, delta 0.5 / 0.4 = 1.25, Zpa = 3 (0.5 (2 + sqrt(4 + 12.8)) - 4),
    // Zi = 6 (2.5 - 1) + 1.25 Zpa, y* = (Zi + 6) 10 - 6 * 3.
    const double zpa = 3.0 * (0.5 * (2.0 + std::sqrt(16.8)) - 4.0);
    // The 9 is 6 (2.5 - 1), where 6 is twice lambda. With zpa about -2.852, zi comes to about
    // 5.435.
    const double zi = 9.0 + 1.25 * zpa;
    EXPECT_DOUBLE_EQ(D, ((zi + 6.0) * 10.0 - 18.0) / zi);
    EXPECT_DOUBLE_EQ(rD, 1.0 - 3.0 / (3.0 + zi));
    // With the constant still 0 this weight equals zi: (1 - rD) / rD is 3 / zi and 0.75 / 0.25 is
    // 3, so w is again about 5.435.
    EXPECT_DOUBLE_EQ(w, 0.75 / (((1.0 - rD) / rD) * 0.25));
    // The weight constant is kept for later calls.
    deregress_proof(ebv, rel, 0.25, D, &rD, &w, 0.5);
    // This weight was computed with the constant 0.5. The next call leaves the argument out and
    // must give the same number, so the comparison is exact.
    const double w05 = w;
    deregress_proof(ebv, rel, 0.25, D, &rD, &w);
    EXPECT_EQ(w, w05);
    EXPECT_DOUBLE_EQ(w, 0.75 / (((1.0 - rD) / rD + 0.5) * 0.25));

    // A reliability below that of the parent average is raised in the caller's array.
    double low[] = {0.1, 0.8, 0.8};
    // With parent reliabilities 0.8 and 0.8, relpa is 1.6 / 4 = 0.4. Then alpha = 1 / (0.5 - 0.4)
    // = 10, delta = 0.1 / 0.6 = 0.167, and Zpa = 3 (0.5 (10 + sqrt(100 + 96)) - 4) = 24.
    const std::string out =
        run_captured([&] {
            // Null pointers skip the reliability and the weight, nullopt leaves the stored
            // constant alone, and the final true switches the report on.
            deregress_proof(ebv, low, 0.25, D, nullptr, nullptr, std::nullopt, true);
        }).output;
    EXPECT_EQ(low[0], 0.4);
    // relpa 0.4 makes Zi = 6 (1/3 - 1) + (1/6) 24 = 0 exactly: D = 0.
    EXPECT_EQ(D, 0.0);
    EXPECT_NE(out.find("\nrelpa 0.400    \nalpha  10.0    \ndelta 0.167    \nZ'paZpa  24.0    \n"
                       "Zi'Zi  0.00    \n"),
              std::string::npos)
        << out;
    // No weight was asked for, so the report must not have a line for it.
    EXPECT_EQ(out.find("Weight"), std::string::npos);
    // The same input without the report flag: nothing is printed, but the caller's reliability is
    // still raised to 0.4.
    double quiet[] = {0.1, 0.8, 0.8};
    EXPECT_EQ(run_captured([&] { deregress_proof(ebv, quiet, 0.25, D); }).output, "");
    EXPECT_EQ(quiet[0], 0.4);
}

// tests/tools/genomic_helpers_reference.py: the pair counts by a double loop.
TEST_F(SmallOps, OpposingHomozygotes) {
    // Rows are animals and columns are markers. Animals 1 and 2 oppose at markers 1, 3 and 5 + 1 =
    // 6, where one has 0 and the other 2, which gives the 3 in ref(1, 2). A 5 opposes neither 0
    // nor 2.
    const double g[4][6] = {
        {0, 1, 2, 5, 2, 0}, {2, 1, 0, 0, 2, 2}, {2, 5, 0, 2, 1, 0}, {0, 2, 2, 0, 5, 1}};
    const double ref[4][4] = {{0, 3, 2, 0}, {3, 0, 2, 2}, {2, 2, 0, 3}, {0, 2, 3, 0}};
    // Mt holds the same genotypes with animals in columns, for the call that passes true.
    Mat<double> M(4, 6), Mt(6, 4);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 6; ++j) M(i, j) = Mt(j, i) = g[i - 1][j - 1];
    // The start value -7 cannot be a count, so a cell that the function leaves unwritten fails the
    // comparison.
    Mat<double> ohm(4, 4, -7.0), ohm_t(4, 4, -7.0);
    EXPECT_EQ(run_captured([&] { CALCULATE_OHM(M, ohm); }).output, "");
    // The transposed form prints this notice and still fills the result, which has to equal that
    // of the plain form.
    EXPECT_EQ(run_captured([&] { CALCULATE_OHM(Mt, ohm_t, true); }).output,
              " not available yet: calculate_omh_Mp\n");
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            EXPECT_EQ(ohm(i, j), ref[i - 1][j - 1]);
            EXPECT_EQ(ohm_t(i, j), ref[i - 1][j - 1]);
        }
    // Two animals, one marker.
    const double pairs[][3] = {{0, 2, 1}, {2, 2, 0}, {0, 0, 0}, {1, 2, 0}, {5, 0, 0}, {5, 2, 0}};
    // Each entry is genotype, genotype, expected count. The result must be symmetric with a zero
    // diagonal, and a 5 paired with 0 or 2 counts nothing.
    for (const auto& p : pairs) {
        Mat<double> m2(2, 1), o2(2, 2);
        m2(1, 1) = p[0];
        m2(2, 1) = p[1];
        CALCULATE_OHM(m2, o2);
        EXPECT_EQ(o2(1, 2), p[2]);
        EXPECT_EQ(o2(2, 1), p[2]);
        EXPECT_EQ(o2(1, 1), 0.0);
    }
}

// The 74-byte header as Python's struct.pack('<10si5d5i', ...) lays it out.
std::string header_bytes() {
    // Ten characters: the 7-letter tag and three blanks. The fields are appended one at a time
    // because a C++ struct would add alignment padding; 10 + 4 + 40 + 20 gives 74 bytes.
    std::string b = "GMATRIX   ";
    const int32_t n = 3;
    const double r[5] = {1.5, -2.25, 0, 0, 7};
    const int32_t iv[5] = {1, 2, 3, 4, 123};
    b.append(reinterpret_cast<const char*>(&n), 4);
    b.append(reinterpret_cast<const char*>(r), 40);
    b.append(reinterpret_cast<const char*>(iv), 20);
    return b;
}

TEST_F(SmallOps, DenseMatrixHeader) {
    testing::scoped_directory dir(testing::scratch_folder("dense_header"));
    const std::string h = header_bytes();
    ASSERT_EQ(h.size(), 74u);
    const int32_t len = 74;
    // A sequential record carries its length, here 74, in 4 bytes before and after the payload.
    const std::string frame(reinterpret_cast<const char*>(&len), 4);
    // The 72 zero bytes stand for a 3 x 3 matrix of 8-byte reals. The sequential file ends after
    // its header record, so the reader must not need the matrix.
    testing::write_file("stream.bin", h + std::string(72, '\0'));
    testing::write_file("seq.bin", frame + h + frame);
    struct row {
        const char* file;
        const char* access;
    };
    for (const row r : {row{"stream.bin", "stream    "}, row{"seq.bin", "sequential"}}) {
        int32_t size = 0;
        std::string tag, access;
        // Room for three of the five extra values. The reader fills as many as fit, while its
        // report below still lists all five.
        double rr[3] = {};
        int32_t ii[3] = {};
        const auto out = run_captured([&] {
                             read_dense_matrix_header(r.file, &size, &tag, rr, ii, &access, 1);
                         }).output;
        EXPECT_EQ(size, 3);
        EXPECT_EQ(tag, "GMATRIX   ");
        EXPECT_EQ(access, r.access);
        EXPECT_EQ(rr[0], 1.5);
        EXPECT_EQ(rr[1], -2.25);
        EXPECT_EQ(ii[2], 3);
        EXPECT_EQ(out, std::string("\n Information from dense full storage binary matrix\n") +
                           "   Access: " + r.access + "\n   Header: GMATRIX   \n   Size: 3\n" +
                           "   Extra_r_info:  1.500 -2.250  0.000  0.000  7.000 \n" +
                           "   Extra_i_info: 1 2 3 4 123 \n");
        // The optional outputs may be left out, and without the print argument the reader is
        // silent.
        EXPECT_EQ(run_captured([&] { read_dense_matrix_header(r.file, &size); }).output, "");
    }
    // Trailing blanks in the name are dropped before it appears in the message, and a missing file
    // stops the run.
    const auto r = run_captured([] { read_dense_matrix_header("absent.bin  "); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " Error in open \"absent.bin\" file not exist\n");
}

TEST_F(SmallOps, OrigIdTableAndThreads) {
    // The second pass shows that a repeated set-up starts afresh: the table still has 2 fields,
    // not 4.
    for (int k = 0; k < 2; ++k) {
        init_orig_id_table();
        const db_table& t = genomic().data.orig_id_table;
        EXPECT_EQ(t.nfields, 2);
        EXPECT_EQ(t.names[0], "OrigID  ");
        EXPECT_EQ(t.names[1], "ren     ");
        EXPECT_EQ(t.index, 1);
    }
    const int before = omp_get_max_threads();
    int32_t old = -1, x = -1;
    // A count of 0 reports the current number of threads without changing it; the negative count
    // below does not change it either.
    swap_omp_num_threads(0, old);
    EXPECT_EQ(old, before);
    swap_omp_num_threads(-3, old);
    EXPECT_EQ(omp_get_max_threads(), before);
    swap_omp_num_threads(4, old);
    EXPECT_EQ(old, before);
    EXPECT_EQ(omp_get_max_threads(), 4);
    // Puts the thread count back, since it belongs to the process and later tests would otherwise
    // run with 4.
    swap_omp_num_threads(old, x);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(omp_get_max_threads(), before);
}

}  // namespace
}  // namespace quarnel
