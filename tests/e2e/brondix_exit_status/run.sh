#!/usr/bin/env bash
# The QC tool's exit status: 0 for the help screen and a dry run, 1 for a bad option value (with
# its "ERROR: " line) and for a pedigree with a loop.
set -u
prog=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fail=0
check() {  # expected status, expected last line, arguments...
    local want=$1 line=$2
    shift 2
    out=$("$prog" "$@"); rc=$?
    last=$(printf '%s\n' "$out" | tail -n 1)
    if [ "$rc" -ne "$want" ] || [ "$last" != "$line" ]; then
        echo "brondix $*: status $rc (expected $want), last line '$last' (expected '$line')"
        fail=1
    fi
}
printf 'A 0 0\nB 0 0\nC A B\n' > ped.txt
printf 'L1 L2 0\nL2 L1 0\n' > loop.txt
check 0 '    For example, use --no-check-format to avoid checks for the file format.' --help
check 1 'ERROR: --crm 0 : invalid value or out of range; 0<crm<=1' --pedfile ped.txt --crm 0
check 1 'ERROR: No pedigree nor marker files are specified.'
check 0 '  (Dry run) Done.' --pedfile ped.txt --dry-run
out=$("$prog" --pedfile ped.txt); rc=$?
[ "$rc" -eq 0 ] && [ -s brondix.log ] || { echo "pedigree run: status $rc, log missing"; fail=1; }
check 1 'Program halted.' --pedfile loop.txt --no-save-log
[ "$fail" -eq 0 ] || exit 1
echo "5 passed, 0 failed"
