// The pedigree inverse by hashing on hand pedigrees: the worked examples, numpy's inverse of A
// for the animal, sire and metafounder models (tests/tools/hinverse_reference.py), hand sums for
// the group-coded and bees models, the statuses, the timer and the matrix rows.
#include "hinverse/relmat/ainverse_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/units.h"
#include "hinverse/relmat/hinverse_module.h"
#include "hinverse_reference_values.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// The file name is fixed, so a second call may overwrite the text of the first. Callers finish
// reading one pedigree before they write the next.
std::string pedigree_file(const std::string& text) {
    const std::string path = testing::scratch_folder("hinverse") + "/ped.txt";
    testing::write_file(path, text);
    return path;
}

// Both triangles of an upper-stored result, order n (at least the matrix's).
Mat<double> dense_of(const sparse_ija& m, int32_t n) {
    // Rows and columns beyond m.n stay 0, so n may exceed the order of m but must not be below it.
    // Row i occupies positions ia(i) to ia(i+1) - 1. Entries are assigned, not summed, so a pair
    // stored twice would show its last value only.
    Mat<double> d(n, n, 0.0);
    for (int32_t i = 1; i <= m.n; ++i)
        for (int32_t k = m.ia(i); k < m.ia(i + 1); ++k) {
            d(i, m.ja(k)) = m.a(k);
            d(m.ja(k), i) = m.a(k);
        }
    return d;
}

// The status starts at -99, a value no test expects, so a call that never sets it cannot pass for
// success.
struct run_result {
    sparse_ija ainv;
    int32_t status = -99;
    std::string output;
};

// Runs one pedigree text through the file entry point and keeps the matrix, the status and the
// printed output together. At the default verbosity of 0 the usual progress lines are absent.
run_result run(const std::string& text, int32_t model, const metafounders_info* mf = nullptr,
               const Mat<double>* sigmainv = nullptr, int32_t verbosity = 0) {
    run_result r;
    const std::string path = pedigree_file(text);
    r.output =
        run_captured([&] {
            ainverse_from_pedigree_file(path, model, r.ainv, r.status, mf, sigmainv, verbosity);
        }).output;
    // This check applies after failures as well as successes, so an error return that skips the
    // close is caught for every pedigree passed through here.
    EXPECT_FALSE(inquire_file(path).connected) << "the pedigree file was left open";
    return r;
}

// want counts from 0 and got from 1, hence the shifted indices. A tolerance of 0 demands exact
// equality. The ASSERT leaves only this helper, so the calling test goes on after a size mismatch.
void expect_matrix(const Mat<double>& got, const std::vector<std::vector<double>>& want,
                   double tol = 1e-12) {
    ASSERT_EQ(got.rows(), static_cast<int64_t>(want.size()));
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t j = 0; j < want.size(); ++j)
            EXPECT_NEAR(got(i + 1, j + 1), want[i][j], tol) << "element " << i + 1 << "," << j + 1;
}

