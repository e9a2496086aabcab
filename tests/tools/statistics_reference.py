#!/usr/bin/python3
"""Reference values for the statistics tests (tests/model/statistics_test.cpp and
running_moments_test.cpp), computed with numpy and scipy: sample variance and covariance with
ddof=1, Pearson correlation, median, and biased skewness and excess kurtosis."""
import numpy as np
from scipy import stats

cases = {
    "six": ([2.5, -1.0, 4.0, 7.25, 0.5, 3.0], [1.0, 2.0, -3.0, 4.5, 0.0, 6.0]),
    "seven": ([10.0, 11.5, 9.25, 30.0, 10.0, 8.75, 12.0], [3.0, 3.5, 2.0, 9.0, 2.5, 1.0, 4.25]),
    "tiny": ([1e-3, 2e-3, -4e-3], [5.0, -7.0, 11.0]),
}
for name, (x, y) in cases.items():
    x = np.array(x)
    y = np.array(y)
    print(name)
    print("  mean      %.17g" % np.mean(x))
    print("  variance  %.17g" % np.var(x, ddof=1))
    print("  covar     %.17g" % np.cov(x, y, ddof=1)[0, 1])
    print("  corr      %.17g" % np.corrcoef(x, y)[0, 1])
    print("  median    %.17g" % np.median(x))
    print("  skew      %.17g" % stats.skew(x, bias=True))
    print("  kurtosis  %.17g" % stats.kurtosis(x, fisher=True, bias=True))
    print("  cov matrix (x, y) %r" % np.cov(np.vstack([x, y]), ddof=1).tolist())
