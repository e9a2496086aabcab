#!/usr/bin/env python3
# Writes the QC tool's trio fixture under tests/qctool/data/trio: 51 animals x 30 markers, gene
# dropped from 5 sires and 10 dams to 36 progeny that each have both parents genotyped, as a
# text marker file, a pedigree and the same genotypes as PLINK .bed/.bim/.fam (column 6 of the
# .bim is the counted allele). Planted:
#   - a few scattered genotype errors, among them a heterozygous progeny of two parents
#     homozygous for the same allele (a conflict of the trio that no duo sees);
#   - marker 10 with conflicts in more than a tenth of the families;
#   - marker 20 with as many conflicts and a call rate below 0.9;
#   - sire S1 called on half the markers only (its animal call rate fails), holding the
#     opposite homozygote of some of its progeny on markers where it is called.
# Every other marker stays below a tenth of conflicts and keeps its call rate and frequency.
# Needs only python3; seed fixed.
import os
import random

from plink_binary_files import write_bim_bed

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qctool", "data", "trio")
os.makedirs(here, exist_ok=True)
rng = random.Random(2024)
n_sires, n_dams, n_off, m = 5, 10, 36, 30
ids = ["S%d" % (k + 1) for k in range(n_sires)] + ["D%02d" % (k + 1) for k in range(n_dams)] + \
      ["P%02d" % (k + 1) for k in range(n_off)]
n = len(ids)
freqs = [rng.uniform(0.25, 0.75) for _ in range(m)]
hap = {}
sire = [0] * n
dam = [0] * n
for a in range(n):
    if a < n_sires + n_dams:
        hap[a] = [[int(rng.random() < freqs[j]) for j in range(m)] for _ in range(2)]
    else:
        s = rng.randrange(n_sires)
        d = n_sires + rng.randrange(n_dams)
        sire[a], dam[a] = s + 1, d + 1
        hap[a] = [[hap[s][rng.randrange(2)][j] for j in range(m)],
                  [hap[d][rng.randrange(2)][j] for j in range(m)]]
geno = [[hap[a][0][j] + hap[a][1][j] for j in range(m)] for a in range(n)]
progeny = list(range(n_sires + n_dams, n))


def conflict(a, j):
    """Whether progeny a conflicts with its parents at marker j (the trio rule)."""
    c, s, d = geno[a][j], geno[sire[a] - 1][j], geno[dam[a] - 1][j]
    if c == 5:
        return False
    if c == 0:
        return s == 2 or d == 2
    if c == 2:
        return s == 0 or d == 0
    return (s == 0 and d == 0) or (s == 2 and d == 2)


def make_conflict(a, j):
    """Changes progeny a at marker j into a conflict with its parents when it can."""
    s, d = geno[sire[a] - 1][j], geno[dam[a] - 1][j]
    for c in ((2 if s == 0 or d == 0 else None), (0 if s == 2 or d == 2 else None),
              (1 if s == d and s != 1 else None)):
        if c is not None:
            geno[a][j] = c
            return True
    return False


# Missing calls: at most two an animal, so that only S1 fails the animal call rate.
for a in range(n):
    for j in range(m):
        if rng.random() < 0.03 and geno[a].count(5) < 2:
            geno[a][j] = 5
# Scattered errors: at most two conflicts on any marker other than 10 and 20.
het_done = False
for a in progeny:
    if rng.random() < 0.25:
        j = rng.randrange(m)
        if j in (9, 19) or sum(conflict(b, j) for b in progeny) >= 2:
            continue
        make_conflict(a, j)
# One heterozygous progeny of two parents homozygous for the same allele.
for a in progeny:
    if het_done:
        break
    for j in range(m):
        if j in (9, 19):
            continue
        s, d = geno[sire[a] - 1][j], geno[dam[a] - 1][j]
        if s == d and s in (0, 2) and geno[a][j] == s and sum(conflict(b, j) for b in progeny) < 2:
            geno[a][j] = 1
            het_done = True
            break
assert het_done
# Markers 10 and 20: conflicts in 5 families each; marker 20 also misses 8 calls.
for j in (9, 19):
    done = 0
    for a in progeny:
        if done == 5:
            break
        if not conflict(a, j) and make_conflict(a, j):
            done += 1
    assert done == 5, (j, done)
called20 = [a for a in range(n) if geno[a][19] != 5]
for a in rng.sample([a for a in called20 if not conflict(a, 19) and a >= n_sires + n_dams], 8):
    geno[a][19] = 5
# The low-call sire S1: missing on odd markers, the opposite homozygote of one of its
# homozygous progeny on three even markers.
s1 = 0
kids = [a for a in progeny if sire[a] == s1 + 1]
assert len(kids) >= 3
planted = 0
for j in range(0, m, 2):
    if planted == 3 or j in (9, 19):
        continue
    for a in kids:
        if geno[a][j] in (0, 2) and not conflict(a, j):
            geno[s1][j] = 2 - geno[a][j]
            planted += 1
            break
assert planted == 3
for j in range(1, m, 2):
    geno[s1][j] = 5
for j in range(m):
    if j != 19:
        assert sum(geno[a][j] == 5 for a in range(n)) <= 5, j
    if j not in (9, 19):
        # Counted with S1 as a parent of nobody: its progeny are duos with their dams.
        count = 0
        for a in progeny:
            c, d = geno[a][j], geno[dam[a] - 1][j]
            if sire[a] == s1 + 1:
                count += (c == 0 and d == 2) or (c == 2 and d == 0)
            else:
                count += conflict(a, j)
        assert count <= 3, (j, count)

with open(os.path.join(here, "geno.txt"), "w") as f:
    for a in range(n):
        f.write("%-4s%s\n" % (ids[a], "".join(str(g) for g in geno[a])))
with open(os.path.join(here, "ped.txt"), "w") as f:
    for a in range(n):
        f.write("%s %s %s\n" % (ids[a], ids[sire[a] - 1] if sire[a] else "0",
                                ids[dam[a] - 1] if dam[a] else "0"))
with open(os.path.join(here, "geno.fam"), "w") as f:
    for a in range(n):
        sex = 1 if a < n_sires else 2 if a < n_sires + n_dams else 1 + a % 2
        f.write("F %s %s %s %d -9\n" % (ids[a], ids[sire[a] - 1] if sire[a] else "0",
                                         ids[dam[a] - 1] if dam[a] else "0", sex))
write_bim_bed(here, geno)
