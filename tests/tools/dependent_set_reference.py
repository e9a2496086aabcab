#!/usr/bin/env python3
"""Dense 8-byte references for the dependent-set rows of tests/e2e/covariable_centring.

The data (--data): 900 records of trait 2 (trait 1 missing) on the 48 animals of
tests/e2e/single_step, with herd h (12 levels), herd-year 3 (h - 1) + year nested in the herd
(36), a covariable near 200 that varies within every herd-year, and two classes a, b (8 levels
each) cross-classified within two blocks that share no level (a 1-4 with b 1-4, a 5-8 with b
5-8), and a second covariable near 35 (nested in the herd, the herd-year or b). Columns: animal, herd, herd-year, trait 1 (0: missing),
trait 2, covariable, a, b, second covariable.

Each row of ROWS is a model (its fixed effects in order: classes, the covariable x, the second
covariable nested in the herd or the herd-year; then the animal),
the road it runs on and the equations of trait 2 that the run names as set to 0 (effect, level):
which equation of a dependent set is dropped is the ordering's choice, so it is taken from the
run. The reference is the inverse of the mixed model equations of the model as written (the
covariable not centred), built from the values as 4-byte reals read them, less the rows and
columns of those equations: every solution of the rest and the square root of its diagonal, the
standard error. The animal effect's structure is Henderson's inverse without inbreeding (as the
program builds it) and, for the single-step rows, plus Gi - A22i from
tests/e2e/single_step/expected_gima22i.txt (genotype order of its cross-reference file).
Residual variance 40, additive 20. Writes "ROW effect level solution s.e." for every equation of
trait 2 (0 0 for one set to 0).

    python3 tests/tools/dependent_set_reference.py --data > tests/e2e/covariable_centring/dependent_sets.dat
    python3 tests/tools/dependent_set_reference.py > tests/e2e/covariable_centring/dependent_sets_reference.txt
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from henderson_inverse import henderson_inverse  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SS = os.path.join(HERE, "..", "e2e", "single_step")
DATA = os.path.join(HERE, "..", "e2e", "covariable_centring", "dependent_sets.dat")

# Fixed effects: name -> (data column, levels, nesting column for a covariable or None: class).
EFFECTS = {"herd": (2, 12, None), "hy": (3, 36, None), "a": (7, 8, None), "b": (8, 8, None),
           "x": (6, 1, 0), "zherd": (9, 12, 2), "zhy": (9, 36, 3), "zb": (9, 8, 8)}

ROWS = [
    # name, fixed effects in order, single-step, equations set to 0 as (effect, level)
    ("herd_hy_d", ["herd", "hy", "x"], False, [(1, l) for l in range(1, 13)]),
    ("herd_hy_s", ["herd", "hy", "x"], True, [(1, l) for l in range(1, 13)]),
    ("herd_hy_S", ["herd", "hy", "x"], True, [(1, l) for l in range(1, 13)]),
    ("hy_herd_d", ["hy", "herd", "x"], False, [(2, l) for l in range(1, 13)]),
    ("hy_herd_s", ["hy", "herd", "x"], True, [(2, l) for l in range(1, 13)]),
    ("hy_herd_S", ["hy", "herd", "x"], True, [(2, l) for l in range(1, 13)]),
    ("ab_d", ["a", "b", "x"], False, [(2, 4), (2, 8)]),
    ("ab_s", ["a", "b", "x"], True, [(2, 4), (2, 8)]),
    ("ab_S", ["a", "b", "x"], True, [(2, 3), (2, 5)]),
    ("ba_d", ["b", "a", "x"], False, [(1, 8), (2, 2)]),
    ("ba_s", ["b", "a", "x"], True, [(1, 3), (1, 8)]),
    ("ba_S", ["b", "a", "x"], True, [(1, 3), (1, 8)]),
    ("zherd_d", ["herd", "hy", "x", "zherd"], False, [(1, l) for l in range(1, 13)]),
    ("zherd_S", ["herd", "hy", "x", "zherd"], True, [(2, l) for l in range(2, 36, 3)]),
    ("zhy_d", ["herd", "hy", "x", "zhy"], False, [(1, l) for l in range(1, 13)]),
    ("zhy_S", ["herd", "hy", "x", "zhy"], True, [(1, l) for l in range(1, 13)]),
    ("hy_zherd_d", ["hy", "herd", "x", "zherd"], False, [(2, l) for l in range(1, 13)]),
    ("hy_zherd_S", ["hy", "herd", "x", "zherd"], True, [(2, l) for l in range(1, 13)]),
    # a class a that crosses the herds (its level set by the herd's class mod 4: four more
    # dependencies, its levels 1-4 dropped without a shift) beside the herds that move
    ("zherd_a_d", ["herd", "hy", "x", "zherd", "a"], False,
     [(1, l) for l in range(1, 13)] + [(5, l) for l in range(1, 5)]),
    # a x b in two blocks with a covariable nested in b: each block's dropped b level moves
    # along the whole block
    ("ab_zb_d", ["a", "b", "x", "zb"], False, [(2, 4), (2, 8)]),
]


def data_lines():
    out = []
    for i in range(900):
        h = i % 12 + 1
        year = (i // 12) % 3 + 1
        a = i % 8 + 1
        b = (i // 8) % 4 + (1 if a <= 4 else 5)
        animal = 9 + (i * 17) % 40
        x = 200 + ((i * 379) % 1000 - 499.5) / 50.0 + 0.7 * h + 1.3 * year
        z = 30 + ((i * 97) % 50) / 7.0 + 0.5 * h
        y = 100 + 3 * (h % 5) + 2 * year + a % 3 - 0.8 * (x - 200) + 0.3 * z * (h % 3) \
            + ((i * 211) % 100 - 49.5) / 5.0
        out.append("%d %d %d 0 %s %s %d %d %s" % (animal, h, 3 * (h - 1) + year, "%.6g" % y,
                                                 "%.7g" % x, a, b, "%.6g" % z))
    return out


def h_inverse(single_step):
    ped = [tuple(int(v) for v in l.split()) for l in open(os.path.join(SS, "ped.txt"))]
    H = henderson_inverse(ped, len(ped))
    if single_step:
        g = [int(l.split()[0]) - 1 for l in open(os.path.join(SS, "genotypes.snp_XrefID"))]
        for l in open(os.path.join(SS, "expected_gima22i.txt")):
            i, j, v = l.split()
            H[g[int(i) - 1], g[int(j) - 1]] += float(v)
    return H


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--data":
        print("\n".join(data_lines()))
        return
    rec = [l.split() for l in open(DATA)]
    y = np.array([np.float32(r[4]) for r in rec], dtype=np.float64)
    animal = np.array([int(r[0]) for r in rec])
    rows = np.arange(len(rec))
    for name, effects, single_step, zeros in ROWS:
        blocks = []
        for e in effects:
            col, nlev, nest = EFFECTS[e]
            Z = np.zeros((len(rec), nlev))
            if nest is None:
                Z[rows, [int(r[col - 1]) - 1 for r in rec]] = 1.0
            else:
                v = np.array([np.float32(r[col - 1]) for r in rec], dtype=np.float64)
                Z[rows, [int(r[nest - 1]) - 1 if nest else 0 for r in rec]] = v
            blocks.append(Z)
        Zan = np.zeros((len(rec), 48))
        Zan[np.arange(len(rec)), animal - 1] = 1.0
        blocks.append(Zan)
        sizes = [b.shape[1] for b in blocks]
        X = np.hstack(blocks)
        C = X.T @ X / 40.0
        C[-48:, -48:] += h_inverse(single_step) / 20.0
        r = X.T @ y / 40.0
        start = np.cumsum([0] + sizes)
        drop = [start[e - 1] + l - 1 for e, l in zeros]
        keep = [i for i in range(len(r)) if i not in drop]
        Ci = np.linalg.inv(C[np.ix_(keep, keep)])
        sol = np.zeros(len(r))
        se = np.zeros(len(r))
        sol[keep] = Ci @ r[keep]
        se[keep] = np.sqrt(np.diag(Ci))
        for e, size in enumerate(sizes, start=1):
            for l in range(1, size + 1):
                i = start[e - 1] + l - 1
                print(name, e, l, "%.10f" % sol[i], "%.10f" % se[i])


if __name__ == "__main__":
    main()
