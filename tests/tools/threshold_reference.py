#!/usr/bin/env python3
"""Dense re-computation of the threshold-linear rounds for tests/e2e/threshold.

Builds the mixed model equations of every round densely from the formulas of the bivariate
threshold model (liability variance 1, thresholds 0, 0.53, 0.83, 1.49 as 4-byte reals, working
variable stored as a 4-byte real), adds A^-1 (x) G^-1 with A^-1 from the tabular method, solves
with numpy and prints "solutions" after the requested rounds. Writes expected_round<k>.txt.
Run: /usr/bin/python3 tests/tools/threshold_reference.py tests/e2e/threshold
"""
import math
import sys

import numpy as np

f32 = np.float32
THRESH = [float(f32(0.0)), float(f32(0.53)), float(f32(0.83)), float(f32(1.49))]
EPS = float(f32(1e-15))
R = np.array([[1.0, 0.3], [0.3, 2.0]])
G = np.array([[0.5, 0.2], [0.2, 1.5]])
NHERD, NANIM, NT = 2, 6, 2


def cdf(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def pdf(x):
    return math.exp(-0.5 * x * x) / math.sqrt(2.0 * math.pi)


def a_inverse(ped, n):
    # Tabular method: A row by row in animal order (parents come first), then a dense inverse.
    A = np.zeros((n + 1, n + 1))
    for i in range(1, n + 1):
        s, d = ped[i]
        for j in range(1, i):
            A[i, j] = A[j, i] = 0.5 * (A[j, s] if s else 0.0) + 0.5 * (A[j, d] if d else 0.0)
        A[i, i] = 1.0 + (0.5 * A[s, d] if s and d else 0.0)
    return np.linalg.inv(A[1:, 1:])


def eq(effect, level, trait):
    offset = 0 if effect == 1 else NHERD
    return NT * (offset + level - 1) + trait - 1  # 0-based


def rounds(folder, wanted):
    data = [[float(f32(v)) for v in line.split()] for line in open(folder + "/thr.dat")]
    ped = {}
    for line in open(folder + "/thr.ped"):
        a, s, d = (int(v) for v in line.split())
        ped[a] = (s, d)
    Ainv = a_inverse(ped, NANIM)
    Ginv = np.linalg.inv(G)
    neq = NT * (NHERD + NANIM)
    sol = np.zeros(neq)
    out = {}
    for rnd in range(1, max(wanted) + 1):
        lhs = np.zeros((neq, neq))
        rhs = np.zeros(neq)
        b = 0.0 if rnd == 1 else R[0, 1] / R[1, 1]
        for animal, herd, cat, y2 in data:
            # design: herd and animal for both traits, value 1
            rows = {t: [eq(1, int(herd), t), eq(2, int(animal), t)] for t in (1, 2)}
            y = [cat, y2]
            t1 = cat != 0.0
            t2 = y2 != 0.0
            W = 0.0
            if t1:
                mu = sum(sol[r] for r in rows[1])
                h = 1.0
                if t2:
                    h = 1.0 - R[0, 1] ** 2 / R[1, 1]
                    mu += b * (y2 - sum(sol[r] for r in rows[2]))
                z = [None] * 7
                Phi = [0.0] * 7
                phi = [0.0] * 7
                phiz = [0.0] * 7
                Phi[6] = 1.0
                for k in range(2, 6):
                    z[k] = (THRESH[k - 2] - mu) / h
                    Phi[k] = cdf(z[k])
                    phi[k] = pdf(z[k])
                    phiz[k] = phi[k] * z[k]
                j = int(cat)
                P = max(Phi[j + 1] - Phi[j], EPS)
                E = (phi[j] - phi[j + 1]) / (h * P)
                W = max((phiz[j + 1] - phiz[j]) / (h * P) + E * E, EPS)
                y[0] = float(f32(mu + E / W))
            if t1 and t2:
                w = [[W, -b * W], [-b * W, 1.0 / R[1, 1] + b * b * W]]
            elif t1:
                w = [[W, 0.0], [0.0, 0.0]]
            elif t2:
                w = [[0.0, 0.0], [0.0, 1.0 / R[1, 1]]]
            else:
                w = [[0.0, 0.0], [0.0, 0.0]]
            for ta in (1, 2):
                for tb in (1, 2):
                    for ra in rows[ta]:
                        for rb in rows[tb]:
                            lhs[ra, rb] += w[ta - 1][tb - 1]
                for ra in rows[ta]:
                    rhs[ra] += sum(w[ta - 1][tb - 1] * y[tb - 1] for tb in (1, 2))
        for i in range(1, NANIM + 1):
            for j in range(1, NANIM + 1):
                for ta in (1, 2):
                    for tb in (1, 2):
                        lhs[eq(2, i, ta), eq(2, j, tb)] += Ainv[i - 1, j - 1] * Ginv[ta - 1, tb - 1]
        sol = np.linalg.solve(lhs, rhs)
        if rnd in wanted:
            out[rnd] = sol.copy()
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    for rnd, sol in rounds(folder, [1, 3]).items():
        with open(f"{folder}/expected_round{rnd}.txt", "w") as f:
            f.write("trait/effect level  solution\n")
            i = 0
            for e, n in ((1, NHERD), (2, NANIM)):
                for lev in range(1, n + 1):
                    for t in (1, 2):
                        f.write(f"{t:3d}{e:3d}{lev:8d}{sol[i]:14.6f}\n")
                        i += 1


if __name__ == "__main__":
    main()
