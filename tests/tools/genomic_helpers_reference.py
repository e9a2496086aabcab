#!/usr/bin/python3
# Reference numbers for the genomic helper tests (Debian package python3-numpy).
# A of a small pedigree by the factor A = T D T' (T = (I - P)^-1), independent of the tabular and
# product builders; the opposing-homozygote matrix by a plain double loop over animal pairs.
import numpy as np

np.set_printoptions(precision=17, linewidth=120)

# animal: sire, dam (0 unknown), parents first
ped = [(0, 0), (0, 0), (1, 2), (1, 2), (3, 4), (0, 0), (5, 6), (5, 3)]
n = len(ped)
P = np.zeros((n, n))
for i, (s, d) in enumerate(ped):
    if s: P[i, s - 1] += 0.5
    if d: P[i, d - 1] += 0.5
T = np.linalg.inv(np.eye(n) - P)
D = np.zeros(n)
for i, (s, d) in enumerate(ped):
    A = T[:, :i] @ np.diag(D[:i]) @ T[:, :i].T
    fs = A[s - 1, s - 1] - 1 if s else -1.0
    fd = A[d - 1, d - 1] - 1 if d else -1.0
    # Mendelian sampling variance: 1 - 0.25 (1 + Fs) - 0.25 (1 + Fd), unknown parent -> F = -1
    D[i] = 1.0 - 0.25 * (1 + fs) - 0.25 * (1 + fd)
A = T @ np.diag(D) @ T.T
print("A =")
for row in A:
    print(", ".join(repr(float(v)) for v in row))

M = np.array([[0, 1, 2, 5, 2, 0],
              [2, 1, 0, 0, 2, 2],
              [2, 5, 0, 2, 1, 0],
              [0, 2, 2, 0, 5, 1]], dtype=float)
na = M.shape[0]
ohm = np.zeros((na, na))
for i in range(na):
    for j in range(na):
        ohm[i, j] = sum(1 for k in range(M.shape[1])
                        if (M[i, k] == 2 and M[j, k] == 0) or (M[i, k] == 0 and M[j, k] == 2))
print("Ohm =")
print(ohm.astype(int))
