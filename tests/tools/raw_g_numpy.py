#!/usr/bin/python3
# Reference raw genomic relationships for the packed-kernel test: G = diag(v) Z' diag(w) Z diag(v)
# with Z(m, i) = g - 2p(m) where called and 0 where missing (5).
# Needs the Debian package python3-numpy. Prints the lower triangle, row by row, with 17 digits.
import numpy as np

# markers x animals; 5 is missing
g = np.array([
    [0, 1, 2, 5],
    [2, 2, 1, 0],
    [1, 5, 0, 2],
    [0, 0, 1, 1],
    [2, 1, 5, 0],
    [1, 2, 2, 1],
    [5, 0, 1, 2],
], dtype=float)
p = np.array([0.1, 0.35, 0.5, 0.62, 0.25, 0.8, 0.45])
w = np.array([1.0, 0.5, 2.0, 1.25, 0.75, 1.5, 0.3])
v = np.array([1.0, 0.8, 1.3, 0.6])

z = np.where(g == 5, 0.0, g - 2 * p[:, None])
G = np.diag(v) @ z.T @ np.diag(w) @ z @ np.diag(v)
for i in range(len(v)):
    print(", ".join("%.17g" % G[i, j] for j in range(i + 1)))
