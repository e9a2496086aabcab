#!/usr/bin/env bash
# moved_se.sh QUARNEL DIR HERDS... [-- YEARS RECORDS SEED ANIMAL]
# The standard errors of moved solutions at a breeder's size: for each number of herds, the
# model of bench/moved_se_data.sh with the redundant herd effect (herd.par: where the ordering
# drops a herd level, its covariables' shifts are moved to the herd-years) and without it
# (nohd.par), run by QUARNEL under /usr/bin/time -v at OMP_NUM_THREADS (default 1). Prints per
# run the wall and CPU seconds, the peak resident memory and the exit status, then the ratio of
# the two wall times and how many lines of the model without the herd effect differ from the
# same lines of the model with it (herd-years, covariables, animals) in the solution or the
# standard error as printed; "s.e. missing" counts the lines of herd.par's "solutions" whose
# standard error column is not a number. The arguments after -- go to the generator: with a
# seventh (SEXES, e.g. -- 4 5 20231217 1 2) both models take a fixed effect that crosses the
# herds.
set -u
quarnel=$(realpath "$1")
base=$2
shift 2
herds=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    herds+=("$1")
    shift
done
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timed_model_run.sh"
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}
printf '%7s %5s %9s %9s %9s %5s\n' herds model wall_s cpu_s peak_MB exit
for h in "${herds[@]}"; do
    dir=$base/h$h
    [ -f "$dir/herd.par" ] || bash "$here/moved_se_data.sh" "$dir" "$h" "$@"
    for model in nohd herd; do
        timed_model_run "$quarnel" "$dir" $model "$h" 7
    done
    # Effect e of nohd.par is effect e + 1 of herd.par.
    awk -v h="$h" 'FNR == 1 { next }
         FILENAME == ARGV[1] { want[$1 " " ($2 + 1) " " $3] = $4 " " $5; next }
         $2 == 1 { if ($5 + 0 != $5) missing++; next }
         { k = $1 " " $2 " " $3; seen++
           if ($5 + 0 != $5) missing++
           split(want[k], w, " ")
           if (w[1] != $4) sol++
           if (w[2] != $5) se++ }
         END { printf "        herds %s: %d lines compared, %d solutions and %d s.e. differ, %d s.e. missing\n",
                      h, seen, sol, se, missing }' \
        "$dir/nohd/solutions" "$dir/herd/solutions" 2> /dev/null ||
        echo "        herds $h: no solutions to compare"
    awk -v h="$h" '{ w[NR] = $1; c[NR] = $2; m[NR] = $3 }
        END { if (w[1] > 0 && c[1] > 0)
                  printf "        herds %s: with / without the herd effect: wall %.2f, cpu %.2f, peak %.2f\n", h, w[2] / w[1], c[2] / c[1], m[2] / m[1] }' \
        "$dir/nohd/times" "$dir/herd/times"
done
