#!/usr/bin/env bash
# The README's walkthrough from the QC tool to the evaluation: brondix cleans the example's
# genotypes (--save-clean), and quarnel runs single-step on the clean files with the line the
# README gives, which names the clean XrefID file too. With the clean genotype file alone quarnel
# stops: it forms the XrefID name from the genotype file's, while the QC tool puts its suffix
# after each file's own name; the stop says how the name is formed, how to give another, and
# the line to write for the clean XrefID file that stands there.
set -u
prog=$(cd "$(dirname "$1")" && pwd)/${1##*/}
work=$2
quarnel=$(dirname "$prog")/quarnel
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../../examples" && pwd)
. "$here/../support/check.sh"
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}
rm -rf "$work" && mkdir -p "$work/qc" && cd "$work" || exit 1
cp "$examples"/*.txt "$examples"/*.par "$examples"/genotypes.snp* .

(cd qc && "$prog" --snpfile ../genotypes.snp --xrefid ../genotypes.snp_XrefID --pedfile ../ped.txt \
    --save-clean > out.txt)
check "brondix --save-clean: exit status 0" [ $? -eq 0 ]
check "brondix: clean genotype file beside the input" [ -s genotypes.snp_clean ]
check "brondix: clean XrefID file beside the input" [ -s genotypes.snp_XrefID_clean ]

# The README's line, and one round (the rounds are not what is checked here).
to_clean='s/^OPTION SNP_file .*/OPTION SNP_file genotypes.snp_clean genotypes.snp_XrefID_clean/'
check "README gives the line" grep -qF "sed '$to_clean'" "$here/../../../README.md"
sed "$to_clean; s/^OPTION maxrounds .*/OPTION maxrounds 1/" single_step.par > clean.par
"$quarnel" clean.par > clean.out 2>&1
check "quarnel on the clean files: exit status 0" [ $? -eq 0 ]
check "quarnel reads the clean XrefID file" grep -qxF " * SNP Xref file: genotypes.snp_XrefID_clean" clean.out
# The markers kept, counted here from the clean file's first line (identifier, blanks, digits).
kept=$(awk 'NR == 1 { print length($2) }' genotypes.snp_clean)
removed=$(wc -l < genotypes.snp_SNPs_removed)
check "the clean file keeps the markers the QC tool did not remove" [ $((kept + removed)) -eq 2000 ]
check "quarnel reads $kept markers" grep -qxF "    Number of SNPs: $kept" clean.out
check "quarnel writes solutions" [ -s solutions ]

# The clean genotype file alone: the stop names the XrefID file looked for, how its name is
# formed, and the clean one there with the line to write.
sed "s/^OPTION SNP_file .*/OPTION SNP_file genotypes.snp_clean/" clean.par > one.par
"$quarnel" one.par > one.out 2>&1
check "clean genotype file alone: exit status 1" [ $? -eq 1 ]
for line in \
    ' Error in open "genotypes.snp_clean_XrefID" file not exist' \
    ' The XrefID file is the second value of OPTION SNP_file; without one it is the genotype file'"'"'s name followed by "_XrefID". To read another: OPTION SNP_file genotypes.snp_clean <XrefID file>' \
    ' The clean XrefID file that the QC tool writes with "genotypes.snp_clean" is "genotypes.snp_XrefID_clean": OPTION SNP_file genotypes.snp_clean genotypes.snp_XrefID_clean'; do
    check "clean genotype file alone: [$line]" grep -qxF -- "$line" one.out
done
# Without the QC tool's clean XrefID file the last line is not written.
mv genotypes.snp_XrefID_clean away
"$quarnel" one.par > one.out 2>&1
check "no clean XrefID file: exit status 1" [ $? -eq 1 ]
check "no clean XrefID file: no line names one" [ -z "$(grep 'QC tool' one.out)" ]
finish
