// Column sweeps over the stored factor: full solves, path solves along the elimination tree,
// and products with C = L D^(1/2) and its inverse, for one vector or a block of vectors.
#include "sparsepack/tornix_solve.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "sparsepack/tornix_core.h"

namespace quarnel {

using tornix_detail::base1;
using tornix_detail::one_based;

namespace {

// Column k of the factor: positions p = begin .. end-1 of lval, rows lsub(sub + p - begin).
struct factor_view {
    // Values and subscripts have separate starts because columns can share a run of subscripts.
    // With xlnz[k] = 5, xlnz[k+1] = 8 and xnzsub[k] = 2, values 5, 6, 7 belong to the rows in
    // nzsub[2], nzsub[3], nzsub[4]. xlnz needs n+1 entries, since column n ends at xlnz[n+1].
    one_based<const int32_t> xlnz, nzsub, xnzsub;
    // The signs and reciprocals are already built in: lval is -L, so the substitutions add, and
    // dval is 1/D, so scaling multiplies.
    one_based<const double> lval, dval;
};

factor_view view(const int32_t* lcol_start, const int32_t* lsub, const int32_t* lsub_start,
                 const double* lval, const double* dval) {
    return {base1(lcol_start), base1(lsub), base1(lsub_start), base1(lval), base1(dval)};
}

// x(row of p) += lval(p) * v over column k.
inline void scatter_column(const factor_view& f, int32_t k, double v, one_based<double> x) {
    // v arrives by value and the rows of column k all lie below k, so x[k] itself is not changed
    // while the column is scattered.
    int32_t i = f.xnzsub[k];
    for (int32_t p = f.xlnz[k]; p < f.xlnz[k + 1]; ++p, ++i) x[f.nzsub[i]] += f.lval[p] * v;
}

// The sum over column k of lval(p) * x(row of p).
inline double gather_column(const factor_view& f, int32_t k, one_based<const double> x) {
    double s = 0.0;
    int32_t i = f.xnzsub[k];
    for (int32_t p = f.xlnz[k]; p < f.xlnz[k + 1]; ++p, ++i) s += f.lval[p] * x[f.nzsub[i]];
    return s;
}

}  // namespace

// Example with n = 2, D = (4, 3), L(2,1) = 0.5: lval is -0.5 and dval is (1/4, 1/3). From x = (8,
// 10), the forward sweep makes x[2] = 10 - 4 = 6, scaling gives (2, 2), and the backward sweep
// gives x[1] = 2 - 1 = 1, so x = (1, 2).
void FACTOR_SOLVE(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                  const int32_t* lsub_start, const double* lval, const double* dval, double* x_p) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto x = base1(x_p);
    // Rising order matters: x[k] is final only once the columns before k have scattered into it.
    for (int32_t k = 1; k <= n; ++k) scatter_column(f, k, x[k], x);
    for (int32_t k = 1; k <= n; ++k) x[k] = x[k] * f.dval[k];
    // Falling order matters here, because the gather for k reads only rows above k in number,
    // which must already hold solution values.
    for (int32_t k = n; k >= 1; --k) x[k] += gather_column(f, k, base1<const double>(x_p));
}

// With parents 1->3, 2->3, 3->4, 4->0 and starts (1, 2), the list becomes 1, 3, 4, 2 and ptr
// becomes 1, 4, 5. A start that is already listed, or is 0, gets an empty segment, ptr[j] =
// ptr[j+1].
void ETREE_PATHS(int32_t, const int32_t* starts_p, int32_t n_s, int32_t* ptr_p, int32_t* list_p,
                 const int32_t* parent_p, int32_t* mark_p) {
    auto starts = base1(starts_p);
    auto ptr = base1(ptr_p);
    auto list = base1(list_p);
    auto parent = base1(parent_p);
    auto mark = base1(mark_p);
    int32_t len = 0;
    for (int32_t j = 1; j <= n_s; ++j) {
        ptr[j] = len + 1;
        for (int32_t v = starts[j]; v != 0 && mark[v] == 0; v = parent[v]) {
            mark[v] = 1;
            list[++len] = v;
        }
    }
    // The closing entry lets a reader take ptr[j+1] for the last segment too; with n_s = 0 it sets
    // ptr[1] = 1, an empty list.
    if (n_s >= 0) ptr[n_s + 1] = len + 1;
    // Marks are cleared through the list rather than over 1..n, which keeps the cost tied to the
    // nodes visited.
    for (int32_t p = 1; p <= len; ++p) mark[list[p]] = 0;
}

