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

# Smaller still: the reference has trait 2 as (y - 100.5) / 100 and no covariance between the
# traits (so that the solutions stay small enough for their field when scaled); the same in
# units F times smaller, with the variances times F^2, has the diagonals of trait 2 below the
# supernodal solver's absolute pivot tolerance 1e-10: at F = 10^5 all of them, at 3 x 10^4
# those of the animals without records but not those of the herd-years. Each equation's
# tolerance follows its own diagonal there, so both roads give F times the reference (the
# solver's fixed tolerance dropped every such equation, and the run stopped).
awk '{ if ($4 != 0) $4 = (sprintf("%.0f", $4 * 100) - 10050) / 10000; print }' data.txt > ref.txt
sed 's/^data.txt$/ref.txt/; s/^1 2.4$/1 0/; s/^2.4 64$/0 64/; s/^0.2 0.9$/0.2 0/; s/^0.9 30$/0 30/' \
    single_step.par > ref.par
"$prog" ref.par > ref.out 2>&1
check "tiny: reference exit status" [ $? -eq 0 ]
mv solutions ref.sol
for f in 100000 30000; do
    awk -v f=$f '{ if ($4 != 0) $4 = (sprintf("%.0f", $4 * 100) - 10050) * f / 10000; print }' \
        data.txt > tiny_$f.txt
    sed "s/^data.txt\$/tiny_$f.txt/; s/^1 2.4\$/1 0/; s/^2.4 64\$/0 $((64 * f * f))/;
         s/^0.2 0.9\$/0.2 0/; s/^0.9 30\$/0 $((30 * f * f))/" single_step.par > tiny_$f.par
    check "tiny $f: the scaled parameter file differs in 5 lines" \
        [ "$(diff single_step.par tiny_$f.par | grep -c '^>')" -eq 5 ]
    for road in default supernodal; do
        { cat tiny_$f.par; [ $road = supernodal ] && echo "OPTION use_kelpo"; } > tiny_${f}_$road.par
        "$prog" tiny_${f}_$road.par > tiny_${f}_$road.out 2>&1
        check "tiny $f, $road road: exit status" [ $? -eq 0 ]
        check "tiny $f, $road road: $f times the reference" scaled_as solutions ref.sol $f 0
        rm -f solutions
    done
done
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
# On both roads, in the generated population of population/ (800 animals, 50 herd-years, 688
# records; the factorisations meet the covariable after the herd-years) with w = 379 line mod
# 1000: 10^7 + w (exact as 4-byte reals) and 1e-8 w give the coefficient and the animals of w;
# 3 x herd-year + 1, a combination of the herd-years, gives the animals of the model without a
# covariable, to the last printed digit (within one unit of it: the two models are factorised in
# different orders, whose rounding, far below it, could still tip a printed digit on another
# processor); 10^8 + w, which 4-byte reals read as 10^8 + 8 round(w / 8), gives the coefficient
# and the animals of 8 round(w / 8): the herd-years hold it, so it enters centred (it stopped,
# its products keeping too few digits of its spread). Without the herd-years in the model
# (their positions 0) nothing holds it: it enters as it is, and the run stops saying to centre
# it. The dependency test against the diagonal took 10^7 + w for dependent on both roads (the
# coefficient 0, the animals off by 0.09, status 0).
# same_effect ACTUAL EXPECTED EFFECT [TOLERANCE]: every solution of the effect within 1e-4.
same_effect() {
    awk -v e="$3" -v tol="${4:-1e-4}" '
        NR == FNR { if (FNR > 1 && $2 == e) want[$1 " " $3] = $4; next }
        FNR > 1 && $2 == e {
            n++; k = $1 " " $3; d = $4 - want[k]; if (d < 0) d = -d
            if (!(k in want) || d > tol) {
                print "trait " $1 ", level " $3 ": " $4 ", expected " want[k]; exit 1
            }
        }
        END { if (n == 0) exit 1 }' "$2" "$1"
}
# same_herd_years ACTUAL EXPECTED: the herd-years of trait 2 with the covariable 3 x herd-year + 1
# (coefficient b), less b(3h + 1) each, equal those without it within 1e-4: the dependency drops
# one equation of the set, the covariable or a herd-year, as the ordering meets them.
same_herd_years() {
    awk 'NR == FNR { if (FNR > 1 && $1 == 2 && $2 == 1) want[$3] = $4; next }
        FNR > 1 && $1 == 2 && $2 == 3 { b = $4 }
        FNR > 1 && $1 == 2 && $2 == 1 { got[$3] = $4 }
        END {
            for (h in want) {
                d = got[h] + b * (3 * h + 1) - want[h]; if (d < 0) d = -d
                if (!(h in got) || d > 1e-4) { print "herd-year " h ": " got[h] ", b " b; exit 1 }
            }
        }' "$2" "$1"
}
# Rows: NAME, THE COVARIABLE FROM k (or w), ROADS (d default, s supernodal), EXIT STATUS.
mkdir -p population && cp "$here"/population/{data.txt,ped.txt} population/
sed 's#^data.txt$#population/data.txt#; s#^ped.txt$#population/ped.txt#;
     s/^2 2 90 cross/2 2 50 cross/; s/^1 1 3000 cross/1 1 800 cross/' animal.par > population.par
