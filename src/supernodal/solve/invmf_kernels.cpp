// Dense block kernels of the sparse inversion: gathers of and products with the inverse on a
// supernode's rows (whole, by panels, in place), panel TRTRI/TRMM/LAUUM, zero pivots.
#include "supernodal/solve/invmf_kernels.h"

#include <algorithm>

#include "base/runtime.h"
#include "dense/blas_lapack.h"

namespace quarnel {

namespace {
blas_int bi(int64_t v) { return to_blas_int(v, "sparse inversion block size"); }
}  // namespace

void kelpo_blas::copy(int64_t n, const double* x, double* y) const {
    const blas_int nn = bi(n), one = 1;
    r.dcopy(&nn, x, &one, y, &one);
}
void kelpo_blas::scal(int64_t n, double alpha, double* x) const {
    const blas_int nn = bi(n), one = 1;
    r.dscal(&nn, &alpha, x, &one);
}
void kelpo_blas::gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha,
                      const double* A, int64_t lda, const double* B, int64_t ldb, double beta,
                      double* C, int64_t ldc) const {
    if (m <= 0 || n <= 0) return;
    const blas_int M = bi(m), N = bi(n), K = bi(k), LA = bi(lda), LB = bi(ldb), LC = bi(ldc);
    r.dgemm(&ta, &tb, &M, &N, &K, &alpha, A, &LA, B, &LB, &beta, C, &LC, 1, 1);
}
void kelpo_blas::symm(char side, char uplo, int64_t m, int64_t n, double alpha, const double* A,
                      int64_t lda, const double* B, int64_t ldb, double beta, double* C,
                      int64_t ldc) const {
    if (m <= 0 || n <= 0) return;
    const blas_int M = bi(m), N = bi(n), LA = bi(lda), LB = bi(ldb), LC = bi(ldc);
    r.dsymm(&side, &uplo, &M, &N, &alpha, A, &LA, B, &LB, &beta, C, &LC, 1, 1);
}
void kelpo_blas::trmm(char side, char uplo, char ta, char diag, int64_t m, int64_t n, double alpha,
                      const double* A, int64_t lda, double* B, int64_t ldb) const {
    if (m <= 0 || n <= 0) return;
    const blas_int M = bi(m), N = bi(n), LA = bi(lda), LB = bi(ldb);
    r.dtrmm(&side, &uplo, &ta, &diag, &M, &N, &alpha, A, &LA, B, &LB, 1, 1, 1, 1);
}
void kelpo_blas::trsm(char side, char uplo, char ta, char diag, int64_t m, int64_t n, double alpha,
                      const double* A, int64_t lda, double* B, int64_t ldb) const {
    if (m <= 0 || n <= 0) return;
    const blas_int M = bi(m), N = bi(n), LA = bi(lda), LB = bi(ldb);
    r.dtrsm(&side, &uplo, &ta, &diag, &M, &N, &alpha, A, &LA, B, &LB, 1, 1, 1, 1);
}
void kelpo_blas::syrk(char uplo, char trans, int64_t n, int64_t k, double alpha, const double* A,
                      int64_t lda, double beta, double* C, int64_t ldc) const {
    if (n <= 0) return;
    const blas_int N = bi(n), K = bi(k), LA = bi(lda), LC = bi(ldc);
    r.dsyrk(&uplo, &trans, &N, &K, &alpha, A, &LA, &beta, C, &LC, 1, 1);
}
int32_t kelpo_blas::trtri(char uplo, char diag, int64_t n, double* A, int64_t lda) const {
    const blas_int N = bi(n), LA = bi(lda);
    blas_int info = 0;
    r.dtrtri(&uplo, &diag, &N, A, &LA, &info, 1, 1);
    return info;
}
int32_t kelpo_blas::lauum(char uplo, int64_t n, double* A, int64_t lda) const {
    const blas_int N = bi(n), LA = bi(lda);
    blas_int info = 0;
    r.dlauum(&uplo, &N, A, &LA, &info, 1);
    return info;
}
int32_t kelpo_blas::potri(char uplo, int64_t n, double* A, int64_t lda) const {
    const blas_int N = bi(n), LA = bi(lda);
    blas_int info = 0;
    r.dpotri(&uplo, &N, A, &LA, &info, 1);
    return info;
}

