#!/usr/bin/env bash
# Checks that clang still compiles every source of the library, the programs and the fuzz
# targets: the fuzz build needs clang, and code that only g++ accepts breaks it unseen.
# Each file is compiled with -fsyntax-only under the flags of a clang configuration of the
# fuzz build (parsing and semantic checks, no code generation), which costs a fraction of a
# full build. Exits 1 and prints clang's errors when a file does not compile.
#   scripts/clang_check.sh          configure in build-clang/ and check every file
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --clang

build=build-clang
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUARNEL_FUZZ=ON -DQUARNEL_TESTS=OFF \
  -DQUARNEL_BENCH=OFF -DQUARNEL_NATIVE=OFF >/dev/null
# The generated header the sources include (build identification).
test -f "$build/generated/base/build_info.h"

# One compile command a line, from CMake's compile_commands.json ("command": "..." lines),
# with its object file dropped and -fsyntax-only added. Warnings are left to the g++ build.
commands=$(sed -n 's/^ *"command": "\(.*\)",$/\1/p' "$build/compile_commands.json" |
  sed -e 's/ -o [^ ]*/ /' -e 's/$/ -fsyntax-only -w/')
count=$(grep -c . <<< "$commands")
if [ "$count" -lt 100 ]; then
  echo "clang check: only $count compile commands in $build/compile_commands.json" >&2
  exit 1
fi
log=$build/clang_check.log
: > "$log"
# Each command runs in the build folder, as CMake gave it; a failure appends clang's messages.
printf '%s\n' "$commands" | (cd "$build" && xargs -d '\n' -P "$(nproc)" -I{} \
  sh -c '{} > /dev/null 2> "$0.$$" || { cat "$0.$$" >> "$0"; echo FAILED >> "$0"; }; rm -f "$0.$$"' \
  clang_check.log)
if grep -q '^FAILED$' "$log"; then
  grep -v '^FAILED$' "$log" | grep -E 'error' | head -50 >&2
  echo "clang check: $(grep -c '^FAILED$' "$log") of $count files do not compile with clang" >&2
  exit 1
fi
echo "clang check: $count files compile with clang"