// Takes lists of the form ETREE_PATHS builds. With the list 1, 3, 4, 2 and ptr 1, 4, 5 for both
// directions, the forward part visits 2, then 1, 3, 4, and the backward part visits 4, 3, 1, then
// 2.
void PATH_SOLVE(const int32_t* flist_p, const int32_t* fptr_p, int32_t n_f, const int32_t* blist_p,
                const int32_t* bptr_p, int32_t n_b, const int32_t* lcol_start, const int32_t* lsub,
                const int32_t* lsub_start, const double* lval, const double* dval, double* x_p) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto flist = base1(flist_p);
    auto fptr = base1(fptr_p);
    auto blist = base1(blist_p);
    auto bptr = base1(bptr_p);
    auto x = base1(x_p);
    // Later segments first: a segment only joins earlier ones, so every node's descendants on
    // the lists are done before it.
    for (int32_t j = n_f; j >= 1; --j) {
        for (int32_t q = fptr[j]; q < fptr[j + 1]; ++q) {
            const int32_t v = flist[q];
            scatter_column(f, v, x[v], x);
        }
        // A segment can be scaled before earlier segments are swept: a column scatters only to
        // ancestors of its node, and those lie in the node's own segment or an earlier one, so
        // nothing more is added to the values scaled here.
        for (int32_t q = fptr[j]; q < fptr[j + 1]; ++q) {
            const int32_t v = flist[q];
            x[v] = x[v] * f.dval[v];
        }
    }
    // This reverses the forward order. Each segment is read from its top end down, and segments
    // run first to last, so the ancestors a gather reads are already solved, including those where
    // a later segment joins an earlier one.
    for (int32_t j = 1; j <= n_b; ++j) {
        for (int32_t q = bptr[j + 1] - 1; q >= bptr[j]; --q) {
            const int32_t v = blist[q];
            x[v] += gather_column(f, v, base1<const double>(x_p));
        }
    }
}

