#!/usr/bin/env bash
# Genomic options on Mrode's Example 3.1 with a genotype input named and H_method 1 (no genomic
# block): three parameter files that together carry the genomic options print their echo lines
# (transcripts written from the option tables), and use_kelpo takes the run to the supernodal
# road with the default road's solutions.
set -u
# Results do not depend on the thread count; a small team keeps the tiny runs quick on a busy machine.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$here"/*.par "$here/../mrode/mrode31.dat" "$here/../mrode/mrode31.ped" "$here/../mrode/mrode31.par" .

# The genomic echo: from the tolerance or the genomic heading to the line after the options.
echo_lines() {
    awk '/^ \* tolerance|^ Options read from parameter file for genomic/{p=1}
         /^ Data record length/{p=0} p' "$1"
}
for f in matrices genotypes construction; do
    "$prog" $f.par > $f.out
    check "$f: exit status" [ $? -eq 0 ]
    echo_lines $f.out > $f.echo
    check "$f: echo lines" cmp -s $f.echo "$here/expected_$f.txt"
done

"$prog" mrode31.par > plain.out
check "default road: exit status" [ $? -eq 0 ]
check "default road orders with the sparse package" [ -e tornixe.ord ]
mv solutions solutions_default && rm -f tornixe.ord
{ cat mrode31.par; printf 'OPTION SNP_file geno.txt\nOPTION H_method 1\nOPTION use_kelpo\n'; } > kelpo.par
"$prog" kelpo.par > kelpo.out
check "supernodal road: exit status" [ $? -eq 0 ]
check "supernodal road: no sparse-package ordering" [ ! -e tornixe.ord ]
check "supernodal road: solutions of the default road (1e-6)" \
    same_solutions solutions solutions_default 1e-6

# Without genotype input the genomic options are not read: nothing but the empty line.
{ cat mrode31.par; printf 'OPTION whichG 2\nOPTION use_kelpo\n'; } > nogeno.par
"$prog" nogeno.par > nogeno.out
check "no genotypes: no echo" [ -z "$(echo_lines nogeno.out)" ]
check "no genotypes: default road" [ -e tornixe.ord ]
finish
