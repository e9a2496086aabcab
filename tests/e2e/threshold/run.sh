#!/usr/bin/env bash
# A small threshold fixture (categories 1 and 5, trait 1 missing, trait 2 missing, both missing)
# after rounds 1 and 3 against the dense re-computation of tests/tools/threshold_reference.py.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cp "$here"/thr* "$work"/ && cd "$work" || exit 1

for r in 1 3; do
    "$prog" thr$r.par > console$r.txt
    check "exit status after $r round(s)" [ $? -eq 0 ]
    check "solutions after $r round(s)" same_solutions solutions "$here/expected_round$r.txt" 2e-6
done
check "one threshold header" [ "$(grep -c 'Bivariate Threshold Model, ver. 1.0' console3.txt)" -eq 1 ]
check "three rounds" [ "$(grep -c ' records$' console3.txt)" -eq 3 ]
finish
