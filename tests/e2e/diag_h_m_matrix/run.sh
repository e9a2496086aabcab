#!/usr/bin/env bash
# Single-step evaluation with OPTION methodDiagH 2 on the single_step case's files: the set-up
# builds M = A22i (G - A22) A22i after GmA22, equal to numpy's, saves and reads it back, and the
# solutions are those of the plain run (the M matrix does not enter the equations); the same bits
# at 1 and 8 threads.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
case_dir="$here/../single_step"
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$case_dir"/ss.par "$case_dir"/ped.txt "$case_dir"/data.txt "$case_dir"/genotypes.snp* .

cp ss.par diagh.par
printf '%s\n' "OPTION methodDiagH 2" "OPTION SaveM_mat" >> diagh.par
OMP_NUM_THREADS=1 "$prog" diagh.par > diagh_1.txt 2>&1
check "exit status with methodDiagH 2" [ $? -eq 0 ]
check "M made" grep -q '^ Create M = A22i \* (G-A22) \* A22i$' diagh_1.txt
check "M saved" grep -q '^ M = A22i \* (G-A22) \* A22i: "M_mat"$' diagh_1.txt
check "M step done" grep -q '^ m_mat done\.$' diagh_1.txt
check "solutions equal the dense numpy solve" same_solutions solutions "$case_dir/expected_solutions.txt" 1.000001e-6
mv solutions diagh_1.sol
mv M_mat M_mat_1
OMP_NUM_THREADS=8 "$prog" diagh.par > diagh_8.txt 2>&1
check "exit status at 8 threads" [ $? -eq 0 ]
check "same solutions at 8 threads" cmp -s solutions diagh_1.sol
check "same M at 8 threads" cmp -s M_mat M_mat_1

# As text triplets M equals numpy's (tests/tools/diag_h_m_reference.py, expected_m.txt).
cp diagh.par ascii.par
echo "OPTION saveAscii" >> ascii.par
"$prog" ascii.par > ascii.txt 2>&1
check "exit status with M as text" [ $? -eq 0 ]
check "M equals numpy" awk -v tol=1e-9 'NR == FNR { want[$1 " " $2] = $3; next }
    { n++; d = $3 - want[$1 " " $2]; if (d < 0) d = -d; if (d > tol) { print "at " $0; bad = 1 } }
    END { if (n != 465) { print n " lines"; exit 1 } ; exit bad }' "$here/expected_m.txt" M_mat

# Read M back from the saved file instead of making it.
mv M_mat_1 M_mat
cp ss.par read.par
printf '%s\n' "OPTION methodDiagH 2" "OPTION ReadM_mat M_mat" >> read.par
"$prog" read.par > read.txt 2>&1
check "exit status reading M" [ $? -eq 0 ]
check "M read from its file" grep -q '^ Reading  M = A22i \* (G-A22) \* A22i from file: "M_mat"$' read.txt
check "no M made when read" bash -c "! grep -q '^ Create M' read.txt"
finish
