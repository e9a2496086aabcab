// The file-based APY inverse kernel: read-only pass for the terms, then the three rewriting
// passes over the Gpy file (scaled P, rank-k update of Gpp, final Gpy).
#include "genomic/apy/apy_inverse_files.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/array.h"
#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "base/units.h"
#include "dense/timed_lapack.h"
#include "genomic/apy/apy_block_files.h"
#include "genomic/apy/apy_inverse.h"
#include "genomic/state/apy_record.h"
#include "genomic/apy/apy_tiles.h"

namespace quarnel {

namespace {

constexpr int32_t default_kernel_block = 4096;

void stage_time(bool talk, std::string_view text) {
    double t = 0.0;
    apy_timer("stop", &t);
    if (talk) console_line(std::string(text) + apy_seconds_field(t));
}

// " Done " lines at most once a minute from verbosity 2 on.
struct progress {
    bool on;
    double t0 = wall_seconds(), last = t0;
    void after(int32_t columns) {
        if (!on) return;
        const double now = wall_seconds();
        if (now - last > 60.0) {
            console_line(" Done " + fmt_I(columns, 0) + " columns in " +
                         apy_seconds_field(now - t0) + " sec.");
            last = now;
        }
    }
};

}  // namespace

void apy_inverse_kernel_v1_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py,
                                 int32_t unit_yy, int32_t B, std::optional<int32_t> verbosity,
                                 std::optional<int32_t> negative_diag_method,
                                 std::optional<double> value) {
    const int32_t v = verbosity.value_or(1);
    const bool talk = v >= 1;
    const int32_t method = negative_diag_method.value_or(0);
    const double replacement = value.value_or(1.0);
    const int32_t W = std::max(std::min(B >= 1 ? B : default_kernel_block, ny), 0);
    const int64_t ldc = std::max(nc, 1);

    check_apyg_files(nc, ny, unit_pp, unit_py, unit_yy);
    Mat<double> Gpp(nc, nc), block(nc, W), P(nc, W);
    Vec<double> gyy(ny);
    if (talk) console_line(" Kernel of APY-inverse [v1] with files; block size = " + fmt_I(W, 0));

    apy_timer_start("start");
    if (talk) list_write(" ... reading Gpp and Gyy");
    rewind_unit(unit_pp);
    read_apyg_values(unit_pp, Gpp.data(), Gpp.size(), "Gpp");
    rewind_unit(unit_yy);
    read_apyg_values(unit_yy, gyy.data(), ny, "gyy");
    stage_time(talk, "     elapsed time = ");

    apy_timer_start("start");
    int32_t status = 0;
    GETINVERSE(Gpp.data(), nc, status);
    stage_time(talk, " ... Inversion of Gpp elapsed time");

    // P(:, 1..w) := inv(Gpp) Gpy(:, c0+1 .. c0+w), the block read from the file's position.
    auto block_product = [&](int32_t w) {
        read_apyg_values(unit_py, block.data(), int64_t(nc) * w, "Gpy");
        // M, N: inv(Gpp) is nc x nc, the block nc x w
        apy_tiled_dsymm(nc, w, 1.0, Gpp.data(), ldc, block.data(), ldc, 0.0, P.data(), ldc);
    };

    // Read-only pass: every w_j, and every stop, before anything is written.
    apy_timer_start("start");
    apy_term_counts terms;
    rewind_unit(unit_py);
    for (int32_t c0 = 0; c0 < ny; c0 += W) {
        const int32_t w = std::min(W, ny - c0);
        block_product(w);
        for (int32_t j = 1; j <= w; ++j) {
            const int32_t g = c0 + j;
            const double d = apy_ddot(nc, block.col(j), 1, P.col(j), 1);
            gyy(g) = apy_inverse_term(gyy(g) - d, j, g, method, replacement, terms);
        }
    }

    // Pass 1: each column j of the Gpy file becomes P(:, j) sqrt(w_j).
    progress pg{v >= 2};
    rewind_unit(unit_py);
    for (int32_t c0 = 0; c0 < ny; c0 += W) {
        const int32_t w = std::min(W, ny - c0);
        const int64_t position = unit_tell(unit_py);
        block_product(w);
        for (int32_t j = 1; j <= w; ++j) {
            const double root = std::sqrt(gyy(c0 + j));
            const double* p = P.col(j);
            double* b = block.col(j);
            for (int32_t i = 0; i < nc; ++i) b[i] = p[i] * root;
        }
        unit_seek(unit_py, position);
        write_apyg_values(unit_py, block.data(), int64_t(nc) * w);
        pg.after(c0 + w);
    }
    print_apy_term_summary(terms, ny, replacement);
    stage_time(talk, " ... Built Gpp, Gpy, Gyy elapsed time");

    // Pass 2: lower triangle of Gpp += sum over the blocks of (P diag(sqrt w)) (P diag(sqrt w))'.
    apy_timer_start("start");
    pg = progress{v >= 2};
    rewind_unit(unit_py);
    for (int32_t c0 = 0; c0 < ny; c0 += W) {
        const int32_t w = std::min(W, ny - c0);
        read_apyg_values(unit_py, block.data(), int64_t(nc) * w, "Gpy");
        // N, K: the block is nc x w
        apy_tiled_dsyrk(nc, w, block.data(), ldc, Gpp.data(), ldc);
        pg.after(c0 + w);
    }
    stage_time(talk, " ... DSYRK elapsed time");

    // Pass 3: column j := -sqrt(w_j) (P(:, j) sqrt(w_j)) = -w_j P(:, j).
    apy_timer_start("start");
    rewind_unit(unit_py);
    for (int32_t c0 = 0; c0 < ny; c0 += W) {
        const int32_t w = std::min(W, ny - c0);
        const int64_t position = unit_tell(unit_py);
        read_apyg_values(unit_py, block.data(), int64_t(nc) * w, "Gpy");
        for (int32_t j = 1; j <= w; ++j) {
            const double f = -std::sqrt(gyy(c0 + j));
            double* b = block.col(j);
            for (int32_t i = 0; i < nc; ++i) b[i] *= f;
        }
        unit_seek(unit_py, position);
        write_apyg_values(unit_py, block.data(), int64_t(nc) * w);
    }
    stage_time(talk, " ... Updated Gpy elapsed time");

    rewind_unit(unit_pp);
    write_apyg_values(unit_pp, Gpp.data(), Gpp.size());
    rewind_unit(unit_yy);
    write_apyg_values(unit_yy, gyy.data(), ny);
}

}  // namespace quarnel
