#!/usr/bin/env bash
# The equations a round's factorisation finds dependent and sets to 0 are said on the console,
# in the same words on the default road and on the supernodal one (OPTION use_kelpo, read in
# runs with genotypes), once when every round drops the same ones; a model that drops none says
# nothing. In the examples: unknown parent groups beside the herd-years leave one dependent
# equation per trait (a constant added to every group and animal and taken from every
# herd-year changes nothing); a covariable of trait 2 that is 3 x herd-year + 1 one of trait 2;
# the example without groups or covariables none.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
ex="$here/../../../examples"
cp "$ex"/{single_step.par,upg.par,data.txt,ped.txt,ped_upg.txt,genotypes.snp,genotypes.snp_XrefID} .
export OMP_NUM_THREADS=1

# The covariable 3 x herd-year + 1 in column 5, for trait 2 only.
awk '{ print $0, 3 * $2 + 1 }' data.txt > data_cov.txt
sed 's/^data.txt$/data_cov.txt/; /^NUMBER_OF_EFFECTS$/{n;s/.*/3/}; /# animal$/a 0 5 1 cov' \
    single_step.par > cov.par

# zero_at SOLUTIONS CONSOLE: every equation the console names has the solution 0.
zero_at() {
    awk 'NR == FNR { if (sub(/^   trait /, "")) { gsub(/[,:]/, ""); want[$1 " " $3 " " $5] = 1 }
                     next }
         FNR > 1 && ($1 " " $2 " " $3) in want { n++; if ($4 != 0) bad = 1 }
         END { exit bad || n != length(want) || n == 0 }' "$2" "$1"
}

# Rows: NAME, PARAMETER FILE, ROAD (d default, s supernodal), EQUATIONS FOUND DEPENDENT, THE
# EFFECTS WHOSE LEVELS MAY BE NAMED (a dependent set: which one is dropped, the ordering decides).
while read -r name par road count effects; do
    { cat $par.par
      [ $par = upg ] && echo "OPTION SNP_file genotypes.snp"
      [ $road = s ] && echo "OPTION use_kelpo"
    } > $name.par
    "$prog" $name.par > $name.out 2>&1
    check "$name: exit status 0" [ $? -eq 0 ]
    said=$(grep -c '^ factorize_round:' $name.out)
    names=$(grep -c '^   trait ' $name.out)
    if [ "$count" -eq 0 ]; then
        check "$name: nothing said" [ "$said" -eq 0 -a "$names" -eq 0 ]
    else
        check "$name: said once in 10 rounds" [ "$said" -eq 1 ]
        if [ "$count" -eq 1 ]; then
            words="1 equation dependent on the others and set its solution to 0:"
        else
            words="$count equations dependent on the others and set their solutions to 0:"
        fi
        check "$name: the count" grep -qxF " factorize_round: round 1 found $words" $name.out
        check "$name: each named" [ "$names" -eq "$count" ]
        check "$name: the named ones lie in the dependent set" \
            [ -z "$(grep '^   trait ' $name.out | grep -vE "^   trait [12], effect [$effects], level [0-9]+(: the covariable lies in the span of the other effects)?\$")" ]
        check "$name: only a covariable said to be one" \
            [ -z "$(grep '^   trait .*, effect [12], .*: the covariable' $name.out)" ]
        check "$name: a named equation's solution is 0" zero_at solutions $name.out
    fi
    rm -f solutions
done << 'EOF'
upg_d upg d 2 12
upg_s upg s 2 12
cov_d cov d 1 13
cov_s cov s 1 13
ss_d single_step d 0 -
ss_s single_step s 0 -
EOF
# A covariable in the span of class effects is the equation set to 0, whichever class holds its
# centring, and every equation said to be set to 0 reads 0 in "solutions" (a level of the class
# that holds the centring among them), every 0 of trait 2 said: herd-years nested in 3 regions
# (trait 2; each region the sum of its herd-years: 3 dependent equations), with a covariable,
# the first effect, that is 3 x herd-year + 1 (in the herd-years' span) or 2 x region + 5 (in
# the regions' span, while the first class effect, which holds it, is the other one): the
# animals are those of the model without the covariable. A covariable near 1000 that varies
# within the herd-years is kept while levels of the herd-years that hold it are dropped: those
# read 0 too, and the animals are those of the same values less 1000.
awk '{ r = int(($2 - 1) / 30) + 1; x = (NR * 37) % 11 * 0.5 + 0.1 * $2
       print $1, $2, $3, $4, 3 * $2 + 1, r, 2 * r + 5, 1000 + x, x }' data.txt > data_reg.txt
