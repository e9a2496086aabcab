#!/usr/bin/python3
# Reference numbers of the set-up driver test that feeds G by hand: A22 of the 12-animal
# fixture by the tabular method, G = 0.8 A22 + diagonal 0.25 + 0.02 ((i j) mod 3) off the
# diagonal, the blend 0.95 G + 0.05 A22, and GimA22i = tau inv(blend) - omega inv(A22) for
# (tau, omega) = (1, 1) and (2, 0.5). Needs python3-numpy (Debian package).
# Run: /usr/bin/python3 setup_driver_reference.py
import numpy as np

ped = [(1, 0, 0), (2, 0, 0), (3, 1, 2), (4, 1, 2), (5, 3, 4), (6, 13, 2), (7, 5, 0),
       (8, 8, 6), (9, 5, 6), (10, 7, 9), (11, 3, 4), (12, 10, 11)]
genotyped = [12, 5, 9, 3, 11, 8]
n = len(ped)
A = np.zeros((n + 1, n + 1))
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
m = len(g)
G = np.zeros((m, m))
for i in range(1, m + 1):
    for j in range(1, m + 1):
        extra = 0.25 if i == j else 0.02 * ((i * j) % 3)
        G[i - 1, j - 1] = 0.8 * A22[i - 1, j - 1] + extra
blend = 0.95 * G + 0.05 * A22
for tau, omega in [(1.0, 1.0), (2.0, 0.5)]:
    R = tau * np.linalg.inv(blend) - omega * np.linalg.inv(A22)
    print("GimA22i for tau=%g omega=%g, by columns:" % (tau, omega))
    for j in range(m):
        print("{" + ", ".join(repr(float(v)) for v in R[:, j]) + "},")