namespace {

// Calls emit(j, value) for the elements Z(R(i+j), R(i)), j = 0 .. nb-1-i, of column i of
// C = Z(R, R), read from the block of the supernode v holding R(i): its own columns, then its
// rows below with a search pointer that only moves forward. A row found nowhere is skipped.
template <class Emit>
void gather_column(const invmf_factor& F, int32_t nb, const int32_t* R, int32_t i, Emit&& emit) {
    const int32_t u = R[i];
    const int32_t v = F.sol2snode(u);
    const int32_t f = F.snode(v);
    const int32_t l = F.snode(v + 1) - 1;
    const int64_t tv = l - f + 1;
    const int64_t q0 = F.XBSUB(v);
    const int64_t nv = F.XBSUB(v + 1) - q0;
    const double* block = F.ELNZ.data() + (F.EXTLNZ(v) - 1);
    if (is_panel_supernode(nv, tv, F.ps)) {
        const block_pos place =
            F.diag.empty() ? panel_diag_place(u - f, panel_count(tv, F.ps), F.ps) : F.diag(u);
        const double* d = block + (place - 1);
        for (int32_t j = 0; i + j < nb; ++j) emit(j, d[R[i + j] - u]);
        return;
    }
    int64_t q = q0;
    for (int32_t j = 0; i + j < nb; ++j) {
        const int32_t r = R[i + j];
        if (r <= l) {
            emit(j, block[(u - f) * tv + (r - f)]);
            continue;
        }
        while (q < q0 + nv && F.BSUB(q) != r) ++q;
        if (q < q0 + nv) emit(j, block[tv * tv + (u - f) * nv + (q - q0)]);
    }
}

}  // namespace

void gather_inverse_rows_full(const invmf_factor& F, int32_t nb, const int32_t* R, double* C) {
    gather_inverse_columns(F, nb, R, 0, nb, C);
}

namespace {

// Visits columns i0 .. i1-1 of C = Z(R, R): for the columns held by a column-layout ancestor,
// column(c, split, found, own, below, where) with the column's value of row R[j] at
// own[R[j] - f] for c <= j < split (rows of the ancestor's own columns, f its first) and at
// below[where[j]] for split <= j < found (its rows below); columns held by a panel-layout root,
// panel_column(c). The places of the rows below an ancestor among its rows are found once (into
// `where`, nb integers) for all the range's columns that the ancestor holds. R ascends, so all
// are found up to the first that is missing (it and the later ones are left out, as with a
// search pointer that only moves on; a correct factor has none).
template <class Column, class PanelColumn>
void walk_columns(const invmf_factor& F, int32_t nb, const int32_t* R, int32_t i0, int32_t i1,
                  int32_t* where, Column&& column, PanelColumn&& panel_column) {
    for (int32_t i = i0; i < i1;) {
        const int32_t v = F.sol2snode(R[i]);
        const int32_t f = F.snode(v);
        const int32_t l = F.snode(v + 1) - 1;
        int32_t e = i + 1;  // the range's columns that v holds
        while (e < i1 && R[e] <= l) ++e;
        const int64_t tv = l - f + 1;
        const int64_t q0 = F.XBSUB(v);
        const int64_t nv = F.XBSUB(v + 1) - q0;
        if (is_panel_supernode(nv, tv, F.ps)) {
            for (int32_t c = i; c < e; ++c) panel_column(c);
            i = e;
            continue;
        }
        int32_t split = e;
        while (split < nb && R[split] <= l) ++split;
        int32_t found = split;
        for (int64_t q = q0; found < nb; ++found) {
            const int32_t r = R[found];
            while (q < q0 + nv && F.BSUB(q) != r) ++q;
            if (q == q0 + nv) break;
            where[found] = static_cast<int32_t>(q - q0);
        }
        const double* block = F.ELNZ.data() + (F.EXTLNZ(v) - 1);
        for (int32_t c = i; c < e; ++c) {
            column(c, split, found, block + (R[c] - f) * tv, block + tv * tv + (R[c] - f) * nv, f);
        }
        i = e;
    }
}

// Columns i0 .. i1-1 of C, column c from its diagonal down stored at place(c)[0 .. nb-1-c].
template <class Place>
void gather_columns(const invmf_factor& F, int32_t nb, const int32_t* R, int32_t i0, int32_t i1,
                    int32_t* where, Place&& place) {
    walk_columns(
        F, nb, R, i0, i1, where,
        [&](int32_t c, int32_t split, int32_t found, const double* own, const double* below,
            int32_t f) {
            double* col = place(c);  // col[j - c]: row R[j]
            for (int32_t j = c; j < split; ++j) col[j - c] = own[R[j] - f];
            for (int32_t j = split; j < found; ++j) col[j - c] = below[where[j]];
        },
        [&](int32_t c) {
            double* col = place(c);
            gather_column(F, nb, R, c, [&](int32_t j, double z) { col[j] = z; });
        });
}

}  // namespace

