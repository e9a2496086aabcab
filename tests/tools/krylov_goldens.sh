#!/bin/bash
# Rebuilds the iterative-solver reference lines of tests/sparse/data with gfortran
# (krylov_goldens.f90).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../sparse/data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"
gfortran -O0 -ffp-contract=off -o "$work/goldens" "$here/krylov_goldens.f90"
for c in sor_w1 sor_w15 pcg_diag pcg_block2 cgs_diag bicgstab_diag bicgstab_block2_spd; do
    "$work/goldens" "$c" > "$data/solver_$c.txt"
done
