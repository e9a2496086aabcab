// Checks on relationship matrices of the genotyped animals: diagonal outliers of G, possible
// duplicate samples, diag(Gi) below diag(A22i), and RemoveFromGenotyped.
#include "genomic/quality/relationship_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/units.h"
#include "qc_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Runs the relationship checks on small hand-written matrices and compares the captured text, the
// animal statuses, the written file or the changed matrix with fixed expectations. A densem from
// matrix_of is paired with a state from five_animals, and the genotype number, from 1, indexes
// both the matrix and animal_status. The calls go through run_captured, which hands back the
// output and whether the run stopped. matrix_of takes the order from the number of rows, so no row
// may have fewer values than there are rows.
densem matrix_of(const std::vector<std::vector<double>>& rows) {
    densem m;
    m.n = static_cast<int32_t>(rows.size());
    m.x = Mat<double>(m.n, m.n);
    for (int32_t i = 1; i <= m.n; ++i) {
        for (int32_t j = 1; j <= m.n; ++j) m.x(i, j) = rows[i - 1][j - 1];
    }
    return m;
}

// Five animals: 2 has a planted high diagonal (1.70), 4 a low one (0.65); 3 and 5 have
// identical genotypes (G(3,5) = G(3,3) = G(5,5), r = 1); 1 and 2 are close relatives
// (r = 0.8 / sqrt(1.02 * 1.7) = 0.6075).
densem planted_g() {
    return matrix_of({{1.02, 0.80, 0.10, 0.00, 0.10},
                      {0.80, 1.70, 0.05, 0.02, 0.05},
                      {0.10, 0.05, 0.98, 0.01, 0.98},
                      {0.00, 0.02, 0.01, 0.65, 0.01},
                      {0.10, 0.05, 0.98, 0.01, 0.98}});
}

// One marker with the same genotype for all is enough to size the state at five animals. The
// original IDs are looked up by renumbered ID, so the vector needs 16 entries to reach number 15:
// genotype 2 is animal 12 and prints as ID12.
std::unique_ptr<genomic_module_state> five_animals(bool orig) {
    auto g = testing::state_with_genotypes({std::vector<double>(5, 1.0)});
    g->data.genId = {11, 12, 13, 14, 15};
    g->opt.lorigID = orig;
    g->data.orig_ids.assign(16, std::string(25, ' '));
    for (int a = 11; a <= 15; ++a) {
        // Four characters and 21 blanks keep the width of 25 that the other entries have.
        g->data.orig_ids[static_cast<size_t>(a)] = "ID" + std::to_string(a) + std::string(21, ' ');
    }
    return g;
}

// Genotype 2 has the high diagonal and genotype 4 the low one, and each switch decides on its own
// whether its animal gets status 3. Both are reported in any case. The last line counts the
// removed animals, and gives the number not removed when no switch is on.
TEST(GDiagonalCheck, ReportsAndRemovesByTheSwitches) {
    struct row {
        std::string name;
        bool high, low, orig;
        std::vector<int32_t> status;
        std::string out;
    };
    const std::string head = "\n Check for diagonal of genomic relationship matrix\n\n";
    const std::vector<row> rows = {
        {"no switch",
         false,
         false,
         false,
         {0, 0, 0, 0, 0},
         head + " ** High Diagonal of genotype 2  1.70 Not Removed\n" +
             " ** Low Diagonal of genotype 4  0.65 Not Removed\n" +
             "\n Check for diagonal of genomic relationship matrix, genotypes not removed: 2\n"},
        {"high removal only",
         true,
         false,
         false,
         {0, 3, 0, 0, 0},
         head + " ** High Diagonal of genotype 2  1.70 Removed\n" +
             " ** Low Diagonal of genotype 4  0.65 Not Removed\n" +
             "\n Check for diagonal of genomic relationship matrix, genotypes removed: 1\n"},
        {"both, original IDs",
         true,
         true,
         true,
         {0, 3, 0, 3, 0},
         head +
             " ** High Diagonal of genotype (#genotype, renumber ID, original ID) 2 12 ID12  1.70 "
             "Removed\n" +
             " ** Low Diagonal of genotype (#genotype, renumber ID, original ID) 4 14 ID14  0.65 "
             "Removed\n" +
             "\n Check for diagonal of genomic relationship matrix, genotypes removed: 2\n"},
        {"low only, original IDs",
         false,
         true,
         true,
         {0, 0, 0, 3, 0},
         head +
             " ** High Diagonal of genotype (#genotype, renumber ID, original ID) 2 12 ID12  1.70 "
             "not Removed\n" +
             " ** Low Diagonal of genotype (#genotype, renumber ID, original ID) 4 14 ID14  0.65 "
             "Removed\n" +
             "\n Check for diagonal of genomic relationship matrix, genotypes removed: 1\n"},
    };
    for (const row& w : rows) {
        // The check writes into animal_status, so each row needs a new state; otherwise the 3 left
        // by one row would show up in the next.
        auto g = five_animals(w.orig);
        g->opt.threshold_diagonal_g = w.high;
        g->opt.low_threshold_diagonal_g = w.low;
        const densem G = planted_g();
        const testing::stop_result r = testing::run_captured([&] { check_g_diagonals(G, *g); });
        EXPECT_EQ(r.output, w.out) << w.name;
        EXPECT_EQ(g->data.animal_status.raw(), w.status) << w.name;
    }
}

