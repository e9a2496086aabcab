#!/usr/bin/env bash
# "--version" anywhere on the command line prints the banner and the genomic version report, and
# ends normally. The build date and time are masked; the thread count is fixed by the environment.
set -u
prog=$1
out=$(OMP_NUM_THREADS=2 OMP_STACKSIZE=64M "$prog" model.par --version); rc=$?
[ "$rc" -eq 0 ] || { echo "exit status $rc, expected 0"; exit 1; }
masked=$(printf '%s\n' "$out" |
    sed -E 's/^Compiled on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$/Compiled on DATE TIME/;
            s/^(GNU|Clang) C\+\+ compiler version [0-9]+$/COMPILER/')
expected='QUARNEL 1.11 
Genomic module 1.308 with MKL
  OMP_NUM_THREADS=2 (supposed to be changed by options)
  MKL_MAX_THREADS=1
  OMP_STACKSIZE=64M     
COMPILER
Compiled on DATE TIME'
[ "$masked" = "$expected" ] || { printf 'unexpected output:\n%s\n' "$out"; exit 1; }
echo "1 passed, 0 failed"
