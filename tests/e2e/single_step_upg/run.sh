#!/usr/bin/env bash
# Single-step evaluation with unknown parent groups (add_an_upg, add_an_upgi) against the same
# model written as a user matrix: the relationship inverse over animals and groups in its
# transformed form [[Hi, -Hi Q], [-Q' Hi, Q' Hi Q]], Hi the A-inverse of the pedigree without
# groups (the lines' own factors) plus the run's genomic block, made by numpy from the block the
# run saves (tests/tools/single_step_upg_reference.py, which also shows the matrix positive
# semi-definite). Herd and animal effects of both traits (trait 1 a threshold trait, 3 rounds),
# 40 animals, groups 41 to 44, 28 genotyped animals; two founders without groups make every
# equation estimable, so fitted values, animal and group solutions must all agree: on both roads,
# with APY, and with the block's weights. Then a random group of direct and maternal effects
# (ssm.par, data_mat.txt: the dam of the record's animal as a third effect, correlated with the
# animal): the group terms between the two members; not all of its maternal equations are
# estimable, so only the fitted values (herd-year + animal + maternal of the dam) must agree.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$here"/ss[um].par "$here"/ped_upg*.txt "$here"/data*.txt "$here"/genotypes.snp* "$here"/user_*.txt .
tol=2e-5
# the model's parameter file, its data and the number of solutions it writes
par=ssu.par data=data.txt nsol=94

# single NAME TYPE PEDIGREE OPTION-LINES...: the single-step run with random type add_an_TYPE
# (upg or upgi) on the pedigree file, its "solutions" kept as NAME.sol.
single() {
    local name=$1 type=$2 ped=$3
    shift 3
    sed "s/^add_an_upg\$/add_an_$type/; s/^ped_upg.txt\$/$ped/" $par > "$name.par"
    for line in "$@"; do echo "$line" >> "$name.par"; done
    "$prog" "$name.par" > "$name.txt" 2>&1
    local rc=$?
    mv solutions "$name.sol" 2> /dev/null
    return $rc
}
# user NAME MATRIX OPTION-LINES...: the same model with the user matrix in place of the pedigree
# and the genotypes.
user() {
    local name=$1 matrix=$2
    shift 2
    sed "s/^add_an_upg\$/user_file/; s/^ped_upg.txt\$/$matrix/; /^OPTION SNP_file/d" $par \
        > "$name.par"
    for line in "$@"; do echo "$line" >> "$name.par"; done
    "$prog" "$name.par" > "$name.txt" 2>&1
    local rc=$?
    mv solutions "$name.sol" 2> /dev/null
    return $rc
}
# agree WHAT A B: WHAT (fitted: herd-year plus animal plus maternal of the dam, when the model
# has one, per record and trait; animals: levels 1 to 40 of effect 2; groups: levels 41 to 44)
# of the two "solutions" within tol.
agree() {
    awk -v what="$1" -v tol=$tol -v nsol=$nsol '
        FILENAME == ARGV[1] { animal[FNR] = $1; herd[FNR] = $2; dam[FNR] = $5; nrec = FNR; next }
        FNR == 1 { f++; next }
        { s[f, $1, $2, $3] = $4; seen[f]++ }
        function diff(x) { if (x < 0) x = -x; if (x > tol) { bad = 1 } ; return x }
        END {
            if (seen[1] != nsol || seen[2] != nsol) { print "solutions missing"; exit 1 }
            for (t = 1; t <= 2; t++) {
                if (what == "fitted") for (r = 1; r <= nrec; r++)
                    diff(s[1, t, 1, herd[r]] + s[1, t, 2, animal[r]] + s[1, t, 3, dam[r]] \
                         - s[2, t, 1, herd[r]] - s[2, t, 2, animal[r]] - s[2, t, 3, dam[r]])
                if (what == "animals") for (l = 1; l <= 40; l++) diff(s[1, t, 2, l] - s[2, t, 2, l])
                if (what == "groups") for (l = 41; l <= 44; l++) diff(s[1, t, 2, l] - s[2, t, 2, l])
            }
            exit bad
        }' $data "$2" "$3"
}

