#!/usr/bin/env python3
# Writes the QC tool's end-to-end fixture under tests/qctool/data/e2e: 60 animals x 40 markers
# (20 founders, 40 offspring each with one genotyped parent, so every family is a duo) as a text
# marker file, a pedigree, and the same genotypes as PLINK .bed/.bim/.fam (column 6 of the .bim
# is the counted allele). Planted: marker 3 monomorphic, marker 5 all heterozygous, marker 7 with
# a low call rate, animal 25 with a low call rate, two opposite-homozygote parent-progeny pairs,
# animal 60 a copy of animal 59's genotypes. Needs only python3; seed fixed.
import os
import random

from plink_binary_files import write_bim_bed

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qctool", "data", "e2e")
os.makedirs(here, exist_ok=True)
rng = random.Random(46)
n_founders, n_off, m = 20, 40, 40
n = n_founders + n_off
freqs = [rng.uniform(0.1, 0.9) for _ in range(m)]
hap = {}
geno = [[0] * m for _ in range(n)]
parent = [0] * n
for a in range(n):
    if a < n_founders:
        hap[a] = [[int(rng.random() < freqs[j]) for j in range(m)] for _ in range(2)]
    else:
        par = rng.randrange(n_founders)
        parent[a] = par + 1
        from_par = [hap[par][rng.randrange(2)][j] for j in range(m)]
        other = [int(rng.random() < freqs[j]) for j in range(m)]
        hap[a] = [from_par, other]
    geno[a] = [hap[a][0][j] + hap[a][1][j] for j in range(m)]
for a in range(n):
    geno[a][2] = 2
    geno[a][4] = 1
# Two opposite homozygotes between an offspring and its parent.
for a, j in ((30, 10), (41, 20)):
    p = parent[a] - 1
    geno[a][j] = 2 if geno[p][j] == 0 else 0 if geno[p][j] == 2 else geno[a][j]
    if geno[p][j] == 1:
        geno[p][j] = 0
        geno[a][j] = 2
for a in range(n):
    for j in range(m):
        if rng.random() < 0.03:
            geno[a][j] = 5
for a in range(0, n, 2):
    geno[a][6] = 5
for j in range(0, m, 4):
    geno[24][j] = 5
geno[24] = [5 if j % 4 != 3 else g for j, g in enumerate(geno[24])]
geno[59] = list(geno[58])
ids = ["A%03d" % (a + 1) for a in range(n)]
with open(os.path.join(here, "geno.txt"), "w") as f:
    for a in range(n):
        f.write("%-6s%s\n" % (ids[a], "".join(str(g) for g in geno[a])))
with open(os.path.join(here, "ped.txt"), "w") as f:
    for a in range(n):
        sire = ids[parent[a] - 1] if parent[a] else "0"
        f.write("%s %s 0\n" % (ids[a], sire))
with open(os.path.join(here, "geno.fam"), "w") as f:
    for a in range(n):
        sire = ids[parent[a] - 1] if parent[a] else "0"
        # Every founder male, so that a duo is sire and offspring.
        f.write("F %s %s 0 %d -9\n" % (ids[a], sire, 1 if a < n_founders else 2))
write_bim_bed(here, geno)
