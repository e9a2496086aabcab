// The console line that says which equations a round's factorisation found dependent and set to
// 0: its count and names on both roads, for small models whose dependencies are known by hand;
// and the rounds in which it is said.
#include "main/dropped_equations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "main/program.h"
#include "sparse/ija.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixer4.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// A pedigree of 30 animals (10 founders) and 42 records of trait 2 (trait 1 missing): animal,
// herd (7), group, observation, and three covariables: 3 x herd + 1, one that varies within
// every herd, and a constant.
void write_fixture() {
    std::ofstream ped("ped.txt");
    for (int a = 1; a <= 30; ++a) {
        ped << a << ' ' << (a > 10 ? 1 + a % 5 : 0) << ' ' << (a > 10 ? 6 + a % 5 : 0) << '\n';
    }
    std::ofstream dat("data.txt");
    for (int r = 1; r <= 42; ++r) {
        const int herd = 1 + r % 7;
        dat << 11 + r % 20 << ' ' << herd << ' ' << herd << " 0 " << 10 + (r * 37 % 11) * 0.5 << ' '
            << 3 * herd + 1 << ' ' << r % 5 + 0.25 * herd << " 2\n";
    }
}

// The parameter file: the animal (effect 1), the herd (effect 2) and the extra effect lines.
void write_parameters(const std::vector<std::string>& extra) {
    std::ofstream par("model.par");
    par << "DATAFILE\ndata.txt\nNUMBER_OF_TRAITS\n2\nNUMBER_OF_EFFECTS\n"
        << 2 + extra.size()
        << "\nOBSERVATION(S)\n4 5\nWEIGHT(S)\n\nEFFECTS:\n0 1 30 cross\n0 2 7 cross\n";
    for (const std::string& e : extra) par << e << '\n';
    par << "RANDOM_RESIDUAL\n1 0\n0 40\nRANDOM_GROUP\n1\nRANDOM_TYPE\nadd_animal\nFILE\nped.txt\n"
           "(CO)VARIANCES\n1 0\n0 20\nOPTION maxrounds 3\n";
}

// "solutions" as solution by (trait, effect, level).
std::map<std::vector<int>, double> read_solutions() {
    std::ifstream f("solutions");
    std::string line;
    std::getline(f, line);
    std::map<std::vector<int>, double> s;
    int t, e, l;
    double v;
    while (f >> t >> e >> l >> v) s[{t, e, l}] = v;
    return s;
}

// The console lines of the run that start with `prefix` (after the leading blank).
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(" " + prefix, 0) == 0) out.push_back(line.substr(1));
    }
    return out;
}

struct run_result {
    int status = -1;
    std::string console;
    std::map<std::vector<int>, double> solutions;
};

run_result run_model(const std::vector<std::string>& extra, bool supernodal,
                     const std::string& name) {
    const std::string dir = testing::scratch_folder(name);
    testing::scoped_directory cwd(dir);
    write_fixture();
    write_parameters(extra);
    reset_units();
    reset_tornixe_state();
    tornixe().use_kelpo = supernodal;
    const char* argv[] = {"quarnel", "model.par"};
    run_result r;
    {
        console_capture capture;
        r.status = quarnel_main(2, argv);
        r.console = capture.text();
    }
    reset_tornixe_state();
    r.solutions = read_solutions();
    return r;
}

// Rows: the model's extra effects; the equations found dependent, counted by hand from the
// design (trait 1 has no records: its equations are empty, never dependent); the effects among
// whose trait-2 levels they lie, which of them covariables. Which equations of a dependent set
// are dropped, the ordering decides (the roads order differently).
TEST(DroppedEquations, SaidWithCountAndNamesOnBothRoads) {
    const std::string span = ": the covariable lies in the span of the other effects";
    struct row {
        const char* name;
        std::vector<std::string> extra;
        size_t count;                  // 0: nothing is said
        std::vector<int> effects;      // the dependent set's effects
        std::vector<int> covariables;  // those of them that are covariables
    } rows[] = {
        // The group repeats the herd on every record: each of its 7 levels is one herd's.
        {"group_is_herd", {"0 3 7 cross"}, 7, {2, 3}, {}},
        // 3 x herd + 1 is a combination of the herds' indicators.
        {"herd_covariable", {"0 6 1 cov"}, 1, {2, 3}, {3}},
        // A constant is one too (the sum of the herds' indicators times 2).
        {"constant_covariable", {"0 8 1 cov"}, 1, {2, 3}, {3}},
        // A covariable twice: one of the two is dropped, a covariable whichever it is.
        {"twin_covariables", {"0 7 1 cov", "0 7 1 cov"}, 1, {3, 4}, {3, 4}},
        // Values that vary within the herds are independent of them.
        {"independent_covariable", {"0 7 1 cov"}, 0, {}, {}},
    };
    auto among = [](const std::vector<int>& v, int e) {
        return std::find(v.begin(), v.end(), e) != v.end();
    };
    for (const row& w : rows) {
        for (const bool supernodal : {false, true}) {
            const std::string what = std::string(w.name) + (supernodal ? ", supernodal" : "");
            const run_result r = run_model(w.extra, supernodal, what);
            ASSERT_EQ(r.status, 0) << what << "\n" << r.console;
            const std::vector<std::string> said = lines_starting(r.console, "factorize_round:");
            if (w.count == 0) {
                EXPECT_TRUE(said.empty()) << what << "\n" << r.console;
                continue;
            }
            // Said once: the three rounds drop the same equations.
            ASSERT_EQ(said.size(), 1u) << what << "\n" << r.console;
            const std::string n = std::to_string(w.count);
            const std::string expect_head =
                w.count == 1 ? "factorize_round: round 1 found 1 equation dependent on the "
                               "others and set its solution to 0:"
                             : "factorize_round: round 1 found " + n +
                                   " equations dependent on the others and set their solutions "
                                   "to 0" +
                                   (w.count > dropped_equations_named ? "; the first 5:" : ":");
            EXPECT_EQ(said[0], expect_head) << what;
            // The named equations follow, one a line, each one whose solution is 0.
            const std::vector<std::string> named = lines_starting(r.console, "  trait ");
            ASSERT_EQ(named.size(), std::min(w.count, dropped_equations_named)) << what;
            for (const std::string& line : named) {
                int t = 0, e = 0, l = 0;
                ASSERT_EQ(std::sscanf(line.c_str(), "  trait %d, effect %d, level %d", &t, &e, &l),
                          3)
                    << line;
                EXPECT_EQ(t, 2) << what << ": " << line;
                EXPECT_TRUE(among(w.effects, e)) << what << ": " << line;
                EXPECT_EQ(r.solutions.at({t, e, l}), 0.0) << what << ": " << line;
                const std::string place =
                    "  trait 2, effect " + std::to_string(e) + ", level " + std::to_string(l);
                EXPECT_EQ(line, among(w.covariables, e) ? place + span : place) << what;
            }
        }
    }
}

