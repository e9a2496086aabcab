// Statistics of a dense relationship matrix: diagonal and off-diagonal count, mean, extremes
// and variance, printed under the matrix's description.
#include "genomic/gmatrix/g_statistics.h"

#include <cfloat>
#include <cstdint>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "dense/matrix_utils.h"

namespace quarnel {

void matrix_statistics(const densem& m, const matrix_descriptor& d) {
    const int64_t n = m.n;
    const Vec<double> diag = n > 0 ? diagonal_r8(m.x) : Vec<double>();
    const double* a = m.x.data();

    double sum_d = 0.0;
    double dmin = DBL_MAX, dmax = -DBL_MAX;
    for (int64_t i = 1; i <= n; ++i) {
        sum_d += diag(i);
        if (diag(i) < dmin) dmin = diag(i);
        if (diag(i) > dmax) dmax = diag(i);
    }
    double sum_all = 0.0;
    for (int64_t k = 0; k < n * n; ++k) sum_all += a[k];
    const double dn = static_cast<double>(n);
    const int64_t n_off = n * n - n;
    const double off_n = static_cast<double>(n_off);
    const double dmean = sum_d / dn;
    const double omean = (sum_all - sum_d) / off_n;

    double ss_d = 0.0, ss_diag_from_o = 0.0;
    for (int64_t i = 1; i <= n; ++i) {
        ss_d += (diag(i) - dmean) * (diag(i) - dmean);
        ss_diag_from_o += (diag(i) - omean) * (diag(i) - omean);
    }
    double ss_all = 0.0;
    for (int64_t k = 0; k < n * n; ++k) ss_all += (a[k] - omean) * (a[k] - omean);
    const double dvar = ss_d / (dn - 1.0);
    const double ovar = (ss_all - ss_diag_from_o) / (off_n - 1.0);

    // Off-diagonal extremes over the elements off the diagonal; the result equals a minimum
    // and maximum over the whole matrix with its diagonal set to the extreme finite values.
    double omin = DBL_MAX, omax = -DBL_MAX;
    for (int64_t j = 0; j < n; ++j) {
        const double* c = a + j * n;
        for (int64_t i = 0; i < n; ++i) {
            if (i == j) continue;
            if (c[i] < omin) omin = c[i];
            if (c[i] > omax) omax = c[i];
        }
    }

    list_write();
    console_line(" Statistic of " + std::string(trim(d.description)));
    write_format(6, "(19x,a14,4a10)", fmt_list("N", "Mean", "Min", "Max", "Var"));
    write_format(6, "(a19,i14,4f10.3)",
                 fmt_list("     Diagonal      ", static_cast<int64_t>(n), dmean, dmin, dmax, dvar));
    write_format(6, "(a19,i14,4f10.3)",
                 fmt_list("     Off-diagonal  ", n_off, omean, omin, omax, ovar));
    list_write();
}

}  // namespace quarnel
