#!/usr/bin/env python3
"""Dense reference for the inbreeding methods: a shuffled random pedigree and its coefficients.

Needs python3-numpy (Debian). Writes into tests/pedigree/data:
  inbr3000.ped      3000 animals in 8 generations of 375 (parents from the two previous
                    generations, each unknown with chance 0.1), with forced full-sib and
                    parent-offspring matings and no selfing, then shuffled so that progeny often
                    come before their parents
  inbr3000_F.txt    the inbreeding coefficients, diagonal of the dense A (tabular recursion) - 1
Run: /usr/bin/python3 tests/tools/inbreeding_reference.py tests
"""
import random
import sys

import numpy as np

out = sys.argv[1] + "/pedigree/data/" if len(sys.argv) > 1 else "tests/pedigree/data/"

rng = random.Random(3232)
n, per = 3000, 375
orig = {}
for a in range(1, n + 1):
    g = (a - 1) // per
    if g == 0:
        orig[a] = (0, 0)
        continue
    lo = max(1, (g - 2) * per + 1)
    hi = g * per
    pick = lambda: lo + int(rng.random() * (hi - lo + 1))
    s = pick() if rng.random() > 0.1 else 0
    d = pick() if rng.random() > 0.1 else 0
    u = rng.random()
    if g >= 2 and u < 0.05:
        # full sibs mated: two animals of the previous generation with the same parents
        c = (g - 1) * per + 1 + int(rng.random() * per)
        sibs = [b for b in range((g - 1) * per + 1, g * per + 1) if orig[b] == orig[c]]
        if orig[c][0] and orig[c][1] and len(sibs) >= 2:
            s, d = sibs[0], sibs[1]
    elif g >= 2 and u < 0.10:
        # parent mated to its own offspring
        c = (g - 1) * per + 1 + int(rng.random() * per)
        if orig[c][0]:
            s, d = orig[c][0], c
    if s and s == d:
        d = 0
    orig[a] = (s, d)
perm = list(range(1, n + 1))
rng.shuffle(perm)
new = {old: perm[old - 1] for old in range(1, n + 1)}
shuf = {}
for old, (s, d) in orig.items():
    shuf[new[old]] = (new[s] if s else 0, new[d] if d else 0)
with open(out + "inbr3000.ped", "w") as f:
    for a in range(1, n + 1):
        f.write("%d %d %d\n" % (a, shuf[a][0], shuf[a][1]))

A = np.zeros((n + 1, n + 1))
done = []
for a in (new[old] for old in range(1, n + 1)):
    s, d = shuf[a]
    if done:
        idx = np.array(done)
        A[a, idx] = A[idx, a] = 0.5 * (A[idx, s] + A[idx, d])
    A[a, a] = 1.0 + 0.5 * A[s, d]
    done.append(a)
with open(out + "inbr3000_F.txt", "w") as f:
    for v in np.diag(A)[1:] - 1.0:
        f.write("%.17g\n" % v)
print("full-sib and parent-offspring matings forced; max F", np.max(np.diag(A)) - 1.0)
