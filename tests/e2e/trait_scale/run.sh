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

# scaled_as ACTUAL UNSCALED [F C]: every trait-2 solution equals the unscaled one times F (less
# C x F on effect 1, the herd-years) and every trait-1 solution the unscaled one, within 1e-6 of
# the trait's largest solution plus one unit of the last decimal (of the unscaled file, times F,
# when F is above 1). F is 10^4 and C 100.5 unless given.
scaled_as() {
    awk -v f="${3:-10000}" -v c="${4:-100.5}" '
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
                if (d > 1e-6 * big[t] + (t == 2 && f > 1 ? f : 1) * 1e-6) {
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

# Small units: trait 2 as y times S, R12 and G12 times S, R22 and G22 times S^2. The correlations
# are the example's, so R and G are as sound as there: no repair, and the inverse of G keeps
# trait 2 although its pivot (about 26 S^2) is far below 1e-8. Trait 1 as the unscaled run, trait
# 2 S times it.
for s in 1e-4 1e-6; do
    awk -v s=$s '{ if ($4 != 0) $4 = $4 * s; print }' data.txt > small_$s.txt
    read -r r12 r22 g12 g22 <<< \
        "$(awk -v s=$s 'BEGIN { print 2.4 * s, 64 * s * s, 0.9 * s, 30 * s * s }')"
    sed "s/^data.txt\$/small_$s.txt/; s/^1 2.4\$/1 $r12/; s/^2.4 64\$/$r12 $r22/;
         s/^0.2 0.9\$/0.2 $g12/; s/^0.9 30\$/$g12 $g22/" animal.par > small_$s.par
    check "small $s: the scaled parameter file differs in 5 lines" \
        [ "$(diff animal.par small_$s.par | grep -c '^>')" -eq 5 ]
    "$prog" small_$s.par > small_$s.out 2>&1
    check "small $s: exit status" [ $? -eq 0 ]
    check "small $s: no repair" [ -z "$(grep 'not positive definite' small_$s.out)" ]
    check "small $s: the unscaled solutions" scaled_as solutions animal.sol $s 0
    mv solutions small_$s.sol
done
# Correlations that are nearly singular are repaired in any units: G with the correlation
# 0.9999999 between a variance of 0.25 and one of 1e-8.
sed 's/^0.2 0.9$/0.25 4.9999995e-5/; s/^0.9 30$/4.9999995e-5 1e-8/;
     s/^OPTION maxrounds .*/OPTION maxrounds 1/' animal.par > near_singular.par
"$prog" near_singular.par > near_singular.out 2>&1
check "near-singular G in small units: exit status" [ $? -eq 0 ]
check "near-singular G in small units: repaired with its warning" \
    grep -qxF " Warning !!! G not positive definite: fixed" near_singular.out
rm -f solutions

# Smaller still: the supernodal solver drops a pivot whose diagonal is not above its absolute
# tolerance 1e-10, however sound the rest of its column. The reference has trait 2 as
# (y - 100.5) / 100 and no covariance between the traits (so that the solutions stay small
# enough for their field when scaled); the same in units F times smaller, with the variances
# times F^2, has the diagonals of trait 2 below 1e-10: at F = 10^5 all of them, at 3 x 10^4
# those of the animals without records but not those of the herd-years. The default road gives
# F times the reference; the supernodal road must stop, naming the first such equation, rather
# than write 0 for them.
awk '{ if ($4 != 0) $4 = (sprintf("%.0f", $4 * 100) - 10050) / 10000; print }' data.txt > ref.txt
sed 's/^data.txt$/ref.txt/; s/^1 2.4$/1 0/; s/^2.4 64$/0 64/; s/^0.2 0.9$/0.2 0/; s/^0.9 30$/0 30/' \
    single_step.par > ref.par
"$prog" ref.par > ref.out 2>&1
check "tiny: reference exit status" [ $? -eq 0 ]
mv solutions ref.sol
# F, then the middle of the supernodal road's message: the count and the first equation.
while read -r f dropped; do
    awk -v f=$f '{ if ($4 != 0) $4 = (sprintf("%.0f", $4 * 100) - 10050) * f / 10000; print }' \
        data.txt > tiny_$f.txt
    sed "s/^data.txt\$/tiny_$f.txt/; s/^1 2.4\$/1 0/; s/^2.4 64\$/0 $((64 * f * f))/;
         s/^0.2 0.9\$/0.2 0/; s/^0.9 30\$/0 $((30 * f * f))/" single_step.par > tiny_$f.par
    check "tiny $f: the scaled parameter file differs in 5 lines" \
        [ "$(diff single_step.par tiny_$f.par | grep -c '^>')" -eq 5 ]
    "$prog" tiny_$f.par > tiny_$f.out 2>&1
    check "tiny $f, default road: exit status" [ $? -eq 0 ]
    check "tiny $f, default road: $f times the reference" scaled_as solutions ref.sol $f 0
    rm -f solutions
    { cat tiny_$f.par; echo "OPTION use_kelpo"; } > tiny_${f}_kelpo.par
    "$prog" tiny_${f}_kelpo.par > tiny_${f}_kelpo.out 2>&1
    check "tiny $f, supernodal road: exit status 1" [ $? -eq 1 ]
    check "tiny $f, supernodal road: no solutions file" [ ! -e solutions ]
    check "tiny $f, supernodal road: the count and the first equation" \
        grep -qE "^ factorize_round: the supernodal solver dropped $dropped, diagonal [0-9.e-]+\$" \
        tiny_${f}_kelpo.out
    check "tiny $f, supernodal road: the cause" grep -qxF \
        " likely cause: a trait whose scale is too small for the supernodal solver's absolute pivot tolerance 1e-10: rescale the trait, or leave out OPTION use_kelpo to solve on the default road" \
        tiny_${f}_kelpo.out
done << 'EOF'
100000 3090 equations whose diagonal is positive but not above its absolute pivot tolerance 1e-10; the first is trait 2, effect 1, level 1
30000 [0-9]+ equations whose diagonal is positive but not above its absolute pivot tolerance 1e-10; the first is trait 2, effect 2, level 1
EOF
# Whether G is positive definite does not depend on the units either: a correlation of 0.9999
# runs (without repair) with trait 2 in units 10^4 and 10^8 times smaller, one of exactly 1
# (the covariance sqrt(G11 G22) to 17 digits) stops in the example's units and in units 10^3
# times smaller. Rows: CORRELATION UNITS EXIT-STATUS.
while read -r r s want; do
    read -r g12 g22 <<< "$(awk -v r=$r -v s=$s \
        'BEGIN { v = 30 * s * s; printf "%.17g %.17g", r * sqrt(0.2 * v), v }')"
    sed "s/^0.2 0.9\$/0.2 $g12/; s/^0.9 30\$/$g12 $g22/;
         s/^OPTION maxrounds .*/OPTION maxrounds 1/" animal.par > corr.par
    "$prog" corr.par > corr.out 2>&1
    check "G of correlation $r in units $s: exit status $want" [ $? -eq "$want" ]
    if [ "$want" -eq 0 ]; then
        check "G of correlation $r in units $s: no repair" \
            [ -z "$(grep 'not positive definite' corr.out)" ]
    else
        check "G of correlation $r in units $s: not positive definite" \
            grep -qxF " G  Matrix not positive definite" corr.out
    fi
    rm -f solutions
done << 'EOF'
0.9999 1e-4 0
0.9999 1e-8 0
1 1 1
1 1e-3 1
EOF

# A covariable's answer does not depend on its origin or its scale. The example with a covariable
# of trait 2 in column 5, k = 37 (line - 1) mod 200, and with 300000 + k (exact as 4-byte
# reals): the same coefficient and animals' solutions (the herd-years take the shift); with
# 1 + k mod 7 and 1e-20 times that: the same animals' solutions (the coefficient, 1e20 times
# larger, does not fit its field: that run ends with status 1 after writing "solutions").
# Products x^2 formed in 4 bytes lost the shifted values' last digits (the coefficient moved by
# 7 % and the animals by up to 0.026), and those of 1e-20 vanished (the run stopped).
# same_effect ACTUAL EXPECTED EFFECT: every solution of the effect within 1e-4.
same_effect() {
    awk -v e="$3" '
        NR == FNR { if (FNR > 1 && $2 == e) want[$1 " " $3] = $4; next }
        FNR > 1 && $2 == e {
            n++; k = $1 " " $3; d = $4 - want[k]; if (d < 0) d = -d
            if (!(k in want) || d > 1e-4) {
                print "trait " $1 ", level " $3 ": " $4 ", expected " want[k]; exit 1
            }
        }
        END { if (n == 0) exit 1 }' "$2" "$1"
}
# Rows: NAME, THE COVARIABLE FROM k, EXIT STATUS.
while read -r name value status; do
    awk -v v="$value" '{ k = (NR - 1) * 37 % 200; print $0, sprintf("%.9g", eval(v, k)) }
        function eval(v, k) {
            return v == "k" ? k : v == "shifted" ? 300000 + k : v == "unit" ? 1 + k % 7 : 1e-20 * (1 + k % 7)
        }' data.txt > cov_$name.txt
    sed "s/^data.txt\$/cov_$name.txt/; /^NUMBER_OF_EFFECTS\$/{n;s/.*/3/}; /# animal\$/a 0 5 1 cov
         s/^OPTION maxrounds .*/OPTION maxrounds 5/" animal.par > cov_$name.par
    "$prog" cov_$name.par > cov_$name.out 2>&1
    check "covariable $name: exit status $status" [ $? -eq "$status" ]
    mv solutions cov_$name.sol
done << 'EOF'
k k 0
shifted shifted 0
unit unit 0
tiny tiny 1
EOF
check "covariable shifted by 300000: the coefficient" same_effect cov_shifted.sol cov_k.sol 3
check "covariable shifted by 300000: the animals" same_effect cov_shifted.sol cov_k.sol 2
check "covariable times 1e-20: the animals" same_effect cov_tiny.sol cov_unit.sol 2
finish
