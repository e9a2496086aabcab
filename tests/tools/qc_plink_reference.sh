#!/bin/bash
# Reference numbers of plink1.9 (Debian package plink1.9) for the PLINK exports of the
# quality-control fixture: it must read the raw and the clean .ped/.map, and its --freq and
# --hardy outputs are committed under tests/genomic/data/qc/plink/ (CI needs no plink).
#   bash tests/tools/qc_plink_reference.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data=$root/tests/genomic/data/qc
out=$data/plink
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for kind in raw clean; do
    cp "$data/plink_${kind}_m1_num.ped" "$work/$kind.ped"
    cp "$data/plink_${kind}.map" "$work/$kind.map"
    plink1.9 --file "$work/$kind" --nonfounders --allow-no-sex --freq --out "$work/$kind" >/dev/null
    plink1.9 --file "$work/$kind" --nonfounders --allow-no-sex --hardy --out "$work/$kind" >/dev/null
    # Keep the tables only (plink's log holds dates and paths).
    cp "$work/$kind.frq" "$out/$kind.frq"
    cp "$work/$kind.hwe" "$out/$kind.hwe"
    # The mode-2 file with its added parents must load too.
    cp "$data/plink_${kind}_m2_num.ped" "$work/${kind}2.ped"
    cp "$data/plink_${kind}.map" "$work/${kind}2.map"
    plink1.9 --file "$work/${kind}2" --nonfounders --allow-no-sex --make-bed --out "$work/${kind}2" >/dev/null
done
# Hardy-Weinberg reference: 10 animals x 4 markers without missing genotypes (the fixture of
# the HardyWeinberg.MatchesPlinkHardy test), written in the export's allele layout.
python3 - "$work" <<'PY'
import sys
z = [[0, 1, 1, 1, 1, 1, 1, 1, 2, 2], [0, 0, 0, 0, 1, 2, 2, 2, 2, 2],
     [1, 1, 1, 1, 1, 1, 1, 1, 1, 1], [0, 0, 0, 1, 1, 0, 0, 2, 1, 0]]
pair = {0: " 1 1", 1: " 1 2", 2: " 2 2"}
with open(sys.argv[1] + "/hwe.ped", "w") as f:
    for i in range(10):
        f.write("0 %d 0 0 0 1 " % (i + 1) + "".join(pair[m[i]] for m in z) + "\n")
with open(sys.argv[1] + "/hwe.map", "w") as f:
    for j in range(4):
        f.write("1 %d 0 %d\n" % (j + 1, j + 1))
PY
plink1.9 --file "$work/hwe" --nonfounders --allow-no-sex --hardy --out "$work/hwe" >/dev/null
cp "$work/hwe.hwe" "$out/hwe.hwe"
echo "plink1.9 outputs written to $out"
