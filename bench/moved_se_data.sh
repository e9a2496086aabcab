#!/usr/bin/env bash
# moved_se_data.sh DIR HERDS [YEARS [RECORDS [SEED [ANIMAL [SEXES]]]]]
# Writes a generated herd model into DIR: data.txt, ped.txt and two parameter files.
#  - herd.par: herd + herd-year nested in herd + a covariable x + a covariable z nested in herd
#    (+ the animal), trait 2 only, OPTION sol se: the herd effect is redundant beside the
#    herd-years nested in it, so each herd's equations form a dependent set, and where the
#    ordering drops a herd level the centred covariables' shifts of that level are moved to its
#    herd-years;
#  - nohd.par: the same model without the herd effect (its levels are no longer dependent).
# Every herd has YEARS years (default 4) of RECORDS records each (default 5), one animal a record
# whose sire comes from a pool of HERDS / 2 + 10 sires shared by all herds (so the herds are
# connected through the sires); ANIMAL 0 leaves the animal effect out. SEXES (default 0) above 0
# adds a fixed effect of that many levels that crosses the herds (a sex or a parity; each record
# draws one), placed after z in both models. Columns of data.txt: animal, herd, herd-year, trait
# 1 (0: missing), trait 2, x (near 200), z (near 35, its mean differing from herd to herd) and,
# with SEXES, the sex.
set -eu
dir=$1
herds=$2
years=${3:-4}
records=${4:-5}
seed=${5:-20231217}
animal=${6:-1}
sexes=${7:-0}
mkdir -p "$dir"
sires=$((herds / 2 + 10))
# Park and Miller's generator in whole numbers below 2^53, so that every awk writes the same
# files.
awk -v H="$herds" -v Y="$years" -v R="$records" -v S="$sires" -v seed="$seed" -v X="$sexes" \
    -v data="$dir/data.txt" -v ped="$dir/ped.txt" '
function u() { s = (s * 16807) % 2147483647; return s / 2147483647 }
BEGIN {
    s = seed
    for (k = 1; k <= S; k++) printf "%d 0 0\n", k > ped
    id = S
    for (h = 1; h <= H; h++) {
        hh = 12 * (u() - 0.5)
        zh = 35 + 8 * (u() - 0.5)
        for (y = 1; y <= Y; y++) {
            hy = (h - 1) * Y + y
            hye = 6 * (u() - 0.5)
            for (r = 1; r <= R; r++) {
                id++
                sire = int(u() * S) + 1
                printf "%d %d 0\n", id, sire > ped
                x = 200 + 60 * (u() - 0.5)
                z = zh + 6 * (u() - 0.5)
                e = 10 * (u() + u() + u() - 1.5)
                yv = 50 + hh + hye + 0.4 * (x - 200) - 1.5 * (z - 35) + e
                if (X > 0) {
                    sex = int(u() * X) + 1
                    printf "%d %d %d 0 %.3f %.2f %.3f %d\n", id, h, hy, yv + 3 * sex, x, z, sex > data
                } else {
                    printf "%d %d %d 0 %.3f %.2f %.3f\n", id, h, hy, yv, x, z > data
                }
            }
        }
    }
    print id > (data ".animals")
}'
animals=$(cat "$dir/data.txt.animals")
rm -f "$dir/data.txt.animals"

# write_par WITH_HERD: the parameter file, with or without the herd effect.
write_par() {
    local with_herd=$1 neff=3
    [ "$with_herd" = 1 ] && neff=$((neff + 1))
    [ "$animal" = 1 ] && neff=$((neff + 1))
    [ "$sexes" -gt 0 ] && neff=$((neff + 1))
    {
        printf 'DATAFILE\ndata.txt\nNUMBER_OF_TRAITS\n2\nNUMBER_OF_EFFECTS\n%d\n' $neff
        printf 'OBSERVATION(S)\n4 5\nWEIGHT(S)\n\nEFFECTS:\n'
        [ "$with_herd" = 1 ] && echo "0 2 $herds cross"
        echo "0 3 $((herds * years)) cross"
        echo "0 6 1 cov"
        echo "0 7 $herds cov 0 2"
        [ "$sexes" -gt 0 ] && echo "0 8 $sexes cross"
        [ "$animal" = 1 ] && echo "0 1 $animals cross"
        printf 'RANDOM_RESIDUAL\n1 0\n0 40\n'
        if [ "$animal" = 1 ]; then
            printf 'RANDOM_GROUP\n%d\nRANDOM_TYPE\nadd_animal\nFILE\nped.txt\n' $neff
            printf '(CO)VARIANCES\n1 0\n0 20\n'
        fi
        printf 'OPTION maxrounds 1\nOPTION sol se\n'
    }
}
write_par 1 > "$dir/herd.par"
write_par 0 > "$dir/nohd.par"
