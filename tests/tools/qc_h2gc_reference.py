#!/usr/bin/python3
# Reference numbers for the QC tool's heritability-of-gene-content test: a dense solve of the
# animal-model equations with A by the tabular method (numpy, Debian package python3-numpy).
# Records: the genotyped animals with a pedigree row that are not flagged; two animals on one
# row are two records of that animal; missing gene content (5) is the mean of the called,
# unflagged animals. Prints the fixture and, per lambda, log|C| and the three estimates.
import numpy as np

# parent table: row k = (sire, dam) of pedigree row k; 0 unknown; row 11 is a selfing
ped = [(0, 0), (0, 0), (0, 0), (1, 2), (1, 2), (3, 0), (4, 5), (4, 6), (7, 8), (7, 0),
       (9, 9), (0, 0)]
rows = [7, 8, 9, 10, 11, 0, 5, 9, 6, 4]        # pedigree row of each genotyped animal
flag = [0, 0, 0, 0, 0, 0, 0, 0, 1, 0]          # animal 9 is flagged
mflag = [0, 0, 1, 0, 0, 0, 0, 0]               # marker 3 is excluded
rng = np.random.default_rng(44)
geno = rng.integers(0, 3, size=(10, 8))
geno[rng.random((10, 8)) < 0.12] = 5
geno[:, 5] = 5                                  # marker 6 all missing

n = len(ped)
A = np.zeros((n + 1, n + 1))                    # index 0: unknown parent
for i in range(1, n + 1):
    s, d = ped[i - 1]
    for j in range(1, i):
        A[i, j] = A[j, i] = 0.5 * (A[j, s] + A[j, d])
    A[i, i] = 1 + 0.5 * A[s, d]
anc = set()
stack = [r for r in rows if r > 0]
while stack:
    a = stack.pop()
    if a in anc:
        continue
    anc.add(a)
    stack += [p for p in ped[a - 1] if p > 0]
S = sorted(anc)
pos = {a: k for k, a in enumerate(S)}
q = len(S)
Ainv = np.linalg.inv(A[np.ix_(S, S)])

rec = [j for j in range(10) if not flag[j] and rows[j] > 0]
Z = np.zeros((len(rec), q))
for r, j in enumerate(rec):
    Z[r, pos[rows[j]]] = 1
print("geno =", geno.tolist())
print("nsub =", q)
for lam in (1.0, 4.0):
    C = np.zeros((q + 1, q + 1))
    C[0, 0] = len(rec)
    C[0, 1:] = Z.sum(0)
    C[1:, 0] = Z.sum(0)
    C[1:, 1:] = Z.T @ Z + lam * Ainv
    sign, ldet = np.linalg.slogdet(C)
    print("lambda %.1f ldet %.17g" % (lam, ldet))
    for m in range(8):
        if mflag[m]:
            continue
        called = [geno[j, m] for j in range(10) if not flag[j] and geno[j, m] != 5]
        mu = np.mean(called) if called else 0.0
        ys = np.array([mu if geno[j, m] == 5 else geno[j, m] for j in rec], dtype=float)
        sol = np.linalg.solve(C, np.concatenate(([ys.sum()], Z.T @ ys)))
        r = sum(ys[k] * (ys[k] - sol[0] - sol[1 + pos[rows[j]]]) for k, j in enumerate(rec))
        c = sum(1 for j in range(10) if not flag[j])
        ve = r / (c - 1) if c > 1 else r
        print("  marker %d mean %.17g ve %.17g va %.17g" % (m + 1, sol[0], ve, ve / lam))
