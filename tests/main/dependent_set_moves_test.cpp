// The standard errors of solutions moved so that a dropped level of a covariable's holder reads
// 0, on both ways of finding a level's null vector (a small solve around the level, or a solve
// with the whole factor and covariances off the pattern from further solves), against the dense
// reference of tests/tools/dependent_set_reference.py; and a run without the memory for them,
// which writes the solutions and names the standard errors it leaves out.
#include "main/dependent_set_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "main/program.h"
#include "sparse/dense.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/package_fixture.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixer4.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

fs::path e2e_folder() { return fs::path(QUARNEL_TEST_DATA).parent_path().parent_path() / "e2e"; }

// The model of tests/e2e/covariable_centring's dependent-set rows: these fixed effects, then the
// animal (pedigree, default road).
std::string parameter_file(const std::vector<std::string>& effects) {
    const std::map<std::string, std::string> line = {
        {"herd", "0 2 12 cross"},  {"hy", "0 3 36 cross"}, {"a", "0 7 8 cross"},
        {"b", "0 8 8 cross"},      {"x", "0 6 1 cov"},     {"zherd", "0 9 12 cov 0 2"},
        {"zhy", "0 9 36 cov 0 3"}, {"zb", "0 9 8 cov 0 8"}};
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

constexpr int32_t block_n = 9;

// The equations of the crossed block below, with z centred (solved) and as written (the
// reference), and z's origin at each a level.
struct crossed_block {
    densem centred{block_n, Mat<double>(block_n, block_n, 0.0)};
    double written[block_n + 1][block_n + 1] = {};
    double origin[4] = {};
};

crossed_block make_crossed_block() {
    constexpr int32_t n = block_n;
    const int32_t cells[6][2] = {{1, 4}, {1, 5}, {2, 5}, {2, 6}, {3, 6}, {3, 4}};
    std::vector<std::vector<double>> z(4);  // values of z per a level
    std::vector<std::vector<int32_t>> b(4);
    for (int32_t c = 0; c < 6; ++c) {
        for (int32_t r = 0; r < 3; ++r) {
            z[static_cast<size_t>(cells[c][0])].push_back(30.0 + 7 * c + 2.5 * r * r - r);
            b[static_cast<size_t>(cells[c][0])].push_back(cells[c][1]);
        }
    }
    crossed_block f;
    double* origin = f.origin;
    for (int32_t a = 1; a <= 3; ++a) {
        for (const double v : z[static_cast<size_t>(a)]) origin[a] += v / 6.0;
    }
    // X'X with z centred (the equations solved) and as written (the reference).
    for (int32_t a = 1; a <= 3; ++a) {
        for (size_t r = 0; r < z[static_cast<size_t>(a)].size(); ++r) {
            const double v = z[static_cast<size_t>(a)][r];
            for (const bool as_written : {false, true}) {
                double x[n + 1] = {};
                x[a] = 1.0;
                x[b[static_cast<size_t>(a)][r]] = 1.0;
                x[6 + a] = as_written ? v : v - origin[a];
                for (int32_t i = 1; i <= n; ++i) {
                    for (int32_t j = 1; j <= n; ++j) {
                        if (as_written) {
                            f.written[i][j] += x[i] * x[j];
                        } else {
                            f.centred.x(i, j) += x[i] * x[j];
                        }
                    }
                }
            }
        }
    }
    return f;
}

// Classes a (levels 1-3) and b (4-6) crossed with empty cells, a1 b1, a1 b2, a2 b2, a2 b3,
// a3 b3, a3 b1, three records each (one dependency: the a's sum is the b's), and a covariable z
// nested in a (7-9), centred at each a level's mean. a3 ordered last is the level dropped; its
// covariable's shift moves along the whole block, so b2, which shares no record with a3,
// takes the covariance of b2 with z3 that the left-hand side's pattern lacks. Against the
// inverse of the equations as written (z not centred) less a3. Both local limits: the block is
// found by growing the local set from a3's neighbours, or by a solve with the whole factor.
TEST(DependentSetMoves, CovariancesOffThePatternEnterTheStandardErrorsOfTheMovedSolutions) {
    constexpr int32_t n = block_n;
    const crossed_block f = make_crossed_block();
    const double* origin = f.origin;
    const densem& centred = f.centred;
    const auto& written = f.written;
    // The reference: the inverse of the written equations less a3 (Gauss-Jordan, 8 x 8).
    std::vector<int32_t> kept = {1, 2, 4, 5, 6, 7, 8, 9};
    const size_t k = kept.size();
    std::vector<std::vector<double>> m(k, std::vector<double>(2 * k, 0.0));
    for (size_t r = 0; r < k; ++r) {
        for (size_t c = 0; c < k; ++c) m[r][c] = written[kept[r]][kept[c]];
        m[r][k + r] = 1.0;
    }
    for (size_t c = 0; c < k; ++c) {
        const double p = m[c][c];
        for (double& v : m[c]) v /= p;
        for (size_t r = 0; r < k; ++r) {
            if (r == c) continue;
            const double f = m[r][c];
            for (size_t q = 0; q < 2 * k; ++q) m[r][q] -= f * m[c][q];
        }
    }
    const std::vector<covariable_shift> shifts = {
        {1, 7, origin[1]}, {2, 8, origin[2]}, {3, 9, origin[3]}};
    const std::vector<covariable_shift> kept_shifts(shifts.begin(), shifts.end() - 1);
    for (const int32_t limit : {covariable_move_options{}.local_limit, 0}) {
        SCOPED_TRACE("local limit " + std::to_string(limit));
        reset_tornixe_state();
        sparse_ija A;
        CONVERT_DENSEM_IJA(A, centred);
        const int32_t last[] = {3};
        TORNIXER4("factorize", A, {.ordering_file = false, .order_last = last});
        const std::vector<int32_t> dropped = tornixe_find_dropped_equations(A);
        ASSERT_EQ(dropped, std::vector<int32_t>{3});
        Vec<double> share(n, 0.0);
        share(3) = 1.0;
        covariable_moves moves;
        covariable_move_options options;
        options.local_limit = limit;
        note_covariable_moves(A, shifts, dropped, share, Vec<uint8_t>(n, 1), moves, options);
        EXPECT_FALSE(moves.covariance.empty());
        TORNIXER4("inverse", A);
        Vec<double> se(n, 0.0);
        for (int32_t i = 1; i <= n; ++i) se(i) = std::sqrt(GET_ELEMENT_IJA(i, i, A));
        moved_standard_errors(kept_shifts, moves, A, se);
        EXPECT_EQ(se(3), 0.0);
        for (size_t r = 0; r < k; ++r) {
            const double want = std::sqrt(m[r][k + r]);
            EXPECT_NEAR(se(kept[r]), want, 1e-9 * want) << "equation " << kept[r];
        }
    }
    reset_tornixe_state();
}

// An allocation that fails in the moves (here every one in the local solves' region) leaves them
// out as a short memory does: no exception passes, the block's rows are named missing with the
// step, their standard errors are written NaN, and the held level keeps its 0. So does a vector
// asked for more than it can hold (std::length_error).
TEST(DependentSetMoves, AnAllocationFailingInTheMovesLeavesTheirRowsOutNamed) {
    for (const testing::allocation_refusal as :
         {testing::allocation_refusal::bad_alloc, testing::allocation_refusal::length_error}) {
        SCOPED_TRACE(as == testing::allocation_refusal::bad_alloc ? "bad_alloc" : "length_error");
        const crossed_block f = make_crossed_block();
        reset_tornixe_state();
        sparse_ija A;
        CONVERT_DENSEM_IJA(A, f.centred);
        const int32_t last[] = {3};
        TORNIXER4("factorize", A, {.ordering_file = false, .order_last = last});
        const std::vector<int32_t> dropped = tornixe_find_dropped_equations(A);
        ASSERT_EQ(dropped, std::vector<int32_t>{3});
        Vec<double> share(block_n, 0.0);
        share(3) = 1.0;
        const std::vector<covariable_shift> shifts = {
            {1, 7, f.origin[1]}, {2, 8, f.origin[2]}, {3, 9, f.origin[3]}};
        covariable_moves moves;
        {
            testing::failing_region_allocations failing(-1, as);
            EXPECT_NO_THROW(
                note_covariable_moves(A, shifts, dropped, share, Vec<uint8_t>(block_n, 1), moves));
            EXPECT_GT(failing.refused(), 0);
        }
        EXPECT_EQ(moves.missing, (std::vector<int32_t>{1, 2, 4, 5, 6, 7, 8, 9}));
        EXPECT_NE(
            moves.shortfall.find("the local solves of the moved solutions: an allocation failed"),
            std::string::npos)
            << moves.shortfall;
        TORNIXER4("inverse", A);
        Vec<double> se(block_n, 0.0);
        for (int32_t i = 1; i <= block_n; ++i) se(i) = std::sqrt(GET_ELEMENT_IJA(i, i, A));
        moved_standard_errors({shifts.begin(), shifts.end() - 1}, moves, A, se);
        EXPECT_EQ(se(3), 0.0);
        for (const int32_t i : moves.missing) EXPECT_TRUE(std::isnan(se(i))) << "equation " << i;
    }
    reset_tornixe_state();
}

// Two blocks of crossed classes, a1 a2 x b1 b2 (equations 1-4) and a3 a4 x b3 b4 (5-8), a
// covariable x (9) over both, and four animals (10-13) with records in both blocks and a prior.
// b2 and b4 are ordered last and dropped, each holding a shift of x: their null vectors are
// exact by hand, v = b1 - a1 - a2 + b2 (b3 - a3 - a4 + b4), 0 on x, on the animals and on the
// other block. The move touches exactly that: no entry elsewhere, as a crossing class or a
// solve's rounding would leave.
TEST(DependentSetMoves, AMoveTouchesExactlyItsDependentSet) {
    constexpr int32_t n = 13;
    densem A_dense{n, Mat<double>(n, n, 0.0)};
    int32_t record = 0;
    for (int32_t block = 0; block < 2; ++block) {
        for (int32_t a = 1; a <= 2; ++a) {
            for (int32_t b = 3; b <= 4; ++b) {
                for (int32_t r = 0; r < 2; ++r, ++record) {
                    double x[n + 1] = {};
                    x[4 * block + a] = 1.0;
                    x[4 * block + b] = 1.0;
                    x[9] = (record % 5) - 2.0 + 0.25 * block;
                    x[10 + record % 4] = 1.0;
                    for (int32_t i = 1; i <= n; ++i) {
                        for (int32_t j = 1; j <= n; ++j) A_dense.x(i, j) += x[i] * x[j];
                    }
                }
            }
        }
    }
    for (int32_t i = 10; i <= n; ++i) A_dense.x(i, i) += 2.0;
    reset_tornixe_state();
    sparse_ija A;
    CONVERT_DENSEM_IJA(A, A_dense);
    const int32_t last[] = {4, 8};
    TORNIXER4("factorize", A, {.ordering_file = false, .order_last = last});
    const std::vector<int32_t> dropped = tornixe_find_dropped_equations(A);
    ASSERT_EQ(dropped, (std::vector<int32_t>{4, 8}));
    const std::vector<covariable_shift> shifts = {{4, 9, 0.75}, {8, 9, -1.5}};
    Vec<double> share(n, 0.0);
    share(4) = 1.0;
    share(8) = 1.0;
    Vec<uint8_t> start(n, 0);
    for (int32_t i = 1; i <= 8; ++i) start(i) = 1;
    for (const int32_t limit : {covariable_move_options{}.local_limit, 0}) {
        SCOPED_TRACE("local limit " + std::to_string(limit));
        covariable_moves moves;
        covariable_move_options options;
        options.local_limit = limit;
        note_covariable_moves(A, shifts, dropped, share, start, moves, options);
        EXPECT_TRUE(moves.missing.empty());
        // w_x = 0.75 v_b2 - 1.5 v_b4, less the held levels b2 and b4.
        const std::map<int32_t, double> want = {{1, -0.75}, {2, -0.75}, {3, 0.75},
                                                {5, 1.5},   {6, 1.5},   {7, -1.5}};
        std::map<int32_t, double> got;
        for (const covariable_moves::entry& e : moves.direction) {
            EXPECT_EQ(e.equation, 9);
            got[e.row] = e.value;
        }
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [row, value] : want) {
            ASSERT_TRUE(got.count(row)) << "row " << row;
            EXPECT_NEAR(got[row], value, 1e-12) << "row " << row;
        }
    }
    reset_tornixe_state();
}

