#!/usr/bin/env python3
"""Golden export files for the 4-animal x 6-marker fixture of tests/genomic/quality, written
straight from the file layouts (independent of the C++ writers). Plain python3, no packages.

    python3 tests/tools/qc_export_goldens.py tests/genomic/data/qc
"""
import math
import os
import sys

# Genotypes, animals by markers (5 = missing).
Z = [[0, 1, 2, 5, 1, 0],
     [1, 1, 0, 2, 2, 1],
     [2, 0, 1, 1, 5, 2],
     [1, 2, 1, 0, 1, 1]]
GENID = [3, 4, 5, 6]
# Pedigree rows 1..7: (sire, dam, genotyped position).
PED = {1: (0, 0, 0), 2: (0, 0, 0), 3: (1, 2, 1), 4: (1, 0, 2), 5: (3, 2, 3), 6: (7, 0, 4),
       7: (0, 0, 0)}
ORIG = {0: "0", 1: "SIRE_A", 2: "DAM_B", 3: "ANI3", 4: "ANI4", 5: "ANI5", 6: "ANI6", 7: "SIRE_C"}
FLAGS = [0, 0, 6, 0, 0, 4]       # marker codes after the checks
STATUS = [0, 1, 0, 0]            # animal codes after the checks
P = [0.5, 0.5, 0.52, 0.25, 0.66, 0.4]
# Map (header layout): name, chromosome, position; ranked column 1 below.
MAP = [("snpA", 1, 100), ("snpB", 1, 50), ("snpC", 2, 10), ("snpD", 1, 300), ("snpE", 2, 5),
       ("snpF", 3, 7)]
RANK = [2, 1, 5, 3, 4, 6]
NM, NG = 6, 4


def sex():
    s = {k: 0 for k in range(0, 8)}
    for r in range(1, 8):
        sire, dam, _ = PED[r]
        s[sire] = 1
        s[dam] = 2
    s[0] = 0
    return s


def alleles(x):
    if x == 5:
        return 0, 0
    return int(math.trunc(0.5 * x + 1)), int(math.trunc((x + 3) * 0.5))


def ident(t, orig):
    return ORIG[t] if orig else str(t)


def plink(clean, mode, orig):
    sx = sex()
    markers = [j for j in range(NM) if not clean or FLAGS[j] == 0]
    lines, written = [], set()
    for i in range(NG):
        if clean and STATUS[i] != 0:
            continue
        t = GENID[i]
        s, d, _ = PED[t]
        line = "0 %s %s %s %d 1 " % (ident(t, orig), ident(s, orig), ident(d, orig), sx[t])
        for j in markers:
            a, b = alleles(Z[i][j])
            line += "%2d%2d" % (a, b)
        lines.append(line)
        written.add(t)
        if mode == 2:
            for p in (s, d):
                if p == 0 or PED[p][2] != 0 or p in written:
                    continue
                if orig:
                    line = "1 %s 0 0 %d %2d" % (ORIG[p], sx[p], 1)
                else:
                    line = "1 %d 0 0 %d 1 " % (p, sx[p])
                line += " 0" * (2 * len(markers))
                lines.append(line)
                written.add(p)
    maplines = ["%d %d 0 %d" % (MAP[j][1], RANK[j], MAP[j][2]) for j in markers]
    nomap = ["1 %d 0 %d" % (j + 1, j + 1) for j in markers]
    return lines, maplines, nomap


def cervus(orig):
    markers = [j for j in range(NM) if FLAGS[j] == 0]
    head = "ID," + "".join("Locus.%d_A,Locus.%d_B," % (j + 1, j + 1) for j in markers)
    lines = [head]
    for i in range(NG):
        if STATUS[i] != 0:
            continue
        line = ident(GENID[i], orig) + ","
        for j in markers:
            a, b = alleles(Z[i][j])
            line += "%d,%d," % (a, b)
        lines.append(line)
    return lines


def snps_sp():
    return ["".join("%2d" % Z[i][j] for j in range(NM)) for i in range(NG)]


