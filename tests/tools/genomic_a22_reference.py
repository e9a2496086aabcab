#!/usr/bin/python3
# Reference numbers of the genomic relationship tests: A22 of the 12-animal fixture by the
# tabular method, its inverse, and the 2-trait genomic block of the equations as a Kronecker
# product. Needs python3-numpy (Debian package). Run: /usr/bin/python3 genomic_a22_reference.py
import numpy as np

# animal, sire, dam as the pedigree file holds them (13 is an unknown-parent group; animal 8 is
# its own sire, so both its parents become unknown).
ped = [(1, 0, 0), (2, 0, 0), (3, 1, 2), (4, 1, 2), (5, 3, 4), (6, 13, 2), (7, 5, 0),
       (8, 8, 6), (9, 5, 6), (10, 7, 9), (11, 3, 4), (12, 10, 11)]
genotyped = [12, 5, 9, 3, 11, 8]
n = len(ped)

A = np.zeros((n + 1, n + 1))  # index 0 unused
for a, s, d in ped:
    if a == s or a == d:
        s = d = 0
    s = s if s <= n else 0
    d = d if d <= n else 0
    for j in range(1, a):
        A[a, j] = A[j, a] = 0.5 * ((A[j, s] if s else 0) + (A[j, d] if d else 0))
    A[a, a] = 1 + (0.5 * A[s, d] if s and d else 0)

g = np.array(genotyped)
A22 = A[np.ix_(g, g)]
np.set_printoptions(precision=17, linewidth=120)
print("A22 (genotype order), by columns:")
for j in range(len(g)):
    print(", ".join(repr(float(v)) for v in A22[:, j]))
print("inverse of A22, by columns:")
Ai = np.linalg.inv(A22)
for j in range(len(g)):
    print(", ".join(repr(float(v)) for v in Ai[:, j]))

# Genomic block: 3 genotyped animals with pedigree numbers genId = (4, 2, 5), animal effect after
# an effect of 2 levels, 2 traits, inverse (co)variances Ginv, weight 1.
GimA22i = np.array([[1.5, -0.25, 0.125], [-0.25, 2.0, 0.5], [0.125, 0.5, 0.75]])
genid = [4, 2, 5]
Ginv = np.array([[2.0, -0.5], [-0.5, 1.0]])
offset, nlev_before, ntrait = 2, 2, 2
levels = np.zeros((offset + 5, offset + 5))
for a in range(3):
    for b in range(3):
        levels[offset + genid[a] - 1, offset + genid[b] - 1] = GimA22i[a, b]
M = np.kron(levels, Ginv)  # equation (level - 1) * ntrait + t, traits fastest
print("upper triangle of the block (row, column, value), 1-based:")
for i in range(M.shape[0]):
    for j in range(i, M.shape[1]):
        if M[i, j] != 0:
            print("{%d, %d, %r}," % (i + 1, j + 1, float(M[i, j])))
