#!/usr/bin/env bash
# A covariable's coefficient and the class effects beside it, against a dense 8-byte solve of
# the values as 4-byte reals read them (reference.txt, made by
# tests/tools/covariable_centring_reference.py from the same data). Herd + covariable for trait 2
# (trait 1 has no records and no covariance to trait 2, so trait 2's solutions are the least
# squares ones); the animals of the example's pedigree for trait 1 alone, so that the supernodal
# road (single-step, OPTION use_kelpo) runs the same model. Rows: far from 0 (10^7, 10^8 + a
# spread of 1000), constant within each herd (dependent: the coefficient 0 and the herds' means),
# and near-dependent (2000 + herd sd 1 + within sd 0.02, 0.002, 0.0006; 1000 + herds over 450
# units + within sd 0.01, which 4-byte values still tell apart), and a first record alone in a
# herd of its own with a value far from the others (its herd takes it whole: the slope is the
# others'). Each file runs as written and with its records in reverse order: the constant a
# covariable is centred at belongs to the data, not to their order.
# The sums of squares about 0 kept too few digits of the spread: the herds at 10^7 and 10^8 were
# off by 0.03 and 2, the supernodal road kept a covariable constant within herds (a coefficient
# of rounding, every herd shifted), and within sd 0.02 to 0.0006 gave other slopes or dropped it.
# Centred at the first value met, a far first value wrote the slope 0 (the covariable taken for
# one in its herds' span), and sd 0.01 at 1000 was named as lying in that span and set to 0.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
ex="$here/../../../examples"
cp "$ex"/{ped.txt,genotypes.snp,genotypes.snp_XrefID} .
export OMP_NUM_THREADS=1

# data N HERDS ORIGIN BETWEEN WITHIN SLOPE FAR: the reference script's lines, in the same
# arithmetic; FAR "-" for no lone first record.
data() {
    awk -v n="$1" -v H="$2" -v O="$3" -v B="$4" -v S="$5" -v K="$6" -v F="$7" 'BEGIN {
        if (F != "-") printf "1 %d 0 %s %s\n", H + 1, sprintf("%.9g", 50 + (H + 1) % 13), sprintf("%.12g", F)
        for (i = 1; i <= n; i++) {
            h = (i * 7919) % H + 1
            g = ((h * 37) % 101 - 50) / 29.0
            u = ((i * 379) % 1000 - 499.5) / 288.675
            v = ((i * 211) % 100 - 49.5) / 28.87
            x = O + B * g + S * u
            y = 50 + h % 13 + 2 * v + K * S * u
            printf "%d %d 0 %s %s\n", (i * 13) % 3000 + 1, h, sprintf("%.9g", y), sprintf("%.12g", x)
        }
    }'
}

# A parameter file for H herds, with the genotypes and the supernodal road for roads s and S,
# and the standard errors for roads e (default) and S.
params() {
    cat << PAR
DATAFILE
data_$1.txt
NUMBER_OF_TRAITS
2
NUMBER_OF_EFFECTS
3
OBSERVATION(S)
3 4
WEIGHT(S)

EFFECTS:
0 2 $2 cross
0 5 1 cov
1 0 3000 cross
RANDOM_RESIDUAL
1 0
0 64
RANDOM_GROUP
3
RANDOM_TYPE
add_animal
FILE
ped.txt
(CO)VARIANCES
1 0
0 1
OPTION maxrounds 1
PAR
    case $3 in s | S) printf 'OPTION SNP_file genotypes.snp\nOPTION use_kelpo\n' ;; esac
    case $3 in e | S) echo "OPTION sol se" ;; esac
    true
}