void gather_inverse_columns(const invmf_factor& F, int32_t nb, const int32_t* R, int32_t i0,
                            int32_t i1, double* C, int32_t* where) {
    if (where == nullptr) {
        for (int32_t i = i0; i < i1; ++i) {
            double* col = C + static_cast<int64_t>(i) * nb + i;
            gather_column(F, nb, R, i, [&](int32_t j, double z) { col[j] = z; });
        }
        return;
    }
    gather_columns(F, nb, R, i0, i1, where,
                   [&](int32_t c) { return C + static_cast<int64_t>(c) * nb + c; });
}

namespace {

// sum_j x[j] y[j] in eight interleaved partial sums added up in a fixed order: the same bits
// on every call, and room for the compiler's vector instructions.
double dot_lanes(const double* x, const double* y, int64_t n) {
    double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int64_t j = 0;
    for (; j + 8 <= n; j += 8) {
        for (int l = 0; l < 8; ++l) lane[l] += x[j + l] * y[j + l];
    }
    for (int l = 0; j < n; ++j, ++l) lane[l] += x[j] * y[j];
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) +
           ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

}  // namespace

void narrow_inverse_product(const invmf_factor& F, int32_t nt, int32_t nb, const int32_t* R,
                            const double* T2, double* Z2, double* partial, int32_t* const* where,
                            double* const* column, const invmf_team& team) {
    const int64_t snb = nb, snt = nt;
    const int64_t tiles = tile_count(nb, invmf_row_tile);
    // Tile t takes the columns t*tile .. of C into its own sums (rows from t*tile on), or
    // straight into Z2 when there is one tile. Column c of C (rows c+1 .. below its diagonal
    // d) is copied to x first: Z2(c, :) += d T2(c, :) + x' T2(c+1.., :) and
    // Z2(c+1.., :) += x T2(c, :).
    team_for(team, tiles, [&](int64_t t) {
        const int32_t i0 = static_cast<int32_t>(t * invmf_row_tile);
        const int32_t i1 = static_cast<int32_t>(std::min(snb, i0 + invmf_row_tile));
        double* P = tiles == 1 ? Z2 : partial + t * snb * snt;
        for (int64_t k = 0; k < nt; ++k) std::fill(P + k * snb + i0, P + k * snb + nb, 0.0);
        double* x = column[omp_thread_num()];  // x[j]: row R[j]
        auto use = [&](int32_t c, double d, int32_t found) {
            const int64_t n = found - (c + 1);
            for (int64_t k = 0; k < snt; ++k) {
                const double* tk = T2 + k * snb;
                double* pk = P + k * snb;
                const double tc = tk[c];
                pk[c] += d * tc + dot_lanes(x + c + 1, tk + c + 1, n);
                for (int64_t j = c + 1; j < found; ++j) pk[j] += x[j] * tc;
            }
        };
        int32_t* w = where[omp_thread_num()];
        walk_columns(
            F, nb, R, i0, i1, w,
            [&](int32_t c, int32_t split, int32_t found, const double* own, const double* below,
                int32_t f) {
                for (int32_t j = c + 1; j < split; ++j) x[j] = own[R[j] - f];
                for (int32_t j = split; j < found; ++j) x[j] = below[w[j]];
                use(c, own[R[c] - f], found);
            },
            [&](int32_t c) {
                double d = 0;
                int32_t found = c + 1;
                gather_column(F, nb, R, c, [&](int32_t j, double z) {
                    if (j == 0) {
                        d = z;
                    } else {
                        x[c + j] = z;
                        found = c + j + 1;
                    }
                });
                use(c, d, found);
            });
    });
    if (tiles == 1) return;
    // Z2 := the tiles' sums, in the order of the tiles, by tiles of rows.
    team_for(team, tiles, [&](int64_t r) {
        const int64_t r0 = r * invmf_row_tile, r1 = std::min(snb, r0 + invmf_row_tile);
        for (int64_t k = 0; k < snt; ++k) {
            double* z = Z2 + k * snb;
            for (int64_t q = r0; q < r1; ++q) z[q] = partial[k * snb + q];
            for (int64_t t = 1; t <= r; ++t) {
                const double* p = partial + t * snb * snt + k * snb;
                for (int64_t q = r0; q < r1; ++q) z[q] += p[q];
            }
        }
    });
}

