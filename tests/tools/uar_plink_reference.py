#!/usr/bin/python3
"""UAR self-relationships for tests/genomic/gmatrix/gmatrix_methods_test.cpp from plink 1.9
(Debian package plink1.9): 1 + Fhat3 of `--ibc`.

The fixture is 20 animals by 12 markers, seeded. Markers 1 to 5 have an allele frequency of
exactly 0.5 over their non-missing genotypes, so a heterozygote there is centred to exactly 0
although its term of the diagonal is -1; some of those markers also have missing genotypes.
Markers 6 to 12 are random and polymorphic; about one genotype in 15 is missing.

Prints the genotype lines (the program's text layout: identifier, blanks, one digit per marker,
5 = missing) and the 20 values of Fhat3 in animal order, as plink prints them, as C++ initialisers.

Run: /usr/bin/python3 tests/tools/uar_plink_reference.py
"""
import random
import subprocess
import tempfile
import os

N_ANIMALS, N_MARKERS, N_HALF = 20, 12, 5
rng = random.Random(62)


def half_marker():
    # Codes whose mean over the non-missing ones is exactly 1, with several heterozygotes.
    while True:
        codes = [rng.choice((0, 1, 1, 2)) for _ in range(N_ANIMALS)]
        for i in range(N_ANIMALS):
            if rng.random() < 0.1:
                codes[i] = 5
        present = [c for c in codes if c != 5]
        if 2 * sum(present) == 2 * len(present) and present.count(1) >= 3:
            return codes


def random_marker():
    while True:
        p = rng.uniform(0.15, 0.85)
        codes = [(rng.random() < p) + (rng.random() < p) for _ in range(N_ANIMALS)]
        codes = [5 if rng.random() < 1 / 15 else c for c in codes]
        present = [c for c in codes if c != 5]
        if 0 < sum(present) < 2 * len(present):
            return codes


columns = [half_marker() for _ in range(N_HALF)]
columns += [random_marker() for _ in range(N_MARKERS - N_HALF)]
rows = [[columns[j][i] for j in range(N_MARKERS)] for i in range(N_ANIMALS)]

with tempfile.TemporaryDirectory() as t:
    with open(os.path.join(t, "u.map"), "w") as f:
        for j in range(N_MARKERS):
            f.write("1 m%d 0 %d\n" % (j + 1, 1000 * (j + 1)))
    with open(os.path.join(t, "u.ped"), "w") as f:
        pairs = {0: "A A", 1: "A G", 2: "G G", 5: "0 0"}
        for i, r in enumerate(rows):
            f.write("F a%d 0 0 1 -9 %s\n" % (i + 1, " ".join(pairs[c] for c in r)))
    subprocess.run(["plink1.9", "--file", os.path.join(t, "u"), "--ibc", "--allow-no-sex",
                    "--out", os.path.join(t, "u")], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(t, "u.ibc")) as f:
        header = f.readline().split()
        fhat3 = [line.split()[header.index("Fhat3")] for line in f]

print("// genotypes")
for i, r in enumerate(rows):
    print('        "a%-3d %s\\n"' % (i + 1, "".join(str(c) for c in r)))
print("// Fhat3 as plink prints it (six significant digits)")
print("        " + ", ".join(fhat3))
