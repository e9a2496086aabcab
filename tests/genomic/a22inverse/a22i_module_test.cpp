// The genomic module's A22-inverse components end to end: built from its pedigree (whole or
// reduced, every exact and sampled diagonal) and from a metafounder sub-pedigree, against numpy's
// inv(A22) (tests/tools/a22inverse_reference.py), with their console lines.
#include "genomic/a22inverse/a22i_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "base/units.h"
#include "genomic/a22inverse/a22i_diag_sampling.h"
#include "genomic/a22inverse/a22i_fixture.h"
#include "genomic/a22inverse/a22i_products.h"
#include "genomic/relationships/genomic_pedigree.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Builds the sparse components of inv(A22), multiplies them with an identity matrix and compares
// the result with reference inverses, then checks the exact and sampled diagonals and the captured
// console text. The pedigree comes either from a text file read through a unit into the genomic
// state, or from an array reduced to a sub-pedigree with two metafounders. The tests work on the
// module's global state, so the fixture resets it around each one. Within a test, the pedigree
// must be loaded or extracted first, then the components built, and only then can the inverse be
// read back from the module.
constexpr int ped_unit = 63;
// The prefix is 20 characters and a matching line must have 28, which leaves 8 for the time
// itself, whatever its value.
constexpr char elapsed[] = "       elapsed time=";

// The fixture pedigree and animal 11, a non-genotyped progeny of 9: in the whole pedigree only,
// where it leaves inv(A22) as it is.
const char* pedigree_file =
    "1 0 0\n2 0 0\n3 1 2\n4 1 0\n5 3 4\n6 3 2\n7 5 6\n8 5 0\n9 7 8\n10 6 4\n11 9 0\n";

// Blank lines are kept as empty strings, so an expected "" matches a real blank line; a final
// newline adds no extra entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The expected lines appear in this order; "elapsed" stands for any elapsed-time line.
void expect_in_order(const std::string& output, const std::vector<std::string>& expected) {
    const std::vector<std::string> got = lines_of(output);
    size_t at = 0;
    // The position only moves forward: unlisted lines in between are skipped, while a line printed
    // too early counts as missing.
    for (const std::string& e : expected) {
        while (at < got.size() &&
               !(e == "elapsed" ? got[at].rfind(elapsed, 0) == 0 && got[at].size() == 28
                                : got[at] == e)) {
            ++at;
        }
        // Leaves this helper only; the calling test is marked failed but carries on.
        ASSERT_LT(at, got.size()) << "missing \"" << e << "\" in\n" << output;
        // Steps past the matched line, so two "elapsed" entries need two separate timing lines.
        ++at;
    }
}

// Variance of one sampled term v_i (B v)_i for random signs: the squares off the diagonal.
double sample_variance(const double* B, int i) {
    // With signs v, v_i (B v)_i = B_ii + the sum over j != i of v_i v_j B_ij: the mean is B_ii and
    // each other element of row i adds its square. For inv_a22 and i = 1 this is 0.9644^2 +
    // 0.0143^2 + 0.1724^2, about 0.960.
    double v = 0.0;
    for (int j = 1; j <= 4; ++j) {
        if (j != i) v += B[(j - 1) * 4 + i - 1] * B[(j - 1) * 4 + i - 1];
    }
    return v;
}

// Applies the product routine to the identity, so column j of the result is column j of the
// inverse the components stand for. It reads the module's state, so the components must have been
// built before the call.
Mat<double> module_inverse() {
    const a22i_module_state& m = a22i_module();
    const int32_t ng = m.Ai22.n;
    // C starts as NaN: an element left unwritten, or mixed with the old contents despite the
    // factor 0.0, fails every later comparison.
    Mat<double> I(ng, ng, 0.0), C(ng, ng, NAN);
    for (int32_t i = 1; i <= ng; ++i) I(i, i) = 1.0;
    A22I_TIMES_MATRIX(1.0, m.Ai11f, m.Ai21, m.Ai22, m.iperm, I.ref(), 0.0, C.ref());
    return C;
}

