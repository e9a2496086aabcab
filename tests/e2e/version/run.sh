#!/usr/bin/env bash
# "--version" anywhere on the command line prints the banner and ends normally.
set -u
prog=$1
out=$("$prog" model.par --version); rc=$?
[ "$rc" -eq 0 ] || { echo "exit status $rc, expected 0"; exit 1; }
[ "$out" = "QUARNEL 1.11 " ] || { printf 'unexpected output: [%s]\n' "$out"; exit 1; }
echo "1 passed, 0 failed"
