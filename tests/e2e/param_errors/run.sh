#!/usr/bin/env bash
# One bad parameter file per message of the reader: each stops with its message, exit status 1,
# and no "solutions". The good file itself runs (one round).
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$here/good.par" . && cp "$here/../mrode/mrode31.dat" d.dat && cp "$here/../mrode/mrode31.ped" p.ped

# expect_stop NAME MESSAGE PARFILE: exit status 1, the message on the console, no "solutions".
expect_stop() {
    rm -f solutions
    "$prog" "$3" > out.txt 2>&1
    local rc=$?
    if [ $rc -ne 1 ]; then fail "$1: exit status $rc"; return; fi
    if ! grep -qF -- "$2" out.txt; then fail "$1: no [$2] in"; cat out.txt; return; fi
    if [ -e solutions ]; then fail "$1: solutions written"; return; fi
    pass
}
# case NAME MESSAGE SED-SCRIPT: the good file edited by sed.
case_sed() {
    sed "$3" good.par > bad.par
    expect_stop "$1" "$2" bad.par
}

expect_stop "no file" 'There is no such parameter file."missing.par"' missing.par
printf '# only\n  # comments\n' > empty.par
expect_stop "empty" "INPUT FILE EMPTY" empty.par
case_sed datafile "DATAFILE not found" 's/^DATAFILE$/DATA_FILE/'
case_sed "data file" "There is no such data file: nofile.dat" 's/^d.dat$/nofile.dat/'
case_sed traits "NUMBER_OF_TRAITS not found" 's/^NUMBER_OF_TRAITS$/TRAITS/'
case_sed effects "NUMBER_OF_EFFECTS not found" 's/^NUMBER_OF_EFFECTS$/EFFECTS/'
case_sed observations " OBSERVATION(S) not found" 's/^OBSERVATION(S)$/OBSERVATIONS/'
case_sed "observation count" " numbers expected after OBSERVATION(S)" 's/^3 4$/3/'
case_sed weights " WEIGHT(S) not found" 's/^WEIGHT(S)$/WEIGHTS/'
case_sed "weight count" "or 'ntrait' numbers (different weights for each trait)" \
    '/^WEIGHT(S)$/{n;s/^$/5 5 5/}'
case_sed "EFFECTS:" " EFFECTS: not found" 's/^EFFECTS:$/EFFECTS/'
case_sed "effect fields" "too few or too many numbers for effect" 's/^0 2 2 cross$/0 2 2 cross 1/'
case_sed residual " RANDOM_RESIDUAL not found" 's/^RANDOM_RESIDUAL$/RESIDUAL/'
case_sed "residual numbers" "error reading RANDOM_RESIDUAL variances" 's/^0 40$/0 abc/'
case_sed "group line" "line after RANDOM_GROUP has too few or too many numbers" \
    '/^RANDOM_GROUP$/{n;s/^2$/1 2 3/}'
case_sed "group range" " after RANDOM_GROUP out of range" '/^RANDOM_GROUP$/{n;s/^2$/3/}'
case_sed "group order" " should be consecutive" '/^RANDOM_GROUP$/{n;s/^2$/2 1/}'
case_sed "random type" " RANDOM_TYPE not found" 's/^RANDOM_TYPE$/TYPE/'
case_sed add_an_mf "use add_an_meta instead" 's/^add_animal$/add_an_mf/'
case_sed "unknown type" " user_file, user_file_inv, or par_domin" 's/^add_animal$/add_animals/'
case_sed file "FILE for random effect " 's/^FILE$/FILES/'
case_sed "group file" "There is no such pedigree/user-supplied file: nofile.ped" 's/^p.ped$/nofile.ped/'
case_sed covariances " (CO)VARIANCES not found" 's/^(CO)VARIANCES$/VARIANCES/'
case_sed "group numbers" "error reading variances for effect " 's/^0 20$/0 x/'
{ cat good.par; printf '\nRANDOM_GROUP\n1\nRANDOM_TYPE\ndiagonal\nFILE\n\n(CO)VARIANCES\n1 0\n0 1\n'; } > twice.par
expect_stop "group count" "       just read the first 1 random effect(s) only." twice.par
{
    printf 'DATAFILE\nd.dat\nNUMBER_OF_TRAITS\n2\nNUMBER_OF_EFFECTS\n36\nOBSERVATION(S)\n3 4\nWEIGHT(S)\n\nEFFECTS:\n'
    for e in $(seq 36); do echo "1 1 8 cross"; done
    printf 'RANDOM_RESIDUAL\n1 0 0 1\nRANDOM_GROUP\n%s\nRANDOM_TYPE\ndiagonal\nFILE\n\n(CO)VARIANCES\n' "$(seq -s ' ' 36)"
} > wide.par
expect_stop maxcorr "maxcorr should be increased to at least" wide.par
# Refused when read: observation position 0 and counts that are not integers.
case_sed "observation position 0" "observation position must be at least" 's/^3 4$/0 4/'
case_sed "count not a number" "not an integer in the parameter file, NUMBER_OF_TRAITS: two" \
    '/^NUMBER_OF_TRAITS$/{n;s/.*/two/}'

# Genotypes named but absent: the set-up stops on the missing file.
{ cat good.par; echo "OPTION SNP_file snp.txt"; } > snp.par
expect_stop "genotypes named" 'Error in open "snp.txt" file not exist' snp.par
{ cat good.par; echo "OPTION SNP_file snp.txt"; echo "OPTION PLINK_file x"; } > snp2.par
expect_stop "two genotype inputs" " Exclusively specify either SNP_file, PLINK_file, or PLINK_bfile." snp2.par

rm -f solutions
{ cat good.par; echo "OPTION maxrounds 1"; } > one.par
"$prog" one.par > out.txt
check "the good file runs" [ $? -eq 0 -a -e solutions ]
finish