// Strips the elapsed-time figures, which vary from run to run.
std::string without_times(std::string s) {
    const std::string key = "    elapsed time=";
    // The key stays in the text after the replacement, so the search goes on from p + 1; starting
    // at p again would find the same place for ever.
    for (size_t p = s.find(key); p != std::string::npos; p = s.find(key, p + 1)) {
        // The time fills a field of 8 characters right after the key, blanks included, so the line
        // end behind it is kept.
        s.replace(p + key.size(), 8, "<t>");
    }
    return s;
}

// A pair is listed with the higher genotype number first, 5 before 3, and the renumbered IDs 15
// and 13 in the same order. Its r is 0.98 / sqrt(0.98 * 0.98) = 1. The relatives 1 and 2 are not
// listed under the default threshold.
TEST(DuplicateSamples, ListsEachPairOnceAmongAcceptedAnimals) {
    const std::string banner =
        "\n *****************************************\n"
        " *  Possible genotype duplicates samples *\n"
        " *****************************************\n\n";
    const std::string head = "\n Detecting samples with similar genotypes\n    elapsed time=<t>\n";
    {
        auto g = five_animals(false);
        const densem G = planted_g();
        const auto r = testing::run_captured([&] { detect_duplicate_samples(G, *g); });
        EXPECT_EQ(
            without_times(r.output),
            head + banner +
                "    i-j number of sample , i-j renumber Id, G(i,j), G(i,i), G(j,j), r(i,j) \n"
                "           5       3      15      13  0.9800  0.9800  0.9800  1.0000\n"
                "    elapsed time=<t>\n");
    }
    {
        auto g = five_animals(true);
        const densem G = planted_g();
        const auto r = testing::run_captured([&] { detect_duplicate_samples(G, *g); });
        EXPECT_EQ(without_times(r.output),
                  head + banner +
                      "    i-j number of sample , i-j renumber Id, i-j original Id,  G(i,j), "
                      "G(i,i),G(j,j), r(i,j) \n"
                      "       5       3      15      13 ID15                      ID13           "
                      "             0.9800  0.9800  0.9800  1.0000\n"
                      "    elapsed time=<t>\n");
    }
    {
        // One of the pair rejected: nothing listed; a lower threshold lists the relatives too.
        auto g = five_animals(false);
        // Without animal 5 no pair is left, and the banner, the column heading and the second time
        // line go with it.
        g->data.animal_status(5) = animal_excluded_by_user;
        const densem G = planted_g();
        auto r = testing::run_captured([&] { detect_duplicate_samples(G, *g); });
        EXPECT_EQ(without_times(r.output), head);
        // 0.45 is below the r = 0.6075 of animals 1 and 2, so they now appear. The state is the
        // same one, with animal 5 still rejected.
        g->opt.threshold_duplicate_samples = 0.45;
        r = testing::run_captured([&] { detect_duplicate_samples(G, *g); });
        EXPECT_NE(r.output.find("           2       1      12      11  0.8000  1.7000  1.0200  "
                                "0.6075\n"),
                  std::string::npos);
    }
}

