#!/usr/bin/python3
# Reference numbers for the products, forms, block traces and forward half-solves of symmetric
# compressed-row matrices (tests/sparse/diagnostics_forms_test.cpp). Needs python3-numpy.
import numpy as np

np.set_printoptions(precision=17)
# Upper triangle by rows of a symmetric 5 x 5 matrix.
upper = {(1, 1): 4.0, (1, 2): 1.0, (1, 3): 0.75, (1, 4): -0.5, (2, 2): 5.0, (2, 3): 2.0,
         (3, 3): 6.0, (3, 5): 1.5, (4, 4): 3.0, (5, 5): 7.0}
A = np.zeros((5, 5))
for (i, j), v in upper.items():
    A[i - 1, j - 1] = v
    A[j - 1, i - 1] = v
x = np.array([1.0, -2.0, 0.5, 3.0, -1.0])
y = np.array([0.25, 1.0, -1.0, 2.0, 0.5])
print("Ax", repr(A @ x))
print("xAx", repr(x @ A @ x))
print("xAy", repr(x @ A @ y))
idx = [0, 2, 4]  # equations 1, 3, 5
# range 1..6 with step 2 selects 1, 3, 5
print("subset xAx", repr(x[idx] @ A[np.ix_(idx, idx)] @ x[idx]))
print("subset xAy", repr(x[idx] @ A[np.ix_(idx, idx)] @ y[idx]))

# C: symmetric 7 x 7 held as its upper triangle; B its block with rows 2, 4 and columns 3, 5.
C = np.zeros((7, 7))
for i in range(1, 8):
    for j in range(i, 8):
        if (i * 3 + j) % 4 != 0 or i == j:
            C[i - 1, j - 1] = C[j - 1, i - 1] = round(0.5 * i - 0.25 * j + 0.1 * i * j, 2)
print("C upper rows", [[(j, C[i - 1, j - 1]) for j in range(i, 8) if C[i - 1, j - 1] != 0]
                       for i in range(1, 8)])
As = np.array([[2.0, -1.5], [-1.5, 3.0]])
B = C[np.ix_([1, 3], [2, 4])]
print("trace(A B)", repr(np.trace(As @ B)))
print("diag sum 1..7 step 3", repr(C[0, 0] + C[3, 3] + C[6, 6]))

# Lower-triangular factor by columns (diagonal first) and b.
L = np.array([[2.0, 0, 0, 0], [1.0, 3.0, 0, 0], [0.5, -1.0, 1.5, 0], [0.5, 0.25, 2.0, 4.0]])
b = np.array([1.0, 2.0, -1.0, 0.5])
print("L^-1 b", repr(np.linalg.solve(L, b)))
# The same arrays read as L D L' with unit L and D = the stored diagonal.
D = np.diag(L).copy()
U = L.copy()
np.fill_diagonal(U, 1.0)
z = np.linalg.solve(U, b) / np.sqrt(D)
print("D^-1/2 L^-1 b", repr(z))
M = U @ np.diag(D) @ U.T
print("|z|^2", repr(z @ z), "b'M^-1 b", repr(b @ np.linalg.solve(M, b)))
