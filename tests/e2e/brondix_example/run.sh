#!/usr/bin/env bash
# The QC tool on the example's 300 genotyped animals (2000 markers) with their XrefID and the
# 3000-animal pedigree: the counts of the input steps and the number of genotyped animals with an
# unknown parent, counted here independently with awk from the pedigree rows the XrefID names.
# The run ends normally and leaves the status file with both counts.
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
grep -qx "NUMBER_OF_MARKERS   2000" brondix.status && grep -qx "NUMBER_OF_GENOTYPES 300" \
    brondix.status || { echo "status file without the counts"; fail=1; }
[ "$rc" -eq 0 ] || { echo "exit status $rc, expected 0"; fail=1; }
[ "$fail" -eq 0 ] || { printf '%s\n' "$out"; exit 1; }

# --sex-chr with the Hardy-Weinberg test: without a map no marker's chromosome is known, and the
# run says so instead of a note that sex chromosomes were excluded; with a map that puts the last
# 100 markers on chromosome 20 they are marked and left out. Each row: the options, a line the
# run must print, a line it must not print.
awk 'BEGIN { print "SNP_ID CHR POS"; for (i = 1; i <= 2000; i++) print "m" i, 1 + int((i - 1) / 100), i * 1000 }' \
    > map.txt
passed=6
while IFS='|' read -r options seen unseen; do
    out=$("$prog" --snpfile "$examples/genotypes.snp" --xrefid "$examples/genotypes.snp_XrefID" \
        --no-save-log --qc hwe $options); rc=$?
    bad=""
    [ "$rc" -eq 0 ] || bad="exit status $rc"
    printf '%s\n' "$out" | grep -qxF -- "$seen" || bad="$bad; missing line '$seen'"
    [ -z "$unseen" ] || ! printf '%s\n' "$out" | grep -qxF -- "$unseen" || bad="$bad; line '$unseen'"
    [ -z "$bad" ] || { echo "$options: $bad"; printf '%s\n' "$out"; exit 1; }
    passed=$((passed + 1))
done <<'ROWS'
--sex-chr 30|   Note: no sex chromosome excluded: without a map file no chromosome is known|   Note: sex chromosomes excluded
--sex-chr 30|   Note: --sex-chr without a map file: no marker's chromosome is known, so no marker is taken as on a sex chromosome|
--sex-chr 20 --mapfile map.txt|   markers on sex chr.         = 100|   Note: no sex chromosome excluded: without a map file no chromosome is known
--sex-chr 20 --mapfile map.txt|   Note: sex chromosomes excluded|
ROWS
echo "$passed passed, 0 failed"
