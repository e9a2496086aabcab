#!/usr/bin/python3
# Reference numbers of the APY blocks of A22, A22 with metafounders, the APY G-inverse and P
# matrix, the group contributions Q and their products with the genomic inverses, and the exact
# group terms in the equations. Needs python3-numpy (Debian package).
# Run: /usr/bin/python3 apy_a22_upg_reference.py
import numpy as np


def show(name, a):
    a = np.atleast_2d(np.asarray(a, dtype=float))
    print(name + " (by rows):")
    for row in a:
        print("  {" + ", ".join(repr(float(v)) for v in row) + "},")


# 1. Block sums of the 12-animal fixture's A22 (genotype order 12, 5, 9, 3, 11, 8) with the
# animals 9 and 3 (file positions 3, 4) as core.
A22 = np.array([[1.21875, 0.71875, 0.625, 0.59375, 0.84375, 0.0],
                [0.71875, 1.25, 0.75, 0.75, 0.75, 0.0],
                [0.625, 0.75, 1.125, 0.5, 0.5, 0.0],
                [0.59375, 0.75, 0.5, 1.0, 0.75, 0.0],
                [0.84375, 0.75, 0.5, 0.75, 1.25, 0.0],
                [0.0, 0.0, 0.0, 0.0, 0.0, 1.0]])
core, non = [2, 3], [0, 1, 4, 5]
pp, yy, py = A22[np.ix_(core, core)], A22[np.ix_(non, non)], A22[np.ix_(core, non)]
print("sum_A22", A22.sum(), "diag_pp", np.trace(pp), "diag_yy", np.trace(yy),
      "offd_pp", pp.sum() - np.trace(pp), "offd_yy", yy.sum() - np.trace(yy),
      "offd_py", 2 * py.sum())

# 2. Tabular A with metafounders: animals 1..8, metafounders 9, 10 related by Gamma.
Gamma = np.array([[0.4, 0.1], [0.1, 0.6]])
mped = [(1, 9, 9), (2, 9, 10), (3, 10, 10), (4, 1, 2), (5, 1, 3), (6, 4, 5), (7, 4, 9), (8, 6, 3)]
n, m = 8, 2
A = np.zeros((n + m + 1, n + m + 1))
A[n + 1:, n + 1:] = Gamma
for a, s, d in mped:
    for j in list(range(1, a)) + list(range(n + 1, n + m + 1)):
        A[a, j] = A[j, a] = 0.5 * (A[j, s] + A[j, d])
    A[a, a] = 1 + 0.5 * A[s, d]
F = [0.0] + [A[i, i] - 1 for i in range(1, n + m + 1)]
print("F with metafounders [0..10]:", ", ".join(repr(float(v)) for v in F))
mlist = [6, 2, 8, 5, 7]
show("A22 with metafounders, list 6 2 8 5 7", A[np.ix_(mlist, mlist)])

# 3. APY inverse and P on 2 core + 3 non-core animals (core at file positions 2 and 4).
G = np.array([[1.2, 0.3, 0.1, 0.2, 0.05],
              [0.3, 1.1, 0.2, 0.4, 0.1],
              [0.1, 0.2, 1.3, 0.1, 0.3],
              [0.2, 0.4, 0.1, 1.0, 0.2],
              [0.05, 0.1, 0.3, 0.2, 0.9]])
genId = [11, 14, 17, 20, 23]
c, y = [1, 3], [0, 2, 4]
P = np.linalg.solve(G[np.ix_(c, c)], G[np.ix_(c, y)])
print("Pmatrix:")
print("ii    jj  ID_ii   ID_jj   val")
for i in range(2):
    for j in range(3):
        print("%12d%12d%12d%12d%20.8f" % (i + 1, j + 1, genId[c[i]], genId[y[j]], P[i, j]))
