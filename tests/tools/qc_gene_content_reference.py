#!/usr/bin/python3
"""Reference numbers (numpy, Debian package python3-numpy) for the heritability-of-gene-content
test of tests/genomic/quality/gene_content_test.cpp.

Two fixtures: 1200 animals (400 founders, then two generations of 400 with parents among the
earlier ones), large enough for the test to reject markers, and 60 animals (generations of 20),
small enough that two computations of the likelihoods agree to 1e-9. Each has 8 markers: 1-4 passed on from the parents, 5-7 drawn anew for every animal (gene content without
heritability), 8 entirely missing; a few other missing codes (5). Pedigree and genotypes come
from the 32-bit linear congruential generator that the test repeats (state 12345; next =
(1664525 s + 1013904223) mod 2^32, value s >> 8). A is the tabular numerator relationship matrix.
For each marker and h in (0.97, 0.98, 0.99) as single-precision values, lambda = (1 - h) / h,
missing codes replaced by the mean of the known ones:

    C = [[N, 1'], [1, lambda A^-1 + I]],  [mu; a] = C^-1 [sum y; y]  (np.linalg.solve)
    s2 = y'(y - mu - a) / (N - 1)
    logL = -0.5 (ln det C - 1 - ln s2 + N ln(s2 / lambda) + N)   (ln det from slogdet)

and the vertex of the parabola through the three points (np.polyfit of degree 2).
Run: /usr/bin/python3 tests/tools/qc_gene_content_reference.py
"""
import numpy as np

state = 12345


def draw(k):
    global state
    state = (1664525 * state + 1013904223) % 2**32
    return (state >> 8) % k


def run(n, gen):
    global state
    state = 12345
    nm = 8
    sire, dam = [0] * gen, [0] * gen
    for a in range(gen, n):
        lo = 0 if a < 2 * gen else gen // 2
        hi = a - a % gen
        s = lo + draw(hi - lo) + 1
        d = lo + draw(hi - lo) + 1
        while d == s:
            d = lo + draw(hi - lo) + 1
        sire.append(s)
        dam.append(d)

    A = np.zeros((n, n))
    for i in range(n):
        s, d = sire[i] - 1, dam[i] - 1
        if s >= 0:
            A[i, :i] += 0.5 * A[s, :i]
        if d >= 0:
            A[i, :i] += 0.5 * A[d, :i]
        A[:i, i] = A[i, :i]
        A[i, i] = 1.0 + (0.5 * A[s, d] if s >= 0 and d >= 0 else 0.0)

    z = np.zeros((n, nm), dtype=int)
    for m in range(nm):
        per_mille = 200 + 50 * m
        for i in range(n):
            if m >= 4 or i < gen:
                z[i, m] = int(draw(1000) < per_mille) + int(draw(1000) < per_mille)
            else:
                t = [0, 0]
                for k, p in enumerate((sire[i] - 1, dam[i] - 1)):
                    c = z[p, m]
                    t[k] = 1 if c == 2 else (draw(2) if c == 1 else 0)
                z[i, m] = t[0] + t[1]
    for i, m in [(3, 0), (417, 2), (944, 5), (1059, 6), (30, 1)]:
        z[i % n, m] = 5
    z[:, 7] = 5

    h = np.array([np.float32(0.97), np.float32(0.98), np.float32(0.99)], dtype=np.float64)
    lam = (1.0 - h) / h
    Ainv = np.linalg.inv(A)
    L = np.zeros((nm, 3))
    for f in range(3):
        C = np.zeros((n + 1, n + 1))
        C[0, 0] = n
        C[0, 1:] = 1.0
        C[1:, 0] = 1.0
        C[1:, 1:] = lam[f] * Ainv + np.eye(n)
        sign, logdet = np.linalg.slogdet(C)
        assert sign > 0
        for m in range(nm):
            y = z[:, m].astype(float)
            known = y[y != 5]
            y[y == 5] = known.mean() if len(known) else 0.0
            sol = np.linalg.solve(C, np.concatenate(([y.sum()], y)))
            s2 = y @ (y - sol[0] - sol[1:]) / (n - 1)
            with np.errstate(divide="ignore", invalid="ignore"):
                L[m, f] = -0.5 * (logdet - 1.0 - np.log(s2) + n * np.log(s2 / lam[f]) + n)
    hmax = []
    for m in range(nm):
        if np.all(np.isfinite(L[m])):
            b2, b1, b0 = np.polyfit(h, L[m], 2)
            hmax.append(-b1 / (2 * b2))
        else:
            hmax.append(float("nan"))

    print("// genotype sums of markers (a check on the generator):", list(map(int, z.sum(axis=0))))
    print("// log-likelihoods at 0.97, 0.98, 0.99 and the vertex, by marker")
    for m in range(nm):
        print("{" + ", ".join(repr(float(v)) for v in L[m]) + f", {float(hmax[m])!r}}},")
    flag = [m + 1 for m in range(nm)
            if hmax[m] < np.float32(0.98) and L[m, 0] - L[m, 1] > np.float32(6.634897)]
    print("// markers with code 10:", flag)


run(1200, 400)
run(60, 20)
