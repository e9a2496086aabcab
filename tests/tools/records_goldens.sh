#!/bin/bash
# Rebuilds the binary record fixtures of tests/base/data with gfortran.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../base/data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"
gfortran -o "$work/plain" "$here/records_goldens.f90"
gfortran -fmax-subrecord-length=8 -o "$work/split8" "$here/records_goldens.f90"
gfortran -fmax-subrecord-length=12 -o "$work/split12" "$here/records_goldens.f90"
"$work/plain" plain "$data"
"$work/split8" split8 "$data"
"$work/split12" split12 "$data"
