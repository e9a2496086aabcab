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

# Options whose words or values would mislead, on the single-step example (30 genotyped animals,
# 1005 markers, one round): a value out of its range stops naming the option and the value; a
# value given to an option that acts only alone is named and its line ignored (GimA22i is still
# saved); the eigenvalues of Z'Z of the centred genotypes are counted above the rounding of zero,
# so the positive ones are the rank, one below the animals; a word snp_svd does not take is named
# (the run stops after the decomposition, as with stop, and saves nothing); old_format beside
# new_format holds, in either order, and the run says so. Each row: the option lines (";"
# between two), the exit status, a line of the run, and the bytes of the GimA22i saved ("-" for
# none): 7290 in the full binary layout (a header and 30 x 30 values), 28800 in the old layout
# (a record of two positions, two identifiers and the value for each of the 900 elements).
# Values the reader takes otherwise than they read, options given no value, and a chromosome the
# map (five chromosomes of 201 markers) does not hold are said, and the run goes on.
cp "$here"/../single_step/{ss.par,ped.txt,data.txt,genotypes.snp,genotypes.snp_XrefID} .
line=$(($(wc -l < ss.par) + 2))
awk 'BEGIN { print "SNP_ID CHR POS"; for (i = 1; i <= 1005; i++) print "m" i, int((i - 1) / 201) + 1, i * 1000 }' > five.map
while IFS='|' read -r option status seen bytes; do
    { cat ss.par; echo "OPTION SaveGmA22Inverse"; printf 'OPTION %s\n' "${option//;/$'\n'OPTION }"; } > row.par
    rm -f GimA22i
    "$prog" row.par > row.out 2>&1
    rc=$?
    check "OPTION $option: exit status $status" [ $rc -eq "$status" ]
    check "OPTION $option: [$seen]" grep -qxF -- "$seen" row.out
    if [ "$bytes" = - ]; then
        check "OPTION $option: no GimA22i" [ ! -e GimA22i ]
    else
        check "OPTION $option: GimA22i saved, $bytes bytes" [ "$(stat -c %s GimA22i 2>/dev/null)" = "$bytes" ]
    fi
done <<ROWS
minfreq -0.1|1| OPTION minfreq takes a minor allele frequency from 0 to 0.5, not -0.1|-
minfreq 0.7|1| OPTION minfreq takes a minor allele frequency from 0 to 0.5, not 0.7|-
maxsnp -5|1| OPTION maxsnp takes the length of the longest genotype line, 1 or more characters, not -5|-
skipGimA22i 1|0| Warning: OPTION skipGimA22i takes no value, not "1", in parameter file row.par, line$(printf '%12d' $line) : the line is ignored|7290
readOrigId 1|0| Warning: OPTION readOrigId takes no value, not "1", in parameter file row.par, line$(printf '%12d' $line) : the line is ignored|7290
snp_eigen|0|    Number of positive eigenvalues: 29 out of 1005|7290
snp_svd memroy|0| Warning: OPTION snp_svd takes stop, file or memory, not "memroy", in parameter file row.par, line$(printf '%12d' $line) : read as OPTION snp_svd stop|-
snp_svd memory|0| Saving singular values to "snp_svd"|7290
new_format;old_format|0| * new_format and old_format both given: old_format holds, matrices are read and saved in the old format|28800
old_format;new_format|0| * new_format and old_format both given: old_format holds, matrices are read and saved in the old format|28800
exclusion_threshold_nb 1.5|0| Warning: OPTION exclusion_threshold_nb takes a whole count, not "1.5", in parameter file row.par, line$(printf '%12d' $line) : read as 1|7290
excludeCHR|0| Warning: OPTION excludeCHR takes chromosome numbers, none given, in parameter file row.par, line$(printf '%12d' $line) : the line is ignored|7290
wld|0| Warning: OPTION wld takes a number, none given, in parameter file row.par, line$(printf '%12d' $line) : the line is ignored|7290
map_file five.map;excludeCHR 6|0| Warning: OPTION excludeCHR names chromosome 6, which the map file five.map does not hold: no marker left out for it|7290
map_file five.map;excludeCHR 5|0| Excluded 201 SNPs from 1 chromosomes: 5 |7290
threshold_duplicate_samples -1|0| Warning: OPTION threshold_duplicate_samples takes a correlation from 0 to 1, not "-1", in parameter file row.par, line$(printf '%12d' $line) : read as given: every pair of genotyped animals whose correlation is above it is listed as a possible duplicate|7290
QMSim 0|0| Warning: OPTION QMSim takes no value, not "0", in parameter file row.par, line$(printf '%12d' $line) : read as OPTION QMSim alone|7290
saveRedped 1|0|   NOTE: OPTION saveRedped saves nothing in this program: the reduced pedigree is saved only in the mode without direct inversion of A22 (OPTION noA22directinv), which this program does not run; no "redped.ped" is written, and a file of that name is an earlier run's|7290
H_method|0| Warning: OPTION H_method takes a method from 1 to 7, none given, in parameter file row.par, line$(printf '%12d' $line) : the line is ignored|7290
H_method 7|1| OPTION H_method 7 is the mode without direct inversion of A22 (OPTION noA22directinv), which this program does not run: use H_method 3 (the default)|-
sol SE|0| Warning: OPTION sol takes se, not "SE", in parameter file row.par, line$(printf '%12d' $line) : the solutions are written without s.e. (OPTION sol se writes them)|7290
seedA22iDiag 1 2 3 4 5|0| Warning: OPTION seedA22iDiag takes at most four seeds, not "1 2 3 4 5", in parameter file row.par, line$(printf '%12d' $line) : read as OPTION seedA22iDiag 1 2 3 4; "5" ignored|7290
out_snp_exclusion_error_rate|0|    No "SNP_Mendelian_error_rate" written (OPTION out_snp_exclusion_error_rate): 40 parent-progeny evaluations, fewer than the 100 of OPTION number_parent_progeny_evaluations; a file of that name is an earlier run's|7290
ROWS
# The rows above left an earlier error-rate file as it was (the example's 40 parent-progeny
# evaluations are too few for it); asked for 40, the run writes it, a line a marker.
echo "an earlier run's rates" > SNP_Mendelian_error_rate
{ cat ss.par; echo "OPTION out_snp_exclusion_error_rate"; } > rate.par
"$prog" rate.par > rate.out 2>&1
check "error rates with 40 evaluations of 100: the earlier file kept" \
    [ "$(cat SNP_Mendelian_error_rate)" = "an earlier run's rates" ]
