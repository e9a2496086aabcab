// Tiled right-looking Cholesky, tiled triangular inverse and product of the inverse factors as
// OpenMP tasks ordered by the tiles they read and write.
#include "dense/tiled_cholesky.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "dense/blas_checked.h"
#include "dense/tile_team.h"

namespace quarnel {

namespace {

// The matrix as nt x nt tiles of b, and one dependence token per lower tile: a task names the
// tokens of the tiles it reads (in) and writes (inout), so every tile's writes happen in the
// order the tasks are created, whatever thread runs them.
struct tile_grid {
    int64_t n, lda, b, nt;
    double* a;
    std::vector<char> tokens;
    std::atomic<int32_t> info{0};  // first failing order (0: none so far)

    tile_grid(int64_t n_, double* a_, int64_t lda_, int64_t tile)
        : n(n_),
          lda(lda_),
          b(tile > 0 ? tile : cholesky_tile(n_)),
          nt((n_ + b - 1) / b),
          a(a_),
          tokens(static_cast<size_t>(nt * nt)) {}
    double* at(int64_t i, int64_t j) const { return a + j * b * lda + i * b; }
    int64_t rows(int64_t i) const { return std::min(b, n - i * b); }
    bool failed() const { return info.load(std::memory_order_relaxed) != 0; }
};

// Columns 0 .. nb-1 of the diagonal tile at A one after the other with the pivot test; ref and
// flags of the tile's first column. Returns the pivots replaced.
int32_t kachman_tile(int64_t nb, double* A, int64_t lda, const kachman_pivots& k, const double* ref,
                     int32_t* flags) {
    int32_t replaced = 0;
    for (int64_t j = 0; j < nb; ++j) {
        double* const row = A + j;  // A(j, 0), stride lda
        double* const diag = A + j + j * lda;
        const int64_t below = nb - j - 1;
        double s = 0.0;
        for (int64_t c = 0; c < j; ++c) s += row[c * lda] * row[c * lda];
        const double p = *diag - s;
        if (ref[j] > k.tol_abs && p > k.tol_rel * ref[j]) {
            const double root = std::sqrt(p);
            *diag = root;
            if (below > 0) {
                if (j > 0)
                    blas_dgemv('N', below, j, -1.0, row + 1, lda, row, lda, 1.0, diag + 1, 1);
                const double inv = 1.0 / root;
                for (int64_t i = 1; i <= below; ++i) diag[i] *= inv;
            }
        } else {
            // A dependent column: unit pivot and zeros below it, written rather than scaled in
            // so that values that are not numbers go too.
            *diag = 1.0;
            std::fill(diag + 1, diag + 1 + below, 0.0);
            flags[j] = k.flag_value;
            ++replaced;
        }
    }
    return replaced;
}

struct pivot_context {
    kachman_pivots* test = nullptr;
    const double* ref = nullptr;
    std::atomic<int32_t> replaced{0};
    double* diag_out = nullptr;  // (n) the factor's diagonal, when asked for
};

// The tasks of the factorisation: step k factorises diagonal tile k, solves the tiles below it
// and updates the trailing tiles with them.
void submit_cholesky(tile_grid* g, pivot_context* pc) {
    const int64_t nt = g->nt;
    [[maybe_unused]] char* const tk = g->tokens.data();  // named by depend clauses only
    for (int64_t k = 0; k < nt; ++k) {
#pragma omp task firstprivate(g, pc, k) depend(inout : tk[k * nt + k])
        if (!g->failed()) {
            const int64_t nb = g->rows(k);
            double* const A = g->at(k, k);
            if (pc->test != nullptr) {
                const int32_t r = kachman_tile(nb, A, g->lda, *pc->test, pc->ref + k * g->b,
                                               pc->test->flags + k * g->b);
                pc->replaced.fetch_add(r, std::memory_order_relaxed);
            } else {
                const int32_t info = lapack_dpotrf('L', nb, A, g->lda);
                if (info != 0) g->info.store(static_cast<int32_t>(k * g->b) + info);
            }
            if (pc->diag_out != nullptr) {
                for (int64_t i = 0; i < nb; ++i) pc->diag_out[k * g->b + i] = A[i * g->lda + i];
            }
        }
        for (int64_t m = k + 1; m < nt; ++m) {
#pragma omp task firstprivate(g, k, m) depend(in : tk[k * nt + k]) depend(inout : tk[m * nt + k])
            if (!g->failed()) {
                // L(m,k) := A(m,k) L(k,k)^-T
                blas_dtrsm('R', 'L', 'T', 'N', g->rows(m), g->rows(k), 1.0, g->at(k, k), g->lda,
                           g->at(m, k), g->lda);
            }
        }
        for (int64_t m = k + 1; m < nt; ++m) {
#pragma omp task firstprivate(g, k, m) depend(in : tk[m * nt + k]) depend(inout : tk[m * nt + m])
            if (!g->failed()) {
                blas_dsyrk('L', 'N', g->rows(m), g->rows(k), -1.0, g->at(m, k), g->lda, 1.0,
                           g->at(m, m), g->lda);
            }
            for (int64_t j = k + 1; j < m; ++j) {
#pragma omp task firstprivate(g, k, m, j) depend(in                                \
                                                 : tk[m * nt + k], tk[j * nt + k]) \
    depend(inout                                                                   \
           : tk[m * nt + j])
                if (!g->failed()) {
                    // A(m,j) -= L(m,k) L(j,k)'
                    blas_dgemm('N', 'T', g->rows(m), g->rows(j), g->rows(k), -1.0, g->at(m, k),
                               g->lda, g->at(j, k), g->lda, 1.0, g->at(m, j), g->lda);
                }
            }
        }
    }
}

// The tasks of X = L^-1 in place. Step k: the tiles below diagonal tile k become
// -L(m,k) L(k,k)^-1, are carried into the tiles to their left (A(m,n) += A(m,k) A(k,n)),
// row k left of the diagonal is multiplied by L(k,k)^-1, and tile k is inverted.
void submit_triangular_inverse(tile_grid* g) {
    const int64_t nt = g->nt;
    [[maybe_unused]] char* const tk = g->tokens.data();  // named by depend clauses only
    for (int64_t k = 0; k < nt; ++k) {
        for (int64_t m = k + 1; m < nt; ++m) {
#pragma omp task firstprivate(g, k, m) depend(in : tk[k * nt + k]) depend(inout : tk[m * nt + k])
            if (!g->failed()) {
                blas_dtrsm('R', 'L', 'N', 'N', g->rows(m), g->rows(k), -1.0, g->at(k, k), g->lda,
                           g->at(m, k), g->lda);
            }
        }
        for (int64_t m = k + 1; m < nt; ++m) {
            for (int64_t j = 0; j < k; ++j) {
#pragma omp task firstprivate(g, k, m, j) depend(in                                \
                                                 : tk[m * nt + k], tk[k * nt + j]) \
    depend(inout                                                                   \
           : tk[m * nt + j])
                if (!g->failed()) {
                    blas_dgemm('N', 'N', g->rows(m), g->rows(j), g->rows(k), 1.0, g->at(m, k),
                               g->lda, g->at(k, j), g->lda, 1.0, g->at(m, j), g->lda);
                }
            }
        }
        for (int64_t j = 0; j < k; ++j) {
#pragma omp task firstprivate(g, k, j) depend(in : tk[k * nt + k]) depend(inout : tk[k * nt + j])
            if (!g->failed()) {
                blas_dtrsm('L', 'L', 'N', 'N', g->rows(k), g->rows(j), 1.0, g->at(k, k), g->lda,
                           g->at(k, j), g->lda);
            }
        }
#pragma omp task firstprivate(g, k) depend(inout : tk[k * nt + k])
        if (!g->failed()) {
            // The factor's diagonal is positive here, so the inverse exists.
            lapack_dtrtri('L', 'N', g->rows(k), g->at(k, k), g->lda);
        }
    }
}

