// Fixtures of the pedigree tests: pedigree and reference files from tests/pedigree/data (made by
// tests/tools/pedigree_reference.py) and small pedigrees written as (sire, dam) lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/array.h"
#include "support/test_support.h"

namespace quarnel::pedtest {

inline std::string data_path(const std::string& name) {
    return std::string(QUARNEL_TEST_DATA) + "/" + name;
}

// A 2 x n pedigree from "animal sire dam" lines (animals 1..n in order).
inline Mat<int32_t> read_ped(const std::string& path) {
    std::istringstream in(testing::read_file(path));
    std::vector<std::pair<int32_t, int32_t>> rows;
    int32_t a, s, d;
    while (in >> a >> s >> d) rows.emplace_back(s, d);
    Mat<int32_t> ped(2, static_cast<int64_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        ped(1, i + 1) = rows[i].first;
        ped(2, i + 1) = rows[i].second;
    }
    return ped;
}

// Numbers of a reference file in reading order.
inline std::vector<double> read_numbers(const std::string& path) {
    std::istringstream in(testing::read_file(path));
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

// A rows x cols matrix stored row by row in a reference file.
inline Mat<double> read_matrix(const std::string& path, int64_t rows, int64_t cols) {
    const std::vector<double> v = read_numbers(path);
    Mat<double> m(rows, cols);
    for (int64_t i = 1; i <= rows; ++i) {
        for (int64_t j = 1; j <= cols; ++j)
            m(i, j) = v[static_cast<size_t>((i - 1) * cols + j - 1)];
    }
    return m;
}

// A pedigree from (sire, dam) pairs of animals 1, 2, ...
inline Mat<int32_t> ped_of(std::initializer_list<std::pair<int32_t, int32_t>> parents) {
    Mat<int32_t> ped(2, static_cast<int64_t>(parents.size()));
    int64_t i = 0;
    for (const auto& [s, d] : parents) {
        ++i;
        ped(1, i) = s;
        ped(2, i) = d;
    }
    return ped;
}

// The vector x of the reference products: x(i) = ((37 i) mod 101) / 101 - 0.5.
inline double ref_x(int64_t i) { return static_cast<double>((37 * i) % 101) / 101.0 - 0.5; }

// |a - b| within 1e-12, relative for magnitudes above 1.
inline bool close12(double a, double b) {
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

}  // namespace quarnel::pedtest
