// Regression of G on A22 over all elements and over the diagonals, the correlation of genomic
// and pedigree inbreeding, the mean squared off-diagonal difference and the inverse check.
#include "genomic/gmatrix/g_regression.h"

#include <cmath>
#include <cstdint>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/matrix_utils.h"
#include "dense/timed_blas.h"
#include "genomic/matrixfiles/matrix_files.h"
#include "genomic/quality/vector_statistics.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

// The fitted line y = b0 + b1 x and the correlation r of x and y; in this file x is an element of
// A22 and y the matching element of G.
struct line_fit {
    double b0 = 0.0, b1 = 0.0, r = 0.0;
};

// Least squares y = b0 + b1 x from the five sums over `count` pairs.
line_fit fit_from_sums(double sx, double sxx, double sy, double syy, double sxy, double count) {
    // The pairs (1,2), (2,4), (3,6) give sx 6, sxx 14, sy 12, syy 56, sxy 28, hence cov 2, var_a
    // 1, var_g 4 and b1 = 2, b0 = 0, r = 1. A constant x makes var_a 0 and a single pair divides
    // by 0, so the results are then not usable numbers; callers that go on to use them must test
    // them first.
    const double cov = (sxy - sx * sy / count) / (count - 1.0);
    const double var_a = (sxx - sx * sx / count) / (count - 1.0);
    const double var_g = (syy - sy * sy / count) / (count - 1.0);
    line_fit f;
    f.b1 = cov / var_a;
    f.b0 = (sy - f.b1 * sx) / count;
    f.r = cov / std::sqrt(var_g * var_a);
    return f;
}

void print_fit(const char* heading, const char* corr_label, const line_fit& f) {
    list_write();
    console_line(heading);
    console_line("    Estimating Regression Coefficients G = b0 11' + b1 A + e");
    write_format(6, "(a,2f10.3)", fmt_list("    Regression coefficients b0 b1 = ", f.b0, f.b1));
    list_write();
    write_format(6, "(a,f10.3)", fmt_list(corr_label, f.r));
}

line_fit regress_all(const densem& G, const densem& A22) {
    // The loop below runs over both arrays with the order of G alone, so unequal orders have to
    // end here.
    if (A22.n != G.n) {
        list_write("RegGonA: error matrix dimension not match", A22.n, G.n);
        stop(1);
    }
    // The product is formed in 64 bits: an order of 50000 already has 2.5e9 elements, more than an
    // int32_t holds.
    const int64_t nn = static_cast<int64_t>(G.n) * G.n;
    const double* x = A22.x.data();
    const double* y = G.x.data();
    double sx = 0.0, sxx = 0.0, sy = 0.0, syy = 0.0, sxy = 0.0;
    // Both matrices are walked in storage order, so k addresses the same row and column in each.
    // The full square enters the sums, the diagonal once and both triangles.
    for (int64_t k = 0; k < nn; ++k) {
        sx += x[k];
        sxx += x[k] * x[k];
        sy += y[k];
        syy += y[k] * y[k];
        sxy += x[k] * y[k];
    }
    const line_fit f = fit_from_sums(sx, sxx, sy, syy, sxy, static_cast<double>(nn));
    print_fit(" All elements - Diagonal / Off-Diagonal", "    Correlation all elements G & A", f);
    return f;
}

}  // namespace

void RegGonA(densem& G, const densem& A22, bool adjust) {
    // The fit is printed inside regress_all, so the coefficients are on the console before the
    // test below can stop the run.
    const line_fit f = regress_all(G, A22);
    if (!adjust || G.n < 1) return;
    // A constant A22 (or a single element) leaves no line to invert; writing its non-finite
    // coefficients into G would poison every later step.
    if (!std::isfinite(f.b0) || !std::isfinite(f.b1) || f.b1 == 0.0) {
        list_write(
            "ERROR: RegGonA() regression coefficients are not finite or b1 is 0; "
            "G cannot be adjusted");
        stop(1);
    }
    const int64_t nn = static_cast<int64_t>(G.n) * G.n;
    double* g = G.x.data();
    // Inverts the fitted line element by element: with b0 = 0.1 and b1 = 0.8 an element 0.9
    // becomes 1.0. A new regression of the adjusted G on A22 would give b0 = 0 and b1 = 1, up to
    // rounding.
    for (int64_t k = 0; k < nn; ++k) g[k] = (g[k] - f.b0) / f.b1;
}

// The string argument is ignored and the returned fit is dropped; the printed lines are the whole
// effect.
void RegGonA_2(const densem& G, const densem& A22, std::string_view) { regress_all(G, A22); }