echo "OPTION number_parent_progeny_evaluations 40" >> rate.par
"$prog" rate.par > rate.out 2>&1
check "error rates with 40 evaluations of 40: written, a line a marker" \
    [ "$(grep -c '^ Snp ' SNP_Mendelian_error_rate)" = 1005 ]

# Matrices read with original identifiers (ReadA22InverseOrig) are each read from their file of
# original identifiers, and the reading line names that file: ReadA22 names another file, which
# the run does not read. The files come from a run that saves them; the pedigree's tenth field
# holds the original identifiers.
awk '{ print $1, $2, $3, 0, 0, 0, 0, 0, 0, "id" $1 }' ped.txt > ped10.txt
{ sed 's/^ped.txt$/ped10.txt/' ss.par; echo "OPTION saveAscii"; } > orig.par
{ cat orig.par; printf 'OPTION saveA22Orig\nOPTION saveA22InverseOrig\n'; } > save_orig.par
"$prog" save_orig.par > save_orig.out 2>&1
check "original identifiers: A22 saved" [ -s A22_Orig.txt ]
check "original identifiers: A22-inverse saved" [ -s A22i_Orig.txt ]
{ cat orig.par; printf 'OPTION ReadA22 myA22.txt\nOPTION ReadA22InverseOrig\n'; } > read_orig.par
"$prog" read_orig.par > read_orig.out 2>&1
check "ReadA22 with ReadA22InverseOrig: exit status 0" [ $? -eq 0 ]
check "ReadA22 with ReadA22InverseOrig: the line names the file read" \
    grep -qxF ' Reading A22 with OrigID from file: "A22_Orig.txt"' read_orig.out
check "ReadA22 with ReadA22InverseOrig: no reading line names myA22.txt" \
    [ -z "$(grep 'Reading.*myA22' read_orig.out)" ]

# Without genotype input the genomic options are not read: nothing but the empty line.
{ cat mrode31.par; printf 'OPTION whichG 2\nOPTION use_kelpo\n'; } > nogeno.par
"$prog" nogeno.par > nogeno.out
check "no genotypes: no echo" [ -z "$(echo_lines nogeno.out)" ]
check "no genotypes: default road" [ -e tornixe.ord ]
finish