class A22iModule : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        reset_a22i_module();
        dir_ = scratch_folder("a22i_module");
        here_.emplace(dir_);  // the ordering writes "tornixe.ord"
    }
    // The thread count goes back to 1 because some tests raise it, and it would otherwise carry
    // over to the next test.
    void TearDown() override {
        close_unit(ped_unit);
        reset_a22i_module();
        reset_genomic_state();
        omp_set_threads(1);
    }
    // Its assertion returns from load alone, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void load(const char* text, const std::vector<int32_t>& genotyped) {
        write_file(dir_ + "/ped.txt", text);
        open_unit(ped_unit, dir_ + "/ped.txt");
        ASSERT_FALSE(run_captured([] { GET_PED(std::nullopt, ped_unit); }).stopped);
        auto& d = genomic().data;
        d.n_genotyped = static_cast<int32_t>(genotyped.size());
        d.genId = Vec<int32_t>(d.n_genotyped, 0);
        // Records the link both ways: genId(i) holds the animal, and column 4 of its pedigree row
        // holds i. For {9, 7, 10, 4}, row 9 gets 1 and row 4 gets 4. This order is also the row
        // order of the reference inverse, so the list can't be rearranged alone.
        for (int32_t i = 1; i <= d.n_genotyped; ++i) {
            d.genId(i) = genotyped[i - 1];
            d.pedigree_array(genotyped[i - 1], 4) = i;
        }
    }
    std::string dir_;
    std::optional<scoped_directory> here_;
};

struct build_case {
    int32_t which_a22, which_diag, threads;
    const char* nongenotyped;  // the count line of the factorisation
    const char* method;        // the diagonal method line
};

TEST_F(A22iModule, ComponentsGiveTheInverseAndExactDiagonals) {
    // Of the 11 animals in the file 4 are genotyped, leaving 7; cases 3 and 4 drop animal 11,
    // leaving 6.
    const build_case cases[] = {
        {1, 1, 1, "         7", "    Exact computation using repeated solutions (single-rhs)"},
        {2, 2, 4, "         7",
         "    Exact computation using repeated solutions (multiple-rhs = 3 )"},
        {3, 1, 4, "         6", "    Exact computation using repeated solutions (single-rhs)"},
        {4, 2, 1, "         6",
         "    Exact computation using repeated solutions (multiple-rhs = 3 )"},
    };
    ASSERT_NO_FATAL_FAILURE(load(pedigree_file, {9, 7, 10, 4}));
    // Three does not divide the four genotyped animals, so they cannot be split into full blocks
    // only.
    genomic().opt.nmRHS = 3;
    // The pedigree is loaded once for all four cases, so each build also has to leave it usable
    // for the next.
    for (const build_case& c : cases) {
        SCOPED_TRACE(c.which_a22);
        genomic().opt.whichA22iDiag = c.which_diag;
        genomic().opt.a22i_diag_threads = c.threads;
        omp_set_threads(c.threads);
        sparse_ija Ai11;
        a22i_module_state& m = a22i_module();
        Vec<double> d(4, NAN);
        const stop_result out =
            run_captured([&] { create_a22i_components(c.which_a22, Ai11, m.Ai22, m.Ai21, &d); });
        ASSERT_FALSE(out.stopped) << out.output;
        const std::string nn = std::string(c.nongenotyped);
        const std::string n = c.which_a22 <= 2 ? "        11" : "        10";
        // The ranges show the numbering: genotyped animals take 1 to 4 and the others 5 to n, so
        // Ai21 spans rows 1 to 4 and columns 5 to n.
        expect_in_order(
            out.output,
            {"    Extracting pedigree and computing inbreeding coefficients", "elapsed",
             "    Creating full A-inverse on memory", "elapsed", "    Converting hash to ija",
             "Ai11         5" + n + "         5" + n, "Ai21         1         4         5" + n,
             "Ai22         1         4         1         4", "elapsed",
             "    Sparse factorization for Ai11; non-genotyped animals=" + nn,
             "    Sparse package: TORNIX", "elapsed", "", "    Exporting the factor of Ai11",
             "elapsed",
             "    Computing exact/approximated diagonals of A22i for "
             "preconditioner",
             c.method, "elapsed"});
        EXPECT_EQ(out.output.find("NOTE: All animals"), std::string::npos);
        // The components sit in the module; Ai11 comes back empty.
        EXPECT_EQ(Ai11.n, 0);
        // Fatal, since the loops below index a 4 x 4 result.
        ASSERT_EQ(m.Ai22.n, 4);
        EXPECT_EQ(a22i_module().n_non_genotyped, std::stoi(nn));
        const Mat<double> C = module_inverse();
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(C.data()[k], inv_a22[k], 1e-12) << k;
        // In a 4 x 4 array stored by columns the diagonal sits at 0, 5, 10 and 15, hence the step
        // of 5.
        for (int i = 1; i <= 4; ++i) EXPECT_NEAR(d(i), inv_a22[(i - 1) * 5], 1e-12) << i;
        EXPECT_NEAR(a22i_element_module(2, 3), inv_a22[1 * 4 + 2], 1e-12);
    }
}