TEST(AinverseHash, WorkedExamplesOfTheAnimalModel) {
    struct example {
        const char* text;
        int32_t order;
        std::vector<std::vector<double>> upper;  // the full matrix
    };
    // In the first example each founder adds 1 to its own diagonal. Animal 3, with two known
    // parents, has c = 2: it adds 2 at (3,3), -1 to each parent pair and 0.5 within the parent
    // block, so (1,1) = 1 + 0.5. In the second, parent 1 fills both places, and (1,1) = 1 + 4 *
    // 0.5 = 3.
    const std::vector<example> examples = {
        {"1 0 0\n2 0 0\n3 1 2\n", 3, {{1.5, 0.5, -1}, {0.5, 1.5, -1}, {-1, -1, 2}}},
        // The same parent twice adds both pairs to the diagonal; row 2 receives nothing.
        {"1 0 0\n3 1 1\n", 3, {{3, 0, -2}, {0, 0, 0}, {-2, 0, 2}}},
        // Founders give the identity; extra fields are ignored.
        {"1 0 0 7\n2 0 0 x\n3 0 0\n", 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    for (const example& e : examples) {
        const run_result r = run(e.text, add_animal);
        ASSERT_EQ(r.status, 0) << e.text;
        ASSERT_EQ(r.ainv.n, e.order);
        expect_matrix(dense_of(r.ainv, e.order), e.upper);
        // The conversion starts every row with its diagonal (0 when nothing was added there),
        // so the row of an unused code holds that diagonal alone.
        if (e.upper[1][1] == 0) {
            // ia(3) - ia(2) is the length of row 2. A zero in the dense copy could also come from
            // a stored zero, so the structure is checked directly.
            EXPECT_EQ(r.ainv.ia(3), r.ainv.ia(2) + 1) << "row 2 holds more than its diagonal";
            EXPECT_EQ(r.ainv.ja(r.ainv.ia(2)), 2);
        }
        // The scan starts one past the row's first entry because each column is compared with the
        // one before it. The strict comparison also rules out a column stored twice.
        for (int32_t i = 1; i <= r.ainv.n; ++i)
            for (int32_t k = r.ainv.ia(i) + 1; k < r.ainv.ia(i + 1); ++k)
                EXPECT_LT(r.ainv.ja(k - 1), r.ainv.ja(k)) << "columns not sorted in row " << i;
    }
}

TEST(AinverseHash, EqualsNumpysInverseOfA) {
    const run_result animal = run("1 0 0\n2 0 0\n3 1 2\n4 1 0\n5 3 4\n6 0 4\n", add_animal);
    ASSERT_EQ(animal.status, 0);
    expect_matrix(dense_of(animal.ainv, 6), hinverse_ref::animal_ainv);

    const run_result sire = run("1 0 0\n2 0 0\n3 1 2\n4 1 0\n5 0 2\n6 3 4\n", add_sire);
    ASSERT_EQ(sire.status, 0);
    expect_matrix(dense_of(sire.ainv, 6), hinverse_ref::sire_ainv);

    metafounders_info mf;
    mf.m = 2;
    // The animals take codes 1 to 10, so with this offset the codes 11 and 12 in the pedigree are
    // metafounders 1 and 2.
    mf.mf_offset = 10;
    mf.gammainv.resize(2, 2);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) mf.gammainv(i, j) = hinverse_ref::meta_gammainv[i - 1][j - 1];
    mf.d_diag.assign(10, 0.0);
    for (int i = 1; i <= 10; ++i) mf.d_diag(i) = hinverse_ref::meta_d[0][i - 1];
    const run_result meta =
        run("1 11 11\n2 12 12\n3 1 2\n4 1 12\n5 3 4\n6 11 2\n7 5 6\n8 5 3\n9 7 8\n10 9 4\n",
            add_an_meta, &mf);
    ASSERT_EQ(meta.status, 0);
    // The order is 10 animals plus 2 metafounders. Checking it first keeps dense_of from writing
    // outside its 12 x 12 result.
    ASSERT_EQ(meta.ainv.n, 12);
    expect_matrix(dense_of(meta.ainv, 12), hinverse_ref::meta_ainv, 1e-11);
}

TEST(AinverseHash, GroupCodedAndBeesModelsAddTheHandSums) {
    // add_an_upg: animal 1 with group 3 as sire and factor 2 (c = 4/3 as a 4-byte constant),
    // animal 2 from 1 and group 3 with factor 1 (c = 2).
    const double c43 = 1.3333333730697632;
    const run_result upg = run("1 3 0 2\n2 1 3 1\n", add_an_upg);
    ASSERT_EQ(upg.status, 0);
    expect_matrix(dense_of(upg.ainv, 3),
                  {{c43 + 0.5, -1.0, -c43 / 2 + 0.5},
                   {-1.0, 2.0, -1.0},
                   {-c43 / 2 + 0.5, -1.0, c43 / 4 + 0.5}},
                  0.0);

    // add_an_upgi: v / 1000 in 4-byte reals.
    const run_result upgi = run("1 0 0 1333\n", add_an_upgi);
    ASSERT_EQ(upgi.status, 0);
    // 1333 / 1000 rounded to 4 bytes and widened again differs from the 8-byte 1.333 from the
    // eighth digit on, so a division done in doubles would fail here.
    EXPECT_EQ(upgi.ainv.a(1), 1.3329999446868896);

    // add_an_bees: weights 1, -p (4-byte), -1/2; c = 1/(3/4 - p^2) with both parents known
    // (animal 3), 1/(1 - p^2) with the sire alone (animal 4), 4/3 with the dam alone (animal 5).
    const run_result bees =
        run("1 0 0\n2 0 0\n3 1 2\n4 1 0\n5 0 2\n", add_an_bees, nullptr, nullptr, 0);
    ASSERT_EQ(bees.status, 0);
    const double p = 0.367000013589859, c = 1.6251944402281842, cs = 1.1556538764994289,
                 cd = 1.3333333333333333;
    // Animal 1 is the sire of 3 and 4, so its own 1 grows by p * p times c and cs. Animal 2 is the
    // dam of 3 and 5 and gains a quarter of c and cd. Parents 1 and 2 meet only in animal 3, which
    // gives 0.5 * p * c at (1,2).
    expect_matrix(dense_of(bees.ainv, 5),
                  {{1 + p * p * (c + cs), 0.5 * p * c, -p * c, -p * cs, 0},
                   {0.5 * p * c, 1 + 0.25 * (c + cd), -0.5 * c, 0, -0.5 * cd},
                   {-p * c, -0.5 * c, c, 0, 0},
                   {-p * cs, 0, 0, cs, 0},
                   {0, -0.5 * cd, 0, 0, cd}});
    EXPECT_NE(bees.output.find("P: "), std::string::npos) << "bees lines print at verbosity 0";
    EXPECT_NE(bees.output.find("Dinv: "), std::string::npos);

    // add_an_bees_inb: weights 1, -0.367 (4-byte), -1/2; v / 1000, or with v = 0 the factor by
    // the known parents (a known sire alone: 4/3).
    const run_result inb = run("1 0 0 1000\n2 1 0 0\n", add_an_bees_inb);
    ASSERT_EQ(inb.status, 0);
    const double w = -0.367000013589859;
    // The order of the products matters: with a tolerance of 0, c43 * (w * w) could round to
    // another last bit than (c43 * w) * w.
    expect_matrix(dense_of(inb.ainv, 2), {{1.0 + (c43 * w) * w, c43 * w}, {c43 * w, c43}}, 0.0);

    // add_an_meta: a line with an unknown dam keeps its pairs, with the value 0.
    metafounders_info mf;
    mf.d_diag.assign(2, 0.5);
    const run_result meta = run("1 0 0\n2 1 0\n", add_an_meta, &mf);
    ASSERT_EQ(meta.status, 0);
    // Both rows hold a diagonal in any case, so a count of 3 rather than 2 shows that the pair
    // (1,2) was stored.
    EXPECT_EQ(meta.ainv.ia(3) - meta.ainv.ia(1), 3);  // (1,1), (1,2), (2,2), all zero
}

TEST(AinverseHash, SigmainvGoesToTheGroupBlock) {
    Mat<double> sig(2, 2, 0.0);
    sig(1, 1) = 10.0;
    sig(1, 2) = 20.0;
    sig(2, 1) = 20.0;
    sig(2, 2) = 40.0;
    const run_result r = run("1 3 4 1\n2 0 0 3\n", add_an_upg, nullptr, &sig, 1);
    ASSERT_EQ(r.status, 0);
    const Mat<double> d = dense_of(r.ainv, 4);
    EXPECT_EQ(d(3, 3), 0.25 * 2 + 10.0);  // line 1's c = 2, weight (-1/2)^2
    EXPECT_EQ(d(3, 4), 0.25 * 2 + 20.0);
    EXPECT_EQ(d(4, 4), 0.25 * 2 + 40.0);
    EXPECT_NE(r.output.find("possible number of UPGs:    2"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Sigma inv:"), std::string::npos);
}

TEST(AinverseHash, FailureStatusesLeaveTheResultAndCloseTheFile) {
    metafounders_info mf;
    Mat<double> sig3(3, 3, 1.0);
    // Each case is one call of run() at verbosity 1, with the status and the piece of output it
    // must produce.
    struct failure {
        const char* name;
        const char* text;
        int32_t model;
        const metafounders_info* mf;
        const Mat<double>* sigmainv;
        int32_t status;
        const char* message;  // at verbosity 1, empty for none
    };
    const std::vector<failure> cases = {
        {"empty line", "1 0 0\n\n2 0 0\n", add_animal, nullptr, nullptr, 2, ""},
        {"not integers", "1 0 0\n2 a 0\n", add_animal, nullptr, nullptr, 2, ""},
        {"model 7", "1 0 0\n", 7, nullptr, nullptr, 3, "ERROR: Unknown effect type"},
        {"sigmainv 3x3", "1 0 0 3\n2 3 4 1\n", add_an_upg, nullptr, &sig3, 4, ""},
        {"factor 5", "1 0 0 3\n2 0 0 5\n", add_an_upg, nullptr, nullptr, 5, "in line 2"},
        {"factor 0", "1 0 0 0\n", add_an_upg, nullptr, nullptr, 5, "in line 1"},
        {"d_diag short", "1 2 3\n", add_an_meta, &mf, nullptr, 5, "in line 1"},
        {"no metafounders", "1 0 0\n", add_an_meta, nullptr, nullptr, 6,
         "ERROR: metafounders_info not supplied"},
    };
    for (const failure& f : cases) {
        const run_result r = run(f.text, f.model, f.mf, f.sigmainv, 1);
        EXPECT_EQ(r.status, f.status) << f.name;
        EXPECT_FALSE(r.ainv.allocated()) << f.name;
        if (*f.message) {
            EXPECT_NE(r.output.find(f.message), std::string::npos) << f.name;
        }
    }
    // A missing file needs its own call because run() writes the pedigree before reading it.
    sparse_ija ainv;
    int32_t status = 0;
    const auto out = run_captured(
        [&] { ainverse_from_pedigree_file("/nonexistent/ped.txt", add_animal, ainv, status); });
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.output.find("ERROR: file not found"), std::string::npos);
}

TEST(AinverseHash, AnOpenFileIsReadAndLeftOpenAndAnUnreadableLineEndsTheReading) {
    const std::string path = pedigree_file("1 0 0 1000\n2 0 0 1000\n3 1 2 2000\n4 3 0 x\n");
    // The test connects the file itself, so it cannot go through run(), which expects the file to
    // be closed afterwards.
    open_unit(77, path, open_options{.status = file_status::old});
    sparse_ija ainv;
    int32_t status = -1;
    run_captured(
        [&] { ainverse_from_pedigree_file(path, add_an_upgi, ainv, status, nullptr, nullptr, 0); });
    // The "x" stands in the value field, not among the three codes, so the pre-read accepts the
    // line and the status stays 0. A bad code, as in the failure cases, gives status 2 instead.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(unit_connected(77));
    close_unit(77);
    // The order comes from the pre-read; the line with "x" adds nothing (row 4: a zero diagonal).
    ASSERT_EQ(ainv.n, 4);
    EXPECT_EQ(ainv.ia(5), ainv.ia(4) + 1);
    EXPECT_EQ(ainv.a(ainv.ia(4)), 0.0);
    EXPECT_EQ(dense_of(ainv, 4)(3, 3), 2.0);
}

TEST(AinverseHash, VerbosityZeroPrintsNothingAndOneReportsTheSteps) {
    // Silence at verbosity 0 holds for this model; the bees model prints its P and Dinv lines even
    // then.
    const run_result quiet = run("1 0 0\n2 0 0\n3 1 2\n", add_animal, nullptr, nullptr, 0);
    EXPECT_EQ(quiet.output, "");
    const run_result talk = run("1 0 0\n2 0 0\n3 1 2\n", add_animal, nullptr, nullptr, 1);
    for (const char* line :
         {" pre-reading the pedigree file\n", " number of pedigree lines:   3\n",
          " allocated hash table: 15\n", " allocated hash size:  .00 GB\n",
          "number of pedigree entries: 3\n", "maximum pedigree code:      3\n",
          "possible number of UPGs:    0\n", "converting hash to ija\n", "sorting indix\n"})
        EXPECT_NE(talk.output.find(line), std::string::npos) << line << talk.output;
}

TEST(AinverseHash, AddPedigreeContributionsStopsOnAnUnknownModel) {
    sparse_hashm h;
    INIT_SPARSE_HASHM(h, 3, 15);
    int32_t a = 0, c = 0;
    // Called directly, an unknown model stops the program, while the file entry point returns
    // status 3. run_captured records the stop so that the test can continue.
    const auto out = run_captured([&] { add_pedigree_contributions(5, 9, a, c, h); });
    EXPECT_TRUE(out.stopped);
    EXPECT_NE(out.output.find("not supported yet"), std::string::npos);
}

TEST(HinverseModule, TimerAndMatrixRows) {
    // The timer and the constants live in one module-wide state, so it is reset before anything is
    // measured.
    reset_hinverse_module();
    // Starting from -1 shows that the timer really stores an elapsed time, since the check below
    // wants at least 0.
    double s = -1.0;
    hinverse_timer("end", &s);
    EXPECT_GE(s, 0.0);
    EXPECT_LT(s, 0.5);
    hinverse_timer_start("beg");
    hinverse_timer("end", &s);
    EXPECT_LT(s, 0.5);
    EXPECT_EQ(hinverse_module().bees_p, 0.367000013589859);

    Mat<double> a(2, 3, 0.0);
    a(1, 1) = 1.5;
    a(1, 2) = 12345.6;
    a(2, 3) = -0.05;
    const auto out = run_captured([&] {
        // The first call uses the default format and loses the blanks at the end of its title. The
        // second prints only the leading 2 x 2 block and no title line. The third has no rows, so
        // just the title remains.
        print_matrix(2, 3, a.ref(), "Title:  ");
        print_matrix(2, 2, a.ref(), std::nullopt, "F8.3   ");
        print_matrix(0, 3, a.ref(), "only title");
    });
    EXPECT_EQ(out.output,
              "Title:\n"
              "   1.500      0.1235E+05   0.000    \n"
              "   0.000       0.000     -0.5000E-01\n"
              "   1.500********\n"  // 12345.6 does not fit F8.3
              "   0.000   0.000\n"
              "only title\n");
}

}  // namespace
}  // namespace quarnel
