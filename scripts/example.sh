#!/usr/bin/env bash
# Builds the program and runs it on the example in examples/ (a copy in build/example), then
# shows the first lines of "solutions". With --upg the model with unknown parent groups runs,
# with --single-step the single-step genomic evaluation of the same model. Then the QC tool
# brondix checks the example's genotypes against its pedigree (in build/example/qc).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target quarnel brondix
model=animal.par
[ "${1:-}" = "--upg" ] && model=upg.par
[ "${1:-}" = "--single-step" ] && model=single_step.par
rm -rf build/example && mkdir -p build/example
cp examples/*.txt examples/*.par examples/genotypes.snp* build/example/
cd build/example
../quarnel "$model" > console.txt
tail -n 3 console.txt
echo
echo "First lines of build/example/solutions:"
head -n 21 solutions

echo
echo "QC tool on the example's genotypes and pedigree (build/example/qc):"
mkdir -p qc && cd qc
# The checks from the genotypes-pedigree consistency on: markers (call rate, frequencies,
# monomorphic markers), then animals (call rate, Mendelian conflicts), then the status file. The
# Hardy-Weinberg statistics are printed too, but that check is off unless --hwe (or --hwep) turns
# it on: it flags no marker here.
status=0
../../brondix --snpfile ../genotypes.snp --xrefid ../genotypes.snp_XrefID --pedfile ../ped.txt \
    > console.txt || status=$?
sed -n '/^Genotypes-pedigree consistency:/,/^Finalizing the program/p' console.txt
echo "(brondix exit status $status; log in build/example/qc/brondix.log)"
