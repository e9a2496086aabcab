// Takahashi's recurrences for the elements of (L D L')^+ on the factor's structure, their return
// on the caller's pattern by two in-place re-orientations, the full symmetric return, and det.
#include "sparsepack/tornix_inverse.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "sparsepack/tornix_core.h"

namespace quarnel {

using tornix_detail::base1;
using tornix_detail::one_based;

namespace {

// REORIENT_IJA with the key given as a function, so that the identity needs no array.
template <class Key>
void reorient(int32_t n, Key key, int32_t* ia_p, int32_t* ja_p, double* a_p, int32_t* count_p,
              int32_t* target_p) {
    if (n <= 0) return;
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto a = base1(a_p);
    auto count = base1(count_p);
    auto target = base1(target_p);
    const int32_t nza = ia[n + 1] - ia[1];
    for (int32_t k = 1; k <= n; ++k) count[k] = 0;
    // Target rows: an entry whose column comes first by the key moves to that column's row.
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t j = ja[p];
            if (key(j) < key(i)) {
                ja[p] = i;
                target[p] = j;
            } else {
                target[p] = i;
            }
            ++count[target[p]];
        }
    }
    for (int32_t k = 1; k <= n; ++k) {
        ia[k + 1] = ia[k] + count[k];
        count[k] = ia[k + 1];
    }
    // Target places, filled from the end of each row backwards: relative order is kept.
    for (int32_t p = ia[1] + nza - 1; p >= ia[1]; --p) {
        --count[target[p]];
        target[p] = count[target[p]];
    }
    // Apply the permutation along its cycles: each swap puts one entry in its final place.
    for (int32_t p = ia[1]; p < ia[1] + nza; ++p) {
        while (target[p] != p) {
            const int32_t q = target[p];
            std::swap(ja[p], ja[q]);
            std::swap(a[p], a[q]);
            target[p] = target[q];
            target[q] = q;
        }
    }
}

}  // namespace

void REORIENT_IJA(int32_t n, const int32_t* key_p, int32_t* ia, int32_t* ja, double* a,
                  int32_t* count, int32_t* target) {
    auto key = base1(key_p);
    reorient(
        n, [key](int32_t v) { return key[v]; }, ia, ja, a, count, target);
}

void SPARSE_INVERSE(int32_t n, const int32_t* perm_p, const int32_t* iperm_p, double* dval_p,
                    const int32_t* lsub_start_p, const int32_t* lsub_p, const int32_t* lcol_start_p,
                    double* lval_p, double* t1_p, double* t2_p, int32_t* count, int32_t* target,
                    int32_t* ia_p, int32_t* ja_p, double* a_p) {
    if (n <= 0) return;
    auto perm = base1(perm_p);
    auto iperm = base1(iperm_p);
    auto dval = base1(dval_p);
    auto xnzsub = base1(lsub_start_p);
    auto nzsub = base1(lsub_p);
    auto xlnz = base1(lcol_start_p);
    auto lval = base1(lval_p);
    auto t1 = base1(t1_p);
    auto t2 = base1(t2_p);
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto a = base1(a_p);

    // Z(r,k) = sum over rows i of column k of m(i) Z(i,r); Z(k,k) = 1/D(k) + sum m(r) Z(r,k),
    // with m = lval = -L. Columns from the last: every Z(i,r) needed is already stored.
    for (int32_t k = 1; k <= n; ++k) {
        t1[k] = 0.0;
        t2[k] = 0.0;
    }
    // Positions in column r of column k's later rows (the sparse road below).
    std::vector<int32_t> at;
    for (int32_t k = n; k >= 1; --k) {
        const int32_t pbeg = xlnz[k], pend = xlnz[k + 1];
        const int32_t sub = xnzsub[k] - pbeg;
        for (int32_t p = pbeg; p < pend; ++p) {
            const int32_t r = nzsub[sub + p];
            t1[r] = lval[p];
            t2[r] = lval[p] * dval[r];
        }
        for (int32_t p = pbeg; p < pend; ++p) {
            const int32_t r = nzsub[sub + p];
            const int32_t qsub = xnzsub[r] - xlnz[r];
            const int32_t qbeg = xlnz[r], qend = xlnz[r + 1];
            // Only the rows of column r that column k holds take part (t1 is 0 elsewhere, and
            // what the others add to t2 is never read): column k's rows after r, which column r
            // holds too, rising like them. Where they are few beside column r, each is found by
            // a search in column r and the same terms are added in the same order; else column r
            // is read whole.
            const int32_t later = pend - p - 1;
            bool sparse = static_cast<int64_t>(later) * 8 < qend - qbeg;
            if (sparse) {
                at.resize(static_cast<size_t>(later));
                const int32_t* rows = &nzsub[qsub + qbeg];
                const int32_t* end = &nzsub[qsub + qend];
                const int32_t* from = rows;
                for (int32_t j = 0; j < later && sparse; ++j) {
                    const int32_t s = nzsub[sub + p + 1 + j];
                    from = std::lower_bound(from, end, s);
                    sparse = from != end && *from == s;
                    at[static_cast<size_t>(j)] = qbeg + static_cast<int32_t>(from - rows);
                }
            }
            if (sparse) {
                for (int32_t j = 0; j < later; ++j) {
                    const int32_t q = at[static_cast<size_t>(j)];
                    const int32_t s = nzsub[qsub + q];
                    t2[r] += t1[s] * lval[q];
                    t2[s] += lval[q] * t1[r];
                }
            } else {
                for (int32_t q = qbeg; q < qend; ++q) {
                    const int32_t s = nzsub[qsub + q];
                    t2[r] += t1[s] * lval[q];
                    t2[s] += lval[q] * t1[r];
                }
            }
        }
        double diag = 0.0;
        for (int32_t p = pbeg; p < pend; ++p) diag += lval[p] * t2[nzsub[sub + p]];
        dval[k] += diag;
        for (int32_t p = pbeg; p < pend; ++p) {
            const int32_t r = nzsub[sub + p];
            lval[p] = t2[r];
            t1[r] = 0.0;
            t2[r] = 0.0;
        }
    }

    // Return on the caller's pattern: first every entry into the row that comes first in the
    // factor's order, so that row i only needs column iperm(i) of Z.
    reorient(
        n, [iperm](int32_t v) { return iperm[v]; }, ia_p, ja_p, a_p, count, target);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t k = iperm[i];
        const int32_t sub = xnzsub[k] - xlnz[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p) t1[perm[nzsub[sub + p]]] = lval[p];
        t1[i] = dval[k];
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) a[p] = t1[ja[p]];
    }
    reorient(
        n, [](int32_t v) { return v; }, ia_p, ja_p, a_p, count, target);
}

