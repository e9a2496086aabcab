#!/usr/bin/env bash
# include_edges.py reads the src/ of the repository that holds it from any working directory,
# and a folder without a single source file is an error, not a tree without cycles.
#   include_edges_test.sh <python3> <scratch folder>
set -u
python=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rm -rf "$work" && mkdir -p "$work/empty" || exit 1
fail=0

want=$(cd "$root" && "$python" tests/tools/include_edges.py src)
want_status=$?
if ! grep -q ' -> ' <<<"$want"; then
    echo "FAIL: no include edge listed from the repository root (status $want_status)"
    fail=1
fi
got=$(cd "$work" && "$python" "$here/include_edges.py")
got_status=$?
if [ "$got" != "$want" ] || [ "$got_status" != "$want_status" ]; then
    echo "FAIL: run from $work (status $got_status) differs from the run from the root" \
        "(status $want_status):"
    echo "$got"
    fail=1
fi

for dir in empty missing; do
    out=$(cd "$work" && "$python" "$here/include_edges.py" "$dir" 2>&1)
    status=$?
    if [ "$status" = 0 ] || ! grep -q "no source file" <<<"$out"; then
        echo "FAIL: folder '$dir' gave status $status and: $out"
        fail=1
    fi
done
exit $fail