TEST(InverseDiagonals, FileOnlyWhenSomeGiDiagonalIsBelowA22i) {
    const std::string dir = testing::scratch_folder("qc_rel");
    // The check names its file without a folder, so the test works in a folder of its own.
    testing::scoped_directory in(dir);
    const std::string head =
        "\n Check for diagonal of Inverse Genomic - Inverse of pedigree relationship matrix\n\n";
    auto g = five_animals(true);
    const densem a22i = matrix_of({{2, 0, 0}, {0, 3, 0}, {0, 0, 4}});
    // Cuts the state to the first three animals to match the 3 x 3 matrices.
    g->data.n_genotyped = 3;
    {
        // The diagonals 2, 3.5 and 5 stand against 2, 3 and 4. The first pair is equal, which does
        // not count as below. This case has to come before the next one, which leaves the file
        // behind.
        const densem gi = matrix_of({{2, 1, 0}, {1, 3.5, 0}, {0, 0, 5}});
        const auto r = testing::run_captured([&] { check_gi_a22i_diagonals(gi, a22i, *g); });
        EXPECT_EQ(r.output, head);
        EXPECT_FALSE(std::filesystem::exists("Check_Diagonal_GimA22i"));
    }
    {
        // The differences are 1.5 - 2 = -0.5, 3.5 - 3 = 0.5 and 3.875 - 4 = -0.125, so genotypes 1
        // and 3 are written and 2 is not. All three are exact in binary, which keeps the printed
        // digits stable.
        const densem gi = matrix_of({{1.5, 1, 0}, {1, 3.5, 0}, {0, 0, 3.875}});
        const auto r = testing::run_captured([&] { check_gi_a22i_diagonals(gi, a22i, *g); });
        EXPECT_EQ(r.output, head +
                                " Number of genotypes with G^ii < A22^ii: 2\n"
                                " Genotype number, renumber id and Gi-A22i print in file: "
                                "\"Check_Diagonal_GimA22i\"\n");
        EXPECT_EQ(testing::read_file("Check_Diagonal_GimA22i"),
                  " ** G Inverse lower than A22 Inverse - Diagonal of genotype 1 11 ID11   "
                  "-0.50000\n"
                  " ** G Inverse lower than A22 Inverse - Diagonal of genotype 3 13 ID13   "
                  "-0.12500\n");
    }
    // A default-constructed Gi gives the heading and no comparison with A22i.
    const auto r = testing::run_captured([&] { check_gi_a22i_diagonals(densem{}, a22i, *g); });
    EXPECT_EQ(r.output, head);
}

TEST(RemoveFromGenotyped, ZeroesRowsAndColumnsOfRejectedAnimals) {
    auto g = five_animals(false);
    g->data.animal_status(3) = animal_excluded_by_user;
    g->opt.msg = 1;
    densem m = matrix_of({{1, 2, 3, 4, 5},
                          {6, 7, 8, 9, 10},
                          {11, 12, 13, 14, 15},
                          {16, 17, 18, 19, 20},
                          {21, 22, 23, 24, 25}});
    // The matrix is changed in place, so the values that must survive are copied first.
    const densem before = m;
    auto r = testing::run_captured([&] { RemoveFromGenotyped(m, *g); });
    EXPECT_EQ(r.output, " Zero out in flaged samples:           1\n");
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 5; ++j) {
            // Row and column 3 become those of the unit matrix: m(3,3) goes from 13 to 1 and
            // m(3,4) from 14 to 0, while m(4,5) stays 20.
            const double expect = (i == 3 || j == 3) ? (i == j ? 1.0 : 0.0) : before.x(i, j);
            EXPECT_EQ(m.x(i, j), expect) << i << "," << j;
        }
    }
    // Order 4 against five genotyped animals: the call must stop and name both sizes. The message
    // is expected even with msg at 0.
    densem small = matrix_of({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    g->opt.msg = 0;
    r = testing::run_captured([&] { RemoveFromGenotyped(small, *g); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              " RemoveFromGenotyped: Error matrices not match!!!           4           5\n");
}

}  // namespace
}  // namespace quarnel
