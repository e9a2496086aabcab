#!/bin/bash
# Rebuilds the printing goldens of tests/dense/data with gfortran (dense_print_goldens.f90).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../dense/data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"
gfortran -o "$work/goldens" "$here/dense_print_goldens.f90"
for c in default_3x3_console default_12x12 default_10x10_unit rows_2x5 fixed_3x3_unit \
         long_format wide_f12 int_11x11 real4_3x3 listing_before_after listing_4_9 listing_empty; do
    "$work/goldens" "$c" > "$data/print_$c.txt"
done
