// The running moments accumulator.
#include "main/running_moments.h"

#include <cmath>
#include <limits>

#include "base/listout.h"

namespace quarnel {

void running_stats_init(running_stats& acc, int32_t n) {
    if (n < 1) return;
    constexpr double huge = std::numeric_limits<double>::max();
    acc.count = 0;
    acc.n = n;
    for (Vec<double>* v :
         {&acc.means, &acc.variances, &acc.skewness, &acc.kurtosis, &acc.m2, &acc.m3, &acc.m4}) {
        // Clearing first makes a second initialisation start from zeros whatever the earlier
        // length was.
        v->clear();
        v->assign(n, 0.0);
    }
    acc.minima.clear();
    acc.minima.assign(n, huge);
    acc.maxima.clear();
    acc.maxima.assign(n, -huge);
    acc.covariance.clear();
    acc.covariance.resize(n, n, 0.0);
}

void running_stats_add(stat_vector x, running_stats& acc) {
    const int64_t k = acc.n;
    if (k < 1) return;
    if (x.size() != k) {
        list_write("running_stats_add: observation of", x.size(), "values for", k,
                   "components not added");
        return;
    }
    // The old count is needed beside the new one: the moment sums weight the old mean by it.
    // Observations 2 then 4 give, at the second, d = 2, dn = 1, mean 3 and e = 1.
    const int64_t n0 = acc.count;
    const int64_t nn = n0 + 1;
    acc.count = nn;
    const double big_n = static_cast<double>(nn);
    const double small_n = static_cast<double>(n0);
    // d: deviation from the old mean; e: from the new one.
    Vec<double> d(k), dn(k), e(k);
    for (int64_t i = 1; i <= k; ++i) {
        d(i) = x(i) - acc.means(i);
        dn(i) = d(i) / big_n;
        acc.means(i) += dn(i);
        e(i) = x(i) - acc.means(i);
    }
    if (nn >= 2) {
        const double div = big_n - 1.0;
        for (int64_t j = 1; j <= k; ++j) {
            for (int64_t i = 1; i <= k; ++i) {
                double& c = acc.covariance(i, j);
                // At the second observation the divisor is 1, so c becomes d(i) * e(j): 2 * 1 = 2
                // for the values 2 and 4. The first one is skipped, as it would divide by 0.
                c += (d(i) * e(j) - c) / div;
            }
        }
    }
    const double poly = big_n * big_n - 3.0 * big_n + 3.0;
    for (int64_t i = 1; i <= k; ++i) {
        const double a = e(i) * d(i) - acc.variances(i);
        if (nn >= 2) acc.variances(i) += a / (big_n - 1.0);
        // Two separate tests, because the first observation has to set both extremes.
        if (x(i) < acc.minima(i)) acc.minima(i) = x(i);
        if (x(i) > acc.maxima(i)) acc.maxima(i) = x(i);
        const double t = d(i) * dn(i) * small_n;
        const double ee = dn(i) * dn(i);
        const double m2 = acc.m2(i);
        const double m3 = acc.m3(i);
        // For 2 then 4, t = 2 and poly = 1, so m4 becomes 2, the sum of (-1)^4 and 1^4.
        acc.m4(i) += t * ee * poly + 6.0 * ee * m2 - 4.0 * dn(i) * m3;
        acc.m3(i) += t * dn(i) * (big_n - 2.0) - 3.0 * dn(i) * m2;
        acc.m2(i) += t;
        // Computed afresh from the sums, so the not-a-number of a first observation does not carry
        // over to later ones.
        acc.skewness(i) =
            std::sqrt(big_n) * acc.m3(i) / std::sqrt(acc.m2(i) * acc.m2(i) * acc.m2(i));
        acc.kurtosis(i) = big_n * acc.m4(i) / (acc.m2(i) * acc.m2(i)) - 3.0;
    }
}

void running_stats_free(running_stats& acc) {
    acc.count = 0;
    // Length 0 makes running_stats_add return at once until the next running_stats_init.
    acc.n = 0;
    for (Vec<double>* v : {&acc.means, &acc.variances, &acc.skewness, &acc.kurtosis, &acc.minima,
                           &acc.maxima, &acc.m2, &acc.m3, &acc.m4}) {
        v->clear();
    }
    acc.covariance.clear();
}

}  // namespace quarnel
