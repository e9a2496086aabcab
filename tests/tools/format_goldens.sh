#!/usr/bin/env bash
# Regenerates tests/base/data/format_write.txt and format_read.txt with gfortran's own
# formatted I/O (needs gfortran; the tests only read the committed files).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../base/data"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && gfortran -O0 -ffree-line-length-none -o format_goldens "$here/format_goldens.f90")
(cd "$work" && ./format_goldens)
mkdir -p "$out"
cp "$work/format_write.txt" "$work/format_read.txt" "$out/"
echo "wrote $out/format_write.txt and $out/format_read.txt"
