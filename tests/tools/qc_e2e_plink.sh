#!/bin/bash
# Reference outputs of the QC tool's end-to-end fixture (tests/qctool/data/e2e, made by
# qc_marker_fixture.py): plink2 (Debian package plink2) --freq --missing --hardy over every
# animal (--nonfounders) and --missing without the markers the QC flags, plink1.9 (Debian package plink1.9) --mendel on the duo families,
# plink1.9 --genome full without the flagged markers (IBS2 is the identity check's #match,
# IBS0 + IBS1 + IBS2 its #compared; pairs above a share of 0.6 kept), and
# scipy (python3-scipy) chi2.sf(X, 2) of the Hardy-Weinberg statistic X of every marker.
# Usage: tests/tools/qc_e2e_plink.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../qctool/data/e2e" && pwd)
work=$(mktemp -d)
cd "$here"
plink2 --bfile geno --nonfounders --freq --missing --hardy --out "$work/p2" >/dev/null
# Animal missing rates over the markers the marker step flags on this fixture (3, 5 and 7).
printf 'M3\nM5\nM7\n' > "$work/flagged"
plink2 --bfile geno --nonfounders --exclude "$work/flagged" --missing --out "$work/p2x" >/dev/null
plink1.9 --bfile geno --mendel --mendel-duos --allow-no-sex --out "$work/p1" >/dev/null
plink1.9 --bfile geno --exclude "$work/flagged" --genome full --allow-no-sex --out "$work/g" \
    >/dev/null
mkdir -p plink
cp "$work/p2.afreq" "$work/p2.vmiss" "$work/p2.smiss" "$work/p2.hardy" "$work/p1.lmendel" \
    "$work/p1.mendel" plink/
cp "$work/p2x.smiss" plink/p2_flagged_excluded.smiss
awk 'NR > 1 && $17 / ($15 + $16 + $17) > 0.6 {print $2, $4, $15, $16, $17}' "$work/g.genome" \
    > plink/identity_ibs.txt
rm -rf "$work"
/usr/bin/python3 - <<'PY'
from scipy.stats import chi2
rows = [l.rstrip("\n") for l in open("geno.txt")]
codes = [r[6:] for r in rows]
m = len(codes[0])
with open("plink/hwe_scipy.txt", "w") as f:
    for j in range(m):
        g = [int(c[j]) for c in codes if c[j] != "5"]
        n = len(g); h = g.count(1)
        p = sum(g) / (2.0 * n) if n else 0.0
        o2 = 0.5 * (2 * n * p - h); o0 = n - h - o2
        e = [n * (1 - p) ** 2, n * 2 * p * (1 - p), n * p * p]
        if min(e) > 0:
            x = (o0 - e[0]) ** 2 / e[0] + (h - e[1]) ** 2 / e[1] + (o2 - e[2]) ** 2 / e[2]
            f.write("%d %.17g %.17g\n" % (j + 1, x, chi2.sf(x, 2)))
        else:
            f.write("%d NA 0\n" % (j + 1))
PY