// Runs in stages that depend on each other: mark the paths and build the unions, sort them, clear
// the lanes in use, place the right-hand sides, sweep forward, scale, sweep backward, copy the
// results out, and reset the masks. A lane is a solve's 0-based position c - 1 within a node's g
// values, and also its bit number in fmask and bmask.
void PATH_SOLVE_GROUP(int32_t g, const int32_t* fstart_p, const double* xval_p,
                      const int32_t* bptr_p, const int32_t* bstart_p, const int32_t* parent_p,
                      const int32_t* lcol_start, const int32_t* lsub, const int32_t* lsub_start,
                      const double* lval, const double* dval, double* x_p, double* out_p,
                      int32_t* flen_p, int32_t* blen_p, int32_t* fmask_p, int32_t* bmask_p,
                      int32_t* flist, int32_t* blist) {
    if (g <= 0) return;
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto fstart = base1(fstart_p);
    auto xval = base1(xval_p);
    auto bptr = base1(bptr_p);
    auto bstart = base1(bstart_p);
    auto parent = base1(parent_p);
    auto out = base1(out_p);
    auto flen = base1(flen_p);
    auto blen = base1(blen_p);
    auto fmask = base1(fmask_p);
    auto bmask = base1(bmask_p);
    // The 64-bit width makes the offset (v - 1) * g a 64-bit product, so a large n times g does
    // not overflow 32 bits.
    const int64_t gg = g;
    // Node v's g values start at xv(v); solve c's is xv(v)[c - 1].
    auto xv = [&](int32_t v) { return x_p + (v - 1) * gg; };
    // The mask of a node held by the whole group, for example 15 for g = 4. Width 32 is treated
    // apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t all = g >= 32 ? ~0u : (1u << g) - 1u;

    // Each solve marks its paths with its own bit; a node enters the union once.
    int32_t nf = 0, nb = 0;
    // With parents 1->3, 2->3, 3->0 and forward starts 1 and 2, solve 1 marks nodes 1 and 3 and
    // solve 2 marks 2 and 3. The masks of nodes 1, 2, 3 become 1, 2, 3, flist holds 1, 3, 2 before
    // sorting, and both flen values are 2.
    for (int32_t c = 1; c <= g; ++c) {
        const uint32_t bit = 1u << (c - 1);
        flen[c] = 0;
        for (int32_t v = fstart[c]; v != 0 && (static_cast<uint32_t>(fmask[v]) & bit) == 0;
             v = parent[v]) {
            if (fmask[v] == 0) flist[nf++] = v;
            fmask[v] = static_cast<int32_t>(static_cast<uint32_t>(fmask[v]) | bit);
            ++flen[c];
        }
        blen[c] = 0;
        // A solve may want several nodes whose paths meet. Its own bit stops the second walk at
        // the meeting point, so shared ancestors count once in blen.
        for (int32_t q = bptr[c]; q < bptr[c + 1]; ++q) {
            for (int32_t v = bstart[q]; v != 0 && (static_cast<uint32_t>(bmask[v]) & bit) == 0;
                 v = parent[v]) {
                if (bmask[v] == 0) blist[nb++] = v;
                bmask[v] = static_cast<int32_t>(static_cast<uint32_t>(bmask[v]) | bit);
                ++blen[c];
            }
        }
    }
    // A parent comes after its children in the factor's order: rising order on the union keeps
    // each solve's own path in its order, and falling order puts every node after the
    // ancestors whose values its gather reads.
    std::sort(flist, flist + nf);
    std::sort(blist, blist + nb, std::greater<int32_t>());
    // Only the solves whose paths hold a node read it: zeros for those alone, so that columns
    // on paths of their own cost no more than alone.
    auto zero_lanes = [&](int32_t v) {
        double* xk = xv(v);
        // m &= m - 1 drops the lowest set bit, so the loop visits just the lanes present: m = 6
        // clears lanes 1 and 2.
        for (uint32_t m = static_cast<uint32_t>(fmask[v] | bmask[v]); m != 0; m &= m - 1)
            xk[__builtin_ctz(m)] = 0.0;
    };
    for (int32_t q = 0; q < nf; ++q) zero_lanes(flist[q]);
    for (int32_t q = 0; q < nb; ++q) {
        // A node on both lists was cleared for both masks in the loop above, so only nodes found
        // on backward paths alone remain.
        if (fmask[blist[q]] == 0) zero_lanes(blist[q]);
    }
    // The right-hand sides must go in after the clearing, which would wipe them. fstart[c] has to
    // be a real node, since 0 would address storage before x.
    for (int32_t c = 1; c <= g; ++c) xv(fstart[c])[c - 1] = xval[c];

    constexpr int32_t full = 16;  // the widest group the package makes
    int32_t lane[32];
    // Packs the set bits of m into lane[0..k-1] and returns k: m = 11 gives lanes 0, 1, 3 and k =
    // 3. The arrays of 32 match the 32 bits of a mask.
    auto lanes_of = [&](uint32_t m) {
        int32_t k = 0;
        for (; m != 0; m &= m - 1) lane[k++] = __builtin_ctz(m);
        return k;
    };
    double u[32];
    // Three branches do the same arithmetic for different widths: a fixed 16 lanes, all g lanes,
    // or only the lanes in the node's mask. u keeps the node's unscaled values, as scatter_column
    // takes v.
    for (int32_t q = 0; q < nf; ++q) {
        const int32_t v = flist[q];
        const uint32_t m = static_cast<uint32_t>(fmask[v]);
        double* xk = xv(v);
        int32_t i = f.xnzsub[v];
        if (m == all && g == full) {
            // The whole group, of a width known here, in vector registers.
            for (int32_t c = 0; c < full; ++c) u[c] = xk[c];
            for (int32_t p = f.xlnz[v]; p < f.xlnz[v + 1]; ++p, ++i) {
                double* xr = xv(f.nzsub[i]);
                const double l = f.lval[p];
                for (int32_t c = 0; c < full; ++c) xr[c] += l * u[c];
            }
        } else if (m == all) {
            for (int32_t c = 0; c < g; ++c) u[c] = xk[c];
            for (int32_t p = f.xlnz[v]; p < f.xlnz[v + 1]; ++p, ++i) {
                double* xr = xv(f.nzsub[i]);
                const double l = f.lval[p];
                for (int32_t c = 0; c < g; ++c) xr[c] += l * u[c];
            }
        } else {
            // Only the lanes in m may be touched. A solve that holds v also holds v's ancestors,
            // so these lanes were cleared at every row of the column, while other lanes there may
            // contain leftovers.
            const int32_t k = lanes_of(m);
            for (int32_t t = 0; t < k; ++t) u[t] = xk[lane[t]];
            for (int32_t p = f.xlnz[v]; p < f.xlnz[v + 1]; ++p, ++i) {
                double* xr = xv(f.nzsub[i]);
                const double l = f.lval[p];
                for (int32_t t = 0; t < k; ++t) xr[lane[t]] += l * u[t];
            }
        }
    }
    // Scaling waits until the whole union is swept, so every scatter has used unscaled values.
    // Nodes on backward paths alone are left out, as their lanes still hold 0.
    for (int32_t q = 0; q < nf; ++q) {
        const int32_t v = flist[q];
        double* xk = xv(v);
        const double d = f.dval[v];
        for (uint32_t m = static_cast<uint32_t>(fmask[v]); m != 0; m &= m - 1) {
            const int32_t c = __builtin_ctz(m);
            xk[c] = xk[c] * d;
        }
    }
    // Each sum is built up in u from 0 and added to the node's value once at the end, as
    // gather_column does. Adding the terms straight into xk would round differently and lose the
    // bit-for-bit match with PATH_SOLVE.
    for (int32_t q = 0; q < nb; ++q) {
        const int32_t v = blist[q];
        const uint32_t m = static_cast<uint32_t>(bmask[v]);
        double* xk = xv(v);
        int32_t i = f.xnzsub[v];
        if (m == all && g == full) {
            for (int32_t c = 0; c < full; ++c) u[c] = 0.0;
            for (int32_t p = f.xlnz[v]; p < f.xlnz[v + 1]; ++p, ++i) {
                const double* xr = xv(f.nzsub[i]);
                const double l = f.lval[p];
                for (int32_t c = 0; c < full; ++c) u[c] += l * xr[c];
            }
            for (int32_t c = 0; c < full; ++c) xk[c] += u[c];
        } else if (m == all) {
            for (int32_t c = 0; c < g; ++c) u[c] = 0.0;
            for (int32_t p = f.xlnz[v]; p < f.xlnz[v + 1]; ++p, ++i) {
                const double* xr = xv(f.nzsub[i]);
                const double l = f.lval[p];
                for (int32_t c = 0; c < g; ++c) u[c] += l * xr[c];
            }
            for (int32_t c = 0; c < g; ++c) xk[c] += u[c];
        } else {
            const int32_t k = lanes_of(m);
            for (int32_t t = 0; t < k; ++t) u[t] = 0.0;
            for (int32_t p = f.xlnz[v]; p < f.xlnz[v + 1]; ++p, ++i) {
                const double* xr = xv(f.nzsub[i]);
                const double l = f.lval[p];
                for (int32_t t = 0; t < k; ++t) u[t] += l * xr[lane[t]];
            }
            for (int32_t t = 0; t < k; ++t) xk[lane[t]] += u[t];
        }
    }
    // A node wanted twice by a solve is simply copied to both positions. Each bstart[q] must be a
    // real node, because it is used here as an address.
    for (int32_t c = 1; c <= g; ++c) {
        for (int32_t q = bptr[c]; q < bptr[c + 1]; ++q) out[q] = xv(bstart[q])[c - 1];
    }
    // Resetting through the two lists restores the zero masks the next call relies on, without a
    // pass over all n nodes.
    for (int32_t q = 0; q < nf; ++q) fmask[flist[q]] = 0;
    for (int32_t q = 0; q < nb; ++q) bmask[blist[q]] = 0;
}

