#!/usr/bin/python3
"""Reference numbers of plink1.9 (Debian package plink1.9) and numpy (python3-numpy) for the
parentage and linkage-disequilibrium tests of tests/genomic/quality/.

1. Trios: 4 founders and 8 progeny (complete trios), 40 markers on chromosome 1, genotypes drawn
   by transmission from the parents with a few planted errors, no missing genotype. plink1.9
   --mendel counts errors per variant (.lmendel, column N); the trio check's per-marker counts
   must equal them.
2. LD: 30 unrelated animals (a .fam without parents), 12 markers on chromosomes 1 and 2 with
   correlated codes, no missing genotype. plink1.9 --r2 square bin writes r^2 of every pair as
   unrounded doubles; numpy's corrcoef squared must agree with it.

Prints the C++ arrays that the tests hold. Run: /usr/bin/python3 tests/tools/qc_pedigree_ld_reference.py
"""
import os
import subprocess
import tempfile

import numpy as np

rng = np.random.default_rng(20261214)


def write_ped(path, ids, fathers, mothers, z, sexes=None):
    with open(path + ".ped", "w") as f:
        for a in range(len(ids)):
            sex = sexes[a] if sexes else 0
            alle = []
            for c in z[a]:
                alle += {0: ["1", "1"], 1: ["1", "2"], 2: ["2", "2"]}[int(c)]
            f.write(f"F {ids[a]} {fathers[a]} {mothers[a]} {sex} -9 " + " ".join(alle) + "\n")


def write_map(path, chrom, pos):
    with open(path + ".map", "w") as f:
        for m, (c, p) in enumerate(zip(chrom, pos)):
            f.write(f"{c} m{m + 1} 0 {p}\n")


def transmit(c):
    return {0: 0, 1: int(rng.integers(0, 2)), 2: 1}[c]


def trios():
    nm = 40
    founders = rng.integers(0, 3, size=(4, nm))
    z = [list(r) for r in founders]
    parents = []  # (sire row, dam row), 0-based, of progeny 5..12
    for s, d in [(0, 2), (0, 3), (1, 2), (1, 3), (0, 2), (1, 3), (0, 3), (1, 2)]:
        z.append([transmit(z[s][m]) + transmit(z[d][m]) for m in range(nm)])
        parents.append((s, d))
    z = np.array(z)
    # Planted errors: a progeny opposite homozygous to its sire, a 1 from 0 x 0, ...
    for a, m in [(4, 3), (5, 3), (6, 10), (7, 17), (8, 17), (9, 17), (10, 25), (11, 39), (4, 0)]:
        s, d = parents[a - 4]
        if z[s][m] == 0 and z[d][m] == 0:
            z[a][m] = 1
        elif z[s][m] == 2:
            z[a][m] = 0
        elif z[s][m] == 0:
            z[a][m] = 2
        elif z[d][m] == 2:
            z[a][m] = 0
        elif z[d][m] == 0:
            z[a][m] = 2
    ids = [f"a{i + 1}" for i in range(12)]
    fathers = ["0"] * 4 + [ids[s] for s, _ in parents]
    mothers = ["0"] * 4 + [ids[d] for _, d in parents]
    with tempfile.TemporaryDirectory() as w:
        p = os.path.join(w, "trio")
        write_ped(p, ids, fathers, mothers, z, [1, 1, 2, 2] + [0] * 8)
        write_map(p, [1] * nm, [1000 * (m + 1) for m in range(nm)])
        subprocess.run(["plink1.9", "--file", p, "--mendel", "--allow-no-sex", "--out", p],
                       check=True, stdout=subprocess.DEVNULL)
        counts = {}
        with open(p + ".lmendel") as f:
            next(f)
            for line in f:
                chrom, snp, n = line.split()
                counts[int(snp[1:])] = int(n)
    print("// trio genotypes, animals a1..a12 by markers 1..40")
    for r in z:
        print("{" + ", ".join(str(int(c)) for c in r) + "},")
    print("// sire, dam rows of a5..a12:", [(s + 1, d + 1) for s, d in parents])
    print("// plink1.9 --mendel errors per variant")
    print("{" + ", ".join(str(counts[m + 1]) for m in range(nm)) + "}")


def ld():
    n, nm = 30, 12
    base = rng.integers(0, 3, size=n)
    cols = []
    for m in range(nm):
        c = base.copy() if m % 3 else rng.integers(0, 3, size=n)
        flips = rng.choice(n, size=int(rng.integers(0, 12)), replace=False)
        c[flips] = rng.integers(0, 3, size=len(flips))
        cols.append(c)
    z = np.array(cols).T  # animals x markers
    chrom = [1] * 7 + [2] * 5
    pos = [100, 400, 900, 1500, 2500, 2501, 4000, 50, 1050, 1051, 3000, 7000]
    ids = [f"u{i + 1}" for i in range(n)]
    with tempfile.TemporaryDirectory() as w:
        p = os.path.join(w, "ld")
        write_ped(p, ids, ["0"] * n, ["0"] * n, z)
        write_map(p, chrom, pos)
        subprocess.run(["plink1.9", "--file", p, "--r2", "square", "bin", "--allow-no-sex",
                        "--out", p], check=True, stdout=subprocess.DEVNULL)
        r2 = np.fromfile(p + ".ld.bin", dtype=np.float64).reshape(nm, nm)
    r2_np = np.corrcoef(z.T.astype(float)) ** 2
    assert np.allclose(r2, r2_np, atol=1e-12), np.abs(r2 - r2_np).max()
    print("// LD genotypes, animals u1..u30 by markers 1..12")
    for r in z:
        print("{" + ", ".join(str(int(c)) for c in r) + "},")
    print("// plink1.9 --r2 square bin, lower triangle by rows (i > j)")
    for i in range(nm):
        print("{" + ", ".join(repr(float(r2[i, j])) for j in range(i)) + "},")


trios()
ld()
