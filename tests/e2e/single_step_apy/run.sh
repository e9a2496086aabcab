#!/usr/bin/env bash
# Single-step evaluation of the single_step case (same pedigree, data and genotypes) with the APY
# inverse of G from the dense G (OPTION Apy 1): core animals are those with 1 in the third column
# of the cross-reference file. The saved G-inverse equals numpy's APY inverse of the final G and
# "solutions" equal a dense solve with it (tests/tools/single_step_reference.py); same bits at 1
# and 8 threads; a restart on the clean files keeps the APY condition; the stops of a condition
# that leaves no non-core animal and of the block inverse asked for without G blocks.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$here"/../single_step/ss.par "$here"/../single_step/ped.txt "$here"/../single_step/data.txt \
    "$here"/../single_step/genotypes.snp "$here"/genotypes.snp_XrefID .
tol=1.000001e-6

# run NAME EXTRA-OPTION-LINES...: a copy of ss.par with the lines appended, run into NAME.txt.
run() {
    local name=$1
    shift
    cp ss.par "$name.par"
    for line in "$@"; do echo "$line" >> "$name.par"; done
    "$prog" "$name.par" > "$name.txt" 2>&1
}

# same_full FILE: "i j value" lines of one triangle against the full expected matrix.
same_full() {
    awk -v tol=1e-9 'NR == FNR { want[$1 " " $2] = $3; next }
        { n++; d = $3 - want[$1 " " $2]; if (d < 0) d = -d; if (d > tol) { print "at " $0; bad = 1 } }
        END { if (n != 465) { print n " lines"; exit 1 } ; exit bad }' \
        "$here/expected_gi.txt" "$1"
}

apy="OPTION Apy 1 3 p.eq.1"
OMP_NUM_THREADS=1 run apy1 "$apy" "OPTION SaveGInverse" "OPTION saveAscii"
check "exit status of the APY run" [ $? -eq 0 ]
check "solutions equal the dense numpy solve" same_solutions solutions "$here/expected_solutions.txt" $tol
check "saved G-inverse equals numpy's APY inverse" same_full Gi
check "condition line" grep -q '^ Algorithm P&Y (APY) condition = core.eq.1; position=3$' apy1.txt
check "core count" grep -q '^   core/proven animals    =        15$' apy1.txt
check "non-core count" grep -q '^   non-core/young animals =        15$' apy1.txt
check "APY lines" diff <(grep -A1 '^ Creating APY G-inverse $' apy1.txt) - <<'LINES'
 Creating APY G-inverse 
 The G-inverse will be completely replaced with an "APY" G-inverse.
LINES
check "no direct inversion of G" bash -c "! grep -q '^ Creating G-inverse ' apy1.txt"
mv solutions apy_1.sol
OMP_NUM_THREADS=8 run apy8 "$apy"
check "same bits at 8 threads" cmp -s solutions apy_1.sol

# The rerun on the clean files reads the core column of the clean cross-reference file.
run restart "$apy" "OPTION saveCleanSNPs" "OPTION restart_after_quality_control"
check "exit status of the restart" [ $? -eq 0 ]
check "one restart" [ "$(grep -c '^ RESTART!$' restart.txt)" -eq 1 ]
check "condition applied in both runs" \
    [ "$(grep -c '^ Algorithm P&Y (APY) condition = core.eq.1; position=3$' restart.txt)" -eq 2 ]
check "restart keeps the APY solutions" same_solutions solutions "$here/expected_solutions.txt" $tol

run allcore "OPTION Apy 1 3 p.ge.0"
check "no non-core animal stops" [ $? -eq 1 ]
check "no non-core message" grep -q 'ERROR: No core (or noncore) animals found.' allcore.txt
check "counts before the stop" grep -q '^   non-core/young animals =         0$' allcore.txt

run nogi "$apy" "OPTION createGInverse 0"
check "block inverse without blocks stops" [ $? -eq 1 ]
check "block inverse message" grep -q 'the block APY G-inverse needs the G blocks' nogi.txt
finish
