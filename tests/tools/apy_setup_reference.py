#!/usr/bin/python3
# Reference numbers of the set-up's APY phases (tests/genomic/setup/setup_apy_phases_test.cpp)
# on the 12-animal pedigree of tests/genomic/apy/apy_a22_blocks_test.cpp: genotyped animals
# 12, 5, 9, 3, 11, 8 with numpy's A22 below, core animals at file positions 3 and 4, and a G
# from 40 random markers (VanRaden, frequencies of the six animals). Printed: G, the block
# matrix after the tuning/blend/gamma/delta cases of the block APY G (as dense matrices, the
# sum of G the record keeps, a and b), and the APY inverse of G.
# Needs python3-numpy (Debian package). Run: /usr/bin/python3 tests/tools/apy_setup_reference.py
import numpy as np

A22 = np.array([[1.21875, 0.71875, 0.625, 0.59375, 0.84375, 0.0],
                [0.71875, 1.25, 0.75, 0.75, 0.75, 0.0],
                [0.625, 0.75, 1.125, 0.5, 0.5, 0.0],
                [0.59375, 0.75, 0.5, 1.0, 0.75, 0.0],
                [0.84375, 0.75, 0.5, 0.75, 1.25, 0.0],
                [0.0, 0.0, 0.0, 0.0, 0.0, 1.0]])
rng = np.random.default_rng(7)
M = rng.integers(0, 3, size=(6, 40)).astype(float)
p = M.mean(axis=0) / 2
Z = M - 2 * p
G = Z @ Z.T / (2 * np.sum(p * (1 - p)))
n = 6
core = [2, 3]
young = [0, 1, 4, 5]


def means(X):
    d = np.trace(X) / n
    return d, (X.sum() - np.trace(X)) / (n * n - n), X.sum() / (n * n)


def coefficients(method, X):
    dA, oA, allA = means(A22)
    dG, oG, allG = means(X)
    if method == 2:
        b = (dA - oA) / (dG - oG)
        return dA - dG * b, b
    return allA - allG, 1.0  # methods 3 and 4


def show(name, X):
    print("const double %s[6][6] = {" % name)
    for row in X:
        print("    {" + ", ".join("%.17g" % v for v in row) + "},")
    print("};")


show("g_fixture", G)
# Case 1: tuning first (method 2), then 0.95 G + 0.05 A22; the sum of G stays as it was.
a, b = coefficients(2, G)
show("case_first", 0.95 * (a + b * G) + 0.05 * A22)
print("// case_first: sum %.17g a %.17g b %.17g" % (G.sum(), a, b))
# Case 2: blend, gamma 0.01, delta 0.02, then tuning (method 2) of the adjusted matrix.
X = 0.95 * G + 0.05 * A22 + 0.01 * np.eye(n) + 0.02
a, b = coefficients(2, X)
show("case_after", a + b * X)
print("// case_after: sum %.17g a %.17g b %.17g" % (a * n * n + b * X.sum(), a, b))
# Case 3: no blend (alpha 1, beta 0), tuning method 4 after it: g := a + (1 - a/2) g.
a, b = coefficients(4, G)
S = G.sum()
show("case_method4", a + (1 - a / 2) * G)
print("// case_method4: sum %.17g a %.17g" % (a * (n * n - S / 2) + S, a))
# APY inverse of G with the same core, in file order.
Gcci = np.linalg.inv(G[np.ix_(core, core)])
P = Gcci @ G[np.ix_(core, young)]
Mi = 1.0 / (np.diag(G)[young] - np.einsum("ij,ij->j", G[np.ix_(core, young)], P))
order = core + young
B = np.zeros((n, n))
B[:2, :2] = Gcci + (P * Mi) @ P.T
B[:2, 2:] = -P * Mi
B[2:, :2] = B[:2, 2:].T
B[2:, 2:] = np.diag(Mi)
Gi = np.zeros((n, n))
Gi[np.ix_(order, order)] = B
show("apy_inverse", Gi)

# The block APY road from packed genotypes: five animals (two core first, block order) at
# twelve markers, animal 4 missing at marker 3 (code 5). Frequencies over the called genotypes,
# centring by them, per-animal denominators c_i = sum of 2pq over the animal's called markers,
# G(i, k) = sum_j z_ij z_kj / sqrt(c_i c_k); "sum2pq" gets the mean of c.
X = np.array([[0, 1, 2, 1, 0, 2, 1, 1, 0, 2, 1, 0],
              [1, 1, 0, 2, 1, 2, 0, 1, 1, 1, 2, 0],
              [2, 0, 1, 1, 0, 1, 1, 2, 0, 1, 1, 1],
              [1, 2, 5, 0, 1, 1, 2, 0, 1, 0, 1, 2],
              [0, 1, 1, 1, 2, 0, 1, 1, 2, 1, 0, 1]], dtype=float)
called = X != 5
pk = np.array([X[called[:, j], j].sum() / (2 * called[:, j].sum()) for j in range(12)])
Zk = np.where(called, X - 2 * pk, 0.0)
c = (called * (2 * pk * (1 - pk))).sum(axis=1)
Gk = Zk @ Zk.T / np.sqrt(np.outer(c, c))
print("const double packed_g[5][5] = {")
for row in Gk:
    print("    {" + ", ".join("%.17g" % v for v in row) + "},")
print("};")
print("// packed: sum2pq (record) %.17g, mean denominator %.17g" % ((2 * pk * (1 - pk)).sum(),
                                                                  c.mean()))
print("// packed: frequencies " + " ".join("%.6f" % v for v in pk))
