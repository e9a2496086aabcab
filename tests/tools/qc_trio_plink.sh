#!/bin/bash
# Reference outputs of the QC tool's trio fixture (tests/qctool/data/trio, made by
# qc_trio_fixture.py): plink1.9 (Debian package plink1.9) --mendel with --mendel-duos, run
# without the sire S1, whose animal call rate fails, so that its progeny are duos with their
# dams, as the QC tool leaves them once it has cut S1's links. The per-marker (.lmendel) and
# per-error (.mendel) tables are committed; tests never run plink.
# Usage: tests/tools/qc_trio_plink.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/../qctool/data/trio" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$here"
echo "F S1" > "$work/low_call"
plink1.9 --bfile geno --remove "$work/low_call" --mendel --mendel-duos --allow-no-sex \
    --out "$work/p1" > /dev/null
mkdir -p plink
cp "$work/p1.lmendel" "$work/p1.mendel" plink/
