// The APY inverse kernels (whole P and block-wise), the Cholesky entry and the module printers.
#include "genomic/apy/apy_inverse.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/timed_call.h"
#include "dense/timed_lapack.h"
#include "genomic/state/apy_record.h"
#include "genomic/apy/apy_tiles.h"

namespace quarnel {

namespace {

// Computes the APY inverse in place on the three blocks. Gpp is inverted, P = inv(Gpp) Gpy is
// formed, and for each non-core animal the remainder s = gyy - Gpy' P is inverted to w. The blocks
// then become Gpp = inv(Gpp) + P W P', Gpy = -P W and gyy = w, where W is the diagonal matrix of
// the w. One kernel holds all of P, while the other works through Gpy a few columns at a time to
// save memory. The order of steps matters in both, because each overwrites its input.
constexpr std::string_view default_format = "(100ES12.4)";

void stage_line(std::string_view text) {
    double seconds = 0.0;
    // Reads the timer that the preceding apy_timer_start call set going, so each stage needs its
    // own start.
    apy_timer("stop", &seconds);
    console_line(std::string(text) + apy_seconds_field(seconds));
}

[[noreturn]] void nonpositive_stop(std::string_view text, int32_t column, double s) {
    console_line(std::string(text) + fmt_I(column, 10) + fmt_ES(s, 12, 4));
    console_line(" This is most likely caused by a particular version of the MKL library.");
    stop(1);
}

// inv(Gpp) in place (both triangles), timed, with its copy and trace.
void invert_core(int32_t np, Mat<double>& Gpp, bool trace, Mat<double>* inverse_copy) {
    apy_timer_start("start");
    int32_t status = 0;
    GETINVERSE(Gpp.data(), np, status);
    stage_line(" ... Inversion of Gpp elapsed time");
    // The copy must be taken here: the rank-k update at the end of the kernels adds to Gpp, and
    // the plain inverse is then gone.
    if (inverse_copy) *inverse_copy = Gpp;
    if (trace) print_apy_matrix(np, np, Gpp.data(), " - inv(Gpp)");
}

// The symmetric block matrix of order np + ny from the blocks, printed as " - Whole Gi_apy".
void print_whole(int32_t np, int32_t ny, const Mat<double>& Gpp, const Mat<double>& Gpy,
                 const Vec<double>& gyy) {
    const int32_t n = np + ny;
    // Starting from zero supplies the elements between different non-core animals, which no block
    // stores.
    Mat<double> w(n, n, 0.0);
    for (int32_t j = 1; j <= np; ++j)
        for (int32_t i = 1; i <= np; ++i) w(i, j) = Gpp(i, j);
    for (int32_t j = 1; j <= ny; ++j) {
        for (int32_t i = 1; i <= np; ++i) {
            w(i, np + j) = Gpy(i, j);
            w(np + j, i) = Gpy(i, j);
        }
        w(np + j, np + j) = gyy(j);
    }
    print_apy_matrix(n, n, w.data(), " - Whole Gi_apy");
}

}  // namespace

void print_apy_matrix(int32_t n, int32_t m, const double* a, std::optional<std::string_view> title,
                      std::optional<std::string_view> format) {
    if (title) console_line(trim(*title));
    const auto program = compile_format(trim(fit(format.value_or(default_format), 32)));
    for (int32_t i = 1; i <= n; ++i) {
        fmt_list row;
        // The matrix is stored by columns: with n = 3, row 2 of column 3 is at index 2 * 3 + 1 =
        // 7. The offset is computed in 64 bits so that a large matrix does not overflow it.
        for (int32_t j = 1; j <= m; ++j) row << a[(int64_t(j) - 1) * n + (i - 1)];
        write_format(console_unit, *program, row);
    }
}

void print_apy_vector(int32_t n, const double* v, std::optional<std::string_view> title,
                      std::optional<std::string_view> format, std::optional<bool> as_row) {
    if (title) console_line(trim(*title));
    const auto program = compile_format(trim(fit(format.value_or(default_format), 32)));
    if (as_row.value_or(false)) {
        fmt_list all;
        for (int32_t i = 0; i < n; ++i) all << v[i];
        write_format(console_unit, *program, all);
        return;
    }
    for (int32_t i = 0; i < n; ++i) write_format(console_unit, *program, fmt_list(v[i]));
}

// The increments are ignored and both vectors are read as consecutive elements. The first n % 5
// products are added singly and the rest in groups of five: n = 12 takes 2, then groups starting
// at indices 2 and 7. Changing the grouping can change the last digits of the result.
double apy_ddot(int32_t n, const double* x, int32_t, const double* y, int32_t) {
    double total = 0.0;
    const int32_t head = n % 5;
    for (int32_t i = 0; i < head; ++i) total += x[i] * y[i];
    for (int32_t i = head; i < n; i += 5)
        total += x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3] +
                 x[i + 4] * y[i + 4];
    return total;
}

