// Steps of one supernode of the inverse multifrontal sweep, and the step clock of its timed form.
#include "supernodal/solve/invmf_steps.h"

#include <algorithm>
#include <cmath>

#include "base/runtime.h"
#include "supernodal/solve/invmf_schedule.h"

namespace quarnel {

// Does the dense steps on one supernode's blocks and times laps for a caller that asks for them.
// The two root scalings share one column loop that differs only in where a diagonal entry lies.
// The triangular solves and the pivot factors read L11 and the pivots from T, so they must run
// before W' W is added to T's lower triangle; the mirror comes last, once that triangle is final.
// The work is cut into tiles for team_for, and no tile writes what another tile reads or writes.
invmf_step_clock::invmf_step_clock(invmf_step_times* times) : times_(times) {
    if (times_ != nullptr) last_ = system_clock_count();
}

double invmf_step_clock::lap_seconds() {
    if (times_ == nullptr) return 0.0;
    const int32_t now = system_clock_count();
    // The ticks are subtracted as integers and only then rounded to single precision, so a short
    // lap stays exact however large the clock's count is.
    const double s = static_cast<double>(static_cast<float>(now - last_) /
                                         static_cast<float>(system_clock_rate));
    last_ = now;
    return s;
}

void invmf_step_clock::lap(int step) {
    if (times_ != nullptr) times_->seconds[step] += lap_seconds();
}

namespace {

template <class Place>
void scale_root_columns(double* T, int32_t nt, Place&& place, const kelpo_blas& b,
                        const invmf_team& team) {
    team_for(team, tile_count(nt, invmf_col_tile), [&](int64_t t) {
        const int64_t j0 = t * invmf_col_tile, j1 = std::min<int64_t>(nt, j0 + invmf_col_tile);
        for (int64_t j = j0; j < j1; ++j) {
            double* dj = T + (place(j) - 1);
            // A zero or negative pivot leaves its whole column as it is. A pivot of 4 becomes 2,
            // and the entries below it are doubled.
            if (*dj > 0) {
                const double r = std::sqrt(*dj);
                *dj = r;
                if (j < nt - 1) b.scal(nt - j - 1, r, dj + 1);
            }
        }
    });
}

}  // namespace

void invmf_root_panel_scale(int32_t nt, int32_t np, int32_t ps, double* block, const kelpo_blas& b,
                            const invmf_team& team) {
    scale_root_columns(
        block, nt, [&](int64_t j) { return panel_diag_place(j, np, ps); }, b, team);
}

void invmf_root_scale(int32_t nt, double* block, const kelpo_blas& b) {
    const int64_t snt = nt;
    // Places count from 1: for nt = 3 the diagonal lies at 1, 5 and 9.
    scale_root_columns(
        block, nt, [&](int64_t j) { return j * (snt + 1) + 1; }, b, invmf_team{});
}

void invmf_adjust_z2(int32_t nb, int32_t nt, const double* T, double* Z2, double* T2,
                     const kelpo_blas& b, const invmf_team& team) {
    const int64_t nrt = tile_count(nb, invmf_row_tile);
    team_for(team, 2 * nrt, [&](int64_t t) {
        // The first nrt tiles belong to Z2, the rest to T2. With nb = 600, nrt is 3 and tile 4
        // solves rows 256 to 511 of T2.
        const int64_t r0 = (t % nrt) * invmf_row_tile;
        const int64_t m = std::min<int64_t>(invmf_row_tile, nb - r0);
        b.trsm('R', 'L', 'N', 'U', m, nt, 1.0, T, nt, (t < nrt ? Z2 : T2) + r0, nb);
    });
}

void invmf_pivot_factors(int32_t nt, const double* T, double* scale, double* W, const kelpo_blas& b,
                         const invmf_team& team) {
    const int64_t snt = nt;
    for (int64_t j = 0; j < nt; ++j) {
        const double d = T[j * snt + j];
        // A zero here clears row j of W, so such a pivot adds nothing to W' W.
        scale[j] = d > 0 ? 1.0 / std::sqrt(d) : 0.0;
    }
    // Column block J of W is zero above it and solves L11(J0:, J0:) W(J0:, J) = I(J0:, J).
    team_for(team, tile_count(nt, invmf_col_tile), [&](int64_t t) {
        const int64_t j0 = t * invmf_col_tile, jw = std::min(invmf_col_tile, snt - j0);
        for (int64_t j = j0; j < j0 + jw; ++j) {
            double* wj = W + j * snt;
            std::fill(wj, wj + snt, 0.0);
            wj[j] = 1.0;
        }
        b.trsm('L', 'L', 'N', 'U', snt - j0, jw, 1.0, T + j0 * snt + j0, nt, W + j0 * snt + j0, nt);
        for (int64_t j = j0; j < j0 + jw; ++j) {
            double* wj = W + j * snt;
            for (int64_t k = j; k < nt; ++k) wj[k] *= scale[k];
        }
    });
}

void invmf_add_inv_d(int32_t nt, double* T, const double* W, const kelpo_blas& b,
                     const invmf_team& team) {
    const int64_t snt = nt;
    team_for(team, tile_count(nt, invmf_col_tile), [&](int64_t t) {
        const int64_t j0 = t * invmf_col_tile, jw = std::min(invmf_col_tile, snt - j0);
        for (int64_t i0 = j0; i0 < snt; i0 += invmf_col_tile) {
            const int64_t iw = std::min(invmf_col_tile, snt - i0);
            // Column block i0 of W is zero above row i0, so the sum starts there. The diagonal
            // tile is computed as a full square and also changes entries above T's diagonal, which
            // invmf_adjust_z1 overwrites.
            b.gemm('T', 'N', iw, jw, snt - i0, 1.0, W + i0 * snt + i0, nt, W + j0 * snt + i0, nt,
                   1.0, T + j0 * snt + i0, nt);
        }
    });
}

void invmf_adjust_z1(int32_t nt, double* T, const invmf_team& team) {
    const int64_t snt = nt;
    team_for(team, tile_count(nt, invmf_col_tile), [&](int64_t t) {
        const int64_t i0 = t * invmf_col_tile, iw = std::min(invmf_col_tile, snt - i0);
        for (int64_t i = i0; i < i0 + iw; ++i) {
            for (int64_t j = 0; j < i; ++j) T[i * snt + j] = T[j * snt + i];
        }
    });
}

}  // namespace quarnel
