#!/usr/bin/env bash
# The one test command: installs what is missing, configures, builds and runs every test.
#   scripts/test.sh             release build with tests in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-san/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build
flags=(-DQUARNEL_TESTS=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-san
  flags+=(-DQUARNEL_SANITIZE=ON -DQUARNEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
# One thread per test binary unless a test asks for more: ctest runs binaries side by side.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 900
