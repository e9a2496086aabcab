#!/usr/bin/python3
# Reference APY inverse of a general G for tests/genomic/apy (package: python3-numpy).
# G = Z Z' / 10 + 0.5 I for the fixed Z below; core animals are file positions 2, 4 and 5.
# APY inverse in file order: the core inverse padded with zeros plus, for the non-core animals,
# [-P; I] diag(1/m) [-P; I]' with P = inv(Gcc) Gcn and m = diag(Gnn) - diag(Gcn' P).
import numpy as np

Z = np.array([[1, 0, 2, 1, -1, 0],
              [0, 1, 1, 2, 1, -1],
              [2, 1, 0, 0, 1, 1],
              [1, 2, 1, -1, 0, 2],
              [0, 0, 1, 1, 2, 1],
              [-1, 1, 0, 2, 1, 0],
              [1, -1, 2, 0, 0, 1]], dtype=float)
G = Z @ Z.T / 10.0 + 0.5 * np.eye(7)
core = [1, 3, 4]            # 0-based file positions 2, 4, 5
non = [0, 2, 5, 6]
Gcc = G[np.ix_(core, core)]
Gcn = G[np.ix_(core, non)]
P = np.linalg.solve(Gcc, Gcn)
m = np.diag(G[np.ix_(non, non)]) - np.sum(Gcn * P, axis=0)
Gi = np.zeros((7, 7))
Gi[np.ix_(core, core)] = np.linalg.inv(Gcc)
T = np.zeros((7, len(non)))
T[core, :] = -P
T[non, :] = np.eye(len(non))
Gi += T @ np.diag(1.0 / m) @ T.T
print("// Gi, file order, by columns")
for j in range(7):
    print("    " + ", ".join("%.17g" % Gi[i, j] for i in range(7)) + ",")
