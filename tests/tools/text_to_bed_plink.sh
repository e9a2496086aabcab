#!/bin/bash
# Reference for the text-to-PLINK conversion test: copies the .bed/.bim/.fam that the converter
# wrote for tests/genotypes/data/convert/geno.txt (run `test_genotypes
# --gtest_filter=TextToBed.Conv*` first) next to the text file, and has plink1.9 (Debian
# package plink1.9) read them back and recode them as allele counts of the .bim's column-5
# allele (--keep-allele-order), into geno.raw. The test compares both with the text file.
# Usage: tests/tools/text_to_bed_plink.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/../genotypes/data/convert" && pwd)
out="$1/scratch/text_convert/TextToBed.ConversionMatchesWhatPlinkReadBack"
cp "$out/geno.bed" "$out/geno.bim" "$out/geno.fam" "$here/"
work=$(mktemp -d)
plink1.9 --bfile "$here/geno" --recode A --keep-allele-order --allow-no-sex \
    --out "$work/geno" >/dev/null
cp "$work/geno.raw" "$here/geno.raw"
rm -rf "$work"
