// Tiled right-looking Cholesky, tiled triangular inverse and product of the inverse factors as
// OpenMP tasks ordered by the tiles they read and write.
#include "dense/tiled_cholesky.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <exception>
#include <functional>
#include <vector>

#include "dense/blas_checked.h"
#include "dense/tile_team.h"

namespace quarnel {

namespace {

// The matrix as tiles: nt column tiles, whose first nt row tiles are the square part and the
// others the rows below it; one dependence token per lower tile: a task names the tokens of the
// tiles it reads (in) and writes (inout), so every tile's writes happen in the order the tasks
// are created, whatever thread runs them.
struct tile_grid {
    int64_t nt = 0, nrt = 0;
    int64_t lda = 0;            // leading dimension of a square array (0 for a trapezoid)
    std::vector<int64_t> row0;  // (nrt+1) first row of each row tile; rows below from n on
    std::function<tile_place(int64_t, int64_t)> place;
    std::function<int32_t(int64_t, int64_t, double*, int64_t)> diagonal;  // null: DPOTRF
    cholesky_routines r;
    std::vector<char> tokens;
    std::atomic<int32_t> info{0};  // first failing order (0: none so far)

    // Square tiles of order b over an n x n array with leading dimension lda.
    tile_grid(int64_t n, double* a, int64_t lda_, int64_t tile) : lda(lda_) {
        const int64_t b = tile > 0 ? tile : cholesky_tile(n);
        for (int64_t e = 0; e < n; e += b) row0.push_back(e);
        row0.push_back(n);
        nt = nrt = static_cast<int64_t>(row0.size()) - 1;
        place = [a, this](int64_t i, int64_t j) {
            return tile_place{a + row0[static_cast<size_t>(j)] * lda + row0[static_cast<size_t>(i)],
                              lda};
        };
        tokens.resize(static_cast<size_t>(nt * nt));
    }
    // The tiles of a trapezoid.
    tile_grid(const tiled_trapezoid& t, const cholesky_routines& routines)
        : place(t.at), diagonal(t.diagonal), r(routines) {
        nt = static_cast<int64_t>(t.edges.size()) - 1;
        row0 = t.edges;
        const int64_t n = t.edges.back();
        for (size_t i = 1; i < t.below.size(); ++i) row0.push_back(n + t.below[i]);
        nrt = static_cast<int64_t>(row0.size()) - 1;
        tokens.resize(static_cast<size_t>(nrt * nt));
    }
    double* at(int64_t i, int64_t j) const { return place(i, j).a; }
    int64_t ld(int64_t i, int64_t j) const { return place(i, j).ld; }
    int64_t rows(int64_t i) const {
        return row0[static_cast<size_t>(i) + 1] - row0[static_cast<size_t>(i)];
    }
    int64_t first(int64_t i) const { return row0[static_cast<size_t>(i)]; }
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

// The routines of one tile, with our sizes narrowed to the library's integer.
void tile_potrf(const cholesky_routines& r, int64_t n, double* a, int64_t lda, blas_int& info) {
    const blas_int nn = to_blas_int(n, "DPOTRF N"), la = to_blas_int(lda, "DPOTRF LDA");
    info = 0;
    r.dpotrf("L", &nn, a, &la, &info, 1);
    check_lapack_arguments("DPOTRF", info);
}
void tile_trsm(const cholesky_routines& r, int64_t m, int64_t n, const double* a, int64_t lda,
               double* b, int64_t ldb) {
    const blas_int mm = to_blas_int(m, "DTRSM M"), nn = to_blas_int(n, "DTRSM N"),
                   la = to_blas_int(lda, "DTRSM LDA"), lb = to_blas_int(ldb, "DTRSM LDB");
    const double one = 1.0;
    r.dtrsm("R", "L", "T", "N", &mm, &nn, &one, a, &la, b, &lb, 1, 1, 1, 1);
}
void tile_syrk(const cholesky_routines& r, int64_t n, int64_t k, const double* a, int64_t lda,
               double* c, int64_t ldc) {
    const blas_int nn = to_blas_int(n, "DSYRK N"), kk = to_blas_int(k, "DSYRK K"),
                   la = to_blas_int(lda, "DSYRK LDA"), lc = to_blas_int(ldc, "DSYRK LDC");
    const double minus = -1.0, one = 1.0;
    r.dsyrk("L", "N", &nn, &kk, &minus, a, &la, &one, c, &lc, 1, 1);
}
void tile_gemm(const cholesky_routines& r, int64_t m, int64_t n, int64_t k, const double* a,
               int64_t lda, const double* b, int64_t ldb, double* c, int64_t ldc) {
    const blas_int mm = to_blas_int(m, "DGEMM M"), nn = to_blas_int(n, "DGEMM N"),
                   kk = to_blas_int(k, "DGEMM K"), la = to_blas_int(lda, "DGEMM LDA"),
                   lb = to_blas_int(ldb, "DGEMM LDB"), lc = to_blas_int(ldc, "DGEMM LDC");
    const double minus = -1.0, one = 1.0;
    r.dgemm("N", "T", &mm, &nn, &kk, &minus, a, &la, b, &lb, &one, c, &lc, 1, 1);
}

// The tasks of the factorisation: step k factorises diagonal tile k, solves the tiles below it
// (the rows below the square part too) and updates the trailing tiles with them.
void submit_cholesky(tile_grid* g, pivot_context* pc) {
    const int64_t nt = g->nt, nrt = g->nrt;
    [[maybe_unused]] char* const tk = g->tokens.data();  // named by depend clauses only
    for (int64_t k = 0; k < nt; ++k) {
#pragma omp task firstprivate(g, pc, k) depend(inout : tk[k * nt + k])
        if (!g->failed()) {
            const int64_t nb = g->rows(k);
            const tile_place A = g->place(k, k);
            if (pc->test != nullptr) {
                const int32_t r = kachman_tile(nb, A.a, A.ld, *pc->test, pc->ref + g->first(k),
                                               pc->test->flags + g->first(k));
                pc->replaced.fetch_add(r, std::memory_order_relaxed);
            } else if (g->diagonal) {
                const int32_t info = g->diagonal(g->first(k), nb, A.a, A.ld);
                if (info != 0) g->info.store(static_cast<int32_t>(g->first(k) + info));
            } else {
                blas_int info = 0;
                tile_potrf(g->r, nb, A.a, A.ld, info);
                if (info != 0) g->info.store(static_cast<int32_t>(g->first(k) + info));
            }
            if (pc->diag_out != nullptr) {
                for (int64_t i = 0; i < nb; ++i) pc->diag_out[g->first(k) + i] = A.a[i * A.ld + i];
            }
        }
        for (int64_t m = k + 1; m < nrt; ++m) {
#pragma omp task firstprivate(g, k, m) depend(in : tk[k * nt + k]) depend(inout : tk[m * nt + k])
            if (!g->failed()) {
                // L(m,k) := A(m,k) L(k,k)^-T
                const tile_place L = g->place(k, k), B = g->place(m, k);
                tile_trsm(g->r, g->rows(m), g->rows(k), L.a, L.ld, B.a, B.ld);
            }
        }
        for (int64_t m = k + 1; m < nrt; ++m) {
            if (m < nt) {
#pragma omp task firstprivate(g, k, m) depend(in : tk[m * nt + k]) depend(inout : tk[m * nt + m])
                if (!g->failed()) {
                    const tile_place L = g->place(m, k), C = g->place(m, m);
                    tile_syrk(g->r, g->rows(m), g->rows(k), L.a, L.ld, C.a, C.ld);
                }
            }
            for (int64_t j = k + 1; j < std::min(m, nt); ++j) {
#pragma omp task firstprivate(g, k, m, j) depend(in                                \
                                                 : tk[m * nt + k], tk[j * nt + k]) \
    depend(inout                                                                   \
           : tk[m * nt + j])
                if (!g->failed()) {
                    // A(m,j) -= L(m,k) L(j,k)'
                    const tile_place Lm = g->place(m, k), Lj = g->place(j, k), C = g->place(m, j);
                    tile_gemm(g->r, g->rows(m), g->rows(j), g->rows(k), Lm.a, Lm.ld, Lj.a, Lj.ld,
                              C.a, C.ld);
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

int32_t tiled_cholesky_tasks(const tiled_trapezoid& t, const cholesky_routines& r) {
    if (t.edges.size() < 2) return 0;
    tile_grid g(t, r);
    pivot_context pc;
    // The functions of the before-tasks stay here until the taskgroup ends and a task holds a
    // pointer to its own, so making a task copies nothing that could fail inside the runtime.
    // A submission that throws (an allocation) ends the submissions; the tasks made so far
    // finish and the exception is thrown after the taskgroup, which it may not leave.
    std::deque<std::function<void()>> held;
    std::exception_ptr failure;
#pragma omp taskgroup
    {
        try {
            if (t.before) {
                // Row element -> row tile (the rows below after the square part's tiles).
                auto row_tile = [&g](int64_t e) {
                    const auto& r0 = g.row0;
                    return static_cast<int64_t>(std::upper_bound(r0.begin(), r0.end(), e) -
                                                r0.begin()) -
                           1;
                };
                [[maybe_unused]] char* const tk = g.tokens.data();  // named by depend clauses only
                const int64_t nt = g.nt;
                t.before([&](int64_t r0, int64_t r1, int64_t c0, int64_t c1,
                             std::function<void()> fn) {
                    const int64_t i0 = row_tile(r0), i1 = row_tile(r1) + 1;
                    const int64_t j0 = row_tile(c0), j1 = row_tile(c1) + 1;
                    const int64_t nj = j1 - j0, count = (i1 - i0) * nj;  // the tiles, row by row
                    held.push_back(std::move(fn));
                    const std::function<void()>* f = &held.back();
                    // `in`: these tasks write disjoint elements and may share a tile, so they run
                    // side by side; every task of the factorisation on the tile (inout) waits for
                    // all of them.
#pragma omp task firstprivate(f) depend(iterator(q = 0     \
                                                 : count), \
                                        in                 \
                                        : tk[(i0 + q / nj) * nt + j0 + q % nj])
                    (*f)();
                });
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) submit_cholesky(&g, &pc);
    }
    if (failure) std::rethrow_exception(failure);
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