TEST_F(A22iModule, AllGenotypedGetsOneDummyAnimalAndNoDiagonalWithoutTheArray) {
    ASSERT_NO_FATAL_FAILURE(load("1 0 0\n2 0 0\n3 1 2\n", {3, 1, 2}));
    sparse_ija Ai11;
    a22i_module_state& m = a22i_module();
    const stop_result out = run_captured([&] { create_a22i_components(1, Ai11, m.Ai22, m.Ai21); });
    ASSERT_FALSE(out.stopped) << out.output;
    expect_in_order(out.output,
                    {" NOTE: All animals are genotyped: Ai11 and Ai21 will not be defined.",
                     "       The program adds zero elements to Ai11 and Ai21 to make it",
                     "       possible to compute A22i-components.",
                     "    Sparse factorization for Ai11; non-genotyped animals=         1"});
    EXPECT_EQ(out.output.find("Computing exact/approximated"), std::string::npos);
    EXPECT_EQ(m.iperm.size(), 1);
    EXPECT_EQ(m.Ai21.n, 3);
    // A22^-1 is Ai22 itself: 3 = 1 x 2 gives 2 on its diagonal, -1 to each parent, 1.5 and 0.5.
    const Mat<double> C = module_inverse();
    // Rows follow the genotype order 3, 1, 2. Every value is a multiple of 0.5, exact in binary,
    // so the comparison needs no tolerance.
    const double ref[3][3] = {{2.0, -1.0, -1.0}, {-1.0, 1.5, 0.5}, {-1.0, 0.5, 1.5}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(C(i, j), ref[i - 1][j - 1]) << i << j;
}

TEST_F(A22iModule, MonteCarloDiagonalsWithinFourStandardErrorsAndRepeatable) {
    ASSERT_NO_FATAL_FAILURE(load(pedigree_file, {9, 7, 10, 4}));
    sparse_ija Ai11;
    a22i_module_state& m = a22i_module();
    ASSERT_FALSE(run_captured([&] { create_a22i_components(3, Ai11, m.Ai22, m.Ai21); }).stopped);
    const int32_t N = 4000;
    for (int32_t threads : {1, 3}) {
        omp_set_threads(threads);
        // 0 selects the routine without a block size; the others are block sizes. 4000 rounds make
        // 250 full blocks of 16, but 7 leaves a remainder of 3.
        for (int32_t k : {0, 1, 16, 7}) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads << " block " << k);
            Vec<double> a(4, NAN), b(4, NAN);
            const auto run = [&](Vec<double>& d) {
                if (k == 0) {
                    CALCULATEA22IDIAGONALSMONTECARLO1A(d, m.Ai11f, m.Ai21, m.Ai22, m.iperm, N,
                                                       threads);
                } else {
                    CALCULATEA22IDIAGONALSMONTECARLO2(d, m.Ai11f, m.Ai21, m.Ai22, m.iperm, N, k,
                                                      threads);
                }
            };
            run_captured([&] { run(a); });
            run_captured([&] { run(b); });
            // Bitwise equality is asked only of two runs with the same thread count and block
            // size. Two untouched NaN arrays would pass here but fail the bound below.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), 4 * sizeof(double)), 0);
            for (int i = 1; i <= 4; ++i) {
                // For i = 1 the bound is 4 * sqrt(0.960 / 4000), about 0.062.
                EXPECT_LT(std::fabs(a(i) - inv_a22[(i - 1) * 5]),
                          4 * std::sqrt(sample_variance(inv_a22, i) / N))
                    << i;
            }
        }
    }
}

