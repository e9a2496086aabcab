#!/usr/bin/env bash
# moved_se_crossed_data.sh DIR BLOCKS A B RECORDS [SEED]
# Writes a generated model of two crossed fixed effects into DIR: data.txt, ped.txt and two
# parameter files. The levels come in BLOCKS disconnected blocks of A levels of effect a and B
# levels of effect b; each of RECORDS records a block falls in its block (records spread evenly)
# with a random a and b level of it, so every block holds one dependency (the a levels' sum is
# the b levels'), and the levels of a block form one dependent set of up to A + B equations.
#  - se.par: a + b + a covariable x + a covariable z nested in b + the animal, trait 2 only,
#    OPTION sol se: where the ordering drops a level of b, z's shift there is moved along the
#    block;
#  - plain.par: the same model without OPTION sol se;
#  - nomove.par: a + b + x + the animal with OPTION sol se: nothing to move, the cost of the
#    sparse inverse alone beside the others.
# One animal a record, its sire from a pool of RECORDS / 20 + 10 sires shared by all blocks.
# Columns of data.txt: animal, a, b, trait 1 (0: missing), trait 2, x (near 200), z (near 35, its
# mean differing from b level to b level).
set -eu
dir=$1
blocks=$2
alev=$3
blev=$4
records=$5
seed=${6:-20231219}
mkdir -p "$dir"
sires=$((records / 20 + 10))
# Park and Miller's generator in whole numbers below 2^53, so that every awk writes the same
# files.
awk -v K="$blocks" -v A="$alev" -v B="$blev" -v N="$records" -v S="$sires" -v seed="$seed" \
    -v data="$dir/data.txt" -v ped="$dir/ped.txt" '
function u() { s = (s * 16807) % 2147483647; return s / 2147483647 }
BEGIN {
    s = seed
    for (k = 1; k <= S; k++) printf "%d 0 0\n", k > ped
    for (j = 1; j <= K * A; j++) ea[j] = 12 * (u() - 0.5)
    for (j = 1; j <= K * B; j++) { eb[j] = 8 * (u() - 0.5); zb[j] = 35 + 8 * (u() - 0.5) }
    id = S
    for (r = 1; r <= N; r++) {
        k = (r - 1) % K
        # The first 2 max(A, B) - 1 records of a block chain its levels together (a_m b_m a_m+1 ..., the
        # index of b wrapping); the rest fall at random.
        q = int((r - 1) / K)
        if (q < 2 * (A > B ? A : B) - 1) {
            ia = int((q + 1) / 2) % A
            ib = int(q / 2) % B
        } else {
            ia = int(u() * A)
            ib = int(u() * B)
        }
        a = k * A + ia + 1
        b = k * B + ib + 1
        id++
        sire = int(u() * S) + 1
        printf "%d %d 0\n", id, sire > ped
        x = 200 + 60 * (u() - 0.5)
        z = zb[b] + 6 * (u() - 0.5)
        e = 10 * (u() + u() + u() - 1.5)
        yv = 50 + ea[a] + eb[b] + 0.4 * (x - 200) - 1.5 * (z - 35) + e
        printf "%d %d %d 0 %.3f %.2f %.3f\n", id, a, b, yv, x, z > data
    }
}'
animals=$((sires + records))

# write_par SE NESTED: the parameter file, with or without OPTION sol se and z.
write_par() {
    printf 'DATAFILE\ndata.txt\nNUMBER_OF_TRAITS\n2\nNUMBER_OF_EFFECTS\n%d\n' $(($2 ? 5 : 4))
    printf 'OBSERVATION(S)\n4 5\nWEIGHT(S)\n\nEFFECTS:\n'
    echo "0 2 $((blocks * alev)) cross"
    echo "0 3 $((blocks * blev)) cross"
    echo "0 6 1 cov"
    [ "$2" = 1 ] && echo "0 7 $((blocks * blev)) cov 0 3"
    echo "0 1 $animals cross"
    printf 'RANDOM_RESIDUAL\n1 0\n0 40\n'
    printf 'RANDOM_GROUP\n%d\nRANDOM_TYPE\nadd_animal\nFILE\nped.txt\n' $(($2 ? 5 : 4))
    printf '(CO)VARIANCES\n1 0\n0 20\n'
    printf 'OPTION maxrounds 1\n'
    [ "$1" = 1 ] && printf 'OPTION sol se\n'
    return 0
}
write_par 1 1 > "$dir/se.par"
write_par 0 1 > "$dir/plain.par"
write_par 1 0 > "$dir/nomove.par"