// A matrix of order 3 whose first row is the sum of the others (rank 2) and one of full rank,
// each factorised on both roads; the model: 3 levels of one effect, trait 1 only.
struct rule_fixture {
    model_description m;
    main_equations eq;
    sparse_ija singular, regular;

    rule_fixture() {
        allocate_model_arrays(m, 1, 1);
        m.nlev(1) = 3;
        m.effect_type(1) = 0;
        eq.neq = 3;
        singular = upper({2, 1, 1, 1, 0, 1});
        regular = upper({2, 1, 1, 2, 0, 2});
    }
    // Upper triangle by rows: (1,1) (1,2) (1,3) (2,2) (2,3) (3,3).
    static sparse_ija upper(const std::vector<double>& v) {
        sparse_ija a;
        a.n = 3;
        a.nel = 6;
        a.ia = Vec<int32_t>(4);
        a.ja = Vec<int32_t>(6);
        a.a = Vec<double>(6);
        const int32_t ia[] = {1, 4, 6, 7}, ja[] = {1, 2, 3, 2, 3, 3};
        for (int k = 0; k < 4; ++k) a.ia(k + 1) = ia[k];
        for (int k = 0; k < 6; ++k) {
            a.ja(k + 1) = ja[k];
            a.a(k + 1) = v[k];
        }
        return a;
    }
    // Round `round` with A: factorised, then said; the console lines.
    std::string round(int32_t r, const sparse_ija& a) {
        eq.round = r;
        eq.lhs_ija = a;
        TORNIXER4("factorize", eq.lhs_ija);
        console_capture capture;
        say_dropped_equations(m, eq);
        return capture.text();
    }
};

// Said in round 1 when something is dropped, then only in a round whose set differs from the
// round before, also when it empties; a run that drops nothing says nothing.
TEST(DroppedEquations, SaidInTheRoundsWhereTheSetChanges) {
    // The factorisation writes its ordering file in the working folder: a folder of its own.
    const testing::scoped_directory cwd(testing::scratch_folder("dropped_rule"));
    for (const bool supernodal : {false, true}) {
        reset_tornixe_state();
        tornixe().use_kelpo = supernodal;
        rule_fixture f;
        const std::string one =
            " factorize_round: round 1 found 1 equation dependent on the others and set its "
            "solution to 0:\n";
        const std::string said = f.round(1, f.singular);
        // One of the three equations is dropped, which one the ordering decides.
        ASSERT_EQ(said.substr(0, one.size()), one) << said;
        ASSERT_EQ(f.eq.dependent.size(), 1u);
        const int32_t i = f.eq.dependent[0];
        EXPECT_EQ(said.substr(one.size()),
                  "   trait 1, effect 1, level " + std::to_string(i) + "\n");
        EXPECT_EQ(f.round(2, f.singular), "");
        EXPECT_EQ(f.round(3, f.regular),
                  " factorize_round: round 3 found no equation dependent on the others\n");
        EXPECT_EQ(f.round(4, f.regular), "");
        EXPECT_EQ(f.round(5, f.singular).substr(0, 36), " factorize_round: round 5 found 1 eq");

        rule_fixture g;
        EXPECT_EQ(g.round(1, g.regular), "");
        EXPECT_EQ(g.round(2, g.regular), "");
        reset_tornixe_state();
    }
}

// The empty equations (a diagonal of 0 and nothing beside it: a level without records) are
// set to 0 by the solves but depend on nothing: not counted.
TEST(DroppedEquations, EmptyEquationsAreNotCounted) {
    // The factorisation writes its ordering file in the working folder: a folder of its own.
    const testing::scoped_directory cwd(testing::scratch_folder("dropped_rule"));
    for (const bool supernodal : {false, true}) {
        reset_tornixe_state();
        tornixe().use_kelpo = supernodal;
        rule_fixture f;
        sparse_ija a = rule_fixture::upper({2, 0, 0, 0, 0, 3});  // level 2 empty
        EXPECT_EQ(f.round(1, a), "");
        EXPECT_EQ(tornixe_find_dropped_equations(f.eq.lhs_ija), std::vector<int32_t>{2});
        reset_tornixe_state();
    }
}

}  // namespace
}  // namespace quarnel
