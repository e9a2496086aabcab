#!/usr/bin/env bash
# Builds the program and runs it on the example in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target quarnel
./build/quarnel --version
