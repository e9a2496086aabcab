#!/usr/bin/env bash
# Mrode's Example 3.1 (8 animals, 5 records, sigma_a^2 20, sigma_e^2 40) as trait 2 of the
# bivariate model with trait 1 missing: the published solutions, 0 for the trait-1 equations,
# and standard errors equal to a dense inverse (tests/tools/mrode_reference.py).
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cp "$here"/mrode31* "$work"/ && cd "$work" || exit 1

"$prog" mrode31.par > console.txt
check "exit status of the plain run" [ $? -eq 0 ]
check "published solutions (1e-5)" same_solutions solutions "$here/expected_solutions.txt" 1e-5
check "layout (I3,I3,I8,F14.6) byte for byte" cmp -s solutions "$here/expected_solutions.txt"
check "console names the file" grep -q '^ solutions stored in file: "solutions"$' console.txt

"$prog" mrode31se.par > console_se.txt
check "exit status of the s.e. run" [ $? -eq 0 ]
check "solutions and s.e. against the dense inverse" same_solutions solutions "$here/expected_se.txt" 2e-6
check "console names the s.e. file" grep -q '^ solutions and s.e. stored in file: "solutions"$' console_se.txt

# No round with standard errors: zeros and a warning instead of inverting an empty system.
sed 's/^OPTION sol se/OPTION sol se\nOPTION maxrounds 0/' mrode31se.par > none.par
"$prog" none.par > console_none.txt
check "exit status without rounds" [ $? -eq 0 ]
check "warning without rounds" grep -q 'no round was run' console_none.txt
check "zero solutions and s.e. without rounds" \
    [ "$(awk 'NR > 1 && ($4 != "0.000000" || $5 != "0.000000")' solutions | wc -l)" -eq 0 ]
finish
