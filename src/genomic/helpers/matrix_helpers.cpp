// Small dense-matrix helpers of the genomic module: statistics over selected animals, random
// steps, diagonal writer and builder, missing-code numbering and the storage-type guards.
#include "genomic/helpers/matrix_helpers.h"

#include <cfloat>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/a22inverse/a22i_diag_sampling.h"

namespace quarnel {

// Copies the selected rows and columns into a square work matrix and takes all figures from that
// copy, which needs room for b * b doubles for b selected animals.
void matrix_statistics_subset(const densem& matrix, const matrix_descriptor& descriptor,
                              const Vec<int32_t>& flags) {
    const int32_t n = matrix.n;
    std::vector<int32_t> sel;
    // Flag 0 selects an animal. Animals beyond the end of a shorter flag vector are left out.
    for (int32_t i = 1; i <= n && i <= static_cast<int32_t>(flags.size()); ++i) {
        if (flags(i) == 0) sel.push_back(i);
    }
    const int32_t b = static_cast<int32_t>(sel.size());
    Mat<double> S(b, b, 0.0);
    for (int32_t j = 1; j <= b; ++j) {
        for (int32_t i = 1; i <= b; ++i) S(i, j) = matrix.x(sel[i - 1], sel[j - 1]);
    }
    // Diagonal.
    double sd = 0.0, dmin = DBL_MAX, dmax = -DBL_MAX;
    for (int32_t i = 1; i <= b; ++i) {
        sd += S(i, i);
        dmin = std::min(dmin, S(i, i));
        dmax = std::max(dmax, S(i, i));
    }
    const double md = b > 0 ? sd / b : 0.0;
    double vd = 0.0;
    for (int32_t i = 1; i <= b; ++i) vd += (S(i, i) - md) * (S(i, i) - md);
    // Sample variance with divisor b - 1; a single animal gets 0.
    vd = b > 1 ? vd / (b - 1) : 0.0;
    if (b == 0) dmin = dmax = 0.0;
    // Off-diagonal: all elements minus the diagonal.
    const int64_t m = static_cast<int64_t>(b) * b - b;
    double st = 0.0;
    for (int32_t j = 1; j <= b; ++j) {
        for (int32_t i = 1; i <= b; ++i) st += S(i, j);
    }
    // The mean comes from the full sum less the diagonal: for a diagonal of 1, 1 and 0.5
    // elsewhere, (3 - 2) / 2 = 0.5. m is 64-bit because b * b passes the 32-bit range from b =
    // 46341.
    const double mo = m > 0 ? (st - sd) / static_cast<double>(m) : 0.0;
    double ssq = 0.0, omin = DBL_MAX, omax = -DBL_MAX;
    for (int32_t j = 1; j <= b; ++j) {
        for (int32_t i = 1; i <= b; ++i) {
            // Every element, then the diagonal taken out again.
            const double e = S(i, j) - mo;
            ssq += e * e;
            if (i == j) {
                ssq -= e * e;
            } else {
                omin = std::min(omin, S(i, j));
                omax = std::max(omax, S(i, j));
            }
        }
    }
    // Fewer than two animals leave no pair: report zeros, not divisions by zero or sentinels.
    const double vo = m > 1 ? ssq / static_cast<double>(m - 1) : 0.0;
    if (m == 0) omin = omax = 0.0;
    const auto f3 = [](double v) { return fmt_F(v, 10, 3); };
    console_line("");
    console_line(" Statistic of " + std::string(trim(descriptor.description)));
    console_line(std::string(19, ' ') + "             N      Mean       Min       Max       Var");
    console_line("     Diagonal      " + fmt_I(b, 14) + f3(md) + f3(dmin) + f3(dmax) + f3(vd));
    console_line("     Off-diagonal  " + fmt_I(m, 14) + f3(mo) + f3(omin) + f3(omax) + f3(vo));
    console_line("");
}

// Advances the caller's four state words through the references, so successive calls must pass the
// same variables.
uint32_t xorshift128_step(uint32_t& x, uint32_t& y, uint32_t& z, uint32_t& w) {
    return xorshift128_next(x, y, z, w);
}

// The state is also the result: 1 gives 270369. A state of 0 stays 0 for good, so the seed must be
// nonzero.
uint32_t xorshift32_step(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

void write_diagonal_densem(int unit, const densem& m) {
    for (int32_t i = 1; i <= m.n; ++i) write_line(unit, fmt_F(m.x(i, i), 10, 6));
}

// Codes already in column 4 are kept and each zero gets the next number after base: 7, 0, 0 with
// base 100 becomes 7, 101, 102. base must be no smaller than the largest code present, or a new
// number could repeat one. With n at 0 or below, codes is left untouched.
void number_missing_col4(const Mat<int32_t>& table, int32_t n, int32_t base, Vec<int32_t>& codes) {
    if (n <= 0) return;
    int32_t next = base;
    for (int32_t i = 1; i <= n; ++i) {
        codes(i) = table(i, 4);
        if (codes(i) == 0) codes(i) = ++next;
    }
}

// Whatever m held is released first, and the new matrix has order n. Only the diagonal is assigned
// here, and v must hold at least n values.
void diag_densem_from_vector(int32_t n, densem& m, const Vec<double>& v) {
    DESTROY_DENSEM(m);
    INIT_DENSEM(m, n);
    for (int32_t i = 1; i <= n; ++i) m.x(i, i) = v(i);
}

bool any_equal_17(int32_t n, std::span<const int32_t> values) {
    // n is cut to the length of values, so a larger n reads nothing past the end, and a negative n
    // is treated as 0 before the unsigned conversion.
    const size_t k = n > 0 ? std::min(static_cast<size_t>(n), values.size()) : 0;
    for (size_t i = 0; i < k; ++i) {
        if (values[i] == 17) return true;
    }
    return false;
}

void check_storage_type(const matrix_descriptor& d, std::string_view type) {
    // Only the stored type is trimmed; the caller must pass `type` without padding blanks, or
    // equal names would not match and the run would stop.
    if (trim(d.storage) == type) return;
    stop_with("Wrong Type: " + std::string(trim(d.description)) + " " + std::string(trim(d.fname)) +
              " " + std::string(trim(d.storage)));
}

}  // namespace quarnel