# model NAME COVARIABLE-COLUMN CLASS-LINES...: single_step.par with these effects, the animal last.
model() {
    local name=$1 column=$2
    shift 2
    local n=$(($# + 1))
    { echo "DATAFILE"; echo "data_reg.txt"
      sed -n '/^NUMBER_OF_TRAITS$/,/^NUMBER_OF_EFFECTS$/p' single_step.par
      echo $((n + (column > 0 ? 1 : 0)))
      sed -n '/^OBSERVATION(S)$/,/^EFFECTS:$/p' single_step.par
      [ "$column" -gt 0 ] && echo "0 $column 1 cov"
      printf '%s\n' "$@"
      echo "1 1 3000 cross"
      sed -n '/^RANDOM_RESIDUAL$/,/^RANDOM_GROUP$/p' single_step.par
      echo $((n + (column > 0 ? 1 : 0)))
      sed -n '/^RANDOM_TYPE$/,$p' single_step.par
    } > $name.par
}
# animals SOLUTIONS EFFECT: the animal effect's lines, as "trait 0 level solution" under a header.
animals() {
    echo "trait/effect level  solution"
    awk -v e="$2" 'FNR > 1 && $2 == e { print $1, 0, $3, $4 }' "$1"
}
# zeros_said SOLUTIONS CONSOLE: trait 2's solutions of 0 among the fixed effects (1-3) are as many
# as the equations named.
zeros_said() {
    [ "$(awk 'FNR > 1 && $1 == 2 && $2 <= 3 && $4 == 0' "$1" | wc -l)" -eq "$(grep -c '^   trait ' "$2")" ]
}
# Rows: NAME, COVARIABLE COLUMN, EQUATIONS SAID, THE COVARIABLE AMONG THEM (1/0), THE RUN WHOSE
# ANIMALS ARE THE SAME, THE TWO CLASS EFFECTS (comma between them).
for road in d s; do
    model base_$road 0 "0 6 3 cross" "2 2 90 cross"
    model within_centred_$road 9 "2 2 90 cross" "0 6 3 cross"
    for base in base within_centred; do
        [ $road = s ] && echo "OPTION use_kelpo" >> ${base}_$road.par
        "$prog" ${base}_$road.par > ${base}_$road.out 2>&1
        check "${base}_$road: exit status 0" [ $? -eq 0 ]
        animals solutions $([ $base = base ] && echo 3 || echo 4) > ${base}_$road.animals
    done
    while read -r name column count named base classes; do
        IFS=, read -r first second <<< "$classes"
        model ${name}_$road $column "$first" "$second"
        [ $road = s ] && echo "OPTION use_kelpo" >> ${name}_$road.par
        rm -f solutions
        "$prog" ${name}_$road.par > ${name}_$road.out 2>&1
        check "${name}_$road: exit status 0" [ $? -eq 0 ]
        check "${name}_$road: $count equations said" grep -qxF \
            " factorize_round: round 1 found $count equations dependent on the others and set their solutions to 0:" ${name}_$road.out
        if [ "$named" = 1 ]; then
            check "${name}_$road: the covariable among them" grep -qxF \
                "   trait 2, effect 1, level 1: the covariable lies in the span of the other effects" ${name}_$road.out
        else
            check "${name}_$road: the covariable kept" [ "$(awk '$1 == 2 && $2 == 1 { print $4 }' solutions)" != 0.000000 ]
        fi
        check "${name}_$road: a named equation's solution is 0" zero_at solutions ${name}_$road.out
        check "${name}_$road: every 0 set is named" zeros_said solutions ${name}_$road.out
        animals solutions 4 > ${name}_$road.animals
        check "${name}_$road: the animals of ${base}_$road" \
            same_solutions ${name}_$road.animals ${base}_$road.animals 2e-6
    done << 'EOF_ROWS'
region_herd 5 4 1 base 0 6 3 cross,2 2 90 cross
herd_region 5 4 1 base 2 2 90 cross,0 6 3 cross
region_cov 7 4 1 base 2 2 90 cross,0 6 3 cross
within 8 3 0 within_centred 2 2 90 cross,0 6 3 cross
EOF_ROWS
done
finish