namespace {

// Column i of Z(R, R) from its diagonal down to C[place(i) - 1 ..] (place 1-based).
template <class Place>
void gather_panel_columns(const invmf_factor& F, int32_t nb, const int32_t* R, double* C,
                          Place&& place) {
    for (int32_t i = 0; i < nb; ++i) {
        double* col = C + (place(i) - 1);
        gather_column(F, nb, R, i, [&](int32_t j, double z) { col[j] = z; });
    }
}

}  // namespace

void gather_inverse_rows_panels(const invmf_factor& F, int32_t nb, const int32_t* R, double* C,
                                const Vec<block_pos>& P) {
    gather_panel_columns(F, nb, R, C, [&](int32_t i) { return P(i + 1); });
}

void gather_inverse_rows_panels(const invmf_factor& F, int32_t nb, const int32_t* R, double* C,
                                int32_t nblk, int32_t blksz) {
    gather_panel_columns(F, nb, R, C, [&](int32_t i) { return panel_diag_place(i, nblk, blksz); });
}

namespace {

// The DSYMM and the two DGEMMs of panel J of C (diagonal block CJ, leading dimension ldJ).
void panel_symm_step(int32_t nb, int32_t nt, double* Z2, int64_t ldz, const double* CJ, int64_t ldJ,
                     int32_t J, int32_t nblk, int32_t blksz, const double* T2,
                     const kelpo_blas& b) {
    const int64_t r0 = static_cast<int64_t>(J) * blksz;
    const int64_t mJ = std::min<int64_t>(nb - r0, blksz);
    b.symm('L', 'L', mJ, nt, 1.0, CJ, ldJ, T2 + r0, nb, 1.0, Z2 + r0, ldz);
    if (J < nblk - 1) {
        const int64_t rest = nb - (r0 + blksz);
        const double* HJ = CJ + blksz;
        b.gemm('T', 'N', blksz, nt, rest, 1.0, HJ, ldJ, T2 + r0 + blksz, nb, 1.0, Z2 + r0, ldz);
        b.gemm('N', 'N', rest, nt, blksz, 1.0, HJ, ldJ, T2 + r0, nb, 1.0, Z2 + r0 + blksz, ldz);
    }
}

void zero_block(int32_t nb, int32_t nt, double* Z2, int64_t ldz) {
    for (int64_t c = 0; c < nt; ++c) std::fill(Z2 + c * ldz, Z2 + c * ldz + nb, 0.0);
}

}  // namespace

void multiply_panel_symm(int32_t nb, int32_t nt, double* Z2, int64_t ldz, const double* C,
                         const Vec<block_pos>& P, int32_t nblk, int32_t blksz, const double* T2,
                         const kelpo_blas& b) {
    zero_block(nb, nt, Z2, ldz);
    for (int32_t J = 0; J < nblk; ++J) {
        const int64_t ldJ = static_cast<int64_t>(nblk - J) * blksz;
        panel_symm_step(nb, nt, Z2, ldz, C + (P(J * blksz + 1) - 1), ldJ, J, nblk, blksz, T2, b);
    }
}

