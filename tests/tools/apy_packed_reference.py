#!/usr/bin/python3
# Reference numbers for the packed-genotype G blocks of tests/genomic/apy (package:
# python3-numpy). Genotypes come from the 64-bit generator below, which the tests repeat:
#   x := x * 6364136223846793005 + 1442695040888963407 (mod 2^64), r = (x >> 33) mod 10,
#   genotype 0 for r in 0..2, 1 for 3..6, 2 for 7..8, 5 (missing) for 9.
# Animal a (1-based) takes markers 1..nm in order from one stream seeded with `seed`.
# VanRaden G with per-animal missing scaling: p from the called genotypes (0 when none),
# T = sum 2p(1-p), d_i = max(1e-8, sum over markers called for i of 2p(1-p)),
# z_ij = (x_ij - 2 p_j) sqrt(T / d_i), 0 when missing; G = Z'Z / T.
import numpy as np

M64 = (1 << 64) - 1


def genotypes(n_animals, nm, seed):
    x = seed
    X = np.zeros((n_animals, nm), dtype=int)
    for a in range(n_animals):
        for j in range(nm):
            x = (x * 6364136223846793005 + 1442695040888963407) & M64
            r = (x >> 33) % 10
            X[a, j] = 0 if r <= 2 else 1 if r <= 6 else 2 if r <= 8 else 5
    return X


def frequencies(X):
    called = X != 5
    s = np.where(called, X, 0).sum(axis=0)
    c = called.sum(axis=0)
    return np.where(c > 0, s * 0.5 / np.maximum(c, 1), 0.0)


def denominators(X, p):
    t = p * 2.0 * (1.0 - p)
    d = (X != 5) @ t
    return np.maximum(d, 1e-8)


def vanraden(X, p):
    T = float(np.sum(2.0 * p * (1.0 - p)))
    d = denominators(X, p)
    f = np.sqrt(T / d)
    Z = np.where(X != 5, (X - 2.0 * p) * f[:, None], 0.0)
    return Z @ Z.T / T, T, d, f


def show(name, v):
    print("// " + name)
    print("    " + ", ".join("%.17g" % x for x in v) + ",")


# 1. The 5001-animal threshold: frequencies, denominators and missing count.
X = genotypes(5001, 45, 7)
# Two edge markers: marker 3 missing everywhere, marker 4 with only genotypes 2 and missing.
X[:, 2] = 5
X[:, 3] = np.where(X[:, 3] == 5, 5, 2)
p = frequencies(X)
d = denominators(X, p)
show("threshold: p(1..45)", p)
show("threshold: d(1), d(2501), d(5001), sum of d", [d[0], d[2500], d[5000], d.sum()])
print("// threshold: missing count", int((X == 5).sum()))

# 2. G blocks: 5 core and 7 non-core animals (block order), 37 markers; marker 5 missing in
# every animal, animal 3 (core) and animal 9 (non-core) missing at every marker.
X = genotypes(12, 37, 11)
X[:, 4] = 5
X[2, :] = 5
X[8, :] = 5
p = frequencies(X)
G, T, d, f = vanraden(X, p)
nc = 5
show("blocks: sum2pq", [T])
show("blocks: Gpp by columns", G[:nc, :nc].T.ravel())
show("blocks: Gpy by columns", G[:nc, nc:].T.ravel())
show("blocks: gyy", np.diag(G)[nc:])
dpp = np.trace(G[:nc, :nc])
opp = G[:nc, :nc].sum() - dpp
opy = 2.0 * G[:nc, nc:].sum()
dyy = np.trace(G[nc:, nc:])
oyy = G[nc:, nc:].sum() - dyy
show("blocks: sumG_all, diag pp, offd pp, offd py, diag yy, offd yy",
     [G.sum(), dpp, opp, opy, dyy, oyy])
