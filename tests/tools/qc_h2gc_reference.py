#!/usr/bin/python3
# Reference numbers for the QC tool's heritability-of-gene-content test: a dense solve of the
# animal-model equations with A by the tabular method (numpy, Debian package python3-numpy).
# Records: the genotyped animals with a pedigree row that are not flagged; two animals on one
# row are two records of that animal; missing gene content (5) is the mean of the called,
# unflagged animals. Prints the fixture and, per lambda, log|C| and the three estimates.
# Then the QC tool's step on a small marker file and pedigree: per heritability the estimates
# and -2 log L = (n - q - 1) ln ve + q ln va + (n - 1) + log|C|, and per marker
# LR = -2 log L(h0) + 2 log L(h1) and its chi-square (1 df) upper tail erfc(sqrt(LR / 2)).
import math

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

# Second case: the QC tool's gene-content step on a small marker file and pedigree. Every
# genotyped animal has a pedigree line; marker 6 has a low call rate (flagged before the step:
# "na"); markers 1-3 are passed on from the parents, 4-5 drawn anew for every animal.
rng = np.random.default_rng(2)
ids, par = [], {}
for k in range(8):
    ids.append("F%02d" % (k + 1)); par[ids[-1]] = ("0", "0")
g2 = []
for k in range(12):
    a = "S%02d" % (k + 1); s, d = rng.choice(8, 2, replace=False)
    par[a] = (ids[s], ids[d]); ids.append(a); g2.append(a)
for k in range(10):
    a = "T%02d" % (k + 1); s, d = rng.choice(12, 2, replace=False)
    par[a] = (g2[s], g2[d]); ids.append(a)
m = 6
hap = {}
for a in ids:
    s, d = par[a]
    h = []
    for p in (s, d):
        if p == "0":
            h.append(list(rng.integers(0, 2, m)))
        else:
            h.append([hap[p][rng.integers(0, 2)][j] for j in range(m)])
    hap[a] = h
geno_ids = ids[6:]                 # F07, F08 and the two generations: 24 animals
n = len(geno_ids)
G = np.array([[hap[a][0][j] + hap[a][1][j] for j in range(m)] for a in geno_ids])
G[:, 3] = rng.integers(0, 3, n)
G[:, 4] = rng.integers(0, 3, n)
G[rng.random((n, m)) < 0.04] = 5
G[::3, 5] = 5
geno_lines = ["%-4s%s" % (a, "".join(str(x) for x in G[i])) for i, a in enumerate(geno_ids)]
ped_lines = ["%s %s %s" % (a, par[a][0], par[a][1]) for a in ids]
print("step case: marker file"); print("\n".join(geno_lines))
print("step case: pedigree"); print("\n".join(ped_lines))

N = len(ids); pos = {a: k for k, a in enumerate(ids)}
A = np.zeros((N, N))
for i, a in enumerate(ids):
    s, d = par[a]; si = pos.get(s); di = pos.get(d)
    for j in range(i):
        A[i, j] = A[j, i] = 0.5 * ((A[j, si] if si is not None else 0) + (A[j, di] if di is not None else 0))
    A[i, i] = 1 + (0.5 * A[si, di] if si is not None and di is not None else 0)
# animals in the equations: the genotyped and their ancestors
anc, stack = set(), list(geno_ids)
while stack:
    a = stack.pop()
    if a in anc:
        continue
    anc.add(a)
    stack += [p for p in par[a] if p != "0"]
S = [pos[a] for a in ids if a in anc]
q = len(S)
sub = {k: r for r, k in enumerate(S)}
Ainv = np.linalg.inv(A[np.ix_(S, S)])
Z = np.zeros((n, q))
for i, a in enumerate(geno_ids):
    Z[i, sub[pos[a]]] = 1
def fit(h2):
    lam = (1 - h2) / h2
    C = np.zeros((q + 1, q + 1)); C[0, 0] = n; C[0, 1:] = Z.sum(0); C[1:, 0] = Z.sum(0)
    C[1:, 1:] = Z.T @ Z + lam * Ainv
    ldet = np.linalg.slogdet(C)[1]
    out = []
    for j in range(m):
        if j == 5:
            out.append((0.0, 0.0, 0.0, 0.0)); continue
        called = [x for x in G[:, j] if x != 5]
        mu = np.mean(called)
        y = np.array([mu if x == 5 else x for x in G[:, j]], dtype=float)
        sol = np.linalg.solve(C, np.concatenate(([y.sum()], Z.T @ y)))
        ve = y @ (y - sol[0] - Z @ sol[1:]) / (n - 1); va = ve / lam
        m2ll = (n - q - 1) * math.log(ve) + q * math.log(va) + (n - 1) + ldet if ve > 0 and va > 0 else 0.0
        out.append((sol[0], ve, va, m2ll))
    return ldet, out
H = [float(np.float32(v)) for v in (0.3, 0.9)]
print("q", q)
for h in H:
    ldet, out = fit(h)
    print("h2 %.17g ldet %.17g" % (h, ldet))
    for j, (mu, ve, va, m2) in enumerate(out):
        print("  marker %d mean %.17g ve %.17g va %.17g minus2logL %.17g" % (j + 1, mu, ve, va, m2))
(_, o1), (_, o0) = fit(H[0]), fit(H[1])
for j in range(m):
    lr = max(0.0, o0[j][3] - o1[j][3])
    p = math.erfc(math.sqrt(lr / 2))
    print("  marker %d LR %.17g p %.17g" % (j + 1, lr, p))