void multiply_inverse_rows_by_panel(const invmf_factor& F, int32_t nt, int32_t nb, const int32_t* R,
                                    double* buffer, int32_t nblk, int32_t blksz, double* Z2,
                                    const double* T2, const kelpo_blas& b, const invmf_team& team,
                                    int32_t* const* where) {
    if (nb <= 0) return;
    const int64_t snb = nb;
    team_for(team, tile_count(nt, invmf_col_tile), [&](int64_t t) {
        const int64_t c0 = t * invmf_col_tile;
        zero_block(nb, static_cast<int32_t>(std::min<int64_t>(invmf_col_tile, nt - c0)),
                   Z2 + c0 * snb, nb);
    });
    for (int32_t J = 0; J < nblk; ++J) {
        const int64_t c0 = static_cast<int64_t>(J) * blksz;
        const int64_t mJ = std::min<int64_t>(snb - c0, blksz);
        const int64_t ldJ = static_cast<int64_t>(nblk - J) * blksz;
        // Panel J of C, its columns gathered in tiles.
        team_for(team, tile_count(mJ, invmf_gather_tile), [&](int64_t t) {
            const int32_t i0 = static_cast<int32_t>(c0 + t * invmf_gather_tile);
            const int32_t i1 = static_cast<int32_t>(std::min(c0 + mJ, i0 + invmf_gather_tile));
            auto place = [&](int32_t c) { return buffer + (c - c0) * (ldJ + 1); };
            if (where != nullptr) {
                gather_columns(F, nb, R, i0, i1, where[omp_thread_num()], place);
                return;
            }
            for (int32_t i = i0; i < i1; ++i) {
                double* col = place(i);
                gather_column(F, nb, R, i, [&](int32_t j, double z) { col[j] = z; });
            }
        });
        // Its products: rows J of Z2 from its diagonal block and the transposed part below
        // it, and each tile of the rows below from that part.
        const int64_t rest = J < nblk - 1 ? snb - (c0 + blksz) : 0;
        const double* HJ = buffer + blksz;
        team_for(team, 1 + tile_count(rest, invmf_row_tile), [&](int64_t t) {
            if (t == 0) {
                b.symm('L', 'L', mJ, nt, 1.0, buffer, ldJ, T2 + c0, nb, 1.0, Z2 + c0, nb);
                if (rest > 0) {
                    b.gemm('T', 'N', blksz, nt, rest, 1.0, HJ, ldJ, T2 + c0 + blksz, nb, 1.0,
                           Z2 + c0, nb);
                }
                return;
            }
            const int64_t r0 = (t - 1) * invmf_row_tile;
            const int64_t rm = std::min(invmf_row_tile, rest - r0);
            b.gemm('N', 'N', rm, nt, blksz, 1.0, HJ + r0, ldJ, T2 + c0, nb, 1.0,
                   Z2 + c0 + blksz + r0, nb);
        });
    }
}

void panel_trmm_lower(int32_t m, int32_t ncol, double alpha, const double* L, double* X,
                      int64_t ldx, int32_t npanel, int32_t ps, double* work, const kelpo_blas& b,
                      const invmf_team& team) {
    if (npanel <= 0) return;
    // X as it was, by columns, into work (m x ncol, leading dimension m).
    team_for(team, tile_count(ncol, invmf_panel_col_tile), [&](int64_t t) {
        const int64_t c0 = t * invmf_panel_col_tile;
        const int64_t c1 = std::min<int64_t>(ncol, c0 + invmf_panel_col_tile);
        for (int64_t c = c0; c < c1; ++c) std::copy(X + c * ldx, X + c * ldx + m, work + c * m);
    });
    // Row block r and columns c0 .. c1-1 of the product, a task of their own: L(r, r) X(r) in
    // place, then L(r, q) X(q) for the panels q < r from the copy.
    const int64_t nct = tile_count(ncol, invmf_panel_col_tile);
    team_for(team, npanel * nct, [&](int64_t task) {
        const int64_t r = task / nct, c0 = (task % nct) * invmf_panel_col_tile;
        const int64_t cw = std::min<int64_t>(invmf_panel_col_tile, ncol - c0);
        const int64_t wr = r == npanel - 1 ? m - static_cast<int64_t>(npanel - 1) * ps : ps;
        double* Xr = X + r * ps + c0 * ldx;
        b.trmm('L', 'L', 'N', 'N', wr, cw, alpha, L + panel_start(r, npanel, ps),
               static_cast<int64_t>(npanel - r) * ps, Xr, ldx);
        for (int64_t q = 0; q < r; ++q) {
            const double* Lrq = L + panel_start(q, npanel, ps) + (r - q) * ps;
            b.gemm('N', 'N', wr, cw, ps, alpha, Lrq, static_cast<int64_t>(npanel - q) * ps,
                   work + c0 * m + q * ps, m, 1.0, Xr, ldx);
        }
    });
}