while read -r name value roads status; do
    par=animal.par data=data.txt
    case $value in w | origin | small | far | far8 | herd) par=population.par data=population/data.txt ;; esac
    awk -v v="$value" '{ k = (NR - 1) * 37 % 200; w = NR * 379 % 1000; hy = $2
            # w rounded to a multiple of 8, halves to even: 10^8 + w as a 4-byte real, less 10^8
            q = int(w / 8); r = w - 8 * q; w8 = 8 * (q + (r > 4 || (r == 4 && q % 2 == 1)))
            print $0, sprintf("%.9g", eval(v, k, w, hy)) }
        function eval(v, k, w, hy) {
            return v == "k" ? k : v == "shifted" ? 300000 + k : v == "unit" ? 1 + k % 7 : \
                v == "tiny" ? 1e-20 * (1 + k % 7) : v == "w" ? w : v == "origin" ? 1e7 + w : \
                v == "small" ? 1e-8 * w : v == "far" ? 1e8 + w : v == "far8" ? w8 : 3 * hy + 1
        }' $data > cov_$name.txt
    for road in d s; do
        case $roads in *$road*) ;; *) continue ;; esac
        sed "s#^\(population/\)\{0,1\}data.txt\$#cov_$name.txt#; /^NUMBER_OF_EFFECTS\$/{n;s/.*/3/}
             /# animal\$/a 0 5 1 cov
             s/^OPTION maxrounds .*/OPTION maxrounds 5/" $par > cov_${name}_$road.par
        [ $name = unheld ] && sed -i 's/^2 2 50 cross/0 0 50 cross/' cov_${name}_$road.par
        [ $road = s ] && echo "OPTION use_kelpo" >> cov_${name}_$road.par
        "$prog" cov_${name}_$road.par > cov_${name}_$road.out 2>&1
        check "covariable $name, road $road: exit status $status" [ $? -eq "$status" ]
        [ -e solutions ] && mv solutions cov_${name}_$road.sol
    done
