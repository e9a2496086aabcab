// Dense references for the structure tests: a Gauss-Jordan inverse, the Kronecker product in
// equation order, and a one-effect model whose group file sits on unit 51.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "base/array.h"
#include "base/units.h"
#include "model/model.h"
#include "sparse/hashm.h"
#include "support/test_support.h"

namespace quarnel::testing {

// A scratch folder of the running test alone (ctest runs the tests of a binary in parallel).
inline std::string test_folder(const char* prefix) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return scratch_folder(std::string(prefix) + "_" + t->test_suite_name() + "_" + t->name());
}

// Dense Gauss-Jordan inverse with partial pivoting, for the references.
inline Mat<double> dense_inverse(Mat<double> a) {
    const int64_t n = a.rows();
    Mat<double> x(n, n, 0.0);
    for (int64_t i = 1; i <= n; ++i) x(i, i) = 1.0;
    for (int64_t c = 1; c <= n; ++c) {
        int64_t p = c;
        for (int64_t r = c + 1; r <= n; ++r) {
            if (std::fabs(a(r, c)) > std::fabs(a(p, c))) p = r;
        }
        for (int64_t j = 1; j <= n; ++j) {
            std::swap(a(c, j), a(p, j));
            std::swap(x(c, j), x(p, j));
        }
        const double d = a(c, c);
        for (int64_t j = 1; j <= n; ++j) {
            a(c, j) /= d;
            x(c, j) /= d;
        }
        for (int64_t r = 1; r <= n; ++r) {
            if (r == c) continue;
            const double f = a(r, c);
            for (int64_t j = 1; j <= n; ++j) {
                a(r, j) -= f * a(c, j);
                x(r, j) -= f * x(c, j);
            }
        }
    }
    return x;
}

// S (x) Ginv in the equation order of one effect: level outer, trait inner.
inline Mat<double> kron(const Mat<double>& s, const Mat<double>& g) {
    const int64_t n = s.rows(), t = g.rows();
    Mat<double> k(n * t, n * t, 0.0);
    for (int64_t i = 1; i <= n; ++i)
        for (int64_t j = 1; j <= n; ++j)
            for (int64_t a = 1; a <= t; ++a)
                for (int64_t b = 1; b <= t; ++b)
                    k((i - 1) * t + a, (j - 1) * t + b) = s(i, j) * g(a, b);
    return k;
}

// A model of one random effect with `nlev` levels, two traits, group matrix `ginv` (taken as
// already inverted), random type `code`, and its file `file` on unit 51.
struct structure_case {
    model_description m;
    Vec<int32_t> offsets;
    sparse_hashm lhs;
    Mat<double> ginv;

    structure_case(int32_t nlev, int32_t code, const std::string& file_text) {
        allocate_model_arrays(m, 2, 1);
        m.pos_obs(1) = 1;
        m.pos_obs(2) = 2;
        m.pos_eff(1, 1) = m.pos_eff(1, 2) = 3;
        m.nlev(1) = nlev;
        m.effect_type(1) = 0;
        m.random_type(1) = code;
        m.group_size(1) = 1;
        ginv = Mat<double>(2, 2);
        ginv(1, 1) = 2.0;
        ginv(1, 2) = ginv(2, 1) = -0.5;
        ginv(2, 2) = 0.8;
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 2; ++j) m.G(1)(i, j) = ginv(i, j);
        offsets = level_offsets(m);
        const std::string dir = test_folder("structures");
        m.random_file(1) = dir + "/group.txt";
        write_file(m.random_file(1), file_text);
        reset_units();
        open_unit(51, m.random_file(1));
        INIT_SPARSE_HASHM(lhs, 2 * nlev, 1000);
    }
    ~structure_case() { reset_units(); }

    // The upper triangle of lhs against the upper triangle of `want`.
    void expect_upper(const Mat<double>& want, double tol) {
        const int32_t n = 2 * m.nlev(1);
        ASSERT_EQ(want.rows(), n);
        for (int32_t i = 1; i <= n; ++i) {
            for (int32_t j = i; j <= n; ++j) {
                EXPECT_NEAR(GET_ELEMENT_HASHM(i, j, lhs), want(i, j), tol) << i << "," << j;
            }
        }
    }
};

}  // namespace quarnel::testing