# cases WHAT...: the rows on standard input, name | type (pedigree ped_TYPE.txt) | options of the
# single-step run | user matrix | options of the user run; each run's WHAT equal (OPTION use_kelpo
# is read only in runs that name genotypes; the user run has no additive group, so nothing reads
# them).
cases() {
while IFS='|' read -r name type sopts matrix uopts; do
    [ -n "$name" ] || continue
    IFS=';' read -r -a s_lines <<< "$sopts"
    IFS=';' read -r -a u_lines <<< "$uopts"
    single "$name" "$type" "ped_$type.txt" "${s_lines[@]}"
    check "$name: exit status of the single-step run" [ $? -eq 0 ]
    user "u_$name" "$matrix" "${u_lines[@]}"
    check "$name: exit status of the user-matrix run" [ $? -eq 0 ]
    for what in "$@"; do
        check "$name: $what equal the user-matrix form" agree $what "$name.sol" "u_$name.sol"
    done
done
}
cases fitted animals groups << 'CASES'
plain|upg|OPTION saveGimA22iRen|user_upg.txt|
kelpo|upgi|OPTION use_kelpo|user_upgi.txt|OPTION SNP_file genotypes.snp;OPTION use_kelpo
apy|upg|OPTION Apy 1 3 p.eq.1|user_apy.txt|
weighted|upg|OPTION wGimA22i 0.8|user_weighted.txt|
apart|upg|OPTION sameWeights 0;OPTION wGi 0.9;OPTION wA22i -0.7|user_apart.txt|
CASES

# The group of direct and maternal effects, the block weighted 0.01 (a weight at which the
# equations without the group terms between the members still ran).
par=ssm.par data=data_mat.txt nsol=182
cases fitted << 'CASES'
maternal|upg|OPTION wGimA22i 0.01|user_mat_upg.txt|
maternal_kelpo|upgi|OPTION wGimA22i 0.01;OPTION use_kelpo|user_mat_upgi.txt|OPTION SNP_file genotypes.snp;OPTION use_kelpo
maternal_apy|upg|OPTION wGimA22i 0.01;OPTION Apy 1 3 p.eq.1;OPTION use_kelpo|user_mat_apy.txt|OPTION SNP_file genotypes.snp;OPTION use_kelpo
CASES
par=ssu.par data=data.txt nsol=94

# The user matrices hold the genomic block of this fixture: a change of G shows here first.
check "saved genomic block equals the one of the user matrices" awk -v tol=1e-9 '
    NR == FNR { want[$1 " " $2] = $3; next }
    { n++; d = $3 - want[$1 " " $2]; if (d < 0) d = -d; if (d > tol) bad = 1 }
    END { exit bad || n != 406 }' "$here/expected_gima22i_ren.txt" GimA22i_ren.txt

# The group terms are made in round 1 and added in every round without a word.
check "group terms built once" diff <(grep -A5 '^ Building the exact UPG' plain.txt) - << 'LINES'
 Building the exact UPG contributions to LHS
   maximum animal ID   =          40
   maximum sire/dam ID =          44
   the number of UPGs  =           4
 Computing Q and (Gi-A22i)*Q
  Added the contributions to LHS.
LINES
check "one report in three rounds" [ "$(grep -c 'Added the contributions to LHS' plain.txt)" -eq 1 ]

# Without groups in the pedigree there is nothing to add, said once.
awk '{ for (k = 2; k <= 3; k++) if ($k > 40) $k = 0; print }' ped_upg.txt > ped_nogroups.txt
single nogroups upg ped_nogroups.txt
check "no groups: exit status" [ $? -eq 0 ]
check "no groups: said once" [ "$(grep -c '^ No UPGs - do nothing.$' nogroups.txt)" -eq 1 ]
finish
