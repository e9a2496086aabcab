#!/usr/bin/env python3
"""The rounds of the categorical trait as docs/parameter-file.md writes them ("The equations
each round solves"), computed densely with numpy on a one-categorical, one-continuous animal
model, against a "solutions" file of quarnel; and the joint posterior mode of the usual model,
whose liability given the continuous trait has the standard deviation sqrt(h) where the rounds
take h, to show how far the two lie apart.

Run: /usr/bin/python3 tests/tools/threshold_rounds_reference.py FOLDER ROUNDS [SOLUTIONS]
FOLDER holds data.txt (animal, herd-year, category, trait 2) and ped.txt of examples/ with the
(co)variances of examples/animal.par; ROUNDS the rounds to run; SOLUTIONS the file to compare.
"""
import math
import sys

import numpy as np

f32 = np.float32
THRESH = np.array([float(f32(v)) for v in (0.0, 0.53, 0.83, 1.49)])
EPS = float(f32(1e-15))
R = np.array([[1.0, 2.4], [2.4, 64.0]])
G = np.array([[0.2, 0.9], [0.9, 30.0]])
NHERD = 90
NT = 2
SQRT2 = math.sqrt(2.0)


def cdf(x):
    return 0.5 * np.vectorize(math.erfc)(-x / SQRT2)


def pdf(x):
    return np.exp(-0.5 * x * x) / math.sqrt(2.0 * math.pi)


def a_inverse(ped, n):
    # Henderson's rules without inbreeding, the factors 2, 4/3 and 1 as the program holds them
    # (4-byte constants), as add_animal builds A-inverse.
    factor = {2: 2.0, 1: float(f32(4.0 / 3.0)), 0: 1.0}
    Ai = np.zeros((n, n))
    for i in range(1, n + 1):
        s, d = ped[i]
        idx = [i - 1] + ([s - 1] if s else []) + ([d - 1] if d else [])
        f = factor[len(idx) - 1]
        c = [1.0] + [-0.5] * (len(idx) - 1)
        for a, ca in zip(idx, c):
            for b, cb in zip(idx, c):
                Ai[a, b] += f * ca * cb
    return Ai


def rounds(folder, nround, usual):
    data = np.array([[float(v) for v in line.split()] for line in open(folder + "/data.txt")])
    ped = {}
    for line in open(folder + "/ped.txt"):
        a, s, d = (int(v) for v in line.split()[:3])
        ped[a] = (s, d)
    nanim = len(ped)
    Ainv = a_inverse(ped, nanim)
    neq = NT * (NHERD + nanim)
    # the animal block: A^-1 (x) G^-1
    prior = np.zeros((neq, neq))
    Gi = np.linalg.inv(G)
    base = NT * NHERD
    for t1 in range(2):
        for t2 in range(2):
            prior[base + t1:neq:2, base + t2:neq:2] = Ainv * Gi[t1, t2]
    animal = data[:, 0].astype(int)
    herd = data[:, 1].astype(int)
    cat = data[:, 2].astype(f32).astype(float)
    y2 = data[:, 3].astype(f32).astype(float)
    # the record's equations for trait t: herd-year and animal, design value 1
    idx = [np.stack([NT * (herd - 1) + t, NT * (NHERD + animal - 1) + t], axis=1) for t in range(2)]
    p1, p2 = cat != 0.0, y2 != 0.0
    sol = np.zeros(neq)
    for rnd in range(1, nround + 1):
        b = 0.0 if rnd == 1 else R[0, 1] / R[1, 1]
        e2 = y2 - sol[idx[1]].sum(axis=1)
        mu = sol[idx[0]].sum(axis=1) + np.where(p2, b * e2, 0.0)
        h = np.where(p2, 1.0 - R[0, 1] ** 2 / R[1, 1], 1.0)
        s = np.sqrt(h) if usual else h  # the scale of the liability given trait 2
        t = np.concatenate([[-np.inf], THRESH, [np.inf]])
        j = np.clip(cat.astype(int), 1, 5)
        lo, hi = t[j - 1], t[j]
        zlo, zhi = (lo - mu) / s, (hi - mu) / s
        Plo = np.where(np.isinf(zlo), 0.0, cdf(np.where(np.isinf(zlo), 0.0, zlo)))
        Phi_hi = np.where(np.isinf(zhi), 1.0, cdf(np.where(np.isinf(zhi), 0.0, zhi)))
        flo = np.where(np.isinf(zlo), 0.0, pdf(np.where(np.isinf(zlo), 0.0, zlo)))
        fhi = np.where(np.isinf(zhi), 0.0, pdf(np.where(np.isinf(zhi), 0.0, zhi)))
        fzlo = np.where(np.isinf(zlo), 0.0, flo * np.where(np.isinf(zlo), 0.0, zlo))
        fzhi = np.where(np.isinf(zhi), 0.0, fhi * np.where(np.isinf(zhi), 0.0, zhi))
        P = np.maximum(Phi_hi - Plo, EPS)
        E = (flo - fhi) / (s * P)
        W = np.maximum((fzhi - fzlo) / (s * P) + E * E, EPS)
        ytil = (mu + E / W).astype(f32).astype(float)
        w11 = np.where(p1, W, 0.0)
        w12 = np.where(p1 & p2, -b * W, 0.0)
        w22 = np.where(p2, 1.0 / R[1, 1] + np.where(p1, b * b * W, 0.0), 0.0)
        y1 = np.where(p1, ytil, 0.0)
        lhs = prior.copy()
        rhs = np.zeros(neq)
        w = {(0, 0): w11, (0, 1): w12, (1, 0): w12, (1, 1): w22}
        y = (y1, y2)
        for ta in range(2):
            for tb in range(2):
                for ea in range(2):
                    for eb in range(2):
                        np.add.at(lhs, (idx[ta][:, ea], idx[tb][:, eb]), w[ta, tb])
                for ea in range(2):
                    np.add.at(rhs, idx[ta][:, ea], w[ta, tb] * y[tb])
        # The herd-years are fixed: the first herd-year of trait 1 is not tied down by a prior,
        # and every equation is solved as the program does (the system is of full rank here).
        sol = np.linalg.solve(lhs, rhs)
    return sol


def read_solutions(path):
    rows = [line.split() for line in open(path)][1:]
    return np.array([float(r[3]) for r in rows])


def main():
    folder, nround = sys.argv[1], int(sys.argv[2])
    doc = rounds(folder, nround, usual=False)
    if len(sys.argv) > 3:
        got = read_solutions(sys.argv[3])
        print("largest difference to", sys.argv[3], ":", np.max(np.abs(got - doc)))
    usual = rounds(folder, nround, usual=True)
    d = np.abs(usual - doc)
    i = int(np.argmax(d))
    print("largest difference to the usual model's mode:", d[i], "at equation", i + 1)
    print("trait-1 solutions only:", np.max(d[0::2]), " trait 2:", np.max(d[1::2]))


if __name__ == "__main__":
    main()
