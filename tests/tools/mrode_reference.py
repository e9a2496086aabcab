#!/usr/bin/env python3
"""Dense reference for tests/e2e/mrode: Mrode's Example 3.1 as trait 2 of the bivariate model.

Trait 1 is missing everywhere, so its equations have no pivot (solution and s.e. 0). The trait-2
equations are X'X/40 + A^-1/20 over sex (2 levels) and animals 1-8, with A^-1 by the tabular method
and a dense inverse; solutions from a dense solve, standard errors the square roots of the diagonal
of the dense inverse. Writes expected_se.txt (trait, effect, level, solution, s.e.).
Run: /usr/bin/python3 tests/tools/mrode_reference.py tests/e2e/mrode
"""
import sys

import numpy as np

folder = sys.argv[1] if len(sys.argv) > 1 else "."
data = [line.split() for line in open(folder + "/mrode31.dat")]
ped = [tuple(int(v) for v in line.split()) for line in open(folder + "/mrode31.ped")]
n = len(ped)
A = np.zeros((n + 1, n + 1))
for a, s, d in ped:
    for j in range(1, a):
        A[a, j] = A[j, a] = 0.5 * (A[j, s] if s else 0) + 0.5 * (A[j, d] if d else 0)
    A[a, a] = 1.0 + (0.5 * A[s, d] if s and d else 0.0)
Ainv = np.linalg.inv(A[1:, 1:])
m = 2 + n
C = np.zeros((m, m))
r = np.zeros(m)
for animal, sex, _, y in data:
    rows = [int(sex) - 1, 2 + int(animal) - 1]
    for i in rows:
        r[i] += float(np.float32(y)) / 40.0
        for j in rows:
            C[i, j] += 1.0 / 40.0
C[2:, 2:] += Ainv / 20.0
sol = np.linalg.solve(C, r)
se = np.sqrt(np.diag(np.linalg.inv(C)))
with open(folder + "/expected_se.txt", "w") as f:
    f.write("trait/effect level  solution          s.e.\n")
    k = 0
    for e, nlev in ((1, 2), (2, n)):
        for lev in range(1, nlev + 1):
            f.write(f"{1:3d}{e:3d}{lev:8d}{0.0:14.6f}{0.0:14.6f}\n")
            f.write(f"{2:3d}{e:3d}{lev:8d}{sol[k]:14.6f}{se[k]:14.6f}\n")
            k += 1
