// George and Liu's left-looking general sparse Cholesky with link lists of pending column
// updates, made tolerant of singular systems by rejecting small pivots; stored form and export.
#include "sparsepack/tornix_numeric.h"

#include <cmath>

#include "base/runtime.h"
#include "sparsepack/tornix_chain_sweep.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_left_looking.h"
#include "sparsepack/tornix_numeric_subtrees.h"

namespace quarnel {

using namespace tornix_detail;

// Two passes over the input: the first counts the entries of each permuted row, the second places
// them, so both must skip the diagonal and choose the row alike. With iperm[1] = 4 and iperm[3] =
// 2, the stored element (1, 3) becomes (4, 2) and goes to row 2 with column 4, which keeps the
// copy upper triangular.
void PERMUTE_UPPER(int32_t n, const int32_t* ia_p, const int32_t* ja_p, const double* a_p,
                   int32_t* rowptr_p, int32_t* cols_p, double* vals_p, double* dval_p,
                   const int32_t* iperm_p, int32_t* count_p) {
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto a = base1(a_p);
    auto rowptr = base1(rowptr_p);
    auto cols = base1(cols_p);
    auto vals = base1(vals_p);
    auto dval = base1(dval_p);
    auto iperm = base1(iperm_p);
    auto count = base1(count_p);
    if (n <= 0) return;
    for (int32_t k = 1; k <= n; ++k) {
        // An equation with no stored diagonal keeps this 0, and NUMERIC_FACTOR then rejects its
        // pivot.
        dval[k] = 0.0;
        count[k] = 0;
    }
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t r = iperm[i], c = iperm[ja[p]];
            if (r == c) {
                // A repeated diagonal element replaces the earlier one and is not summed. Repeated
                // off-diagonal elements each get a slot here, but the last one also wins in
                // LOAD_FACTOR's scatter.
                dval[r] = a[p];
            } else {
                ++count[r < c ? r : c];
            }
        }
    }
    rowptr[1] = 1;
    for (int32_t k = 1; k <= n; ++k) {
        // Counts 2, 0, 1 give row starts 1, 3, 3, 4. The count is then cleared because the second
        // pass uses it as the number of entries already placed in the row.
        rowptr[k + 1] = rowptr[k] + count[k];
        count[k] = 0;
    }
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t r = iperm[i], c = iperm[ja[p]];
            if (r == c) continue;
            const int32_t lo = r < c ? r : c, hi = r < c ? c : r;
            const int32_t q = rowptr[lo] + count[lo];
            cols[q] = hi;
            vals[q] = a[p];
            ++count[lo];
        }
    }
}

void LOAD_FACTOR(int32_t n, const int32_t* rowptr_p, const int32_t* cols_p, const double* vals_p,
                 const int32_t* lcol_start_p, const int32_t* lsub_p, const int32_t* lsub_start_p,
                 double* lval_p, double* acc_p) {
    auto rowptr = base1(rowptr_p);
    auto cols = base1(cols_p);
    auto vals = base1(vals_p);
    auto xlnz = base1(lcol_start_p);
    auto nzsub = base1(lsub_p);
    auto xnzsub = base1(lsub_start_p);
    auto lnz = base1(lval_p);
    auto acc = base1(acc_p);
    for (int32_t k = 1; k <= n; ++k) acc[k] = 0.0;
    for (int32_t k = 1; k <= n; ++k) {
        // Each column scattered here must be among the rows of factor column k. A value outside
        // that structure would not be gathered below and would stay in acc for a later column.
        for (int32_t q = rowptr[k]; q < rowptr[k + 1]; ++q) acc[cols[q]] = vals[q];
        // The subscripts are compressed, so column k has its own start in nzsub, and i advances in
        // step with the value position p.
        int32_t i = xnzsub[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p, ++i) {
            const int32_t row = nzsub[i];
            lnz[p] = acc[row];
            // Clearing each gathered row leaves acc all zero for the next column, which is also
            // what gives fill positions their 0.
            acc[row] = 0.0;
        }
    }
}

namespace {

// The serial sweep shared by the 8-byte and 4-byte factorisations. For column j, every column
// k on j's link list contributes its entry in row j to the pivot and its later entries to acc;
// k then moves to the list of its next row. `finish` decides on the pivot and returns the
// factor by which column j is scaled, or false to stop.
template <class R, class Finish>
void left_looking(int32_t n, const left_looking_arrays<R>& f, one_based<R> temp, Finish finish) {
    for (int32_t i = 1; i <= n; ++i) {
        f.link[i] = 0;
        temp[i] = R(0);
    }
    R* const temp1 = &temp[1];
    // One array holds all the lists: link[row] is the head for a row not yet reached, and link[k]
    // is the successor of a finished column k. The newest column goes to the front.
    const auto push = [&f](int32_t row, int32_t k) {
        f.link[k] = f.link[row];
        f.link[row] = k;
    };
    const auto apply = [&f, temp1](int g, int32_t len, int32_t i, const R* const* cols,
                                   const R* mult, const int32_t*) {
        column_run_update(g, len, &f.nzsub[i], temp1, cols, mult);
    };
    for (int32_t j = 1; j <= n; ++j) {
        // The walk must start from link[j] before column j is itself enlisted, since push then
        // reuses link[j] as a successor.
        const R s = walk_update_list(f.link[j], f, push, apply);
        R scale;
        if (!finish(j, s, scale)) return;
        enlist_column(j, f, push);
        scale_column_rows(j, 0, f.xlnz[j + 1] - f.xlnz[j], f, temp1, scale, finish);
    }
}

struct classical_pivot {
    one_based<float> dval;
    int32_t* flag;
    bool operator()(int32_t j, float s, float& root) const {
        const float d = dval[j] - s;
        if (d <= 0.0f) {
            *flag = 1;
            return false;
        }
        // A diagonal of 9 with s = 5 leaves d = 4 and root 2; an entry of 6 in that column is then
        // scaled to 3.
        root = std::sqrt(d);
        dval[j] = root;
        return true;
    }
    static float scaled(float v, float root) { return v / root; }
};

}  // namespace