void TRANSPOSE_IJA(const int32_t* ia_p, const int32_t* ja_p, const double* a_p, int32_t* ia_t_p,
                   int32_t* ja_t_p, double* a_t_p, int32_t* count_p, int32_t n) {
    if (n <= 0) return;
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto ia_t = base1(ia_t_p);
    auto ja_t = base1(ja_t_p);
    auto count = base1(count_p);
    for (int32_t c = 1; c <= n; ++c) count[c] = 0;
    for (int32_t p = ia[1]; p < ia[n + 1]; ++p) ++count[ja[p]];
    ia_t[1] = 1;
    for (int32_t c = 1; c <= n; ++c) {
        ia_t[c + 1] = ia_t[c] + count[c];
        count[c] = ia_t[c];
    }
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t q = count[ja[p]]++;
            ja_t[q] = i;
            if (a_t_p != nullptr) base1(a_t_p)[q] = base1(a_p)[p];
        }
    }
}

void FACTOR_BY_ROWS(const int32_t* lcol_start_p, const int32_t* lsub_p, const int32_t* lsub_start_p,
                    const double* lval_p, int32_t* rptr_p, int32_t* rcol_p, double* rval_p,
                    int32_t* count_p, int32_t n) {
    if (n <= 0) return;
    auto xlnz = base1(lcol_start_p);
    auto nzsub = base1(lsub_p);
    auto xnzsub = base1(lsub_start_p);
    auto rptr = base1(rptr_p);
    auto rcol = base1(rcol_p);
    auto count = base1(count_p);
    for (int32_t r = 1; r <= n; ++r) count[r] = 0;
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t sub = xnzsub[k] - xlnz[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p) ++count[nzsub[sub + p]];
    }
    rptr[1] = 1;
    for (int32_t r = 1; r <= n; ++r) {
        rptr[r + 1] = rptr[r] + count[r];
        count[r] = rptr[r];
    }
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t sub = xnzsub[k] - xlnz[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p) {
            const int32_t q = count[nzsub[sub + p]]++;
            rcol[q] = k;
            if (rval_p != nullptr) base1(rval_p)[q] = base1(lval_p)[p];
        }
    }
}

