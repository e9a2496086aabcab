#!/usr/bin/env bash
# Clean files of the QC tool on the 60-animal x 40-marker fixture (tests/qctool/data/e2e): a
# normal run with --save-clean writes the status file; the rerun line that file offers (reading
# it back with --statfile) must write the same clean files byte for byte, for a plain and a gzip
# marker file and with a cleanup selection that keeps a flagged (and in memory masked) marker.
# The clean marker file is checked against the input cut by awk, and it passes the tool's own
# format checks. The map puts markers 1-20 on chromosome 2 and 21-40 on chromosome 1, so the
# clean map's new numbers are ranks by chromosome, then position.
set -u
prog=$1
work=$2
data=$(cd "$(dirname "$0")/../../qctool/data/e2e" && pwd)
. "$(dirname "$0")/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

inputs() {  # a folder with the fixture's marker file (plain or gzip), pedigree and map
    mkdir -p "$1"
    cp "$data/ped.txt" "$1/"
    awk '{ print FNR, ($4 <= 20000 ? 2 : 1), $4 }' "$data/geno.bim" > "$1/map.txt"
    if [ "$2" = gz ]; then gzip -c "$data/geno.txt" > "$1/geno.txt.gz"; else cp "$data/geno.txt" "$1/"; fi
}

# The rerun line of a status file (the first "#   --statfile" line) as arguments.
rerun_args() { sed -n 's/^#   --statfile/--statfile/p' "$1" | head -1; }

# Runs the normal QC and then the rerun line in a second folder; compares the four clean files.
# $1 case name, $2 plain|gz, $3 marker file name, $4.. extra options (cleanup selections).
normal_and_rerun() {
    local name=$1 kind=$2 geno=$3
    shift 3
    inputs "$name/normal" "$kind"
    inputs "$name/rerun" "$kind"
    (cd "$name/normal" && "$prog" --snpfile "$geno" --pedfile ped.txt --mapfile map.txt \
        --save-clean "$@" --no-save-log > out.txt) || fail "$name: normal run exit status $?"
    cp "$name/normal/brondix.status" "$name/rerun/"
    # shellcheck disable=SC2046
    (cd "$name/rerun" && "$prog" $(rerun_args brondix.status) "$@" --no-save-log > out.txt) ||
        fail "$name: status-file run exit status $?"
    grep -qxF "      Just read the QC file and write clean files." "$name/rerun/out.txt" ||
        fail "$name: the second run did not read the status file"
    [ ! -e "$name/rerun/freqdata.count" ] || fail "$name: the status-file run ran the checks"
    local clean=${geno%.gz}_clean
    [ "$kind" = gz ] && clean=$clean.gz
    for f in "$clean" "${geno}_SNPs_removed" "${geno}_Animals_removed" map.txt_clean; do
        if [ -s "$name/normal/$f" ] && cmp -s "$name/normal/$f" "$name/rerun/$f"; then pass
        else fail "$name: $f differs between the normal and the status-file run"; fi
    done
}

# --- all flags selected, plain marker file ---
normal_and_rerun all plain geno.txt
n=all/normal
# Removed markers: every listed marker (every check that flagged ran and is selected).
awk '{ print $1 }' "$n/geno.txt_SNPs_removed" > removed_markers
awk '{ print $3 }' "$n/geno.txt_Animals_removed" > removed_animals
# The planted monomorphic marker 3 (flagged MAF) and the half-called marker 7.
[ "$(tr '\n' ' ' < removed_markers)" = "3 7 " ] && pass || fail "removed markers: not 3 and 7"
grep -qx 25 removed_animals && pass || fail "the low-call animal 25 was not removed"
# From memory: the identifier in 8 characters (two key words), one blank, the kept genotypes.
awk 'FILENAME == "removed_markers" { drop[$1] = 1; next }
     FILENAME == "removed_animals" { gone[$1] = 1; next }
     !gone[FNR] { s = ""; for (j = 1; j <= 40; j++) if (!drop[j]) s = s substr($0, 6 + j, 1)
                  printf "%-8s %s\n", $1, s }' removed_markers removed_animals "$data/geno.txt" \
    > expected
