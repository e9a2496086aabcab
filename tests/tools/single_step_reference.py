#!/usr/bin/python3
# Fixture and reference numbers of the single-step end-to-end case (tests/e2e/single_step):
# a 48-animal pedigree over four generations, 1000 gene-dropped markers (and 5 monomorphic
# ones, which quality control removes and which leave VanRaden's G unchanged) for 30 animals
# listed out of order, and records of trait 2 only (trait 1 missing, so the equations are
# linear). The reference is an independent dense solve: A by the tabular method, A22, VanRaden's
# G with the genotyped animals' frequencies, tuning method 2 over all animals, the blend
# 0.95 G + 0.05 A22, the inverses, H-inverse = A-inverse + [0 0; 0 Gi - A22i] (A-inverse by
# Henderson's rules without inbreeding, as the program builds it; A22 with inbreeding), and the mixed
# model equations of trait 2 with variances 40 (residual) and 20 (additive).
# Needs python3-numpy (Debian package). Run from the case folder:
#   /usr/bin/python3 ../../tools/single_step_reference.py
# (it also writes the files of ../single_step_apy, which must exist)
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from henderson_inverse import henderson_inverse  # noqa: E402

rng = np.random.default_rng(30)

# Pedigree: 8 founders (4 sires, 4 dams), then generations of 10 from the previous one's parents.
ped = [(i, 0, 0) for i in range(1, 9)]
male = {i: i <= 4 for i in range(1, 9)}
prev = list(range(1, 9))
nid = 8
for gen in range(4):
    sires = [a for a in prev if male[a]]
    dams = [a for a in prev if not male[a]]
    cur = []
    for k in range(10):
        nid += 1
        ped.append((nid, int(rng.choice(sires)), int(rng.choice(dams))))
        male[nid] = k % 2 == 0
        cur.append(nid)
    prev = cur
n = len(ped)

# Gene drop: founder allele frequencies in [0.15, 0.85], Mendelian transmission; keep markers
# whose frequency among the genotyped animals has MAF >= 0.1.
genotyped = list(range(19, 49))
rng.shuffle(genotyped)
markers = []
while len(markers) < 1000:
    p = rng.uniform(0.15, 0.85)
    alleles = {}
    for a, s, d in ped:
        if s == 0:
            alleles[a] = (rng.random() < p, rng.random() < p)
        else:
            alleles[a] = (alleles[s][rng.integers(2)], alleles[d][rng.integers(2)])
    codes = np.array([int(alleles[a][0]) + int(alleles[a][1]) for a in genotyped])
    f = codes.mean() / 2
    if 0.1 <= f <= 0.9:
        markers.append(codes)
M = np.array(markers).T  # animals x markers
mono = [17, 250, 500, 751, 999]
Mfile = M.copy()
for k, j in enumerate(mono):
    Mfile = np.insert(Mfile, j + k, 0, axis=1)

with open("ped.txt", "w") as fh:
    for a, s, d in ped:
        fh.write("%d %d %d\n" % (a, s, d))
with open("genotypes.snp", "w") as fh:
    for i, a in enumerate(genotyped):
        fh.write("%-10s%s\n" % ("A%d" % a, "".join(str(c) for c in Mfile[i])))
with open("genotypes.snp_XrefID", "w") as fh:
    for a in genotyped:
        fh.write("%d A%d\n" % (a, a))

# Records: herd 1 + a mod 3, trait 2 = 10 herd + breeding value + noise; animals 9..48.
A = np.zeros((n + 1, n + 1))
for a, s, d in ped:
    for j in range(1, a):
        A[a, j] = A[j, a] = 0.5 * ((A[j, s] if s else 0) + (A[j, d] if d else 0))
    A[a, a] = 1 + (0.5 * A[s, d] if s and d else 0)
A = A[1:, 1:]
bv = np.linalg.cholesky(A) @ rng.normal(size=n) * np.sqrt(20.0)
recs = []
for a in range(9, n + 1):
    herd = 1 + a % 3
    y = 10.0 * herd + bv[a - 1] + rng.normal() * np.sqrt(40.0)
    recs.append((a, herd, round(y, 3)))
with open("data.txt", "w") as fh:
    for a, herd, y in recs:
        fh.write("%d %d 0 %.3f\n" % (a, herd, y))