# against NAME BTOL HTOL: the coefficient in "solutions" within 1e-6 (and BTOL of it) of the
# reference's, every herd's solution within 1e-6 (and 1e-7 of it, and HTOL of the coefficient
# times the herd's mean value, where the slope itself is known to BTOL only), and their standard
# errors where "solutions" has them (within 1e-6 and BTOL of them). For a dependent row the reference gives each herd's mean:
# the coefficient is 0 and every herd its mean, on both roads, and the covariable is the
# equation set to 0.
against() {
    awk -v row="$1" -v btol="$2" -v htol="$3" '
        FILENAME == ARGV[1] {
            if ($1 == row) {
                if (NF <= 3) { b = $2; want_se = $3 } else { want[$2] = $3; se[$2] = $4; xm[$2] = $5 }
            }
            next
        }
        FNR > 1 && $1 == 2 && $2 == 2 { got_b = $4; got_b_se = $5 }
        FNR > 1 && $1 == 2 && $2 == 1 { got[$3] = $4; if (NF == 5) got_se[$3] = $5 }
        function abs(v) { return v < 0 ? -v : v }
        END {
            for (h in want) {
                if (!(h in got)) { print "herd " h " missing"; exit 1 }
                if (b == "dependent" && got_b != 0) {
                    print "coefficient " got_b " of a dependent covariable"; exit 1
                }
                if (abs(got[h] - want[h]) > 1e-6 + 1e-7 * abs(want[h]) + htol * abs(b * xm[h])) {
                    print "herd " h ": " got[h] ", expected " want[h]; exit 1
                } else if ((h in got_se) && abs(got_se[h] - se[h]) > 1e-6 + btol * se[h]) {
                    print "herd " h ": s.e. " got_se[h] ", expected " se[h]; exit 1
                }
            }
            if (b != "dependent" && abs(got_b - b) > 1e-6 + btol * abs(b)) {
                print "coefficient " got_b ", expected " b; exit 1
            }
            if (b != "dependent" && got_b_se != "" && abs(got_b_se - want_se) > 1e-6 + btol * want_se) {
                print "coefficient s.e. " got_b_se ", expected " want_se; exit 1
            }
        }' "$here/reference.txt" solutions
}

# said_dependent OUT: the covariable alone named as set to 0, the line the dependent rows need.
said_dependent() {
    grep -qxF " factorize_round: round 1 found 1 equation dependent on the others and set its solution to 0:" "$1" &&
        grep -qxF "   trait 2, effect 2, level 1: the covariable lies in the span of the other effects" "$1"
}

# bound_digits OUT: the warning for values beyond 10000 gives its bound on a rebuilt fitted value
# with the digits that matter (three at most: 5.01, not 5.0086205 or 0.0052499999999999995).
bound_digits() {
    local bound
    bound=$(sed -n 's/.* only to within \([^;]*\); centre its values.*/\1/p' "$1")
    [ -n "$bound" ] && [ "$(printf '%s' "$bound" | tr -d '.' | sed 's/^0*//; s/0*$//' | wc -c)" -le 3 ]
}

# Rows: NAME RECORDS HERDS ORIGIN BETWEEN WITHIN SLOPE FAR ROADS BTOL HTOL.
while read -r name n herds origin between within slope far roads btol htol; do
    data "$n" "$herds" "$origin" "$between" "$within" "$slope" "$far" > data_$name.txt
    tac data_$name.txt > data_${name}_r.txt
    [ "$far" = - ] || herds=$((herds + 1))
    for order in "" _r; do
        for road in d s e S; do
            case $roads in *$road*) ;; *) continue ;; esac
            run=$name$order
            params $run $herds $road > ${run}_$road.par
            rm -f solutions
            "$prog" ${run}_$road.par > ${run}_$road.out 2>&1
            check "$run, road $road: exit status 0" [ $? -eq 0 ]
            check "$run, road $road: the dense reference" against $name $btol $htol
            if grep -q "^$name dependent" "$here/reference.txt"; then
                check "$run, road $road: the covariable said set to 0" said_dependent ${run}_$road.out
            else
                check "$run, road $road: nothing said dependent" \
                    [ -z "$(grep '^ factorize_round' ${run}_$road.out)" ]
            fi
            if grep -q ' reaches .* in the data' ${run}_$road.out; then
                check "$run, road $road: the warning's bound in three digits" bound_digits ${run}_$road.out
            fi
            mv solutions ${run}_$road.sol 2> /dev/null
        done
    done
done << 'EOF_ROWS'
near0 1000 50 0 100 10 -19 - dse 1e-7 0
origin7 1000 50 1e7 100 1000 -0.019 - dseS 1e-7 0
origin8 1000 50 1e8 100 1000 -0.0019 - ds 1e-7 0
const0 10000 100 0 1e4 0 0 - ds 1e-7 0
const7 10000 100 1e7 1e4 0 0 - ds 1e-7 0
within02 10000 100 2000 1 0.02 -19 - d 1e-7 0
within002 10000 100 2000 1 0.002 -19 - d 1e-7 0
within0006 10000 100 2000 1 0.0006 -19 - d 1e-7 0
far3000 2000 20 500 20 0.1 20 3000 ds 1e-6 1e-6
far9000 2000 20 500 20 0.1 -1 9000 ds 1e-6 1e-6
sd001 3000 60 1000 130 0.01 -19 - dsS 1e-5 1e-5
const0far 10000 100 0 1e4 0 0 4e5 ds 1e-7 0
EOF_ROWS

