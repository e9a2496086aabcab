#!/usr/bin/python3
# Reference numbers of the dense diagnostics of G (statistics, tuning, regressions, off-diagonal
# agreement, spectra, principal components) on the 6-animal fixture of
# tests/genomic/gmatrix/g_diagnostics_test.cpp. Needs Debian's python3-numpy.
import numpy as np

# A22 of the genomic-pedigree fixture (12-animal pedigree, 6 genotyped), genotype order.
A = np.array([[1.21875, 0.71875, 0.625, 0.59375, 0.84375, 0.0],
              [0.71875, 1.25, 0.75, 0.75, 0.75, 0.0],
              [0.625, 0.75, 1.125, 0.5, 0.5, 0.0],
              [0.59375, 0.75, 0.5, 1.0, 0.75, 0.0],
              [0.84375, 0.75, 0.5, 0.75, 1.25, 0.0],
              [0.0, 0.0, 0.0, 0.0, 0.0, 1.0]])
# Genotypes, 6 animals x 8 markers.
M = np.array([[2, 1, 0, 1, 2, 1, 0, 1],
              [1, 1, 0, 2, 2, 0, 1, 1],
              [2, 0, 1, 1, 1, 1, 0, 2],
              [1, 1, 0, 1, 2, 1, 1, 1],
              [2, 1, 0, 2, 2, 1, 0, 1],
              [0, 2, 2, 0, 0, 1, 2, 0]], dtype=float)
p = M.mean(axis=0) / 2
Z = M - 2 * p
G = Z @ Z.T / (2 * np.sum(p * (1 - p)))
n = 6

def show(name, x):
    print(name, " ".join("%.17g" % v for v in np.ravel(x, order="F")))

show("G", G)
show("Z", Z)

# Statistics.
d = np.diag(G)
off = G[~np.eye(n, dtype=bool)]
print("stats diag %10.3f%10.3f%10.3f%10.3f" % (d.mean(), d.min(), d.max(), d.var(ddof=1)))
print("stats off  %10.3f%10.3f%10.3f%10.3f" % (off.mean(), off.min(), off.max(), off.var(ddof=1)))

# Tuning over all animals.
def means(X):
    return np.mean(np.diag(X)), np.mean(X[~np.eye(n, dtype=bool)]), np.mean(X)
dA, oA, allA = means(A)
dG, oG, allG = means(G)
b = 1 / (dG - oG); print("tune1 a b", "%.17g %.17g" % (1 - dG * b, b))
b = (dA - oA) / (dG - oG); print("tune2 a b", "%.17g %.17g" % (dA - dG * b, b))
print("tune3 a b", "%.17g %.17g" % (allA - allG, 1.0))

# Tuning over selections (positions, 0-based): with genotyped animal 3 (position 4) given no
# parents and animal 12 (position 1) only its sire, choice 2 (a parent known) leaves out
# position 4 and choice 3 (both known) positions 1 and 4.
for choice, S in ((2, [0, 1, 2, 4, 5]), (3, [1, 2, 4, 5])):
    k = len(S)
    sub = lambda X: X[np.ix_(S, S)]
    sel_means = lambda X: (np.trace(sub(X)) / k, (sub(X).sum() - np.trace(sub(X))) / (k * k - k),
                           sub(X).sum() / (k * k))
    dA, oA, allA = sel_means(A)
    dG, oG, allG = sel_means(G)
    b = (dA - oA) / (dG - oG)
    print("choice %d tune2 a b" % choice, "%.17g %.17g" % (dA - dG * b, b))
    print("choice %d tune3 a b" % choice, "%.17g %.17g" % (allA - allG, 1.0))

# Regressions.
def reg(x, y):
    b1, b0 = np.polyfit(x, y, 1)
    return b0, b1, np.corrcoef(x, y)[0, 1]
print("reg all  %10.3f%10.3f%10.3f" % reg(A.ravel(), G.ravel()))
print("reg diag %10.3f%10.3f%10.3f" % reg(np.diag(A), np.diag(G)))
for t in (0.02, -1.0):
    mask = (~np.eye(n, dtype=bool)) & (A >= t)
    print("offdiag t=%g n2 %d %10.3f%10.3f%10.3f" % ((t, mask.sum()) + reg(A[mask], G[mask])))
print("avg_offdiag %.17g" % np.mean((G - A)[~np.eye(n, dtype=bool)] ** 2))
print("corr diag %.4f" % np.corrcoef(np.diag(G), np.diag(A))[0, 1])

# Spectra.
show("eig G desc", np.sort(np.linalg.eigvalsh(G))[::-1])
show("eig ZtZ desc", np.sort(np.linalg.eigvalsh(Z.T @ Z))[::-1])
show("sv Z", np.linalg.svd(Z, compute_uv=False))
w, V = np.linalg.eigh(G)
show("pc1", V[:, -1])
show("pc2", V[:, -2])
for k in range(1, 7):
    print("pc %d %.17g %.17g" % (k, w[-k], 100 * w[-k] / w.sum()))
