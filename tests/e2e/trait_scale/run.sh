#!/usr/bin/env bash
# A trait in other units gives the same evaluation: the example with trait 2 recorded as
# (y - 100.5) x 10^4 and its residual and genetic (co)variances scaled to match must give the
# example's solutions, trait 2's times 10^4 and less 100.5 x 10^4 on the herd-years, and trait
# 1's unchanged: the animal model, and the single-step model on the default and the supernodal
# road. The equations of trait 2 then have diagonals near 1e-10.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
ex="$here/../../../examples"
cp "$ex"/{animal.par,single_step.par,data.txt,ped.txt,genotypes.snp,genotypes.snp_XrefID} .
export OMP_NUM_THREADS=1

# Trait 2 in column 4 (0 is a missing record) has two decimals: the new values are whole
# numbers, exact as 4-byte reals. A record of exactly 100.5 would turn into a missing one.
check "no record of trait 2 at the shift" [ -z "$(awk '$4 == 100.5' data.txt)" ]
awk '{ if ($4 != 0) $4 = (sprintf("%.0f", $4 * 100) - 10050) * 100; print }' data.txt > scaled.txt
for par in animal single_step; do
    sed 's/^data.txt$/scaled.txt/; s/^1 2.4$/1 24000/; s/^2.4 64$/24000 6.4e9/;
         s/^0.2 0.9$/0.2 9000/; s/^0.9 30$/9000 3e9/' $par.par > ${par}_scaled.par
    check "$par: the scaled parameter file differs in 5 lines" \
        [ "$(diff $par.par ${par}_scaled.par | grep -c '^>')" -eq 5 ]
done

# scaled_as ACTUAL UNSCALED: every trait-2 solution equals the unscaled one times 10^4 (less
# 100.5 x 10^4 on effect 1, the herd-years) and every trait-1 solution the unscaled one, within
# 1e-6 of the trait's largest solution plus one unit of the unscaled file's last decimal.
scaled_as() {
    awk -v f=10000 -v c=100.5 '
        NR == FNR { if (FNR > 1) { want[FNR] = $4; n = FNR } ; next }
        FNR > 1 {
            t = $1; w = want[FNR]
            if (t == 2) w = ($2 == 1 ? w - c : w) * f
            got[FNR] = $4; expect[FNR] = w; trait[FNR] = t; m = FNR
            a = w < 0 ? -w : w
            if (a > big[t]) big[t] = a
        }
        END {
            if (n != m || n < 2) { print "line counts differ: " m " and " n; exit 1 }
            for (i = 2; i <= n; i++) {
                t = trait[i]; d = got[i] - expect[i]; if (d < 0) d = -d
                if (d > 1e-6 * big[t] + (t == 2 ? f : 1) * 1e-6) {
                    print "line " i ": trait " t ": " got[i] ", expected " expect[i]; exit 1
                }
            }
        }' "$2" "$1"
}

# road NAME PARFILE EXTRA-LINE: the unscaled and the scaled run with the line appended.
road() {
    local name=$1 par=$2 extra=$3
    { cat $par.par; echo "$extra"; } > run_$name.par
    { cat ${par}_scaled.par; echo "$extra"; } > run_${name}_scaled.par
    "$prog" run_$name.par > $name.txt 2>&1
    check "$name: exit status" [ $? -eq 0 ]
    mv solutions $name.sol
    "$prog" run_${name}_scaled.par > ${name}_scaled.txt 2>&1
    check "$name, trait 2 scaled: exit status" [ $? -eq 0 ]
    check "$name, trait 2 scaled: the unscaled solutions" scaled_as solutions $name.sol
}
road animal animal ""
road single_step single_step ""
road single_step_supernodal single_step "OPTION use_kelpo"
finish
