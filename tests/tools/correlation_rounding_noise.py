#!/usr/bin/env python3
# How far from zero the smallest eigenvalue of a correlation matrix that is singular by
# construction falls through rounding alone: random positive semi-definite matrices B B' of
# rank k < n, in units from 1e-8 to 1e8 per row, scaled to unit diagonal. Prints, per order n,
# the smallest and largest of w(1) / (n eps w(n)); the check of R and G before the rounds takes
# 8 n eps w(n) as zero (here the values stay within +-0.7).
import numpy as np

rng = np.random.default_rng(1)
eps = np.finfo(float).eps
seen = {}
for _ in range(3000):
    n = int(rng.integers(2, 13))
    b = rng.normal(size=(n, int(rng.integers(1, n))))
    u = 10.0 ** rng.uniform(-8, 8, size=n)
    g = (b @ b.T) * np.outer(u, u)
    g = (g + g.T) / 2
    d = np.sqrt(np.diag(g))
    w = np.linalg.eigvalsh(g / np.outer(d, d))
    r = w[0] / (n * eps * w[-1])
    lo, hi = seen.get(n, (0.0, 0.0))
    seen[n] = (min(lo, r), max(hi, r))
for n, (lo, hi) in sorted(seen.items()):
    print(f"n {n:2d}: {lo:+.2f} .. {hi:+.2f}")