// Turns a remainder s into its inverse w. For s <= 0, method 0 stops the run, method 1 puts
// `value` in place of s, and other methods go on with s itself. So s = -0.2 with method 1 and
// value 1.0 gives w = 1. The sums in `counts` take s before the replacement. `column` is the
// position within the current block and `animal` the position among all non-core animals.
double apy_inverse_term(double s, int32_t column, int32_t animal, int32_t method, double value,
                        apy_term_counts& counts) {
    if (s > 0.0) {
        counts.positive += s;
    } else {
        ++counts.count;
        counts.negative += s;
        if (method == 0) nonpositive_stop("zero or negative Mendelian sampling=", column, s);
        if (method == 1) s = value;
    }
    // A zero s gives w = 0 instead of a division by zero, so that animal adds nothing to Gpp and
    // its Gpy column becomes zero.
    const double w = s == 0.0 ? 0.0 : 1.0 / s;
    // A negative w has no square root: it would fill the blocks with NaN.
    if (w < 0.0) {
        console_line("ERROR: negative inverse Mendelian sampling term in Gyy at column" +
                     fmt_I(animal, 10) + fmt_ES(w, 12, 4));
        stop(1);
    }
    return w;
}

void print_apy_term_summary(const apy_term_counts& c, int32_t ny, double value) {
    if (c.count <= 0) return;
    console_line("zero or negative Mendelian samplig; number of such young animals =" +
                 fmt_I(c.count, 10));
    console_line("gyy replaced with " + fmt_ES(value, 12, 4));
    // With every animal counted as nonpositive there is no positive one to average, and the guard
    // avoids dividing by zero.
    if (c.count < ny)
        console_line("average of positive gyy (Mi) " + fmt_ES(c.positive / (ny - c.count), 12, 4));
    // Zero remainders are in the count too, so they pull this average towards zero. The early
    // return guarantees a divisor above zero.
    console_line("average of negative gyy (Mi) " + fmt_ES(c.negative / c.count, 12, 4));
}

void apy_inverse_kernel(int32_t np, int32_t ny, Mat<double>& Gpp, Mat<double>& Gpy,
                        Vec<double>& gyy, std::optional<int32_t> print_level,
                        Mat<double>* inverse_copy) {
    // P is held for all non-core animals at once, as large as Gpy itself. The block kernel exists
    // to avoid this.
    Mat<double> P(np, ny);
    const bool trace = print_level && *print_level > 0 && np < 20 && ny < 20;

    invert_core(np, Gpp, trace, inverse_copy);

    apy_timer_start("start");
    // Forms P from the plain inverse of the core block, so it must run before the rank-k update
    // changes Gpp.
    timed_result r = timed_call(
        [&] { apy_tiled_dsymm(np, ny, 1.0, Gpp.data(), np, Gpy.data(), np, 0.0, P.data(), np); });
    write_timed_report(" Multiplication DSYMM LAPACK MKL #threads=", r.mkl_threads,
                       r.region_threads, r.seconds);
    stage_line(" ... DSYMM elapsed time");
    if (trace) print_apy_matrix(np, ny, P.data(), " - P = inv(Gpp)*Gpy");

    apy_timer_start("start");
    // With one core and one non-core animal, Gpp = 2, Gpy = 1 and gyy = 1 give inv(Gpp) = 0.5 and
    // p = 0.5, so s = 1 - 0.5 = 0.5 and w = 2. Then gyy = 2, Gpy = -1 and, after the rank-k
    // update, Gpp = 0.5 + 2 * 0.25 = 1, which is the exact inverse.
    for (int32_t j = 1; j <= ny; ++j) {
        double* g = Gpy.col(j);
        double* p = P.col(j);
        double s = gyy(j);
        for (int32_t i = 0; i < np; ++i) s -= g[i] * p[i];
        // Unlike the block kernel, this one has no replacement value: a remainder that is not
        // positive ends the run.
        if (s <= 0.0) nonpositive_stop("zero or negative Mendelian samplig=", j, s);
        const double w = 1.0 / s;
        gyy(j) = w;
        const double root = std::sqrt(w);
        for (int32_t i = 0; i < np; ++i) {
            // The unscaled element is kept because it feeds two results, the new Gpy with factor
            // -w and the scaled P. The dot product above has already used the old Gpy column.
            const double pi = p[i];
            g[i] = -(w * pi);
            p[i] = pi * root;
        }
    }
    stage_line(" ... M/P/Gpy Update elapsed time");
    if (trace) {
        print_apy_vector(ny, gyy.data(), " - Mendelian sampling variances M", std::nullopt, true);
        print_apy_matrix(np, ny, Gpy.data(), " - Updated Gpy = -M*P");
        print_apy_matrix(np, ny, P.data(), " - Updated P = sqrt(M)*P = sqrt(M)*inv(Gpp)*Gpy");
    }

    apy_timer_start("start");
    // The columns of P carry the factor sqrt(w), so a plain P P' adds w p p' for each animal
    // without a separate weight.
    r = timed_call([&] { apy_tiled_dsyrk(np, ny, P.data(), np, Gpp.data(), np); });
    write_timed_report(" Rank-k Update DSYRK LAPACK MKL #threads=", r.mkl_threads, r.region_threads,
                       r.seconds);
    stage_line(" ... DSYRK elapsed time");
    if (trace) print_apy_matrix(np, np, Gpp.data(), " - Updated Gpp = Gpp + P*P'");
    P.clear();
    if (trace && np + ny < 20) print_whole(np, ny, Gpp, Gpy, gyy);
}