cmp -s expected "$n/geno.txt_clean" && pass || fail "clean marker file differs from the awk cut"
# The clean map: kept markers in input order, first field the rank by chromosome, position.
awk 'NR == FNR { drop[$1] = 1; next } !drop[FNR] { print FNR, $2, $3 }' removed_markers \
    "$n/map.txt" | sort -k2,2n -k3,3n -k1,1n | awk '{ print $1, NR, $2, $3 }' | sort -k1,1n |
    awk '{ print " " $2 " " $3 " " $4 }' > expected_map
cmp -s expected_map "$n/map.txt_clean" && pass || fail "clean map differs from the sorted ranks"
# The clean files pass the tool's own checks: a run on them reads every line.
kept_m=$((40 - $(wc -l < removed_markers)))
kept_a=$((60 - $(wc -l < removed_animals)))
mkdir -p check && cp "$n/geno.txt_clean" "$n/map.txt_clean" check/
out=$(cd check && "$prog" --snpfile geno.txt_clean --mapfile map.txt_clean --no-save-status \
    --no-save-log); rc=$?
[ "$rc" -eq 0 ] && pass || fail "the clean files fail the tool's checks (exit $rc)"
printf '%s\n' "$out" | grep -qxF "   number of markers           = $kept_m" && pass ||
    fail "check run: not $kept_m markers"
printf '%s\n' "$out" | grep -qxF "   number of lines             = $kept_a" && pass ||
    fail "check run: not $kept_a lines"

# --- the same from a gzip marker file: the gzip writer gives the plain writer's lines ---
normal_and_rerun gz gz geno.txt.gz
if [ "$(gzip -dc gz/normal/geno.txt_clean.gz)" = "$(cat all/normal/geno.txt_clean)" ]; then pass
else fail "gzip clean file differs from the plain one"; fi
mkdir -p checkgz && cp gz/normal/geno.txt_clean.gz checkgz/
(cd checkgz && "$prog" --snpfile geno.txt_clean.gz --no-save-status --no-save-log > out.txt) &&
    pass || fail "the gzip clean file fails the tool's checks"

# --- only call-rate flags removed: the MAF-flagged marker 3 stays with its own genotypes,
# although the checks set it missing in memory (the file is read again) ---
for kind in plain gz; do
    geno=geno.txt
    [ "$kind" = gz ] && geno=geno.txt.gz
    normal_and_rerun "crm_$kind" "$kind" "$geno" --cleanup-marker-flags 1
    c=crm_$kind/normal/geno.txt_clean
    [ "$kind" = gz ] && { gzip -dc "$c.gz" > crm_$kind/plain_clean; c=crm_$kind/plain_clean; }
    grep -q '^ *3  *MAF' crm_$kind/normal/${geno}_SNPs_removed && pass ||
        fail "crm_$kind: marker 3 is not listed as MAF"
    # Read again, each line keeps its 6 leading characters (in the plain file right-aligned in
    # the 8 of two key words and one blank), then the genotypes of every marker not flagged
    # for call rate.
    awk -v kind="$kind" 'FILENAME ~ /SNPs_removed$/ { if ($2 == "Call_Rate") drop[$1] = 1; next }
         FILENAME ~ /Animals_removed$/ { gone[$3] = 1; next }
         !gone[FNR] { s = ""; for (j = 1; j <= 40; j++) if (!drop[j]) s = s substr($0, 6 + j, 1)
                      id = substr($0, 1, 6)
                      print (kind == "gz" ? id : "  " id " ") s }' \
        "crm_$kind/normal/${geno}_SNPs_removed" "crm_$kind/normal/${geno}_Animals_removed" \
        "$data/geno.txt" > expected_crm
    cmp -s expected_crm "$c" && pass || fail "crm_$kind: clean file differs from the input"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