// herd_hy: the herds dropped, each moving its herd-years (local solves of 3 equations); zherd: a
// second covariable nested in the herds moved with them; zherd_a: the same beside a class that
// crosses the herds (its levels in every herd's local set, and 0 in its null vector); ba: b
// first, a level of b dropped in each block of a x b, whose null vector takes the whole block
// (the local solve grows); ab_zb: a covariable nested in b, whose shift at each block's dropped
// b level moves along the block. A limit of 0 equations takes every null vector from a solve
// with the whole factor, which gives rounding noise on every equation and so covariances off
// the left-hand side's pattern.
TEST(DependentSetMoves, StandardErrorsOfMovedSolutionsEqualTheDenseReferenceOnEitherPath) {
    const struct {
        const char* row;
        std::vector<std::string> effects;
    } models[] = {{"herd_hy_d", {"herd", "hy", "x"}},
                  {"zherd_d", {"herd", "hy", "x", "zherd"}},
                  {"zherd_a_d", {"herd", "hy", "x", "zherd", "a"}},
                  {"ba_d", {"b", "a", "x"}},
                  {"ab_zb_d", {"a", "b", "x", "zb"}}};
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

// Blocks of na x nb crossed levels, every cell with `records` records, and m covariables nested in
// b (values drawn, seeded): the equations a, b, then z(k, j) by b level and covariable, block after
// block; the covariables' equations are independent of the rest. The last b level of each block is
// ordered last and dropped, and holds the shifts of its m covariables; every other b level keeps
// its own.
struct nested_blocks {
    sparse_ija A;
    std::vector<covariable_shift> shifts;  // by target
    std::vector<int32_t> dropped;
    Vec<double> share;
    Vec<uint8_t> levels;  // the equations of a and b, where moves start (the covariables' are not)
};

nested_blocks make_nested_blocks(int32_t blocks, int32_t na, int32_t nb, int32_t m, int records) {
    const int32_t per_block = na + nb + m * nb;
    testing::mme_builder x(blocks * per_block, 0);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    nested_blocks f;
    f.levels = Vec<uint8_t>(blocks * per_block, 0);
    std::vector<int32_t> last;
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t a0 = k * per_block, b0 = a0 + na, z0 = b0 + nb;
        for (int32_t e = a0 + 1; e <= z0; ++e) f.levels(e) = 1;
        for (int32_t i = 1; i <= na; ++i) {
            for (int32_t j = 1; j <= nb; ++j) {
                for (int r = 0; r < records; ++r) {
                    std::vector<std::pair<int32_t, double>> row = {{a0 + i, 1.0}, {b0 + j, 1.0}};
                    for (int32_t c = 1; c <= m; ++c)
                        row.push_back({z0 + (j - 1) * m + c, value(rng)});
                    for (const auto& [e, v] : row) {
                        for (const auto& [g, w] : row) {
                            if (e <= g) x.add(e, g, v * w);
                        }
                    }
                }
            }
        }
        for (int32_t j = 1; j <= nb; ++j) {
            for (int32_t c = 1; c <= m; ++c)
                f.shifts.push_back({b0 + j, z0 + (j - 1) * m + c, 0.5 + 0.25 * c});
        }
        last.push_back(b0 + nb);
    }
    f.A = testing::to_ija(x.matrix());
    TORNIXER4("factorize", f.A, {.ordering_file = false, .order_last = last});
    f.dropped = tornixe_find_dropped_equations(f.A);
    f.share = Vec<double>(f.A.n, 0.0);
    for (const int32_t d : f.dropped) f.share(d) = 1.0;
    return f;
}