void apy_inverse_kernel_v1(int32_t np, int32_t ny, Mat<double>& Gpp, Mat<double>& Gpy,
                           Vec<double>& gyy, int32_t block, std::optional<int32_t> print_level,
                           std::optional<int32_t> method, std::optional<double> value,
                           Mat<double>* inverse_copy) {
    // A block size below 1 would give no blocks at all; it stands for the default.
    const int32_t B = block >= 1 ? block : 4096;
    // With ny = 10 and a block size of 4 there are 9 / 4 + 1 = 3 blocks, of widths 4, 4 and 2.
    // With ny = 0 the width b is 0, and the test in the next line keeps it from being used as a
    // divisor.
    const int32_t b = std::min(B, ny);
    const int32_t blocks = ny > 0 ? (ny - 1) / b + 1 : 0;
    const int32_t how = method.value_or(0);
    const double replacement = value.value_or(1.0);
    Mat<double> P(np, std::max(b, 0));
    const bool trace = print_level && *print_level > 0 && np < 20 && ny < 20;

    console_line(" Kernel of APY-inverse [v1] block size = " + fmt_I(b, 0));
    invert_core(np, Gpp, trace, inverse_copy);

    apy_timer_start("start");
    apy_term_counts terms;
    for (int32_t t = 1; t <= blocks; ++t) {
        const int32_t c = (t - 1) * b;
        const int32_t wt = std::min(b, ny - c);
        if (trace)
            console_line(" * block=" + fmt_I(t, 0) + "; width=" + fmt_I(wt, 0) +
                         "; abspos=" + fmt_I(c + 1, 0) + "---------------");
        // P is refilled for each block and holds just these columns. Gpp stays the plain inverse
        // throughout the loop, because its update waits until all blocks are done.
        apy_tiled_dsymm(np, wt, 1.0, Gpp.data(), np, Gpy.col(c + 1), np, 0.0, P.data(), np);
        if (trace) print_apy_matrix(np, wt, P.data(), " - P = inv(Gpp)*Gpy");
        for (int32_t i = 1; i <= wt; ++i) {
            const int32_t a = c + i;
            double* g = Gpy.col(a);
            const double* p = P.col(i);
            const double w =
                apy_inverse_term(gyy(a) - apy_ddot(np, g, 1, p, 1), i, a, how, replacement, terms);
            gyy(a) = w;
            const double root = std::sqrt(w);
            // Gpy now holds P scaled by sqrt(w), an intermediate form and not yet the final block.
            // The remainder was computed from the old column first, and later blocks do not read
            // this one.
            for (int32_t r = 0; r < np; ++r) g[r] = p[r] * root;
        }
        if (trace) {
            print_apy_vector(ny, gyy.data(), " - Mendelian sampling variances inv(M)", std::nullopt,
                             true);
            print_apy_matrix(np, ny, Gpy.data(),
                             " - Updated Gpy = sqrt(M)*P = sqrt(M)*inv(Gpp)*Gpy");
        }
    }
    print_apy_term_summary(terms, ny, replacement);
    stage_line(" ... Built Gpp, Gpy, Gyy elapsed time");

    apy_timer_start("start");
    // Uses the scaled columns left in Gpy, so one update covers all blocks. It must come before
    // the loop below, which changes them again.
    apy_tiled_dsyrk(np, ny, Gpy.data(), np, Gpp.data(), np);
    stage_line(" ... DSYRK elapsed time");
    if (trace) print_apy_matrix(np, np, Gpp.data(), " - Updated Gpp = Gpp + P*P'");

    apy_timer_start("start");
    for (int32_t j = 1; j <= ny; ++j) {
        // A second factor of -sqrt(w) turns sqrt(w) p into the final -w p: with w = 2 and p = 0.5
        // the column goes from about 0.7071 to -1, as in the other kernel.
        const double f = -std::sqrt(gyy(j));
        double* g = Gpy.col(j);
        for (int32_t r = 0; r < np; ++r) g[r] *= f;
    }
    stage_line(" ... Updated Gpy elapsed time");
    if (trace) print_apy_matrix(np, ny, Gpy.data(), " - Updated Gpy");
    P.clear();
    if (trace && np + ny < 20) print_whole(np, ny, Gpp, Gpy, gyy);
}

void apy_cholesky_kernel(int32_t, int32_t, const Mat<double>&, const Mat<double>&,
                         const Vec<double>&, std::optional<int32_t>) {
    console_line(" Kernel of APY-Cholesky ");
    console_line(" This subroutine experimental. DPOTRF and DTRSM are temporality commented out.");
    console_line(
        " If you want to activate this subroutine, retrieve these 2 BLAS/LAPACK subroutiones");
    console_line(" and put a general interfece for the subroutines for non-MKL programs.");
    stop(1);
}

}  // namespace quarnel
