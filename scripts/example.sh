#!/usr/bin/env bash
# Builds the program and runs it on the example in examples/ (a copy in build/example), then
# shows the first lines of "solutions". With --upg the model with unknown parent groups runs,
# with --single-step the single-step genomic evaluation of the same model.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target quarnel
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
