#!/usr/bin/env bash
# Golden console output of two runs (model print-out, echo lines, per-round lines, the printed
# left-hand side of a small system), with the CPU seconds of "finished peds in" masked.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cp "$here"/* "$work"/ && cd "$work" || exit 1

mask() { sed -E 's/^( finished peds in ) *[-+.0-9E]+ +( s,)/\1<cpu>\2/'; }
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
# The prompt: without an argument the name is read from standard input.
echo mrode.par | "$prog" > raw_prompt.txt
check "exit status after the prompt" [ $? -eq 0 ]
check "prompt without a line end" [ "$(head -c 25 raw_prompt.txt)" = " name of parameter file?" ]
finish