void RegGonADiag(const densem& G, const densem& A22) {
    if (A22.n != G.n) {
        list_write("RegGonADiag: error matrix dimension not match", A22.n, G.n);
        stop(1);
    }
    // Copies of the two diagonals, so the sums run over n pairs instead of n * n. With one animal
    // the fit divides by 0, and the result is printed without stopping the run.
    const Vec<double> x = diagonal_r8(A22.x.ref()), y = diagonal_r8(G.x.ref());
    double sx = 0.0, sxx = 0.0, sy = 0.0, syy = 0.0, sxy = 0.0;
    for (int64_t i = 1; i <= G.n; ++i) {
        sx += x(i);
        sxx += x(i) * x(i);
        sy += y(i);
        syy += y(i) * y(i);
        sxy += x(i) * y(i);
    }
    print_fit(" Diagonal elements", "    Correlation diagonal elements G & A",
              fit_from_sums(sx, sxx, sy, syy, sxy, static_cast<double>(G.n)));
}

void cor_genomic_pedigree_inbreeding(const Vec<double>& x, const Vec<double>& y) {
    list_write();
    console_line(" Correlation of Genomic Inbreeding and Pedigree Inbreeding");
    // The two optional arguments are left empty, and the message level of the run is passed on to
    // correlation_report.
    const double r = correlation_report(x, y, std::nullopt, std::nullopt, genomic().opt.msg);
    write_format(6, "(a,f10.4)", fmt_list("     Correlation: ", r));
}

void avg_offdiag_gma22(std::string_view fname, const densem& G, const densem& A22) {
    const int64_t n = G.n;
    double s = 0.0;
    for (int64_t j = 1; j <= n; ++j) {
        const double* g = G.x.col(j);
        const double* a = A22.x.col(j);
        // Only elements below the diagonal are read, which relies on both matrices being
        // symmetric. A22 must have the order of G, because its columns are read with n taken from
        // G.
        for (int64_t i = j + 1; i <= n; ++i) s += (g[i - 1] - a[i - 1]) * (g[i - 1] - a[i - 1]);
    }
    // With fewer than two animals there is no pair: the mean is reported as 0.
    const double d = n > 1 ? 2.0 * s / static_cast<double>(n * (n - 1)) : 0.0;
    // Printed before the file is opened, so the value is on the console even if the file fails.
    list_write("Average of [offdiag(G)-offdiag(A22)]**2:", d);
    // A file that cannot be written ends the run, after the unit's line that names it and why:
    // a result asked for is never left out with status 0.
    try {
        open_unit(matrix_file_unit, fname, result_file_options());
    } catch (const stop_error&) {
        console_line("ERROR: write error; file=" + std::string(trim(fname)));
        throw;
    }
    write_line(matrix_file_unit, list_text(d));
    close_unit(matrix_file_unit);
}

void check_inverse(const densem& X, const densem& Xinv, std::string_view name) {
    const int32_t n = X.n;
    densem P;
    INIT_DENSEM(P, n);
    // The product is skipped for an empty matrix; the extremes then keep their infinite start
    // values, and the sums and the deviation stay 0.
    if (n > 0) dgemm_product(n, n, n, Xinv.x.data(), X.x.data(), P.x.data());
    console_line(" Check Inverse as Xinv*X=I of " + std::string(trim(name)));
    const int64_t nn = static_cast<int64_t>(n) * n;
    const double* p = P.x.data();
    double vmax = -HUGE_VAL, vmin = HUGE_VAL, total = 0.0, trace = 0.0, dev = 0.0;
    for (int64_t k = 0; k < nn; ++k) {
        vmax = std::fmax(vmax, p[k]);
        vmin = std::fmin(vmin, p[k]);
        total += p[k];
    }
    // A second pass by row and column is needed to know where the identity has its ones. For an
    // exact inverse the trace is n, the off-diagonal sum 0 and dev 0.
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) {
            const double e = P.x(i, j) - (i == j ? 1.0 : 0.0);
            dev = std::fmax(dev, std::fabs(e));
        }
        trace += P.x(j, j);
    }
    write_format(6, "(a,g11.4)", fmt_list("              maxval: ", vmax));
    write_format(6, "(a,g11.4)", fmt_list("              minval: ", vmin));
    write_format(6, "(a,g11.4)", fmt_list("               trace: ", trace));
    // This sum is signed, so +0.1 and -0.1 cancel in it; the largest absolute deviation on the
    // next line does not cancel.
    write_format(6, "(a,g11.4)", fmt_list("    sum off-diagonal: ", total - trace));
    write_format(6, "(a,g11.4)", fmt_list("  max[abs(Xinv*X-I)]: ", dev));
    DESTROY_DENSEM(P);
}

}  // namespace quarnel
