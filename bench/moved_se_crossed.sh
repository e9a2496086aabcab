#!/usr/bin/env bash
# moved_se_crossed.sh QUARNEL DIR SHAPE... 
# The standard errors of moved solutions in crossed fixed effects: each SHAPE is BLOCKS:A:B:RECORDS
# (bench/moved_se_crossed_data.sh: BLOCKS disconnected blocks of A x B crossed levels, a
# covariable nested in the second effect); the model is run by QUARNEL under /usr/bin/time -v at
# OMP_NUM_THREADS (default 1) without OPTION sol se (plain.par), with it (se.par), and with it
# on the model without the nested covariable (nomove.par: nothing moved, the sparse inverse's
# own cost). Prints per run the wall and CPU seconds, the peak resident memory and the exit
# status, then the ratios of se to plain and to nomove and how many solutions differ between
# plain and se as printed; "s.e. missing" counts the lines of se.par's "solutions" whose
# standard error column is not a number. The examples of the shapes:
#   K blocks of 300 x 200 levels (sets over 400 equations):  K:300:200:$((K * 3000))
#   500 blocks of 10 x 8, 30,000 records (small sets):       500:10:8:30000
#   one block of 10,000 crossed levels:                      1:6000:4000:60000
set -u
quarnel=$(realpath "$1")
base=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timed_model_run.sh"
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}
printf '%22s %5s %9s %9s %9s %5s\n' shape model wall_s cpu_s peak_MB exit
for shape in "$@"; do
    IFS=: read -r blocks a b records <<< "$shape"
    dir=$base/k${blocks}_${a}x${b}_$records
    [ -f "$dir/se.par" ] || bash "$here/moved_se_crossed_data.sh" "$dir" "$blocks" "$a" "$b" "$records"
    for model in plain se nomove; do
        timed_model_run "$quarnel" "$dir" $model "$shape" 22
    done
    awk -v k="$shape" 'FNR == 1 { next }
         FILENAME == ARGV[1] { want[$1 " " $2 " " $3] = $4; next }
         { seen++; if (want[$1 " " $2 " " $3] != $4) sol++; if ($5 + 0 != $5) missing++ }
         END { printf "%22s: %d lines, %d solutions differ, %d s.e. missing\n", k, seen, sol, missing }' \
        "$dir/plain/solutions" "$dir/se/solutions" 2> /dev/null ||
        echo "$shape: no solutions to compare"
    awk -v k="$shape" '{ w[NR] = $1; c[NR] = $2; m[NR] = $3 }
        END { if (w[1] > 0 && c[1] > 0)
                  printf "%22s: with / without sol se: wall %.2f, cpu %.2f, peak %.2f\n", k, w[2] / w[1], c[2] / c[1], m[2] / m[1]
              if (w[3] > 0 && c[3] > 0)
                  printf "%22s: with / nothing moved: wall %.2f, cpu %.2f, peak %.2f\n", k, w[2] / w[3], c[2] / c[3], m[2] / m[3] }' \
        "$dir/plain/times" "$dir/se/times" "$dir/nomove/times"
done
