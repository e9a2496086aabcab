#!/usr/bin/env python3
"""Dense references for tests/pedigree: relationship matrices A by the tabular recursion.

Needs python3-numpy (Debian). Writes into tests/pedigree/data:
  hand.ped, hand_A.txt          a hand pedigree with full-sib and parent-offspring matings and
                                selfing; the full A (one row a line)
  mrode31_A.txt                 A of tests/e2e/mrode/mrode31.ped
  random2000.ped                2000 animals, generated parents first and then shuffled, so that
                                progeny often come before their parents (selfing included)
  random2000_F.txt              diagonal of A minus 1 (the inbreeding coefficients)
  random2000_Ax.txt             A x with x(i) = ((37 i) mod 101) / 101 - 0.5
  random2000_cols.txt           columns 1, 1000 and 2000 of A (three numbers a line)
  mf200.ped, mf200_gamma.txt    200 animals numbered parents first whose unknown parents are
                                3 metafounders (codes 201..203), and Gamma
  mf200_diag.txt, mf200_Ax.txt, mf200_cols.txt
                                the same over the 203 x 203 A with the metafounders last; the
                                columns are those of animals 1, 100, 200 and metafounder 2 (202)
Run: /usr/bin/python3 tests/tools/pedigree_reference.py tests
"""
import random
import sys

import numpy as np

out = sys.argv[1] + "/pedigree/data/" if len(sys.argv) > 1 else "tests/pedigree/data/"
mrode = sys.argv[1] + "/e2e/mrode/mrode31.ped" if len(sys.argv) > 1 else "tests/e2e/mrode/mrode31.ped"


def tabular_A(ped, order, size, gamma=None):
    """A over `size` codes (1-based; index 0 is the unknown parent), filled in `order`
    (parents before progeny). With gamma, codes size-m+1..size are metafounders."""
    A = np.zeros((size + 1, size + 1))
    done = []
    if gamma is not None:
        m = gamma.shape[0]
        mf = list(range(size - m + 1, size + 1))
        for a, k in enumerate(mf):
            for b, l in enumerate(mf):
                A[k, l] = gamma[a, b]
        done = list(mf)
    for a in order:
        s, d = ped[a]
        for j in done:
            A[a, j] = A[j, a] = 0.5 * (A[j, s] + A[j, d])
        A[a, a] = 1.0 + 0.5 * A[s, d]
        done.append(a)
    return A[1:, 1:]


def fmt(v):
    return "%.17g" % v


def write_matrix(path, M):
    with open(path, "w") as f:
        for row in M:
            f.write(" ".join(fmt(v) for v in row) + "\n")


def write_vector(path, v):
    with open(path, "w") as f:
        for x in v:
            f.write(fmt(x) + "\n")


def write_ped(path, ped, n):
    with open(path, "w") as f:
        for a in range(1, n + 1):
            f.write("%d %d %d\n" % (a, ped[a][0], ped[a][1]))


# Hand pedigree: 5 from full sibs 3 x 4, 6 from parent 3 x offspring 5, 7 selfed from 6,
# 8 from 7 x 5, 9 with one unknown parent, 10 selfed from a founder.
hand = {1: (0, 0), 2: (0, 0), 3: (1, 2), 4: (1, 2), 5: (3, 4), 6: (5, 3), 7: (6, 6),
        8: (7, 5), 9: (0, 7), 10: (2, 2)}
write_ped(out + "hand.ped", hand, 10)
write_matrix(out + "hand_A.txt", tabular_A(hand, range(1, 11), 10))

mped = {}
for line in open(mrode):
    a, s, d = (int(v) for v in line.split())
    mped[a] = (s, d)
write_matrix(out + "mrode31_A.txt", tabular_A(mped, range(1, 9), 8))

# Random pedigree: ten generations of 200; parents from the three previous generations, each
# unknown with chance 0.15, a selfing now and then, full-sib matings by chance.
rng = random.Random(20261214)
n = 2000
orig = {}
for a in range(1, n + 1):
    g = (a - 1) // 200
    if g == 0:
        orig[a] = (0, 0)
        continue
    lo = max(1, (g - 3) * 200 + 1)
    hi = g * 200
    pick = lambda: lo + int(rng.random() * (hi - lo + 1))
    s = pick() if rng.random() > 0.15 else 0
    d = pick() if rng.random() > 0.15 else 0
    if s and rng.random() < 0.02:
        d = s
    orig[a] = (s, d)
perm = list(range(1, n + 1))
rng.shuffle(perm)
new = {old: perm[old - 1] for old in range(1, n + 1)}  # original -> shuffled number
shuf = {}
for old, (s, d) in orig.items():
    shuf[new[old]] = (new[s] if s else 0, new[d] if d else 0)
write_ped(out + "random2000.ped", shuf, n)
order = [new[old] for old in range(1, n + 1)]  # parents first in the shuffled numbering
A = tabular_A(shuf, order, n)
x = np.array([((37 * i) % 101) / 101.0 - 0.5 for i in range(1, n + 1)])
write_vector(out + "random2000_F.txt", np.diag(A) - 1.0)
write_vector(out + "random2000_Ax.txt", A @ x)
write_matrix(out + "random2000_cols.txt", A[:, [0, 999, 1999]])

# Metafounders: 200 animals parents first in ten generations of 20, unknown parents drawn among
# three metafounders coded 201..203.
n2, m = 200, 3
gamma = np.array([[0.6, 0.2, 0.1], [0.2, 0.5, 0.15], [0.1, 0.15, 0.4]])
mfp = {}
for a in range(1, n2 + 1):
    g = (a - 1) // 20
    lo = max(1, (g - 2) * 20 + 1)
    hi = g * 20
    def parent():
        if g == 0 or rng.random() < 0.2:
            return n2 + 1 + int(rng.random() * m)
        return lo + int(rng.random() * (hi - lo + 1))
    s = parent()
    d = s if rng.random() < 0.03 else parent()
    mfp[a] = (s, d)
write_ped(out + "mf200.ped", mfp, n2)
write_matrix(out + "mf200_gamma.txt", gamma)
A2 = tabular_A(mfp, range(1, n2 + 1), n2 + m, gamma)
x2 = np.array([((37 * i) % 101) / 101.0 - 0.5 for i in range(1, n2 + m + 1)])
write_vector(out + "mf200_diag.txt", np.diag(A2))
write_vector(out + "mf200_Ax.txt", A2 @ x2)
write_matrix(out + "mf200_cols.txt", A2[:, [0, 99, 199, 201]])