void panel_trtri(int32_t n, double* A, int32_t npanel, int32_t ps, double* work,
                 const kelpo_blas& b, int32_t& info, const invmf_team& team) {
    info = 0;
    int32_t trtri_info = 0;  // written by a task, read after the wait
    const int64_t sps = ps;
    double* Lcopy = work;              // Lkk as it was (ps x ps)
    double* Xcopy = work + sps * sps;  // the block below it, for panel_trmm_lower
    for (int32_t k = npanel - 1; k >= 0; --k) {
        const int64_t wk = std::min<int64_t>(n - static_cast<int64_t>(k) * ps, ps);
        const int64_t mk = n - static_cast<int64_t>(k + 1) * ps;
        const int64_t ldk = static_cast<int64_t>(npanel - k) * ps;
        double* Lkk = A + panel_start(k, npanel, ps);
        if (k == npanel - 1) {
            trtri_info = b.trtri('L', 'N', wk, Lkk, ldk);
        } else {
            double* Bk = Lkk + ps;
            for (int64_t c = 0; c < ps; ++c)
                std::copy(Lkk + c * ldk, Lkk + c * ldk + ps, Lcopy + c * sps);
            panel_trmm_lower(static_cast<int32_t>(mk), ps, 1.0, A + panel_start(k + 1, npanel, ps),
                             Bk, ldk, npanel - k - 1, ps, Xcopy, b, team);
            // Bk := -Bk Lkk^-1 by rows, from the copy of Lkk, while Lkk is inverted.
            const int64_t nrt = tile_count(mk, invmf_row_tile);
            team_for(team, nrt + 1, [&](int64_t t) {
                if (t == nrt) {
                    trtri_info = b.trtri('L', 'N', wk, Lkk, ldk);
                    return;
                }
                const int64_t r0 = t * invmf_row_tile;
                const int64_t rm = std::min<int64_t>(invmf_row_tile, mk - r0);
                b.trsm('R', 'L', 'N', 'N', rm, ps, -1.0, Lcopy, ps, Bk + r0, ldk);
            });
        }
        info = trtri_info;
        if (info != 0) return;
    }
}