void NUMERIC_FACTOR(int32_t n, const int32_t* lcol_start, double* lval, const int32_t* lsub_start,
                    const int32_t* lsub, double* dval, int32_t* link, int32_t* next, double* acc,
                    double tol, int32_t& rank, tornix_negative_pivots* negative,
                    const int32_t* perm, const double* scale) {
    // The threaded sweep adds its kept pivots to rank, so it has to start from 0.
    rank = 0;
    const left_looking_arrays<double> f{base1(lcol_start), base1(lval), base1(lsub_start),
                                        base1(lsub),       base1(link), base1(next)};
    const tolerant_pivot pivot{base1(dval), tol, &rank, negative, perm, scale};
    // A false return comes before link, acc or the factor is touched, so the serial sweep below
    // can start from the same input.
    if (numeric_factor_subtrees(n, f, acc, pivot, omp_max_threads())) return;
    for (int32_t i = 1; i <= n; ++i) {
        f.link[i] = 0;
        acc[i - 1] = 0.0;
    }
    const auto push = [&f](int32_t row, int32_t k) {
        f.link[k] = f.link[row];
        f.link[row] = k;
    };
    // Chain positions count from 0 and columns from 1, hence q + 1. With one thread there is a
    // single set of lists, so nothing needs merging before a column.
    sweep_chains([](int32_t q) { return q + 1; }, n, f, &acc, 1, pivot, chain_sweep_limits{},
                 [](int32_t) {}, push);
}

// The caller must clear flag beforehand, because only a failing pivot writes it.
void NUMERIC_FACTOR_R4(int32_t n, const int32_t* lcol_start, float* lval, const int32_t* lsub_start,
                       const int32_t* lsub, float* dval, int32_t* link, int32_t* next, float* acc,
                       int32_t& flag) {
    const left_looking_arrays<float> f{base1(lcol_start), base1(lval), base1(lsub_start),
                                       base1(lsub),       base1(link), base1(next)};
    left_looking<float>(n, f, base1(acc), classical_pivot{base1(dval), &flag});
}

// Runs once per factorisation, as a second call would convert the stored form again. A column with
// dval 2 and an entry 6 becomes dval 0.25 and entry -3.
void FACTOR_TO_LDL(int32_t n, const int32_t* lcol_start_p, double* lval_p, double* dval_p) {
    auto xlnz = base1(lcol_start_p);
    auto lval = base1(lval_p);
    auto dval = base1(dval_p);
    for (int32_t k = 1; k <= n; ++k) {
        const double dk = dval[k];
        // Rejected columns have dval 0 and would otherwise be divided by it.
        if (!(dk > 0.0)) continue;
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p) lval[p] = -lval[p] / dk;
        dval[k] = 1.0 / (dk * dk);
    }
}

void EXPORT_FACTOR_ARRAYS(int32_t n, const int32_t* lcol_start_p, const int32_t* lsub_start_p,
                          const int32_t* lsub_p, const double* dval_p, const double* lval_p,
                          int32_t* ia_out_p, int32_t* ja_out_p, double* a_out_p) {
    auto xlnz = base1(lcol_start_p);
    auto xnzsub = base1(lsub_start_p);
    auto nzsub = base1(lsub_p);
    auto dval = base1(dval_p);
    auto lval = base1(lval_p);
    auto ia = base1(ia_out_p);
    auto ja = base1(ja_out_p);
    auto a = base1(a_out_p);
    if (n <= 0) return;
    int32_t q = 1;
    ia[1] = 1;
    // Each row takes one slot for its diagonal plus one per entry of column k, so a first column
    // with two entries gives ia[2] = 4.
    for (int32_t k = 1; k <= n; ++k) {
        const bool kept = dval[k] != 0.0;
        ja[q] = k;
        // Undoes the stored inverse: dval 0.25 comes out as D = 4.
        a[q] = kept ? 1.0 / dval[k] : 0.0;
        ++q;
        int32_t i = xnzsub[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p, ++i) {
            const int32_t r = nzsub[i];
            ja[q] = r;
            // A kept column can still have an entry in the row of a rejected pivot, so both pivots
            // are tested. The slot is written either way, and the pattern does not depend on the
            // values.
            a[q] = (kept && dval[r] != 0.0) ? -lval[p] : 0.0;
            ++q;
        }
        ia[k + 1] = q;
    }
}

void EXPORT_FACTOR(int32_t n, const int32_t* work, int64_t at_lcol_start, int64_t at_lsub_start,
                   int64_t at_lsub, int64_t at_dval, int64_t at_lval, int32_t* ia_out,
                   int32_t* ja_out, double* a_out) {
    // Positions count 4-byte elements even for reals: position 5 is 16 bytes into work. Reals
    // start at odd positions so that their offset is a multiple of 8 bytes.
    const auto* dval = reinterpret_cast<const double*>(work + (at_dval - 1));
    const auto* lval = reinterpret_cast<const double*>(work + (at_lval - 1));
    EXPORT_FACTOR_ARRAYS(n, work + (at_lcol_start - 1), work + (at_lsub_start - 1),
                         work + (at_lsub - 1), dval, lval, ia_out, ja_out, a_out);
}

}  // namespace quarnel