show("inv(G)", np.linalg.inv(G))
Mi = np.linalg.inv(G[np.ix_(c, c)])
msv = np.array([G[k, k] - G[k, c] @ Mi @ G[c, k] for k in y])
full = np.zeros((5, 5))
order = c + y
Cinv = np.zeros((5, 5))
Cinv[:2, :2] = Mi
Tm = np.zeros((5, 5))
Tm[:2, :2] = 0
B = np.vstack([np.hstack([np.eye(2) * 0, np.zeros((2, 3))])])
# APY inverse in block order: [Mi 0; 0 0] + [-P; I] diag(1/m) [-P' I]
Z = np.vstack([-P, np.eye(3)])
Gi_apy_block = Cinv + Z @ np.diag(1 / msv) @ Z.T
Gi_apy = np.zeros((5, 5))
Gi_apy[np.ix_(order, order)] = Gi_apy_block
show("APY G-inverse (file order)", Gi_apy)

# 4. Group contributions by the forward recursion Q(a) = Q(s)/2 + Q(d)/2 (groups 11, 12, 13).
qped = [(1, 11, 12), (2, 11, 0), (3, 13, 13), (4, 1, 2), (5, 1, 2), (6, 4, 5), (7, 6, 3),
        (8, 0, 0), (9, 7, 8), (10, 9, 12)]
na, ng = 10, 3
Q = np.zeros((na + ng + 1, ng))
for g in range(ng):
    Q[na + 1 + g, g] = 1.0
for a, s, d in qped:
    Q[a] = 0.5 * Q[s] + 0.5 * Q[d]
show("Q of animals 1..10", Q[1:na + 1])

# 5. Products with the genomic inverses: genotyped animals 10, 6, 8, 3 (n = 4).
qlist = [10, 6, 8, 3]
Q2 = Q[qlist]
Gi = np.array([[2.0, 0.3, -0.2, 0.1], [0.3, 1.5, 0.25, -0.1],
               [-0.2, 0.25, 1.8, 0.05], [0.1, -0.1, 0.05, 1.2]])
A22i = np.array([[1.6, -0.4, 0.1, 0.0], [-0.4, 1.9, -0.3, 0.2],
                 [0.1, -0.3, 1.4, -0.1], [0.0, 0.2, -0.1, 1.1]])
wGi, wA22i = 1.0, -1.0
GQ = (wGi * Gi + wA22i * A22i) @ Q2
show("GimA22i*Q2", GQ)
show("Q2*GimA22i*Q2", Q2.T @ GQ)
# APY form of a G-inverse: core at positions 2, 4 (block order 2, 4, 1, 3).
Gpp = np.array([[2.0, 0.4], [0.4, 1.5]])
Gpy = np.array([[-0.3, 0.2], [0.1, -0.25]])
gyy = np.array([1.25, 0.8])
bo = [1, 3, 0, 2]
W = np.zeros((4, 4))
W[:2, :2] = Gpp
W[:2, 2:] = Gpy
W[2:, :2] = Gpy.T
W[2:, 2:] = np.diag(gyy)
Gapy = np.zeros((4, 4))
Gapy[np.ix_(bo, bo)] = W
GQa = (0.5 * Gapy + wA22i * A22i) @ Q2
show("APY: (0.5 Gi_apy - A22i)*Q2", GQa)
show("APY: Q2'(...)Q2", Q2.T @ GQa)

# 6. Exact group terms of one animal effect (levels 1..13: animals 1..10, groups 11..13) after an
# effect of 2 levels, 2 traits; upper triangle of kron(B, Ginv) at equations 2 (offset + l - 1) + t.
Ginv = np.array([[2.0, -0.5], [-0.5, 1.0]])
nlev = 13
Bm = np.zeros((nlev, nlev))
for r, a in enumerate(qlist):
    Bm[a - 1, na:] += -GQ[r]
Bm[na:, na:] += Q2.T @ GQ
big = np.kron(Bm, Ginv)
offset = 2
print("exact group terms (row, col, value), upper triangle:")
for i in range(big.shape[0]):
    for j in range(i, big.shape[1]):
        if big[i, j] != 0:
            print("  {%d, %d, %r}," % (i + 1 + 2 * offset, j + 1 + 2 * offset, float(big[i, j])))