void SPARSE_INVERSE_FULL(int32_t n, const int32_t* perm_p, const int32_t* iperm_p,
                         const double* dval_p, const int32_t* lsub_start_p, const int32_t* lsub_p,
                         const int32_t* lcol_start_p, const double* lval_p, double* t_p,
                         double* zval_p, double* zdiag_p, int32_t* zrow_p, int32_t* rptr_p,
                         int32_t* rcol_p, int32_t* count_p, int32_t* list_p, int32_t* ia_p,
                         int32_t* ja_p, double* a_p) {
    if (n <= 0) return;
    auto perm = base1(perm_p);
    auto iperm = base1(iperm_p);
    auto dval = base1(dval_p);
    auto xnzsub = base1(lsub_start_p);
    auto nzsub = base1(lsub_p);
    auto xlnz = base1(lcol_start_p);
    auto lval = base1(lval_p);
    auto t = base1(t_p);
    auto zval = base1(zval_p);
    auto zdiag = base1(zdiag_p);
    auto zrow = base1(zrow_p);
    auto rptr = base1(rptr_p);
    auto rcol = base1(rcol_p);
    auto count = base1(count_p);
    auto list = base1(list_p);
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto a = base1(a_p);

    // Row k of L: the columns k' < k holding row k; their slots receive Z(k,k').
    FACTOR_BY_ROWS(lcol_start_p, lsub_p, lsub_start_p, nullptr, rptr_p, rcol_p, nullptr, count_p,
                   n);
    auto column_sum = [&](int32_t c) {
        double s = 0.0;
        const int32_t sub = xnzsub[c] - xlnz[c];
        for (int32_t p = xlnz[c]; p < xlnz[c + 1]; ++p) s += lval[p] * t[nzsub[sub + p]];
        return s;
    };
    for (int32_t k = 1; k <= n; ++k) {
        count[k] = 0;
        t[k] = 0.0;
    }
    for (int32_t k = n; k >= 1; --k) {
        for (int32_t q = xlnz[k]; q < xlnz[k] + count[k]; ++q) t[zrow[q]] = zval[q];
        const double zkk = dval[k] + column_sum(k);
        zdiag[k] = zkk;
        t[k] = zkk;
        for (int32_t q = rptr[k + 1] - 1; q >= rptr[k]; --q) {
            const int32_t c = rcol[q];
            const double z = column_sum(c);
            t[c] = z;
            const int32_t slot = xlnz[c] + count[c]++;
            zrow[slot] = k;
            zval[slot] = z;
        }
        t[k] = 0.0;
        for (int32_t q = rptr[k]; q < rptr[k + 1]; ++q) t[rcol[q]] = 0.0;
    }

    // Keep in column iperm(i) only the elements whose row is joined to i by a stored entry,
    // in either direction: the input row and, through the transpose, the input column.
    TRANSPOSE_IJA(ia_p, ja_p, nullptr, rptr_p, rcol_p, nullptr, count_p, n);
    for (int32_t v = 1; v <= n; ++v) list[v] = 0;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) list[ja[p]] = i;
        for (int32_t p = rptr[i]; p < rptr[i + 1]; ++p) list[rcol[p]] = i;
        const int32_t k = iperm[i];
        for (int32_t q = xlnz[k]; q < xlnz[k + 1]; ++q) {
            if (zrow[q] != 0 && list[perm[zrow[q]]] != i) zrow[q] = 0;
        }
    }

    // Output rows: the diagonal plus one place per stored off-diagonal entry in the row and
    // one per stored entry in the column.
    for (int32_t i = 1; i <= n; ++i) count[i] = 1;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            if (ja[p] == i) continue;
            ++count[i];
            ++count[ja[p]];
        }
    }
    ia[1] = 1;
    for (int32_t i = 1; i <= n; ++i) {
        ia[i + 1] = ia[i] + count[i];
        count[i] = ia[i];
    }
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t i = perm[k];
        ja[count[i]] = i;
        a[count[i]++] = zdiag[k];
        for (int32_t q = xlnz[k]; q < xlnz[k + 1]; ++q) {
            if (zrow[q] == 0) continue;
            const int32_t j = perm[zrow[q]];
            ja[count[i]] = j;
            a[count[i]++] = zval[q];
            ja[count[j]] = i;
            a[count[j]++] = zval[q];
        }
    }
}

void FACTOR_DET(int32_t n, const double* dval, double& result) {
    result = 1.0;
    for (int32_t k = 0; k < n; ++k) {
        if (dval[k] != 0.0) result = result / dval[k];
    }
}

void FACTOR_LOGDET(int32_t n, const double* dval, double& result) {
    double s = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        if (dval[k] != 0.0) s += std::log(dval[k]);
    }
    result = -s;
}

}  // namespace quarnel
