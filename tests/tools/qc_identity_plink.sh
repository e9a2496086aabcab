#!/bin/sh
# Reference counts for the QC identity kernels: plink1.9 (Debian package plink1.9) `--genome
# full` on the identity fixture; IBS2 is our matches, IBS0 + IBS1 + IBS2 our compared loci.
# Writes the fixture as a marker file and .ped/.map, and prints "ID1 ID2 IBS0 IBS1 IBS2".
set -e
dir=${1:-.}
/usr/bin/python3 - "$dir" <<'PY'
import random, sys
d = sys.argv[1]
random.seed(44)
n, m = 8, 24
g = [[random.choice("0122") for _ in range(m)] for _ in range(n)]
for i in range(n):
    for k in range(m):
        if random.random() < 0.1:
            g[i][k] = "5"
g[4] = list(g[1])                    # animal 5 is animal 2 again, with two changes
g[4][3] = "0" if g[4][3] != "0" else "2"
g[4][17] = "5"
g[7] = ["5"] * m                     # animal 8 has no called genotype
with open(d + "/identity.txt", "w") as f:
    for i in range(n):
        f.write("ANI%02d %s\n" % (i + 1, "".join(g[i])))
code = {"0": "A A", "1": "A C", "2": "C C", "5": "0 0"}
with open(d + "/identity.ped", "w") as f:
    for i in range(n):
        f.write("F ANI%02d 0 0 0 -9 %s\n" % (i + 1, " ".join(code[c] for c in g[i])))
with open(d + "/identity.map", "w") as f:
    for k in range(m):
        f.write("1 snp%d 0 %d\n" % (k + 1, 1000 * (k + 1)))
PY
plink1.9 --file "$dir/identity" --genome full --allow-no-sex --out "$dir/identity" >/dev/null
awk 'NR > 1 {print $2, $4, $15, $16, $17}' "$dir/identity.genome"