// The tasks of the lower triangle of X'X in place. Step k adds row k's products to the rows
// above (A(j,j) += X(k,j)' X(k,j), A(m,j) += X(k,m)' X(k,j)), then row k becomes
// X(k,k)' X(k,j) and tile k X(k,k)' X(k,k).
void submit_inverse_product(tile_grid* g) {
    const int64_t nt = g->nt;
    [[maybe_unused]] char* const tk = g->tokens.data();  // named by depend clauses only
    for (int64_t k = 0; k < nt; ++k) {
        for (int64_t j = 0; j < k; ++j) {
#pragma omp task firstprivate(g, k, j) depend(in : tk[k * nt + j]) depend(inout : tk[j * nt + j])
            if (!g->failed()) {
                blas_dsyrk('L', 'T', g->rows(j), g->rows(k), 1.0, g->at(k, j), g->lda, 1.0,
                           g->at(j, j), g->lda);
            }
            for (int64_t m = j + 1; m < k; ++m) {
#pragma omp task firstprivate(g, k, m, j) depend(in                                \
                                                 : tk[k * nt + m], tk[k * nt + j]) \
    depend(inout                                                                   \
           : tk[m * nt + j])
                if (!g->failed()) {
                    blas_dgemm('T', 'N', g->rows(m), g->rows(j), g->rows(k), 1.0, g->at(k, m),
                               g->lda, g->at(k, j), g->lda, 1.0, g->at(m, j), g->lda);
                }
            }
        }
        for (int64_t j = 0; j < k; ++j) {
#pragma omp task firstprivate(g, k, j) depend(in : tk[k * nt + k]) depend(inout : tk[k * nt + j])
            if (!g->failed()) {
                blas_dtrmm('L', 'L', 'T', 'N', g->rows(k), g->rows(j), 1.0, g->at(k, k), g->lda,
                           g->at(k, j), g->lda);
            }
        }
#pragma omp task firstprivate(g, k) depend(inout : tk[k * nt + k])
        if (!g->failed()) lapack_dlauum('L', g->rows(k), g->at(k, k), g->lda);
    }
}

