#!/usr/bin/python3
"""Reference values of the standard normal distribution function, its logarithm and quantiles
from scipy.special, printed as C++ initialisers for tests/distributions/normal_test.cpp."""
from scipy.special import ndtr, log_ndtr, ndtri

points = [-37.5, -30.0, -20.0, -10.0, -5.7, -5.6, -3.0, -1.0, -0.66291, -0.5, -1e-9, 0.25,
          0.7, 1.3, 2.5, 4.0, 5.65, 6.0, 8.0]
for z in points:
    print("        {%.17g, %.17g, %.17g}," % (z, ndtr(z), log_ndtr(z)))
print()
for p in [1e-10, 1e-6, 0.01, 0.2, 0.5, 0.8, 0.975, 0.999999]:
    print("        {%.17g, %.17g}," % (p, ndtri(p)))