// The lines of trait 2 against the reference of `row`: every solution equal; the standard errors
// of the effects in `kept` equal, of the levels held at 0 still 0, the others NaN. Returns how
// many are NaN.
int64_t expect_left_out(const run_result& r, const std::string& row,
                        const std::vector<std::string>& kept) {
    int64_t left_out = 0;
    for (const auto& [place, values] : reference(row)) {
        const auto at = r.lines.find("2 " + place);
        EXPECT_NE(at, r.lines.end()) << place;
        if (at == r.lines.end()) continue;
        EXPECT_NEAR(std::stod(at->second[3]), values.first, 1e-6) << place;
        const std::string effect = place.substr(0, place.find(' '));
        if (std::find(kept.begin(), kept.end(), effect) != kept.end()) {
            EXPECT_NEAR(std::stod(at->second[4]), values.second, 1e-6) << place;
        } else if (values.second == 0.0) {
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
    return left_out;
}

// Twelve blocks of 8 x 8 crossed levels with 16 covariables nested in b, on local solves: the
// directions sum 16 parts for each entry of a level's null vector, more than the local solves
// took. With the room raised until a step is short beyond the local solves, the directions are
// (their need said), and every move is left out: the rows of every block, none computed.
TEST(DependentSetMoves, WithoutRoomForTheDirectionsEveryMoveIsLeftOutNamed) {
    reset_tornixe_state();
    nested_blocks f = make_nested_blocks(12, 8, 8, 16, 3);
    ASSERT_EQ(f.dropped.size(), 12u);
    covariable_moves moves;
    for (double room = 64.0 * 1024.0; room < 64.0 * 1024.0 * 1024.0; room *= 1.02) {
        moves = covariable_moves{};
        covariable_move_options options;
        options.local_limit = 16;
        options.room = memory_room{room, 0.0, 0.0, false};
        note_covariable_moves(f.A, f.shifts, f.dropped, f.share, f.levels, moves, options);
        if (moves.shortfall.find("the local solves") != 0) break;
    }
    EXPECT_EQ(moves.shortfall.find("the directions of the moved solutions: it needs "), 0u)
        << moves.shortfall;
    EXPECT_TRUE(moves.direction.empty());
    EXPECT_TRUE(moves.covariance.empty());
    // The levels of every block but the held one (the covariables are no part of a move).
    std::vector<int32_t> rows;
    for (int32_t k = 0; k < 12; ++k) {
        for (int32_t e = 1; e < 16; ++e) rows.push_back(k * (16 + 8 * 16) + e);
    }
    EXPECT_EQ(moves.missing, rows);
    reset_tornixe_state();
}

// Without room even for the index of the left-hand side, no move is computed: every solution is
// written, each standard error that a move may change (the herds' and herd-years', whose
// dependencies the moves follow) is NaN and the run names them, the step and its need, and
// fails; the levels held at 0 keep their 0, the empty trait-1 equations theirs, and the
// covariable's and the animals' standard errors, which no move changes, are the sparse
// inverse's.
TEST(DependentSetMoves, WithoutTheMemoryTheSolutionsAreWrittenAndTheStandardErrorsLeftOutNamed) {
    covariable_move_options options;
    options.room = memory_room{1024.0, 0.0, 0.0, false};
    const run_result r = run_model("short_of_memory", {"herd", "hy", "x"}, options);
    EXPECT_EQ(r.status, 1);
    const int64_t left_out = expect_left_out(r, "herd_hy_d", {"3", "4"});
    EXPECT_NE(r.console.find(" write_solutions: file \"solutions\" holds no standard error for " +
                             std::to_string(left_out) +
                             " equations (written as NaN): not enough memory for the local "
                             "solves of the moved solutions (12 dropped levels): it needs "),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("   trait 2, effect 2, level 1\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("solutions and s.e. stored in file"), std::string::npos);
}

// On the whole-factor road (a local limit of 0) in the crossed blocks of a x b with a covariable
// nested in b, with room for the local solves' index but not for the whole solves' vectors (the
// room raised until the run says so): the blocks' levels and their covariables are NaN and
// named with the step, the covariable x and the animals keep the sparse inverse's standard
// errors, status 1.
TEST(DependentSetMoves, WithoutRoomForTheWholeSolvesTheBlocksAreLeftOutAndTheRestKept) {
    run_result r;
    bool whole_short = false;
    for (double room = 1024.0; room <= 256.0 * 1024.0 && !whole_short; room += 512.0) {
        covariable_move_options options;
        options.local_limit = 0;
        options.room = memory_room{room, 0.0, 0.0, false};
        r = run_model("whole_short", {"a", "b", "x", "zb"}, options);
        whole_short =
            r.console.find("for the moved levels' null vectors by whole solves: it needs ") !=
            std::string::npos;
    }
    ASSERT_TRUE(whole_short) << r.console;
    EXPECT_EQ(r.status, 1);
    const int64_t left_out = expect_left_out(r, "ab_zb_d", {"3", "5"});
    EXPECT_GT(left_out, 0);
    EXPECT_NE(r.console.find("holds no standard error for " + std::to_string(left_out) +
                             " equations (written as NaN)"),
              std::string::npos)
        << r.console;
}

}  // namespace
}  // namespace quarnel
