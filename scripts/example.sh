#!/usr/bin/env bash
# Builds the program and runs it on the example in examples/ (a copy in build/example), then
# shows the first lines of "solutions". With --upg the model with unknown parent groups runs,
# with --single-step the single-step genomic evaluation of the same model. Then the QC tool
# brondix checks the example's pedigree (build/example/qc, its log in brondix.log).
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
echo "QC tool on the example's pedigree (build/example/qc):"
mkdir -p qc && cd qc
../../brondix --pedfile ../ped.txt --xrefid ../genotypes.snp_XrefID > console.txt
grep -A 5 '^Pedigree reads and checks:' console.txt
tail -n 3 console.txt
