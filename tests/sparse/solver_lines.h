// Comparing console output of the iterative solvers with reference lines: whole lines as text,
// or free-format lines item by item with numbers within a relative tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quarnel::fixtures {

inline std::string solver_golden(const std::string& name) {
    return testing::read_file(std::string(QUARNEL_TEST_DATA) + "/solver_" + name + ".txt");
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Blank-separated items of a free-format line; numbers compared within `rel` of each other,
// other items as text.
inline void expect_same_items(const std::string& got, const std::string& want, double rel) {
    std::istringstream g(got), w(want);
    std::string a, b;
    for (;;) {
        const bool more_g = static_cast<bool>(g >> a);
        const bool more_w = static_cast<bool>(w >> b);
        ASSERT_EQ(more_g, more_w) << got << "\n" << want;
        if (!more_g) return;
        char* end_a = nullptr;
        char* end_b = nullptr;
        const double x = std::strtod(a.c_str(), &end_a);
        const double y = std::strtod(b.c_str(), &end_b);
        if (*end_a == '\0' && *end_b == '\0' && end_a != a.c_str()) {
            EXPECT_NEAR(x, y, rel * std::fabs(y)) << got << "\n" << want;
        } else {
            EXPECT_EQ(a, b) << got << "\n" << want;
        }
    }
}

}  // namespace quarnel::fixtures
