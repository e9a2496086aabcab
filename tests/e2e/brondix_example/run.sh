#!/usr/bin/env bash
# The QC tool on the example's 300 genotyped animals (2000 markers) with their XrefID and the
# 3000-animal pedigree: the counts of the input steps and the number of genotyped animals with an
# unknown parent, counted here independently with awk from the pedigree rows the XrefID names.
# The status file is not built yet, so the run ends with status 1 saying so.
set -u
prog=$1
work=$2
examples=$(cd "$(dirname "$0")/../../../examples" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
out=$("$prog" --snpfile "$examples/genotypes.snp" --xrefid "$examples/genotypes.snp_XrefID" \
    --pedfile "$examples/ped.txt" --no-save-log); rc=$?
fail=0
expect() {
    printf '%s\n' "$out" | grep -qxF -- "$1" || { echo "missing line: '$1'"; fail=1; }
}
unknown=$(awk 'NR == FNR { x[++n] = $1; next } { s[FNR] = $2; d[FNR] = $3 }
               END { for (i = 1; i <= n; i++) if (s[x[i]] < 1 || d[x[i]] < 1) c++; print c + 0 }' \
    "$examples/genotypes.snp_XrefID" "$examples/ped.txt")
share=$(awk -v c="$unknown" 'BEGIN { printf "%.1f", c * 100 / 300 }')
expect "   number of markers           = 2000"
expect "   number of lines             = 300"
expect "   order                       = 125 x 300"
expect "   genotyped w/unknwon parent  = $unknown ($share% of genotyped animals)"
expect "   [Error]   Status file and clean files: not available in this build."
[ "$rc" -eq 1 ] || { echo "exit status $rc, expected 1"; fail=1; }
[ "$fail" -eq 0 ] || { printf '%s\n' "$out"; exit 1; }
echo "6 passed, 0 failed"