def map_index(markers):
    kept = sorted(markers, key=lambda m: RANK[m])
    return {m: k + 1 for k, m in enumerate(kept)}


def gensel(names):
    markers = [j for j in range(NM) if FLAGS[j] == 0]
    idx = map_index(markers)
    label = {m: (MAP[m][0] if names else "X%d" % (r + 1)) for r, m in enumerate(markers)}
    head = "id " + "".join(label[m] + " " for m in markers) + " "
    fill = []
    for j in range(NM):
        d = sum(1 for i in range(NG) if Z[i][j] != 5)
        fill.append(int(math.trunc(((P[j] * 20) * d - float(10 * d)) / d)) if d else 0)
    code = {0: -10, 1: 0, 2: 10}
    rows = [head]
    for i in range(NG):
        if STATUS[i] != 0:
            continue
        rows.append(str(GENID[i]) + " " + "".join(
            "%3d " % (fill[j] if Z[i][j] == 5 else code[Z[i][j]]) for j in markers))
    maps = ["id index MAP_chr MAP_pos"] + [
        "%s %d %d %d" % (label[m], idx[m], MAP[m][1], MAP[m][2]) for m in markers]
    return rows, maps


def hsphase(names):
    markers = [j for j in range(NM) if FLAGS[j] == 0]
    idx = map_index(markers)
    label = {m: (MAP[m][0] if names else "X%d" % (r + 1)) for r, m in enumerate(markers)}
    head = "".join(label[m] + ("" if m == NM - 1 else " ") for m in markers)
    rows = [head]
    for i in range(NG):
        if STATUS[i] != 0:
            continue
        rows.append(str(GENID[i]) + "".join(" %d" % (9 if Z[i][j] == 5 else Z[i][j])
                                            for j in markers))
    maps = ["Name Chr Position"] + [
        "%s %d %d %d" % (label[m], idx[m], MAP[m][1], MAP[m][2]) for m in markers]
    return rows, maps


def save(folder, name, lines):
    with open(os.path.join(folder, name), "w") as f:
        f.write("".join(l + "\n" for l in lines))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for clean in (False, True):
        for mode in (1, 2):
            for orig in (False, True):
                ped, maps, nomap = plink(clean, mode, orig)
                tag = "%s_m%d_%s" % ("clean" if clean else "raw", mode, "orig" if orig else "num")
                save(out, "plink_%s.ped" % tag, ped)
        save(out, "plink_%s.map" % ("clean" if clean else "raw"), maps)
        save(out, "plink_%s_nomap.map" % ("clean" if clean else "raw"), nomap)
    save(out, "cervus_num.csv", cervus(False))
    save(out, "cervus_orig.csv", cervus(True))
    save(out, "snps_sp", snps_sp())
    for names in (True, False):
        tag = "names" if names else "labels"
        g, m = gensel(names)
        save(out, "gensel_geno_%s" % tag, g)
        save(out, "gensel_map_%s" % tag, m)
        h, hm = hsphase(names)
        save(out, "hsphase_geno_%s" % tag, h)
        save(out, "hsphase_map_%s" % tag, hm)
    # Clean map copies: header layout (with a comment and extra blanks in the source) and the
    # header-less layout renumbered in the order of column 1.
    save(out, "map_header_clean", [" SNP_ID CHR POS"] + [
        " %s %d %d" % MAP[j] for j in range(NM) if FLAGS[j] == 0])
    kept = sorted([j for j in range(NM) if FLAGS[j] == 0], key=lambda m: RANK[m])
    new = {m: k + 1 for k, m in enumerate(kept)}
    save(out, "map_chrinfo_clean", ["%d %d %d" % (new[j], MAP[j][1], MAP[j][2])
                                    for j in range(NM) if FLAGS[j] == 0])
    extra = ["ANI3 red  1.5", "ANI4 blue 2.5", "ANI5 red  3.5", "ANI6 blue 4.5"]
    save(out, "extra_clean", [extra[i] for i in range(NG) if STATUS[i] == 0])


main()