// Scales by D^(-1/2), which is sqrt(dval), and back-substitutes with L' in one pass. Going down
// from n means the gather reads finished entries. No tolerance is applied: where dval is 0 the
// scaled term vanishes, but the gathered sum still enters x[k].
void MULT_INV_FACTOR_T(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                       const int32_t* lsub_start, const double* lval, const double* dval,
                       double* x_p) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto x = base1(x_p);
    for (int32_t k = n; k >= 1; --k) {
        x[k] = std::sqrt(f.dval[k]) * x[k] + gather_column(f, k, base1<const double>(x_p));
    }
}

// Forward substitution with L, with each entry scaled by D^(-1/2) as soon as it is final. With
// x[k] = 6, dval = 0.25 and one lval of -0.5, x[k] becomes 3 and that row receives -3.
void MULT_INV_FACTOR(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                     const int32_t* lsub_start, const double* lval, const double* dval, double* x_p,
                     double tol) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto x = base1(x_p);
    for (int32_t k = 1; k <= n; ++k) {
        const double v = x[k];
        // A zero entry would scatter nothing, so its column is skipped, which pays off for sparse
        // vectors.
        if (v == 0.0) continue;
        if (f.dval[k] <= tol) {
            // A dependent equation is zeroed without scattering, so it has no effect on later
            // equations.
            x[k] = 0.0;
            continue;
        }
        x[k] = std::sqrt(f.dval[k]) * v;
        // The scatter takes the saved v, not the new x[k]: the substitution needs the value before
        // scaling.
        scatter_column(f, k, v, x);
    }
}