void panel_lauum(int32_t n, double* A, int32_t npanel, int32_t ps, double* work,
                 const kelpo_blas& b, int32_t& info, const invmf_team& team) {
    info = 0;
    int32_t lauum_info = 0;  // written by a task, read after the wait
    const int64_t sps = ps;
    for (int32_t j = 0; j < npanel; ++j) {
        const int64_t wj = std::min<int64_t>(n - static_cast<int64_t>(j) * ps, ps);
        const int64_t mj = n - static_cast<int64_t>(j + 1) * ps;
        const int64_t ldj = static_cast<int64_t>(npanel - j) * ps;
        double* Ljj = A + panel_start(j, npanel, ps);
        const double* Mj = Ljj + ps;
        // Ljj as it was, for the products into the earlier panels while it is replaced.
        for (int64_t c = 0; c < wj; ++c)
            std::copy(Ljj + c * ldj, Ljj + c * ldj + wj, work + c * sps);
        // Tasks for i < j: columns c0 .. of the rows of panel j inside panel i; the last task:
        // the diagonal block.
        const int64_t nct = tile_count(ps, invmf_panel_col_tile);
        team_for(team, j * nct + 1, [&](int64_t task) {
            if (task == j * nct) {
                lauum_info = b.lauum('L', wj, Ljj, ldj);
                if (lauum_info == 0 && j < npanel - 1) {
                    b.syrk('L', 'T', wj, mj, 1.0, Mj, ldj, 1.0, Ljj, ldj);
                }
                return;
            }
            const int64_t i = task / nct, c0 = (task % nct) * invmf_panel_col_tile;
            const int64_t cw = std::min<int64_t>(invmf_panel_col_tile, ps - c0);
            const int64_t ldi = static_cast<int64_t>(npanel - i) * ps;
            double* Pi = A + panel_start(i, npanel, ps) + c0 * ldi;
            double* Aji = Pi + (j - i) * sps;
            b.trmm('L', 'L', 'T', 'N', wj, cw, 1.0, work, ps, Aji, ldi);
            if (j < npanel - 1) {
                b.gemm('T', 'N', wj, cw, mj, 1.0, Mj, ldj, Pi + (j + 1 - i) * sps, ldi, 1.0, Aji,
                       ldi);
            }
        });
        info = lauum_info;
        if (info != 0) return;
    }
}

namespace {

// Calls fn(c, d, nbelow, off, rows, nb) for every column c of supernode s: d its diagonal value,
// d[1 .. nbelow] the rest of the column inside the supernode, off[0 .. nb-1] its values in the
// rows below the supernode (column layout only).
template <class Fn>
void for_columns(int32_t s, const Vec<int32_t>& snode, const Vec<int64_t>& EXTLNZ,
                 const Vec<int64_t>& XBSUB, Vec<double>& ELNZ, int32_t ps, Fn&& fn) {
    const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
    double* block = ELNZ.data() + (EXTLNZ(s) - 1);
    const int64_t nb = sh.panel ? 0 : sh.nrows_below;
    for (int32_t k = 0; k < sh.ncols; ++k) {
        const block_pos dp = sh.panel ? panel_diag_place(k, sh.npanels, ps)
                                      : static_cast<block_pos>(k) * (sh.ncols + 1) + 1;
        double* off = nb > 0 ? block + static_cast<int64_t>(sh.ncols) * sh.ncols + k * nb : nullptr;
        fn(sh.first + k, block + (dp - 1), sh.last - sh.first - k, off, nb);
    }
}

}  // namespace

void sx2_isolate_zero_pivots(int32_t ns, const Vec<int32_t>& snode, const Vec<int64_t>& EXTLNZ,
                             const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                             int32_t ps, const Vec<int32_t>& iszero, double value) {
    for (int32_t s = 1; s <= ns; ++s) {
        const int32_t* rows = BSUB.size() > 0 ? BSUB.data() + (XBSUB(s) - 1) : nullptr;
        for_columns(s, snode, EXTLNZ, XBSUB, ELNZ, ps,
                    [&](int32_t c, double* d, int32_t nbelow, double* off, int64_t nb) {
                        if (flag_set(iszero(c))) {
                            *d = value;
                            std::fill(d + 1, d + 1 + nbelow, 0.0);
                            if (nb > 0) std::fill(off, off + nb, 0.0);
                            return;
                        }
                        for (int32_t i = 1; i <= nbelow; ++i) {
                            if (flag_set(iszero(c + i))) d[i] = 0;
                        }
                        for (int64_t q = 0; q < nb; ++q) {
                            if (flag_set(iszero(rows[q]))) off[q] = 0;
                        }
                    });
    }
}

void sx2_clear_zero_pivot_diagonals(int32_t ns, const Vec<int32_t>& snode,
                                    const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                    Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& iszero,
                                    double value) {
    for (int32_t s = ns; s >= 1; --s) {
        for_columns(s, snode, EXTLNZ, XBSUB, ELNZ, ps,
                    [&](int32_t c, double* d, int32_t, double*, int64_t) {
                        if (flag_set(iszero(c))) *d = value;
                    });
    }
}

}  // namespace quarnel