# Dependent sets of class effects beside a kept covariable near 200 (dependent_sets.dat, made
# with its reference by tests/tools/dependent_set_reference.py): herd (12) and herd-year nested
# in it (36), and two classes a and b crossed within two blocks that share no level (two
# dependencies), in both orders, beside the animals of the single-step case, with their pedigree
# (road d) or in single-step (roads s and S, S supernodal). The first class effect holds the
# covariable's centring; where the ordering drops levels of it, the rest of their sets are moved
# so that those read 0. Every solution and s.e. of trait 2 against the inverse of the model's
# equations (the covariable as written) less those set to 0, which reference.txt lists as 0 0
# and the run names: the s.e. of the solutions printed. The herd-years' and b's were those of the
# levels at the covariable's mean (herd-year 36: 2.52 against 8.19).
cp "$here"/dependent_sets.dat "$here"/../single_step/{ped.txt,genotypes.snp,genotypes.snp_XrefID} .
# dependent_params ROAD EFFECT...: the model with these fixed effects (class effects, the
# covariable x, the second covariable nested in the herds or the herd-years), then the animal.
dependent_params() {
    local road=$1
    shift
    printf 'DATAFILE\ndependent_sets.dat\nNUMBER_OF_TRAITS\n2\nNUMBER_OF_EFFECTS\n%d\n' $(($# + 1))
    printf 'OBSERVATION(S)\n4 5\nWEIGHT(S)\n\nEFFECTS:\n'
    for effect in "$@"; do
        case $effect in
            herd) echo "0 2 12 cross" ;; hy) echo "0 3 36 cross" ;;
            a) echo "0 7 8 cross" ;; b) echo "0 8 8 cross" ;; x) echo "0 6 1 cov" ;;
            zherd) echo "0 9 12 cov 0 2" ;; zhy) echo "0 9 36 cov 0 3" ;;
        esac
    done
    printf '0 1 48 cross\nRANDOM_RESIDUAL\n1 0\n0 40\nRANDOM_GROUP\n%d\n' $(($# + 1))
    printf 'RANDOM_TYPE\nadd_animal\nFILE\nped.txt\n(CO)VARIANCES\n1 0\n0 20\n'
    printf 'OPTION maxrounds 1\nOPTION sol se\n'
    case $road in s | S) echo "OPTION SNP_file genotypes.snp" ;; esac
    [ "$road" = S ] && echo "OPTION use_kelpo"
    true
}
# against_inverse ROW: trait 2's lines of "solutions" within 1e-6 of the reference (the printed
# digits), every one of them there.
against_inverse() {
    awk -v row="$1" '
        FILENAME == ARGV[1] { if ($1 == row) { want[$2 " " $3] = $4; se[$2 " " $3] = $5 } next }
        function abs(v) { return v < 0 ? -v : v }
        FNR > 1 && $1 == 2 {
            k = $2 " " $3
            if (!(k in want)) next
            seen++
            if (abs($4 - want[k]) > 1e-6) { print "effect, level " k ": " $4 ", expected " want[k]; bad = 1 }
            if (abs($5 - se[k]) > 1e-6) { print "effect, level " k ": s.e. " $5 ", expected " se[k]; bad = 1 }
        }
        END { if (seen != length(want)) { print seen " of " length(want) " lines"; bad = 1 } exit bad }
    ' "$here/dependent_sets_reference.txt" solutions
}
# zeros_named ROW OUT: as many equations said set to 0 as the reference has, and those named
# (the first 5) among them.
zeros_named() {
    local zeros
    zeros=$(awk -v row="$1" '$1 == row && $4 == 0 && $5 == 0 { print $2, $3 }' "$here/dependent_sets_reference.txt")
    grep -q "^ factorize_round: round 1 found $(echo "$zeros" | wc -l) equations dependent" "$2" &&
        [ -z "$(sed -n 's/^   trait 2, effect \([0-9]*\), level \([0-9]*\)$/\1 \2/p' "$2" | grep -vxF "$zeros")" ] &&
        [ -z "$(grep '^   trait 1' "$2")" ]
}
while read -r name roads effects; do
    for road in $(echo $roads | sed 's/./& /g'); do
        run=${name}_$road
        dependent_params $road $effects > $run.par
        rm -f solutions
        "$prog" $run.par > $run.out 2>&1
        check "$run: exit status 0" [ $? -eq 0 ]
        check "$run: the levels set to 0 named" zeros_named $run $run.out
        check "$run: the inverse less the levels set to 0" against_inverse $run
        mv solutions $run.sol 2> /dev/null
    done
done << 'EOF_ROWS'
herd_hy dsS herd hy x
hy_herd dsS hy herd x
ab dsS a b x
ba dsS b a x
zherd dS herd hy x zherd
zhy dS herd hy x zhy
hy_zherd dS hy herd x zherd
EOF_ROWS