// Undoes the stored form: -lval gives L back and s(k) = 1/sqrt(dval) gives D^(1/2). For x[k] = 3,
// dval = 0.25 and lval = -0.5, s is 2, y[k] gains 6 and the row gains 3. y is cleared before x is
// read, so the two must not overlap.
void MULT_FACTOR(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                 const int32_t* lsub_start, const double* lval, const double* dval,
                 const double* x_p, double* y_p, double tol) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto x = base1(x_p);
    auto y = base1(y_p);
    auto s = [&](int32_t k) { return f.dval[k] > tol ? 1.0 / std::sqrt(f.dval[k]) : 0.0; };
    for (int32_t k = 1; k <= n; ++k) y[k] = 0.0;
    for (int32_t k = 1; k <= n; ++k) {
        const double sk = s(k);
        int32_t i = f.xnzsub[k];
        for (int32_t p = f.xlnz[k]; p < f.xlnz[k + 1]; ++p, ++i) {
            y[f.nzsub[i]] += -f.lval[p] * sk * x[k];
        }
    }
    // Adds the unit diagonal of L. For a dependent equation s is 0, so y[k] keeps only what
    // earlier columns scattered into it.
    for (int32_t k = 1; k <= n; ++k) y[k] += s(k) * x[k];
}

// The block form of MULT_INV_FACTOR, reading each factor column once for all k vectors. Columns
// before start are not scattered, so the result equals the full product when the rows before start
// are zero.
void MULT_INV_FACTOR_ROWS(int32_t k, int32_t n, int32_t start, const int32_t* lcol_start,
                          const int32_t* lsub, const int32_t* lsub_start, const double* lval,
                          const double* dval, double* X, double tol) {
    if (k <= 0) return;
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    const int64_t kk = k;
    std::vector<double> u(static_cast<size_t>(k));
    auto row = [&](int32_t i) { return X + (i - 1) * kk; };
    for (int32_t i = start < 1 ? 1 : start; i <= n; ++i) {
        double* xi = row(i);
        // Written as a negated comparison, the test also sends a NaN dval to the dependent branch.
        if (!(f.dval[i] > tol)) {
            for (int64_t r = 0; r < kk; ++r) xi[r] = 0.0;
            continue;
        }
        // The unscaled row is kept because xi is overwritten with scaled values before the column
        // is scattered.
        for (int64_t r = 0; r < kk; ++r) u[r] = xi[r];
        const double d = std::sqrt(f.dval[i]);
        for (int64_t r = 0; r < kk; ++r) xi[r] = d * u[r];
        int32_t q = f.xnzsub[i];
        for (int32_t p = f.xlnz[i]; p < f.xlnz[i + 1]; ++p, ++q) {
            double* xr = row(f.nzsub[q]);
            const double l = f.lval[p];
            for (int64_t r = 0; r < kk; ++r) xr[r] += l * u[r];
        }
    }
}

}  // namespace quarnel
