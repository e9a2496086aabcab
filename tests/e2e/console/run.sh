#!/usr/bin/env bash
# Golden console output of two runs (model print-out, echo lines, per-round lines, the printed
# left-hand side of a small system), with the CPU seconds of "finished peds in" masked.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cp "$here"/* "$work"/ && cd "$work" || exit 1

mask() { sed -E 's/^( finished peds in ) *[-+.0-9E]+ *( s,)/\1<cpu>\2/'; }
for case in mrode small; do
    "$prog" $case.par > raw_$case.txt
    check "exit status of $case" [ $? -eq 0 ]
    mask < raw_$case.txt > console_$case.txt
    if diff -u "$here/golden_$case.txt" console_$case.txt > diff_$case.txt; then
        pass
    else
        fail "console of $case differs:"
        cat diff_$case.txt
    fi
done
# The per-round block of a small system prints what "solutions" holds, the solutions of the model
# as written: small.par with its covariable near 1000 (centred inside, the shift given back).
awk '{ $3 = $3 + 1000; print }' small.dat > small1000.dat
sed 's/^small.dat$/small1000.dat/' small.par > small1000.par
"$prog" small1000.par > raw_small1000.txt
check "exit status of small1000" [ $? -eq 0 ]
# block_is_solutions CONSOLE: the last block's values are those of "solutions" to its 2 decimals.
block_is_solutions() {
    awk '
        FILENAME == ARGV[1] {
            if ($0 == " solution:") { n = 0; inside = 1; next }
            if (inside && $0 ~ /^[ 0-9.*-]+$/) { for (k = 1; k <= NF; k++) block[++n] = $k; next }
            inside = 0; next
        }
        FNR > 1 { want[++m] = $4 }
        END {
            if (n != m || n == 0) { print "block of " n " values, solutions " m; exit 1 }
            for (k = 1; k <= n; k++) {
                d = block[k] - want[k]; if (d < 0) d = -d
                if (d > 0.0051) { print "value " k ": " block[k] ", solutions " want[k]; exit 1 }
            }
        }' "$1" solutions
}
check "small1000: the last solution block is \"solutions\"" block_is_solutions raw_small1000.txt
# The prompt: without an argument the name is read from standard input.
echo mrode.par | "$prog" > raw_prompt.txt
check "exit status after the prompt" [ $? -eq 0 ]
check "prompt without a line end" [ "$(head -c 25 raw_prompt.txt)" = " name of parameter file?" ]
finish