# H-inverse.
g = np.array(genotyped) - 1
A22 = A[np.ix_(g, g)]
p = M.mean(axis=0) / 2
Z = M - 2 * p
G = Z @ Z.T / (2 * np.sum(p * (1 - p)))
m = len(g)
dA, oA = np.trace(A22) / m, (A22.sum() - np.trace(A22)) / (m * m - m)
dG, oG = np.trace(G) / m, (G.sum() - np.trace(G)) / (m * m - m)
b = (dA - oA) / (dG - oG)
G = (dA - dG * b) + b * G
G = 0.95 * G + 0.05 * A22
GimA22i = np.linalg.inv(G) - np.linalg.inv(A22)
# The pedigree part of the program's equations is Henderson's inverse without inbreeding.
Hinv = henderson_inverse(ped, n)
Hinv[np.ix_(g, g)] += GimA22i
off = np.corrcoef(G[np.triu_indices(m, 1)], A22[np.triu_indices(m, 1)])[0, 1]
print("correlation of the off-diagonals of G and A22: %.3f" % off)

# Mixed model equations of trait 2: herd (3 levels), animal (n levels).
X = np.zeros((len(recs), 3))
W = np.zeros((len(recs), n))
y = np.zeros(len(recs))
for r, (a, herd, val) in enumerate(recs):
    X[r, herd - 1] = 1
    W[r, a - 1] = 1
    y[r] = val
rhs = np.concatenate([X.T @ y, W.T @ y]) / 40.0


# Solves the equations with the pedigree part H and writes them as the program's "solutions".
def solve_and_write(H, path):
    C = np.block([[X.T @ X, X.T @ W], [W.T @ X, W.T @ W + H * 40.0 / 20.0]]) / 40.0
    sol = np.linalg.solve(C, rhs)
    with open(path, "w") as fh:
        fh.write("trait/effect level  solution\n")
        for e, levels, base in [(1, 3, 0), (2, n, 3)]:
            for level in range(1, levels + 1):
                for t in (1, 2):
                    v = sol[base + level - 1] if t == 2 else 0.0
                    fh.write("%3d%3d%8d%14.6f\n" % (t, e, level, v))


solve_and_write(Hinv, "expected_solutions.txt")
# The saved GimA22i as text triplets "i j value" of one triangle (genotype order).
with open("expected_gima22i.txt", "w") as fh:
    for j in range(m):
        for i in range(m):
            fh.write("%d %d %.12f\n" % (i + 1, j + 1, GimA22i[i, j]))

# The same evaluation with the APY inverse of G (tests/e2e/single_step_apy): the cross-reference
# file gains a third column, 1 for the core animals (pedigree numbers up to 33), and the
# G-inverse is the APY inverse of the final G: with core c and non-core y (each in file order),
# inv(G) ~ [inv(Gcc) 0; 0 0] + [-P; I] inv(M) [-P' I], P = inv(Gcc) Gcy and M the diagonal of
# Gyy - Gyc inv(Gcc) Gcy, written back to file order.
apy_dir = "../single_step_apy/"
core = [i for i, a in enumerate(genotyped) if a <= 33]
young = [i for i, a in enumerate(genotyped) if a > 33]
with open(apy_dir + "genotypes.snp_XrefID", "w") as fh:
    for a in genotyped:
        fh.write("%d A%d %d\n" % (a, a, 1 if a <= 33 else 0))
Gcci = np.linalg.inv(G[np.ix_(core, core)])
P = Gcci @ G[np.ix_(core, young)]
Mi = 1.0 / (np.diag(G)[young] - np.einsum("ij,ij->j", G[np.ix_(core, young)], P))
order = core + young
Gapy = np.zeros((m, m))
nc = len(core)
Gapy[:nc, :nc] = Gcci + (P * Mi) @ P.T
Gapy[:nc, nc:] = -P * Mi
Gapy[nc:, :nc] = Gapy[:nc, nc:].T
Gapy[nc:, nc:] = np.diag(Mi)
Gi_apy = np.zeros((m, m))
Gi_apy[np.ix_(order, order)] = Gapy
Hinv_apy = Hinv.copy()
Hinv_apy[np.ix_(g, g)] += Gi_apy - np.linalg.inv(G)
solve_and_write(Hinv_apy, apy_dir + "expected_solutions.txt")
with open(apy_dir + "expected_gi.txt", "w") as fh:
    for j in range(m):
        for i in range(m):
            fh.write("%d %d %.12f\n" % (i + 1, j + 1, Gi_apy[i, j]))
print("APY: %d core, %d non-core; largest |APY Gi - inv(G)| %.3g" %
      (nc, m - nc, np.abs(Gi_apy - np.linalg.inv(G)).max()))
