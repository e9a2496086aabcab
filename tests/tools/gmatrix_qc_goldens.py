#!/usr/bin/python3
# Goldens of the quality-control fixture of the genotype-to-G road (tests/genomic/data/gmatrix/
# qc): 6 animals x 10 markers with a low-call-rate marker (2), a monomorphic one (4), a code 3
# read as a heterozygote, and animal 3 in Mendelian conflict with both parents at marker 6.
# The frequencies and clean files follow the rules by hand; with plink1.9 (Debian package
# plink1.9) on the path, its --freq --nonfounders on the committed PLINK exports is stored too.
# Run: /usr/bin/python3 gmatrix_qc_goldens.py
import os
import shutil
import subprocess
import tempfile

d = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "genomic", "data", "gmatrix",
                 "qc")
lines = open(os.path.join(d, "qc.snp")).read().splitlines()
col = 6
Z = [[int(c) for c in l[col - 1:]] for l in lines]
Z = [[1 if v in (3, 4) else v for v in r] for r in Z]   # the simulator's heterozygote codes
n, m = len(Z), len(Z[0])


def freqs(rows):
    out = []
    for j in range(m):
        v = [Z[i][j] for i in rows if Z[i][j] != 5]
        out.append(0.0 if not v else 0.5 * sum(v) / len(v))
    return out


def f10(x):
    return "%10.6f" % x


p = freqs(range(n))
with open(os.path.join(d, "freqdata.count"), "w") as f:
    for j in range(m):
        f.write("%10d%s\n" % (j + 1, f10(p[j])))
status = [0] * m
for j in range(m):
    present = sum(1 for i in range(n) if Z[i][j] != 5) / n
    if 0.9 > present and status[j] == 0:
        status[j] = 1
for j in range(m):
    if (0.05 > p[j] or 0.05 > 1 - p[j]) and status[j] == 0:
        status[j] = 2
for j in range(m):
    if status[j]:
        for i in range(n):
            Z[i][j] = 5
animal = [0, 0, 2, 0, 0, 0]   # the progeny in conflict with its parents
names = {0: "", 1: "Call Rate", 2: "MAF"}
q = freqs([i for i in range(n) if animal[i] == 0])
with open(os.path.join(d, "freqdata.count.after.clean"), "w") as f:
    for j in range(m):
        f.write("%10d%s %s\n" % (j + 1, f10(q[j]), names[status[j]].ljust(20)))
with open(os.path.join(d, "qc.snp_clean"), "w") as f:
    for i in range(n):
        if animal[i] == 0:
            f.write(lines[i][:col - 1] + "".join(str(Z[i][j]) for j in range(m) if status[j] == 0)
                    + "\n")
with open(os.path.join(d, "qc.snp_Animals_removed"), "w") as f:
    f.write("Animal removed%10d%10d %s\n" % (3, 3, "Parent-progeny_confl"))
with open(os.path.join(d, "qc.snp_SNPs_removed"), "w") as f:
    for j in range(m):
        if status[j]:
            f.write(" %11d %s\n" % (j + 1, names[status[j]].ljust(20)))
with open(os.path.join(d, "qc.snp_clean_XrefID"), "w") as f:
    for i, l in enumerate(open(os.path.join(d, "qc.snp_XrefID")).read().splitlines()):
        if animal[i] == 0:
            f.write(" %11d %s\n" % (i + 1, l.split(None, 1)[1].strip()))
if shutil.which("plink1.9"):
    with tempfile.TemporaryDirectory() as t:
        for kind, stem in (("raw", "toPlink_raw"), ("clean", "toPlink")):
            for ext in ("ped", "map"):
                shutil.copy(os.path.join(d, stem + "." + ext), os.path.join(t, kind + "." + ext))
            subprocess.run(["plink1.9", "--file", os.path.join(t, kind), "--nonfounders",
                            "--allow-no-sex", "--freq", "--out", os.path.join(t, kind)],
                           check=True, stdout=subprocess.DEVNULL)
            shutil.copy(os.path.join(t, kind + ".frq"), os.path.join(d, kind + ".frq"))
