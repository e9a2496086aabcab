// Fixture of the sparse package's entry tests: a fresh package state and a working folder of
// the test's own (the package writes its files in the working directory), plus small helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/array.h"
#include "sparse/ija.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixer4.h"
#include "support/test_support.h"

namespace quarnel::testing {

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_tornixe_state();
        home_ = std::filesystem::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ =
            scratch_folder(std::string("package_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(home_);
        reset_tornixe_state();
    }
    const std::string& dir() const { return dir_; }
    bool exists(const std::string& file) const {
        return std::filesystem::exists(std::filesystem::path(dir_) / file);
    }
    std::string bytes_of(const std::string& file) const { return read_file(dir_ + "/" + file); }

  private:
    std::filesystem::path home_;
    std::string dir_;
};

// The test matrix as the package takes it.
inline sparse_ija to_ija(const ija_matrix& M) {
    sparse_ija A;
    A.n = M.n;
    A.nel = M.nza();
    A.ia = M.ia;
    A.ja = M.ja;
    A.a = M.a;
    return A;
}

inline double max_abs_diff(const Vec<double>& x, const Vec<double>& y) {
    double m = 0.0;
    for (int64_t i = 1; i <= x.size(); ++i) m = std::max(m, std::fabs(x(i) - y(i)));
    return m;
}

inline double max_abs(const Vec<double>& x) {
    double m = 0.0;
    for (double v : x) m = std::max(m, std::fabs(v));
    return m;
}

// The 4-byte value at `offset` of a byte string (little-endian files).
template <class T>
T bytes_at(const std::string& bytes, size_t offset) {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

}  // namespace quarnel::testing