// The tasks that copy each finished lower tile to its mirror place above the diagonal.
void submit_mirror(tile_grid* g) {
    const int64_t nt = g->nt;
    [[maybe_unused]] char* const tk = g->tokens.data();  // named by depend clauses only
    for (int64_t i = 0; i < nt; ++i) {
        for (int64_t j = 0; j <= i; ++j) {
#pragma omp task firstprivate(g, i, j) depend(in : tk[i * nt + j])
            if (!g->failed()) {
                const int64_t nr = g->rows(i), nc = g->rows(j), lda = g->lda;
                const double* src = g->at(i, j);
                double* dst = g->at(j, i);
                for (int64_t c = 0; c < nc; ++c) {
                    for (int64_t r = i == j ? c + 1 : 0; r < nr; ++r) {
                        dst[r * lda + c] = src[c * lda + r];
                    }
                }
            }
        }
    }
}

}  // namespace

int64_t cholesky_tile(int64_t n) { return n >= 8192 ? 512 : 256; }

int32_t tiled_cholesky(int64_t n, double* a, int64_t lda, kachman_pivots* kachman, int64_t tile) {
    if (kachman != nullptr) kachman->replaced = 0;
    if (n <= 0) return 0;
    tile_grid g(n, a, lda, tile);
    pivot_context pc;
    std::vector<double> ref;
    if (kachman != nullptr) {
        pc.test = kachman;
        pc.ref = kachman->ref;
        if (pc.ref == nullptr) {
            ref.resize(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) ref[static_cast<size_t>(i)] = a[i * lda + i];
            pc.ref = ref.data();
        }
    }
    const double nd = static_cast<double>(n);
    run_tile_team(tile_team_threads(nd * nd * nd / 3.0), [&] { submit_cholesky(&g, &pc); });
    if (kachman != nullptr) kachman->replaced = pc.replaced.load();
    return g.info.load();
}

int32_t tiled_spd_inverse(int64_t n, double* a, int64_t lda, double& logdet, int64_t tile) {
    logdet = 0.0;
    if (n <= 0) return 0;
    tile_grid g(n, a, lda, tile);
    pivot_context pc;
    std::vector<double> diag(static_cast<size_t>(n));
    pc.diag_out = diag.data();
    const double nd = static_cast<double>(n);
    run_tile_team(tile_team_threads(nd * nd * nd), [&] {
        submit_cholesky(&g, &pc);
        submit_triangular_inverse(&g);
        submit_inverse_product(&g);
        submit_mirror(&g);
    });
    const int32_t info = g.info.load();
    if (info != 0) return info;
    for (const double d : diag) logdet += std::log(d * d);
    return 0;
}

}  // namespace quarnel
