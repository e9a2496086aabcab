// Cholesky factors of the APY blocks of G and of its APY inverse, in place in the apy record:
// L = [[Lpp, 0], [B', D]] core first, and L = [[D, 0], [B, T]] non-core first.
#include "hinverse/hmatrix/apy_factors.h"

#include <cmath>

#include "base/format.h"
#include "base/listout.h"
#include "dense/blas_checked.h"
#include "dense/tile_team.h"

namespace quarnel {

void cholesky_ApyGi(apy_record& apy, int32_t& info) {
    const int32_t nc = apy.nCore, nn = apy.nNoncore;
    const blas_one_thread guard;
    for (int32_t i = 1; i <= nn; ++i) {
        // A negative or NaN diagonal would give a NaN factor without notice.
        if (!(apy.gyy(i) > 0.0)) stop_with("cholesky_ApyGi: too small Gyy - stop.");
        apy.gyy(i) = std::sqrt(apy.gyy(i));
    }
    for (int32_t i = 1; i <= nn; ++i) {
        const double r = 1.0 / apy.gyy(i);
        for (int32_t k = 1; k <= nc; ++k) apy.Gpy(k, i) *= r;
    }
    blas_dsyrk('L', 'N', nc, nn, -1.0, apy.Gpy.data(), nc, 1.0, apy.Gpp.data(), nc);
    info = lapack_dpotrf('L', nc, apy.Gpp.data(), nc);
}

void CHOLESKY_APYG(apy_record& apy, int32_t& info, std::optional<int32_t> n_threads) {
    const int32_t nc = apy.nCore, nn = apy.nNoncore;
    const blas_one_thread guard;  // the team of the loop below is set by num_threads
    info = lapack_dpotrf('L', nc, apy.Gpp.data(), nc);
    if (info != 0) return;
    blas_dtrsm('L', 'L', 'N', 'N', nc, nn, 1.0, apy.Gpp.data(), nc, apy.Gpy.data(), nc);
    // Each iteration writes its own gyy; a failing term is recorded and reported after the loop
    // (the first in position order), since a stop cannot leave a parallel region.
    Vec<double> term(nn, 0.0);
    const int32_t team = n_threads && *n_threads >= 2 ? *n_threads : 1;
#pragma omp parallel for schedule(static) num_threads(team) if (team >= 2)
    for (int32_t i = 1; i <= nn; ++i) {
        double s = 0.0;
        for (int32_t k = 1; k <= nc; ++k) s += apy.Gpy(k, i) * apy.Gpy(k, i);
        term(i) = apy.gyy(i) - s;
    }
    for (int32_t i = 1; i <= nn; ++i) {
        if (!(term(i) > 0.0)) {
            write_format(6, "(a,i10,e12.4)",
                         fmt_list("zero or negative Mendelian samplig=", i, term(i)));
            stop(1);
        }
    }
    for (int32_t i = 1; i <= nn; ++i) apy.gyy(i) = std::sqrt(term(i));
}

}  // namespace quarnel
