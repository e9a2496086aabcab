#!/usr/bin/env bash
# Single-step evaluation (H_method 3) of a 48-animal pedigree with 30 gene-dropped genotyped
# animals, trait 1 missing so the equations are linear: "solutions" and the saved GimA22i equal
# an independent numpy solve (tests/tools/single_step_reference.py); the same solutions with
# Gi and A22i added apart, on the supernodal road, at 1 and 8 threads, and after a restart on
# the clean files; a level of one end category of the liability, alike on both roads; the stops
# of H_method 5, of a wrong level count and of bad cross-references.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$here"/ss.par "$here"/ped.txt "$here"/data.txt "$here"/genotypes.snp* .
tol=1.000001e-6

# run NAME EXTRA-OPTION-LINES...: a copy of ss.par with the lines appended, run into NAME.txt.
run() {
    local name=$1
    shift
    cp ss.par "$name.par"
    for line in "$@"; do echo "$line" >> "$name.par"; done
    "$prog" "$name.par" > "$name.txt" 2>&1
}

# same_triangle FILE: "i j value" lines of one triangle against the full expected matrix.
same_triangle() {
    awk -v tol=1e-9 'NR == FNR { want[$1 " " $2] = $3; next }
        { n++; d = $3 - want[$1 " " $2]; if (d < 0) d = -d; if (d > tol) { print "at " $0; bad = 1 } }
        END { if (n != 465) { print n " lines"; exit 1 } ; exit bad }' \
        "$here/expected_gima22i.txt" "$1"
}

OMP_NUM_THREADS=1 run plain
check "exit status of the single-step run" [ $? -eq 0 ]
check "solutions equal the dense numpy solve" same_solutions solutions "$here/expected_solutions.txt" $tol
check "closing banner of the set-up" grep -q '^\* Setup Genomic Done !!!, elapsed time: ' plain.txt
mv solutions plain_1.sol
OMP_NUM_THREADS=8 run plain
check "same bits at 8 threads" cmp -s solutions plain_1.sol

run saved "OPTION SaveGmA22Inverse" "OPTION saveAscii"
check "exit status with the saved GimA22i" [ $? -eq 0 ]
check "saving line" grep -q '^ Saving GimA22i in file: "GimA22i"$' saved.txt
check "saved GimA22i equals numpy" same_triangle GimA22i

run apart "OPTION sameWeights 0"
check "exit status with Gi and A22i apart" [ $? -eq 0 ]
check "solutions with Gi and A22i apart" same_solutions solutions "$here/expected_solutions.txt" $tol

OMP_NUM_THREADS=1 run kelpo "OPTION use_kelpo"
check "exit status on the supernodal road" [ $? -eq 0 ]
check "supernodal solutions equal the default road's" same_solutions solutions plain_1.sol $tol
mv solutions kelpo_1.sol
OMP_NUM_THREADS=8 run kelpo "OPTION use_kelpo"
check "supernodal road: same bits at 8 threads" cmp -s solutions kelpo_1.sol

# A level whose records all lie in one end category: herd 1 all of category 5, the other herds'
# categories from trait 2. Its trait-1 solution grows every round while its weights shrink,
# until its diagonal is below 1e-10 (round 26): both roads must still run to the end and give
# the same solutions.
awk '{ $3 = $2 == 1 ? 5 : 1 + int($4 < 0 ? 0 : $4 / 10) % 5; print }' data.txt > extreme.dat
cp "$here"/extreme.par .
{ cat extreme.par; echo "OPTION use_kelpo"; } > extreme_kelpo.par
for par in extreme extreme_kelpo; do
    rm -f solutions
    OMP_NUM_THREADS=1 "$prog" $par.par > $par.out 2>&1
    check "one end category, $par: exit status" [ $? -eq 0 ]
    check "one end category, $par: 30 rounds" [ "$(grep -c ' records$' $par.out)" -eq 30 ]
    mv solutions $par.sol
done
check "one end category: herd 1 far out on the liability" \
    awk 'NR == 2 { exit !($1 == 1 && $2 == 1 && $3 == 1 && $4 > 9) }' extreme.sol
check "one end category: the same solutions on both roads" \
    same_solutions extreme_kelpo.sol extreme.sol 1e-5

# Quality control removes the 5 monomorphic markers; the rerun reads the clean files.
run restart "OPTION saveCleanSNPs" "OPTION restart_after_quality_control"
check "exit status of the restart" [ $? -eq 0 ]
check "one restart" [ "$(grep -c '^ RESTART!$' restart.txt)" -eq 1 ]
check "new SNP file named" grep -q '^    New SNP file:    genotypes.snp_clean$' restart.txt
check "new XrefID file named" grep -q '^    New XrefID file: genotypes.snp_clean_XrefID$' restart.txt
check "two headings" [ "$(grep -c 'Modified relationship matrix (H) created for effect:   2' restart.txt)" -eq 2 ]
mv solutions restart.sol
sed 's/^OPTION SNP_file genotypes.snp$/OPTION SNP_file genotypes.snp_clean/' ss.par > clean.par
echo "OPTION no_quality_control" >> clean.par
"$prog" clean.par > clean.txt 2>&1
check "exit status on the clean files" [ $? -eq 0 ]
check "restart gives the solutions of a fresh run on the clean files" cmp -s restart.sol solutions
check "clean files keep 1000 markers" [ "$(head -1 genotypes.snp_clean | awk '{ print length($2) }')" -eq 1000 ]

# H_method 5: the augmented levels pass the count and the conversion refuses full storage.
sed 's/^0 1 48 cross$/0 1 108 cross/' ss.par > h5.par
echo "OPTION H_method 5" >> h5.par
"$prog" h5.par > h5.txt 2>&1
check "H_method 5 stops" [ $? -eq 1 ]
check "H_method 5 message" grep -q 'CONVERT_HASH_IJA: not yet implemented for full-stored hash matrix' h5.txt
check "H_method 5 stops in round 1" [ "$(grep -c 'Setup Genomic Done' h5.txt)" -eq 1 ]

run levels "OPTION H_method 5"
check "wrong level count stops" [ $? -eq 1 ]
check "six lines of the level count" diff <(grep -A5 '^ H_method 5 -  Unsymetric$' levels.txt) - <<'LINES'
 H_method 5 -  Unsymetric
 Number of levels of additive genetic effects with SNP not correct!!!
 it should be equal to #_anim + 2 * #_genotypes
 levels from parameter file:          48
 number of genoypes:          30
 levels should be:         108
LINES

cp genotypes.snp_XrefID xref.keep
sed '3s/^[0-9]*/23/' xref.keep > genotypes.snp_XrefID
run duplicate
check "repeated cross-reference stops" [ $? -eq 1 ]
check "repeated cross-reference message" grep -q '^ duplicated genotypes           1$' duplicate.txt
sed '3s/^[0-9]*/49/' xref.keep > genotypes.snp_XrefID
run outside
check "identifier outside the pedigree stops" [ $? -eq 1 ]
check "outside message" grep -q 'ERROR: ID in XrefID is bigger than the number of animals in pedigree.' outside.txt
cp xref.keep genotypes.snp_XrefID
finish