done << 'EOF'
k k d 0
shifted shifted d 0
unit unit d 0
tiny tiny d 1
w w ds 0
origin origin ds 0
small small ds 0
herd herd ds 0
far far ds 0
far8 far8 ds 0
unheld far ds 1
EOF
check "covariable shifted by 300000: the coefficient" same_effect cov_shifted_d.sol cov_k_d.sol 3
check "covariable shifted by 300000: the animals" same_effect cov_shifted_d.sol cov_k_d.sol 2
check "covariable times 1e-20: the animals" same_effect cov_tiny_d.sol cov_unit_d.sol 2
for road in d s; do
    sed 's/^OPTION maxrounds .*/OPTION maxrounds 5/' population.par > none_$road.par
    [ $road = s ] && echo "OPTION use_kelpo" >> none_$road.par
    "$prog" none_$road.par > none_$road.out 2>&1
    check "no covariable, road $road: exit status 0" [ $? -eq 0 ]
    mv solutions none_$road.sol
    check "covariable 10^7 + w, road $road: the coefficient" \
        same_effect cov_origin_$road.sol cov_w_$road.sol 3
    check "covariable 10^7 + w, road $road: the animals" \
        same_effect cov_origin_$road.sol cov_w_$road.sol 2
    check "covariable 1e-8 w, road $road: the animals" \
        same_effect cov_small_$road.sol cov_w_$road.sol 2
    check "covariable 3 x herd-year + 1, road $road: the animals without it" \
        same_effect cov_herd_$road.sol none_$road.sol 2 1.000001e-6
    check "covariable 3 x herd-year + 1, road $road: the herd-years with it, those without it" \
        same_herd_years cov_herd_$road.sol none_$road.sol
    check "covariable 10^8 + w, road $road: the coefficient of the values read" \
        same_effect cov_far_$road.sol cov_far8_$road.sol 3
    check "covariable 10^8 + w, road $road: the animals of the values read" \
        same_effect cov_far_$road.sol cov_far8_$road.sol 2
    check "covariable 10^8 + w without the herd-years, road $road: no solutions" \
        [ ! -e cov_unheld_$road.sol ]
    check "covariable 10^8 + w without the herd-years, road $road: the stop names it" grep -qE \
        "^ factorize_round: 1 covariable equations hold values too far from 0 against their spread .*; the first is trait 2, effect 3, level 1, diagonal [0-9.e+]+, spread [0-9.e+]+\$" \
        cov_unheld_$road.out
    check "covariable 10^8 + w without the herd-years, road $road: centre it" grep -qE \
        "^ centre the covariable of effect 3: subtract a constant such as its mean 100000[0-9.]+ from its values\$" \
        cov_unheld_$road.out
done
# A covariable in small units in the single-step example on the supernodal road: 1.6e-8 k has a
# diagonal of 1.2e-10, above the solver's absolute pivot tolerance, but its reference diagonal
# after the herd-years and the genomic block falls below it: the solver dropped it (coefficient 0,
# status 0) while the default road keeps it. It gives the coefficient of k / 1.6e-8 and the
# animals of k.
for v in k small; do
    awk -v v=$v '{ k = (NR - 1) * 37 % 200; print $0, sprintf("%.9g", v == "k" ? k : 1.6e-8 * k) }' \
        data.txt > ss_cov_$v.txt
    sed "s/^data.txt\$/ss_cov_$v.txt/; /^NUMBER_OF_EFFECTS\$/{n;s/.*/3/}; /# animal\$/a 0 5 1 cov
         s/^OPTION maxrounds .*/OPTION maxrounds 5/" single_step.par > ss_cov_$v.par
    echo "OPTION use_kelpo" >> ss_cov_$v.par
    "$prog" ss_cov_$v.par > ss_cov_$v.out 2>&1
    check "single-step, covariable $v, supernodal road: exit status 0" [ $? -eq 0 ]
    mv solutions ss_cov_$v.sol
done
check "single-step, covariable 1.6e-8 k, supernodal road: the animals of k" \
    same_effect ss_cov_small.sol ss_cov_k.sol 2
check "single-step, covariable 1.6e-8 k, supernodal road: the coefficient of k / 1.6e-8" \
    awk 'NR == FNR { if ($1 == 2 && $2 == 3) want = $4 / 1.6e-8; next }
         $1 == 2 && $2 == 3 { d = $4 - want; if (d < 0) d = -d; ok = want > 0 && d < 1e-3 * want }
         END { exit !ok }' \
    ss_cov_k.sol ss_cov_small.sol
finish
