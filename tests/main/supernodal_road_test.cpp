// The whole program on Mrode's Example 3.1 with the sparse package handing its work to the
// supernodal solver: the same "solutions" and standard errors as the default road.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// Rows of "solutions" as numbers (header skipped).
std::vector<std::vector<double>> read_solutions(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::vector<double> row;
        double v;
        while (s >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::vector<double>> run_mrode(bool supernodal, const std::string& name) {
    namespace fs = std::filesystem;
    const std::string dir = testing::scratch_folder(name);
    const fs::path data = fs::path(QUARNEL_TEST_DATA).parent_path().parent_path() / "e2e" / "mrode";
    for (const char* f : {"mrode31.dat", "mrode31.ped", "mrode31se.par"}) {
        fs::copy_file(data / f, fs::path(dir) / f);
    }
    testing::scoped_directory cwd(dir);
    reset_units();
    reset_tornixe_state();
    tornixe().use_kelpo = supernodal;
    const char* argv[] = {"quarnel", "mrode31se.par"};
    int status = 0;
    {
        console_capture quiet;
        status = quarnel_main(2, argv);
    }
    EXPECT_EQ(status, 0);
    reset_tornixe_state();
    return read_solutions(dir + "/solutions");
}

TEST(SupernodalRoad, MrodeSolutionsAndStandardErrorsEqualTheDefaultRoad) {
    const auto core = run_mrode(false, "core");
    const auto kelpo = run_mrode(true, "kelpo");
    ASSERT_EQ(core.size(), 20u);
    ASSERT_EQ(kelpo.size(), core.size());
    for (std::size_t i = 0; i < core.size(); ++i) {
        ASSERT_EQ(kelpo[i].size(), 5u);
        for (std::size_t c = 0; c < 5; ++c) EXPECT_NEAR(kelpo[i][c], core[i][c], 1e-6) << i;
    }
    EXPECT_NEAR(core[1][3], 4.358502, 1e-6);  // trait 2, sex 1: the published value
}

}  // namespace
}  // namespace quarnel
