#!/usr/bin/python3
# Reference M = A22^-1 (G - A22) A22^-1 of the end-to-end case tests/e2e/diag_h_m_matrix, computed
# from the single_step case's committed files: A by the tabular method, A22 of the genotyped
# animals in XrefID order, VanRaden's G with the genotyped animals' frequencies (monomorphic
# markers add nothing), tuning method 2 over all animals and the blend 0.95 G + 0.05 A22.
# Needs python3-numpy (Debian package). Run from tests/e2e/diag_h_m_matrix:
#   /usr/bin/python3 ../../tools/diag_h_m_reference.py > expected_m.txt
import numpy as np

case = "../single_step/"
ped = [tuple(int(v) for v in line.split()) for line in open(case + "ped.txt")]
n = len(ped)
A = np.zeros((n + 1, n + 1))
for a, s, d in ped:
    for j in range(1, a):
        A[a, j] = A[j, a] = 0.5 * ((A[j, s] if s else 0) + (A[j, d] if d else 0))
    A[a, a] = 1 + (0.5 * A[s, d] if s and d else 0)
A = A[1:, 1:]
genotyped = [int(line.split()[0]) for line in open(case + "genotypes.snp_XrefID")]
codes = np.array([[int(c) for c in line[10:].strip()] for line in open(case + "genotypes.snp")])
g = np.array(genotyped) - 1
A22 = A[np.ix_(g, g)]
p = codes.mean(axis=0) / 2
Z = codes - 2 * p
G = Z @ Z.T / (2 * np.sum(p * (1 - p)))
m = len(g)
dA, oA = np.trace(A22) / m, (A22.sum() - np.trace(A22)) / (m * m - m)
dG, oG = np.trace(G) / m, (G.sum() - np.trace(G)) / (m * m - m)
b = (dA - oA) / (dG - oG)
G = (dA - dG * b) + b * G
G = 0.95 * G + 0.05 * A22
Ai = np.linalg.inv(A22)
M = Ai @ (G - A22) @ Ai
# One triangle, "i j value", genotype order.
for i in range(m):
    for j in range(i, m):
        print("%d %d %.12f" % (i + 1, j + 1, M[i, j]))