# A redundant herd effect at a breeder's size: herd + herd-year nested in it + a covariable + a
# second covariable nested in the herd, 5000 herds of 2 years of 3 records (trait 2, no animal
# effect), against the same model without the herd effect. Each herd's level is dropped and
# its covariables' shifts moved to its herd-years, so every herd-year, covariable and nested
# covariable must read as in the model without the herd, solution and s.e. to their printed
# digits (a last digit that rounds the other way allowed). The s.e. of the moved solutions took
# two n-long columns per moved covariable equation and n m^2 / 2 operations: here 3.2 GB, more
# than the address-space limit of 2 GB the runs get, and the run stopped after its rounds with
# no solutions (at 20,000 herds "needs 145129 MB"); each move now takes its herd's few equations.
herds=5000
awk -v H=$herds 'BEGIN {
    s = 20231217
    for (h = 1; h <= H; h++) {
        s = (s * 16807) % 2147483647; hh = 12 * (s / 2147483647 - 0.5)
        s = (s * 16807) % 2147483647; zh = 35 + 8 * (s / 2147483647 - 0.5)
        for (y = 1; y <= 2; y++) {
            s = (s * 16807) % 2147483647; hye = 6 * (s / 2147483647 - 0.5)
            for (r = 1; r <= 3; r++) {
                s = (s * 16807) % 2147483647; x = 200 + 60 * (s / 2147483647 - 0.5)
                s = (s * 16807) % 2147483647; z = zh + 6 * (s / 2147483647 - 0.5)
                s = (s * 16807) % 2147483647; e = 20 * (s / 2147483647 - 0.5)
                printf "%d %d %d 0 %.3f %.2f %.3f\n", ++n, h, 2 * (h - 1) + y,
                    50 + hh + hye + 0.4 * (x - 200) - 1.5 * (z - 35) + e, x, z
            }
        }
    }
}' > herds.dat
# herd_params WITH_HERD: the model with or without the herd effect.
herd_params() {
    printf 'DATAFILE\nherds.dat\nNUMBER_OF_TRAITS\n2\nNUMBER_OF_EFFECTS\n%d\n' $((3 + $1))
    printf 'OBSERVATION(S)\n4 5\nWEIGHT(S)\n\nEFFECTS:\n'
    [ "$1" = 1 ] && echo "0 2 $herds cross"
    printf '0 3 %d cross\n0 6 1 cov\n0 7 %d cov 0 2\n' $((2 * herds)) $herds
    printf 'RANDOM_RESIDUAL\n1 0\n0 40\nOPTION maxrounds 1\nOPTION sol se\n'
}
# Builds with the address sanitizer cannot run under an address-space limit.
limit="ulimit -v 2000000"
nm "$prog" 2> /dev/null | grep -q __asan_init && limit=true
for with in 0 1; do
    herd_params $with > herds_$with.par
    rm -f solutions
    (eval "$limit"; "$prog" herds_$with.par > herds_$with.out 2>&1)
    check "herds $with: exit status 0" [ $? -eq 0 ]
    mv solutions herds_$with.sol 2> /dev/null
done
# as_without_herd: every line of the model without the herd (effect e) equals the line of effect
# e + 1 with the herd, within one unit of the last printed digit; every herd reads 0 0.
as_without_herd() {
    awk 'function abs(v) { return v < 0 ? -v : v }
        FNR == 1 { next }
        FILENAME == ARGV[1] { want[$1 " " ($2 + 1) " " $3] = $4 " " $5; n++; next }
        $2 == 1 { if ($1 == 2 && ($4 != 0 || $5 != 0)) { print "herd " $3 ": " $4 " " $5; bad = 1 } next }
        { split(want[$1 " " $2 " " $3], w, " "); seen++
          if (abs($4 - w[1]) > 1.5e-6 || abs($5 - w[2]) > 1.5e-6) { print "effect, level " $2 " " $3 ": " $4 " " $5 ", without the herd " w[1] " " w[2]; bad = 1 } }
        END { if (seen != n) { print seen " of " n " lines"; bad = 1 } exit bad }' herds_0.sol herds_1.sol
}
check "herds: the moved solutions and s.e. are those of the model without the herd" as_without_herd
check "herds: every herd named as set to 0" \
    grep -q "^ factorize_round: round 1 found $herds equations dependent on the others" herds_1.out
# The levels' local solves and the rows' variances run on the threads: the same bytes at 4.
rm -f solutions
OMP_NUM_THREADS=4 "$prog" herds_1.par > herds_1_t4.out 2>&1
check "herds: the same solutions file at 4 threads" cmp -s solutions herds_1.sol
finish
