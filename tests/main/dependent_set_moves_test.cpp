// The standard errors of solutions moved so that a dropped level of a covariable's holder reads
// 0, on both ways of finding a level's null vector (a small solve around the level, or a solve
// with the whole factor and covariances off the pattern from further solves), against the dense
// reference of tests/tools/dependent_set_reference.py; and a run without the memory for them,
// which writes the solutions and names the standard errors it leaves out.
#include "main/dependent_set_moves.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "main/program.h"
#include "sparsepack/tornixe_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

fs::path e2e_folder() { return fs::path(QUARNEL_TEST_DATA).parent_path().parent_path() / "e2e"; }

// The model of tests/e2e/covariable_centring's dependent-set rows: these fixed effects, then the
// animal (pedigree, default road).
std::string parameter_file(const std::vector<std::string>& effects) {
    const std::map<std::string, std::string> line = {
        {"herd", "0 2 12 cross"}, {"hy", "0 3 36 cross"}, {"a", "0 7 8 cross"},
        {"b", "0 8 8 cross"},     {"x", "0 6 1 cov"},     {"zherd", "0 9 12 cov 0 2"},
        {"zhy", "0 9 36 cov 0 3"}};
    std::string par = "DATAFILE\ndependent_sets.dat\nNUMBER_OF_TRAITS\n2\nNUMBER_OF_EFFECTS\n" +
                      std::to_string(effects.size() + 1) +
                      "\nOBSERVATION(S)\n4 5\nWEIGHT(S)\n\nEFFECTS:\n";
    for (const std::string& e : effects) par += line.at(e) + "\n";
    par += "0 1 48 cross\nRANDOM_RESIDUAL\n1 0\n0 40\nRANDOM_GROUP\n" +
           std::to_string(effects.size() + 1) +
           "\nRANDOM_TYPE\nadd_animal\nFILE\nped.txt\n(CO)VARIANCES\n1 0\n0 20\n"
           "OPTION maxrounds 1\nOPTION sol se\n";
    return par;
}

struct run_result {
    int status = 0;
    std::string console;
    std::map<std::string, std::vector<std::string>> lines;  // "trait effect level" -> fields
};

run_result run_model(const std::string& name, const std::vector<std::string>& effects,
                     const covariable_move_options& options) {
    const std::string dir = testing::scratch_folder(name);
    fs::copy_file(e2e_folder() / "covariable_centring" / "dependent_sets.dat",
                  fs::path(dir) / "dependent_sets.dat");
    fs::copy_file(e2e_folder() / "single_step" / "ped.txt", fs::path(dir) / "ped.txt");
    testing::write_file(dir + "/model.par", parameter_file(effects));
    testing::scoped_directory cwd(dir);
    reset_units();
    reset_tornixe_state();
    covariable_move_state() = options;
    const char* argv[] = {"quarnel", "model.par"};
    run_result r;
    {
        console_capture capture;
        r.status = quarnel_main(2, argv);
        r.console = capture.text();
    }
    reset_covariable_move_state();
    reset_tornixe_state();
    std::ifstream f(dir + "/solutions");
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::vector<std::string> fields;
        for (std::string w; s >> w;) fields.push_back(w);
        if (fields.size() == 5) r.lines[fields[0] + " " + fields[1] + " " + fields[2]] = fields;
    }
    return r;
}

// The reference's rows of `row`: "effect level" -> (solution, s.e.), trait 2.
std::map<std::string, std::pair<double, double>> reference(const std::string& row) {
    std::ifstream f(e2e_folder() / "covariable_centring" / "dependent_sets_reference.txt");
    std::map<std::string, std::pair<double, double>> r;
    std::string name, effect, level;
    double solution, se;
    while (f >> name >> effect >> level >> solution >> se) {
        if (name == row) r[effect + " " + level] = {solution, se};
    }
    return r;
}

// herd_hy: the herds dropped, each moving its herd-years (local solves of 3 equations); zherd: a
// second covariable nested in the herds moved with them; ba: b first, a level of b dropped in
// each block of a x b, whose null vector takes the whole block (the local solve grows). A
// limit of 0 equations takes every null vector from a solve with the whole factor, which gives
// entries on every equation and so covariances off the left-hand side's pattern.
TEST(DependentSetMoves, StandardErrorsOfMovedSolutionsEqualTheDenseReferenceOnEitherPath) {
    const struct {
        const char* row;
        std::vector<std::string> effects;
    } models[] = {{"herd_hy_d", {"herd", "hy", "x"}},
                  {"zherd_d", {"herd", "hy", "x", "zherd"}},
                  {"ba_d", {"b", "a", "x"}}};
    for (const auto& model : models) {
        const auto want = reference(model.row);
        ASSERT_FALSE(want.empty()) << model.row;
        for (const int32_t limit : {covariable_move_options{}.local_limit, 0}) {
            SCOPED_TRACE(std::string(model.row) + ", local limit " + std::to_string(limit));
            covariable_move_options options;
            options.local_limit = limit;
            const run_result r =
                run_model(std::string(model.row) + std::to_string(limit), model.effects, options);
            EXPECT_EQ(r.status, 0);
            for (const auto& [place, values] : want) {
                const auto at = r.lines.find("2 " + place);
                ASSERT_NE(at, r.lines.end()) << place;
                EXPECT_NEAR(std::stod(at->second[3]), values.first, 1e-6) << place;
                EXPECT_NEAR(std::stod(at->second[4]), values.second, 1e-6) << place;
            }
        }
    }
}

// Without room even for the index of the left-hand side, no move is computed: every solution is
// written, each standard error that a move may change is NaN and the run names them and fails;
// the levels held at 0 keep their 0 and the empty trait-1 equations theirs.
TEST(DependentSetMoves, WithoutTheMemoryTheSolutionsAreWrittenAndTheStandardErrorsLeftOutNamed) {
    covariable_move_options options;
    options.room = memory_room{1024.0, 0.0, 0.0, false};
    const run_result r = run_model("short_of_memory", {"herd", "hy", "x"}, options);
    EXPECT_EQ(r.status, 1);
    const auto want = reference("herd_hy_d");
    int64_t left_out = 0;
    for (const auto& [place, values] : want) {
        const auto at = r.lines.find("2 " + place);
        ASSERT_NE(at, r.lines.end()) << place;
        EXPECT_NEAR(std::stod(at->second[3]), values.first, 1e-6) << place;
        if (values.second == 0.0) {
            EXPECT_EQ(at->second[4], "0.000000") << place;
        } else {
            EXPECT_EQ(at->second[4], "NaN") << place;
            ++left_out;
        }
    }
    for (const auto& [place, fields] : r.lines) {
        if (fields[0] == "1") {
            EXPECT_EQ(fields[4], "0.000000") << place;
        }
    }
    EXPECT_NE(r.console.find(" write_solutions: file \"solutions\" holds no standard error for " +
                             std::to_string(left_out) +
                             " equations (written as NaN): not enough memory for the covariances "
                             "of the moved solutions: it needs "),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("   trait 2, effect 2, level 1\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("solutions and s.e. stored in file"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
