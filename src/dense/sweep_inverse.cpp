// The pivoted sweep on a half_matrix and the full-matrix driver around it.
#include "dense/sweep_inverse.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"
#include "dense/half_matrix.h"

namespace quarnel {

namespace {

// Row i of a half_matrix of order n addressed by column: hm(i, j) for j >= i is
// hm.data()[row_offset(i, n) + j].
int64_t row_offset(int64_t i, int64_t n) { return half_index(i, i, n) - 1 - i; }

// Turns hm into its inverse in place, one pivot per step. The upper triangle [4 2; . 3] takes
// pivot 4, which leaves 3 - 2 * 2 / 4 = 2 as the second pivot, and ends as 0.375, -0.25, 0.5 with
// rank 2 and logdet ln 4 + ln 2 = ln 8.
void sweep(Vec<double>& hm, double& logdet, double tolerance, int32_t& rank, int32_t n,
           bool print) {
    if (n <= 0) {
        rank = 0;
        logdet = 0.0;
        return;
    }
    if (n == 1) {
        // The sign counts here: a single -4 gives 0 with rank 0, whereas for n > 1 a pivot of -4
        // is accepted by its magnitude. A NaN also fails the test and becomes 0.
        if (hm(1) > tolerance) {
            logdet = std::log(hm(1));
            hm(1) = 1.0 / hm(1);
            rank = 1;
        } else {
            hm(1) = 0.0;
            rank = 0;
            logdet = 0.0;
        }
        return;
    }
    const int64_t nn = n;
    std::vector<int32_t> swept(static_cast<size_t>(nn + 1), 0);
    std::vector<double> dg(static_cast<size_t>(nn + 1)), w(static_cast<size_t>(nn + 1), 0.0);
    // From here dg holds the current diagonal; the row updates touch only j > i, so the diagonal
    // places in hm stay stale until the final sign change writes them.
    for (int64_t i = 1; i <= nn; ++i) dg[i] = hm(half_index(i, i, nn));
    logdet = 0.0;
    int32_t negatives = 0;
    rank = n;
    for (int32_t s = 1; s <= n; ++s) {
        int64_t k = 0;
        double big = 0.0;
        for (int64_t i = 1; i <= nn; ++i) {
            // A NaN diagonal fails this comparison, so it is never chosen as pivot.
            if (swept[i] == 0 && std::fabs(dg[i]) > big) {
                big = std::fabs(dg[i]);
                k = i;
            }
        }
        // The test on k matters for a negative tolerance: with all remaining diagonals 0, big <=
        // tolerance would be false and index 0 would be used as a pivot.
        if (k == 0 || big <= tolerance) {
            rank = s - 1;
            break;
        }
        const double d = dg[k];
        if (big < 1e-5 && print) list_write("small pivot ", s, d);
        swept[k] = s;
        logdet += std::log(big);
        if (d < 0) {
            ++negatives;
            if (print) {
                list_write("negative pivot, ignore sign for log det", s, static_cast<int32_t>(k),
                           d);
            }
        }
        const double p = 1.0 / d;
        for (int64_t i = 1; i <= nn; ++i) {
            // Column k is copied first because the pivot row is scaled in place below, while the
            // rows after it still need the unscaled values.
            if (i != k) w[i] = hm(half_index(i, k, nn));
        }
        // Rows above the pivot.
        for (int64_t i = 1; i < k; ++i) {
            if (w[i] == 0.0) continue;
            const double t = p * w[i];
            dg[i] -= w[i] * t;
            double* h = hm.data() + row_offset(i, nn) + i;  // h[j - i] = hm(i, j)
            for (int64_t j = i + 1; j <= nn; ++j) {
                if (j != k && w[j] != 0.0) h[j - i] -= w[j] * t;
            }
            h[k - i] = t;
        }
        // The pivot row.
        dg[k] = -p;
        // These elements are multiplied by p with their sign kept; only the diagonal is negated.
        for (int64_t j = k + 1; j <= nn; ++j) hm.data()[row_offset(k, nn) + j] = w[j] * p;
        // Rows below the pivot.
        for (int64_t i = k + 1; i <= nn; ++i) {
            if (w[i] == 0.0) continue;
            const double t = p * w[i];
            dg[i] -= w[i] * t;
            const int64_t off = row_offset(i, nn);
            for (int64_t j = i + 1; j <= nn; ++j) hm.data()[off + j] -= w[j] * t;
        }
    }
    // The swept block holds minus its inverse: change signs, and clear what was never swept.
    for (int64_t i = 1; i <= nn; ++i) {
        double* h = hm.data() + row_offset(i, nn) + i;  // h[j - i] = hm(i, j)
        if (swept[i] == 0) {
            for (int64_t j = i; j <= nn; ++j) h[j - i] = 0.0;
            continue;
        }
        h[0] = -dg[i];
        // Elements joining a swept row to an unswept one hold leftover products, not part of the
        // inverse. [4 2; . 1] stops after one pivot and gives 0.25, 0, 0.
        for (int64_t j = i + 1; j <= nn; ++j) h[j - i] = swept[j] == 0 ? 0.0 : -h[j - i];
    }
    if (rank < n && print) {
        write_format(
            console_unit, "(a,i5,a,i5)",
            fmt_list("Generalised inverse of matrix with order =", n, "   and rank =", rank));
    }
    if (negatives > 0 && print) {
        list_write("no. of negative pivots =", negatives);
        // An odd count makes the product of the pivots negative, so logdet is the log of its
        // magnitude only.
        if (negatives % 2 != 0) {
            list_write("dkmxhf : uneven no. of negative pivots",
                       " - log determinant not correct !");
        }
    }
}

}  // namespace

void dkmxhf(Vec<double>& hm, double& logdet, double tolerance, int32_t& rank, int32_t n) {
    sweep(hm, logdet, tolerance, rank, n, true);
}

void dkmxhf_alt(Vec<double>& hm, double& logdet, double tolerance, int32_t& rank, int32_t n,
                bool print_messages) {
    sweep(hm, logdet, tolerance, rank, n, print_messages);
}

void dkmxhf_inverse(double* a, int32_t n, int32_t& rank, double& logdet, double tolerance) {
    // A negative n gives an empty hm, and the sweep then returns rank 0 and logdet 0.
    const int64_t nn = std::max<int32_t>(n, 0);
    const int64_t len = nn * (nn + 1) / 2;
    Vec<double> hm(len);
    for (int64_t i = 1; i <= nn; ++i) {
        for (int64_t j = i; j <= nn; ++j) hm(half_index(i, j, nn)) = a[(j - 1) * nn + (i - 1)];
    }
    list_write(len, "elements in matrix");
    dkmxhf(hm, logdet, tolerance, rank, n);
    list_write("Inversion done");
    list_write("Rank of matrix                  =", rank);
    list_write("Log determinant                 =", logdet);
    int64_t nonzero = 0;
    // Only the stored half is counted, so an off-diagonal pair counts once: a full 2 x 2 inverse
    // reports 3.
    for (double v : hm) {
        if (v != 0.0) ++nonzero;
    }
    list_write("No. of non-zero elements        =", nonzero);
    for (int64_t i = 1; i <= nn; ++i) {
        for (int64_t j = i; j <= nn; ++j) {
            const double v = hm(half_index(i, j, nn));
            a[(j - 1) * nn + (i - 1)] = v;
            a[(i - 1) * nn + (j - 1)] = v;
        }
    }
}

}  // namespace quarnel