TEST_F(A22iModule, MetafounderComponentsAndSampledDiagonal) {
    Mat<int32_t> ped(2, 10);
    // Storage is by columns, so the pairs of group_ped land one per animal: column 1 is (11, 12),
    // column 3 is (1, 2).
    std::memcpy(ped.data(), group_ped, sizeof(group_ped));
    std::vector<double> F = F_animals;
    // F_animals has an unused entry 0, so animal i is at F[i] and the two appended values land at
    // 11 and 12, the metafounders' own numbers.
    F.insert(F.end(), mf_F.begin(), mf_F.end());
    const Vec<int32_t> list{9, 7, 10, 4};
    sub_pedigree subp;
    extract_sub_pedigree(list, ped.ref(), F, subp);
    const Mat<double> gammainv = gamma_inverse();
    // Must agree with the 4000 in the error bound below.
    genomic().opt.nMCrounds = 4000;
    sparse_ija Ai11;
    // Without the diagonal array: no line, only the components.
    const stop_result quiet =
        run_captured([&] { compute_a22i_diag_preconditioner(subp, gammainv, Ai11); });
    ASSERT_FALSE(quiet.stopped) << quiet.output;
    EXPECT_EQ(quiet.output.find("Computing exact/approximated"), std::string::npos);
    EXPECT_EQ(Ai11.n, 8);  // six non-genotyped animals and the two metafounders
    EXPECT_EQ(a22i_module().n_non_genotyped, 8);
    // Checks the components to 1e-12 before any sampling, so a failure here is not Monte Carlo
    // noise.
    const Mat<double> C = module_inverse();
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(C.data()[k], mf_a22i[k], 1e-12) << k;

    Vec<double> d(4, NAN), again(4, NAN);
    const stop_result out =
        run_captured([&] { compute_a22i_diag_preconditioner(subp, gammainv, Ai11, &d); });
    ASSERT_FALSE(out.stopped) << out.output;
    expect_in_order(
        out.output,
        {"", "    Computing exact/approximated diagonals of A22i for preconditioner", "elapsed"});
    for (int i = 1; i <= 4; ++i) {
        EXPECT_LT(std::fabs(d(i) - mf_a22i[(i - 1) * 5]),
                  4 * std::sqrt(sample_variance(mf_a22i, i) / 4000))
            << i;
        // The module keeps the same diagonal that the caller receives, bit for bit apart from the
        // sign of zero.
        EXPECT_EQ(a22i_module().A22iD(i), d(i));
    }
    // A repeat on the same inputs must give identical bits, so the result may not depend on what
    // the previous call left behind.
    run_captured([&] { compute_a22i_diag_preconditioner(subp, gammainv, Ai11, &again); });
    EXPECT_EQ(std::memcmp(d.data(), again.data(), 4 * sizeof(double)), 0);
}

}  // namespace
}  // namespace quarnel::testing
