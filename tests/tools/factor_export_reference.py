#!/usr/bin/python3
# Reference numbers of the factor export and sparse-inverse gather tests: the inverse of a
# small symmetric positive definite matrix, printed at every place of its pattern.
# Needs the Debian package python3-numpy.
import numpy as np

A = np.array([
    [4.0, 1.0, 0.0, 0.5, 0.0, 0.0],
    [1.0, 5.0, 1.0, 0.0, 0.0, 0.25],
    [0.0, 1.0, 6.0, 0.0, 1.5, 0.0],
    [0.5, 0.0, 0.0, 3.0, 0.0, 1.0],
    [0.0, 0.0, 1.5, 0.0, 4.0, 0.5],
    [0.0, 0.25, 0.0, 1.0, 0.5, 2.0],
])
Z = np.linalg.inv(A)
for i in range(6):
    for j in range(6):
        if A[i, j] != 0:
            print(f"{{{i + 1}, {j + 1}, {Z[i, j]!r}}},")
