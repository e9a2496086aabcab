#!/usr/bin/env bash
# The QC tool on bad input and faults: each row runs brondix with a time limit of its own (a hang
# fails the row), and checks the exit status, a line of its output and the files it leaves.
# Exit status 0 for the help screen, a dry run and runs that only warn; 1 for every error.
set -u
prog=$1
work=$2
. "$(dirname "$0")/../support/check.sh"
. "$(dirname "$0")/../support/as_user.sh"
examples=$(cd "$(dirname "$0")/../../../examples" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export OMP_NUM_THREADS=1

# row NAME STATUS LINE LIMITS ARGS...: brondix in the current folder under the ulimit settings
# LIMITS (a full disk is a file-size limit with SIGXFSZ ignored, so that writes fail with an
# error instead of a signal); the exit status must be STATUS and LINE one whole line of the
# output. The output stays in $out for further checks.
out=
row() {
    local name=$1 want=$2 line=$3 limits=$4
    shift 4
    out=$(
        trap '' XFSZ
        if [ -n "$limits" ]; then ulimit $limits; fi
        timeout 20 "$prog" "$@" 2>&1
    )
    outcome "$name" "$?" "$want" "$line"
}
# outcome NAME RC STATUS LINE: the exit status RC must be STATUS and LINE one whole line of $out.
outcome() {
    local name=$1 rc=$2 want=$3 line=$4
    if [ "$rc" -ne "$want" ]; then
        fail "$name: exit status $rc, expected $want"
        printf '%s\n' "$out" | tail -n 5
    elif ! printf '%s\n' "$out" | grep -qxF -- "$line"; then
        fail "$name: no line [$line] in"
        printf '%s\n' "$out" | tail -n 5
    else
        pass
    fi
}
# The named temporary files of outputs in the folder: an output's name, ".quarnel-tmp-" and six
# characters (the rows that need to see them run with QUARNEL_TEMP_NAMED, as on a file system
# without unnamed files).
temporaries() {
    local f
    for f in *.quarnel-tmp-??????; do
        case ${f%.quarnel-tmp-??????} in
            brondix.status | *_clean | *_clean.gz | *_removed | freqdata.count* | hwe.count | \
                Gen_call_rate) echo "$f" ;;
        esac
    done
}
no_temporary() {
    local left
    left=$(temporaries)
    if [ -n "$left" ]; then fail "$1: temporary files left: $left"; else pass; fi
}

printf 'A 0 0\nB 0 0\nC A B\n' > ped.txt
printf 'L1 L2 0\nL2 L1 0\n' > loop.txt

# --- help, dry run, option values ---
row "help" 0 '    For example, use --no-check-format to avoid checks for the file format.' "" --help
row "bad --crm" 1 'ERROR: --crm 0 : invalid value or out of range; 0<crm<=1' "" \
    --pedfile ped.txt --crm 0
row "no input" 1 'ERROR: No pedigree nor marker files are specified.' ""
row "dry run" 0 '  (Dry run) Done.' "" --pedfile ped.txt --dry-run
row "pedigree run" 0 'Done.' "" --pedfile ped.txt
check "pedigree run: log written" test -s brondix.log
for n in 1025 100000 -1; do
    row "--num-threads $n" 1 \
        "ERROR: --num-threads $n : invalid value or out of range; 1<=num-threads<=1024" "" \
        --pedfile ped.txt --num-threads "$n" --no-save-log
done
row "--num-threads 1024" 0 'Done.' "" --pedfile ped.txt --num-threads 1024 --no-save-log
row "--ped-position 0" 1 'ERROR: --ped-position 0 : invalid position specification.' "" \
    --pedfile ped.txt --ped-position 0,2,3 --no-save-log
# Unknown options (also those the help once listed) are named and the run goes on.
row "unknown option" 0 'WARNING: --maxround : unknown option; ignored with its value 5.' "" \
    --pedfile ped.txt --maxround 5 --check-parentage --no-save-log
check "unknown option: one line each" \
    test "$(printf '%s\n' "$out" | grep -c 'unknown option; ignored')" -eq 2
check "unknown option without values" grep -qxF \
    'WARNING: --check-parentage : unknown option; ignored.' <<< "$out"
# Words written like options after an unknown one are its values, and the warning names them.
row "unknown option: its values named" 0 \
    'WARNING: --foo : unknown option; ignored with its values -maf 0.1.' "" \
    --pedfile ped.txt --foo -maf 0.1 --no-save-log

# --- pedigree and XrefID ---
row "pedigree loop" 1 'Program halted.' "" --pedfile loop.txt --no-save-log
check "pedigree loop: advice names the graph file" grep -qF 'The file "qc_pedigree_loop.dot"' \
    <<< "$out"
check "pedigree loop: graph written" grep -q 'L1' qc_pedigree_loop.dot
printf '1 0 0\n2 0 0\n3 1 2\n' > pedi.txt
printf 'X1 012\nX2 102\nX3 111\n' > gx.txt
printf '1 X1\n9 X2\n3 X3\n' > gx.txt_XrefID
row "XrefID outside the pedigree" 1 \
    'ERROR: XrefID file gx.txt_XrefID, line 2: animal 9 is not in the pedigree (1 to 3).' "" \
    --snpfile gx.txt --xrefid gx.txt_XrefID --pedfile pedi.txt --no-save-log
# Cross-references and pedigrees that name one animal twice: a second XrefID line, or a second
# pedigree line that would replace two known parents, stops with the file, the line and the
# value.
printf '1 X1\n3 X2\n3 X3\n' > twice_XrefID
printf '1 0 0\n2 0 0\n3 1 2\n3 2 1\n' > pedi_twice.txt
printf 'A 0 0\nB 0 0\nC A B\nC B A\n' > ped_twice.txt
printf '1 X1\n2 X2\n3 X3\n' > ok_XrefID
while IFS='|' read -r name line args; do
    # shellcheck disable=SC2086
    row "$name" 1 "$line" "" $args --no-save-log
done << 'ROWS'
XrefID naming one pedigree animal twice|   [Error]   Illegal XrefID file; duplicated ID; line = 3, file twice_XrefID: animal 3 is on line 2 too|--snpfile gx.txt --xrefid twice_XrefID --pedfile pedi.txt
integer pedigree listing an animal twice|   [Error]   Line         4: Animal already stored (duplicated line) = 3, file pedi_twice.txt, first on line 3|--snpfile gx.txt --xrefid ok_XrefID --pedfile pedi_twice.txt
pedigree listing an animal twice|   [Error]   Line         4: Animal already stored (duplicated line) = C, file ped_twice.txt|--pedfile ped_twice.txt
ROWS
# Taken as they are: an XrefID line of one field (only field 1 is read), and a second pedigree
# line of an animal whose first gave an unknown parent (its parents replace the first's).
printf '1 X1\n2\n3 X3\n' > bare_XrefID
printf '1 0 0\n2 0 0\n3 1 0\n3 1 2\n' > pedi_again.txt
printf 'A 0 0\nB 0 0\nC A B\nA B 0\n' > ped_again.txt
while IFS='|' read -r name args; do
    # shellcheck disable=SC2086
    row "$name" 0 'Done.' "" $args --no-save-log
    check "$name: no error line" test -z "$(printf '%s\n' "$out" | grep -F '[Error]')"
done << 'ROWS'
XrefID line of one field|--snpfile gx.txt --xrefid bare_XrefID --pedfile pedi.txt
integer pedigree repeating a line of an unknown parent|--snpfile gx.txt --xrefid ok_XrefID --pedfile pedi_again.txt
pedigree repeating a line of unknown parents|--pedfile ped_again.txt
ROWS

# --- marker files: genotype codes, duplicated lines, gzip faults ---
printf 'a1 0120\na2 1-21\na3 2110\n' > minus.txt
row "plain: '-' as a genotype" 1 '   [Error]   Illegal marker file format; line = 2' "" \
    --snpfile minus.txt --no-save-log --no-check-format
row "plain: '-' as a genotype, format checked" 1 \
    '   [Error]   White spaces or non-numeric characters; line = 2' "" \
    --snpfile minus.txt --no-save-log
printf 'a1 0120\na2 0121\na3 2170\n' > seven.txt
row "plain: genotype 7" 1 '   [Error]   Illegal marker file format; line = 3' "" \
    --snpfile seven.txt --no-save-log --no-check-format
gzip -c minus.txt > minus.txt.gz
row "gzip: '-' as a genotype" 1 \
    '   [Error]   White spaces or non-numeric characters; line = 2' "" \
    --snpfile minus.txt.gz --no-save-log
# The fast reading (every gzip file, a plain one on request) refuses them too.
gzip -c seven.txt > seven.txt.gz
for f in minus.txt.gz "minus.txt --fastread" seven.txt.gz; do
    line=2
    [ "${f%%.*}" = seven ] && line=3
    # shellcheck disable=SC2086
    row "fast reading: $f" 1 "   [Error]   Illegal marker file format; line = $line" "" \
        --snpfile $f --no-check-format --no-save-log
done
printf 'a1 0120\na1 0121\na2 2110\na2 0120\n' > dup.txt
row "duplicated marker line" 1 \
    '   [DUPLICATED ID] appeared 1 time(s); lines=3,4; ID="a2"' "" --snpfile dup.txt --no-save-log
printf 'a1 0120\na2 0121\na3 2110\n\n' > empty_last.txt
row "plain: empty last line" 1 '   [Error]   No ID column (or empty line); line = 4' "" \
    --snpfile empty_last.txt --no-save-log
gzip -c empty_last.txt > empty_last.txt.gz
row "gzip: empty last line" 1 '   [Error]   No ID column (or empty line); line = 4' "" \
    --snpfile empty_last.txt.gz --no-save-log
# A gzip file cut in the middle, and one with damaged bytes in the middle of its compressed
# data.
awk 'BEGIN { srand(3); for (i = 1; i <= 400; i++) { s = sprintf("G%04d ", i)
             for (j = 1; j <= 120; j++) s = s int(rand() * 3); print s } }' > many.txt
gzip -c many.txt > many.txt.gz
half=$(( $(wc -c < many.txt.gz) / 2 ))
head -c "$half" many.txt.gz > cut.txt.gz
damaged='  The gzip file is damaged or cut short: zlib cannot read it to its end.'
row "gzip: cut short" 1 "$damaged" "" --snpfile cut.txt.gz --no-save-log
check "gzip: cut short: zlib's reason" grep -qE \
    '^   \[Error\]   Corrupt gzip file at line [0-9]+: unexpected end of file$' <<< "$out"
cp many.txt.gz bad.txt.gz
printf '\xff\xff\xff\xff' | dd of=bad.txt.gz bs=1 seek="$half" conv=notrunc 2> /dev/null
row "gzip: damaged data" 1 "$damaged" "" --snpfile bad.txt.gz --no-save-log
check "gzip: damaged data: zlib's reason" grep -qE \
    '^   \[Error\]   Corrupt gzip file at line [0-9]+: [a-z]' <<< "$out"

# --- genotype codes 3 and 4 count as missing in every storage ---
# The example's first 400 markers, marker 1 of the first 100 animals set to 3 (its call rate
# falls below 0.9), codes 3 and 4 scattered over markers 11 to 60, and animal A2702 a copy of
# animal A2701 with 3s and 4s in place of 12 of its codes: the packed storage reads them as
# missing, and so must the one-byte and double storages and the fast reading, so that every
# result file is the same whatever the storage. The clean file keeps the codes as the storage
# holds them (the one-byte storage its 3s and 4s, the packed one 5s). The last animals of the
# XrefID file stand for the parents of the first 100, so that parents and progeny are compared.
mkdir -p codes && cp "$examples/ped.txt" codes/
awk 'NR == FNR { if (FNR >= 2701 && FNR <= 2800) for (p = 2; p <= 3; p++)
                     if ($p != 0 && !($p in seen)) { seen[$p]; parent[++n] = $p }
                 next }
     { if (FNR > 300 - n) $1 = parent[FNR - 300 + n]; print }' \
    "$examples/ped.txt" "$examples/genotypes.snp_XrefID" > codes/genotypes.snp_XrefID
awk '{ s = substr($0, 1, 7 + 400); if (NR == 1) first = s
       if (NR == 2) s = substr($0, 1, 7) substr(first, 8)
       for (k = 1; k <= 400; k++) { c = ""
           if (k == 1 && NR <= 100) c = "3"
           else if (k >= 11 && k <= 60 && (NR * 7 + k * 13) % 37 < 2) c = (NR * 7 + k * 13) % 37 + 3
           else if (NR == 2 && k % 33 == 0) c = k % 2 + 3
           if (c != "") s = substr(s, 1, 6 + k) c substr(s, 8 + k) }
       print s }' "$examples/genotypes.snp" > codes/g.snp
for run in pack int real "pack --fastread" "int --fastread" "real --fastread"; do
    dir=codes/${run// /}
    mkdir -p "$dir" && cp codes/{g.snp,genotypes.snp_XrefID,ped.txt} "$dir"/
    # shellcheck disable=SC2086
    (cd "$dir" && timeout 60 "$prog" --snpfile g.snp --xrefid genotypes.snp_XrefID \
        --pedfile ped.txt --marker-storage $run --qc crm maf mono hwe cra par h2gc --outcallrate \
        --check-identity --outparent_progeny --out_snp_exclusion_error_rate --save-clean \
        --no-save-log > out.txt 2>&1)
    check "codes 3 and 4, storage $run: exit status" test $? -eq 0
    check "codes 3 and 4, storage $run: marker 1 removed for its call rate" \
        grep -qx '   call rate < 0.90            = 1 (.2 % of markers)' "$dir/out.txt"
    [ "$dir" = codes/pack ] && continue
    for f in codes/pack/*; do
        case ${f##*/} in out.txt | g.snp* | genotypes.snp_XrefID* | ped.txt) continue ;; esac
        if [ "${f##*/}" = brondix.status ]; then
            check "codes 3 and 4, storage $run: ${f##*/} as in the packed storage" cmp -s \
                <(grep -v '^# [A-Z][a-z][a-z] ' "$f") <(grep -v '^# [A-Z][a-z][a-z] ' "$dir/${f##*/}")
        else
            check "codes 3 and 4, storage $run: ${f##*/} as in the packed storage" \
                cmp -s "$f" "$dir/${f##*/}"
        fi
    done
done
check "codes 3 and 4: the identical pair found" grep -q . codes/pack/Identical_genotypes
check "codes 3 and 4: trios compared" grep -qE '^   Number of compared trios    = [1-9]' \
    codes/pack/out.txt
check "codes 3 and 4: the one-byte storage's clean file keeps the codes" \
    test "$(cut -c 14- codes/int/g.snp_clean | tr -cd 34 | wc -c)" -gt 100
check "codes 3 and 4: the packed storage's clean file holds them missing" \
    test "$(cut -c 14- codes/pack/g.snp_clean | tr -cd 34 | wc -c)" -eq 0

# --- status file ---
row "status file in a missing folder" 1 \
    'ERROR: The status file "nodir/x.status" cannot be written: its folder "nodir" does not take a new file (No such file or directory).' \
    "" --snpfile gx.txt --save-status nodir/x.status --no-save-log
# A file that is not a status file (bytes of no text, or one without a block the reader needs)
# is refused, naming the file, and no clean file is written from it. The bytes stop at their first
# NUL byte, whose line and column follow from awk's random numbers.
awk 'BEGIN { srand(5); for (i = 0; i < 5000; i++) printf "%c", int(rand() * 256) }' > bytes.status
printf 'NUMBER_OF_MARKERS   3\nNUMBER_OF_GENOTYPES 3\nMARKER_STATUS\n' > no_animals.status
printf '      %d  0 OK\n' 1 2 3 >> no_animals.status
for f in bytes.status no_animals.status; do
    rm -f gx.txt_clean
    if [ $f = bytes.status ]; then
        out=$(timeout 20 "$prog" --snpfile gx.txt --statfile "$f" --save-clean --no-save-log 2>&1)
        check "status file $f: exit status" [ $? -eq 1 ]
        check "status file $f: named" grep -qE \
            "^ not a text file: $f, line +[0-9]+ , column +[0-9]+ : a NUL byte$" <<< "$out"
    else
        row "status file $f" 1 'The QC file is broken. Invalid format. Status=10' "" \
            --snpfile gx.txt --statfile "$f" --save-clean --no-save-log
        check "status file $f: named" grep -qE "^   \[Error\]   QC file $f: no .* it is not a QC status file\.$" \
            <<< "$out"
    fi
    check "status file $f: no clean file" test ! -e gx.txt_clean
done

# --- messages that name the file, the line and the value ---
: > empty.txt
gzip -c empty.txt > empty.txt.gz
for f in empty.txt empty.txt.gz; do
    row "empty marker file $f" 1 "   [Error]   Marker file $f: the file is empty, no genotype line." \
        "" --snpfile "$f" --no-save-log
    check "empty marker file $f: advice" grep -qxF '  File is empty or it does not have genotypes.' \
        <<< "$out"
done
row "header lines beyond the file" 1 \
    '   [Error]   Marker file gx.txt: the file ends after 3 lines, within its 999999 header lines; no genotype line.' \
    "" --snpfile gx.txt --snpfile-header 999999 --no-save-log
# A header line of any length (the names of a million markers) is passed over in every storage.
{
    head -c 17000000 /dev/zero | tr '\0' 'M'
    printf '\n'
    cat gx.txt
} > long_header.txt
for storage in pack int real; do
    row "header line of 17 MB, --marker-storage $storage" 0 'Done.' "" --snpfile long_header.txt \
        --snpfile-header 1 --marker-storage "$storage" --save-clean --no-save-log
    check "header line of 17 MB, --marker-storage $storage: clean file" \
        test "$(wc -l < long_header.txt_clean)" -eq 3
done
rm -f long_header.txt long_header.txt_*
mkdir -p adir
row "directory as the pedigree" 1 'ERROR: --pedfile adir : a directory, not a file.' "" \
    --pedfile adir --no-save-log
printf '\xef\xbb\xbfX1 012\nX2 102\n' > bom.txt
row "byte-order mark" 1 \
    '   [Error]   Non-printable characters found; perhaps non-text file, file bom.txt, line 1: a UTF-8 byte-order mark starts the line; save the file without it' \
    "" --snpfile bom.txt --no-save-log
printf 'h\nX1\t012\nX2\t102\n' > tab.txt
row "tab separator" 1 \
    '   [Error]   Non-printable characters found; perhaps non-text file, file tab.txt, line 2, column 3: a tab; fields are separated by blanks' \
    "" --snpfile tab.txt --snpfile-header 1 --no-save-log
# The first line of a gzip marker file is checked as a plain one is: a byte-order mark or a tab is
# named once, not reported against every later line.
printf '\xef\xbb\xbfX1 012\nX2 102\nX3 111\n' | gzip -c > bom.txt.gz
row "gzip: byte-order mark" 1 \
    '   [Error]   Non-printable characters found; perhaps non-text file, file bom.txt.gz, line 1: a UTF-8 byte-order mark starts the line; save the file without it' \
    "" --snpfile bom.txt.gz --no-save-log
check "gzip: byte-order mark: no line after it" test -z "$(grep -F 'No separator' <<< "$out")"
gzip -c tab.txt > tab.txt.gz
row "gzip: tab separator" 1 \
    '   [Error]   Non-printable characters found; perhaps non-text file, file tab.txt.gz, line 2, column 3: a tab; fields are separated by blanks' \
    "" --snpfile tab.txt.gz --snpfile-header 1 --no-save-log
# A pedigree separated by tabs: one line names the file, the line and the tab, for the pedigree
# of character IDs (its pre-read) and for the integer one (its load, which goes on after a line
# of too few fields without a tab).
printf '1\t0\t0\n2\t0\t0\n3\t1\t2\n' > tab_ped.txt
for args in "" "--snpfile gx.txt --xrefid ok_XrefID"; do
    # shellcheck disable=SC2086
    row "pedigree separated by tabs $args" 1 \
        '   [Error]   Line         1: too few number of fields = 1, file tab_ped.txt, column 2: a tab; fields are separated by blanks' \
        "" --pedfile tab_ped.txt $args --no-save-log
    check "pedigree separated by tabs $args: one line" \
        test "$(grep -c 'too few number of fields' <<< "$out")" -eq 1
done
# An integer pedigree ID above the number of lines of the file is too large for its table.
printf '1 0 0\n2 0 0\n2000000000 1 2\n' > big_ped.txt
row "integer pedigree ID too large" 1 \
    '   [Error]   Line         3: animal ID too large = 2000000000, file big_ped.txt: the largest ID this reader takes is 3, the number of lines of the file' \
    "" --snpfile gx.txt --xrefid ok_XrefID --pedfile big_ped.txt --no-save-log
# The marker file is read more than once: a pipe is refused before it is opened.
rm -f pipe.snp && mkfifo pipe.snp
row "marker file as a pipe" 1 \
    'ERROR: --snpfile pipe.snp : a pipe, not a regular file; the marker file is read more than once, so it must be a regular file.' \
    "" --snpfile pipe.snp --no-save-log
rm -f pipe.snp
# IDs that run past the ID field that the first line sets (another column follows it) are cut to
# it, as the format reads them: one warning says so, and a duplicate that the cut made says so.
printf 'B1       1 0120\nB2_cow02 1 0121\nB3_cow03 1 2110\n' > longid.txt
gzip -c longid.txt > longid.txt.gz
cut_line='   [Warning]   Marker file FILE: 2 IDs longer than the ID field were cut to its 2 bytes (the width the first line'"'"'s ID sets); the first on line 2, read as "B2"'
for args in longid.txt "longid.txt --marker-storage int" "longid.txt --fastread" longid.txt.gz; do
    # shellcheck disable=SC2086
    row "IDs cut: --snpfile $args" 0 "${cut_line/FILE/${args%% *}}" "" --snpfile $args --no-save-log
    check "IDs cut: --snpfile $args: one warning" test "$(grep -c 'were cut' <<< "$out")" -eq 1
done
printf 'B1       1 0120\nB1_cow01 1 0121\nB1_cow02 1 2110\n' > longid_twice.txt
row "IDs cut into one" 1 \
    '   [DUPLICATED ID] appeared 2 time(s); lines=1,2,3; ID="B1" (longer IDs cut to the ID width 2)' \
    "" --snpfile longid_twice.txt --no-save-log
for v in 999999 -3 4; do
    printf '1\n\n%s\n' "$v" > list.txt
    row "marker list holding $v of 3 markers" 1 \
        "   [Error]   Marker list list.txt, line 3: position $v is outside 1 to 3." "" \
        --snpfile gx.txt --exclude-marker-list list.txt --no-save-log
done
printf '2\nabc\n' > list.txt
row "marker list holding a word" 1 '   [Error]   Marker list list.txt, line 2: "abc" is not an integer.' \
    "" --snpfile gx.txt --skip-marker-list list.txt --no-save-log
printf '1 X1\nabc X2\n3 X3\n' > abc_XrefID
row "XrefID field abc" 1 \
    '   [Error]   Illegal XrefID file; wrong format; line = 2, file abc_XrefID: first field "abc" is not an integer' \
    "" --snpfile gx.txt --xrefid abc_XrefID --no-save-log

# --- files that are not text stop at once, naming the file and the line ---
# A device of endless NUL bytes, a NUL byte in a small file, a line without end: no reader keeps
# more of a line than it takes, so none comes near the memory limit on the way (not set where the
# address sanitizer cannot run under it).
notext="-v 600000"
if nm "$prog" 2> /dev/null | grep -q __asan_init; then notext=""; fi
head -c 17000000 /dev/zero | tr '\0' '1' > endless.txt
printf '1 X1\n2\0 X2\n3 X3\n' > nul_XrefID
printf 'A 0 0\nB\0 0 0\nC A B\n' > nul_ped.txt
printf 'NUMBER_OF_MARKERS   3\n\0\n' > nul.status
printf -- '--crm 0.9\n--m\0af 0.1\n' > nul_script.txt
printf 'X1\nX\0 2\n' > nul_animals.txt
zero=' not a text file: /dev/zero, line           1 , column           1 : a NUL byte'
endless=' not a text file: /dev/zero, line           1 : longer than 16777216 characters'
while IFS='|' read -r name line args; do
    # shellcheck disable=SC2086
    row "$name" 1 "$line" "$notext" $args --no-save-log
done << ROWS
XrefID file of NUL bytes|$zero|--snpfile gx.txt --xrefid /dev/zero
pedigree of NUL bytes|$zero|--pedfile /dev/zero
status file of NUL bytes|$zero|--snpfile gx.txt --statfile /dev/zero
script file of NUL bytes|$zero|--pedfile ped.txt --script /dev/zero
map file of NUL bytes|$zero|--snpfile gx.txt --mapfile /dev/zero
MAF file of NUL bytes|$zero|--snpfile gx.txt --maffile /dev/zero
animal list of NUL bytes|$endless|--snpfile gx.txt --exclude-animal-list /dev/zero
marker list of NUL bytes|$endless|--snpfile gx.txt --skip-marker-list /dev/zero
pedigree of one endless line| not a text file: endless.txt, line           1 : longer than 16777216 characters|--pedfile endless.txt
NUL byte in the XrefID file| not a text file: nul_XrefID, line           2 , column           2 : a NUL byte|--snpfile gx.txt --xrefid nul_XrefID
NUL byte in the pedigree| not a text file: nul_ped.txt, line           2 , column           2 : a NUL byte|--pedfile nul_ped.txt
NUL byte in the status file| not a text file: nul.status, line           2 , column           1 : a NUL byte|--snpfile gx.txt --statfile nul.status
NUL byte in the script file| not a text file: nul_script.txt, line           2 , column           4 : a NUL byte|--pedfile ped.txt --script nul_script.txt
NUL byte in the animal list|   [Error]   Animal list nul_animals.txt, line 2: "X?" is not an animal ID.|--snpfile gx.txt --exclude-animal-list nul_animals.txt
ROWS

# --- line ends: a carriage return that no line feed follows stops the run, naming the file ---
# Old Mac line ends, or a stray carriage return that would join two lines, in every input; Windows
# line ends, and a carriage return as the file's last byte, read like line feeds.
tr '\n' '\r' < gx.txt > mac.txt
gzip -c mac.txt > mac.txt.gz
printf 'X1 012\nX2 1\r02\nX3 111\n' > cr.txt
printf '1 X1\n2 X2\r3 X3\n' > cr_XrefID
tr '\n' '\r' < ped.txt > mac_ped.txt
lone=': a carriage return without a line feed (an old Mac line end)'
while IFS='|' read -r name where args; do
    # shellcheck disable=SC2086
    row "$name" 1 " not a Unix or Windows text file: $where$lone" "" $args --no-save-log
done << 'ROWS'
marker file with old Mac line ends|mac.txt, line           1 , column           7 |--snpfile mac.txt
gzip marker file with old Mac line ends|mac.txt.gz, line           1 , column           7 |--snpfile mac.txt.gz
stray carriage return in the marker file|cr.txt, line           2 , column           5 |--snpfile cr.txt --marker-storage int
stray carriage return in the XrefID file|cr_XrefID, line           2 , column           5 |--snpfile gx.txt --xrefid cr_XrefID --pedfile pedi.txt
pedigree with old Mac line ends|mac_ped.txt, line           1 , column           6 |--pedfile mac_ped.txt
ROWS
sed 's/$/\r/' gx.txt | head -c -1 > crlf.txt
sed 's/$/\r/' ok_XrefID | head -c -1 > crlf_XrefID
gzip -c crlf.txt > crlf.txt.gz
for args in "--snpfile crlf.txt" "--snpfile crlf.txt --fastread --no-check-format" \
    "--snpfile crlf.txt --marker-storage int" "--snpfile crlf.txt.gz" \
    "--snpfile gx.txt --xrefid crlf_XrefID --pedfile pedi.txt"; do
    # shellcheck disable=SC2086
    row "carriage return line ends: $args" 0 'Done.' "" $args --no-save-log
done

# --- the log of a run that stops ends with why: its last lines, then the exit status ---
# log_tells NAME LOG LINE: LOG holds LINE and ends with the stop line.
log_tells() {
    if [ -f "$2" ] && grep -qxF -- "$3" "$2" &&
        tail -n 1 "$2" | grep -qE '^Stopped with exit status 1 on [A-Z][a-z]{2} [0-9]{1,2}, '; then
        pass
    else
        fail "$1: $2 lacks [$3] or the stop line"
        tail -n 3 "$2" 2> /dev/null
    fi
}
earlier_log() {  # a complete run leaves its log, which no failed run may leave standing
    rm -f ./*.log
    "$prog" --pedfile ped.txt > /dev/null 2>&1
}
while IFS='|' read -r name line args; do
    earlier_log
    # shellcheck disable=SC2086
    row "log: $name" 1 "$line" "" $args
    log_tells "log: $name" brondix.log "$line"
done << 'ROWS'
bad option value|ERROR: --crm abc : invalid value or out of range; 0<crm<=1|--pedfile ped.txt --crm abc
thread count|ERROR: --num-threads 1025 : invalid value or out of range; 1<=num-threads<=1024|--pedfile ped.txt --num-threads 1025
missing marker file|ERROR: --snpfile nosuch.snp : Marker file not found.|--snpfile nosuch.snp
no input|ERROR: No pedigree nor marker files are specified.|
halt after advice|Program halted.|--pedfile loop.txt
stop in a step|ERROR: XrefID file gx.txt_XrefID, line 2: animal 9 is not in the pedigree (1 to 3).|--snpfile gx.txt --xrefid gx.txt_XrefID --pedfile pedi.txt
ROWS
# The log goes where its options put it, even when an earlier option stops the run.
earlier_log
row "log: named after the failing option" 1 \
    'ERROR: --crm 0 : invalid value or out of range; 0<crm<=1' "" \
    --pedfile ped.txt --crm 0 --save-log other.log
log_tells "log: named after the failing option" other.log \
    'ERROR: --crm 0 : invalid value or out of range; 0<crm<=1'
check "log: named after the failing option: brondix.log not touched" \
    grep -q '^End logs on ' brondix.log
printf -- '--save-log script.log\n--crm 0\n' > script.txt
row "log: named in the script" 1 'ERROR: --crm 0 : invalid value or out of range; 0<crm<=1' "" \
    --script script.txt --pedfile ped.txt
log_tells "log: named in the script" script.log \
    'ERROR: --crm 0 : invalid value or out of range; 0<crm<=1'
# A folder where the run puts an output stops the run before its first step, in the log too,
# and no line says that the file was saved: the status file, the clean marker file (held back to
# the end of the run) and the frequency file (in place at once).
while IFS='|' read -r f what saved args; do
    earlier_log
    [ "$f" = freqdata.count ] || rm -f freqdata.count
    rm -f "$f" && mkdir "$f"
    line="ERROR: The $what \"$f\" cannot be written: it is a folder."
    # shellcheck disable=SC2086
    row "log: directory as $f" 1 "$line" "" --snpfile gx.txt $args
    log_tells "log: directory as $f" brondix.log "$line"
    if grep -qF "$saved" brondix.log || grep -qF "$saved" <<< "$out"; then
        fail "log: directory as $f: a line says the file was saved"
    else
        pass
    fi
    check "log: directory as $f: stopped before the first step" \
        test ! -e freqdata.count -o -d freqdata.count
    rmdir "$f"
done << 'ROWS'
adir|status file|Write a status file|--save-status adir
gx.txt_clean|clean marker file|Saved as plain text|--save-clean
freqdata.count|frequency file|is seved to a file "freqdata.count"|--save-clean
ROWS

# --- outputs on a full disk or cut by a kill: the earlier complete files stay ---
# 1000 animals x 1100 markers: the clean marker file is 1.1 MB (more than the units' write
# buffer, so it reaches the disk while the clean step runs), the status file 75 KB, every other
# output at most 43 KB; animal G0007 has a low call rate and leaves the clean files.
awk 'BEGIN { srand(7); for (i = 1; i <= 1000; i++) { s = sprintf("G%04d ", i)
             for (j = 1; j <= 1100; j++) { r = int(rand() * 3)
                 if (rand() < 0.02 || (i == 7 && j % 2)) r = 5; s = s r }
             print s } }' > g.txt
awk 'BEGIN { for (j = 1; j <= 1100; j++) print j, 1 + int((j - 1) / 100), j * 1000 }' > m.txt
mkdir -p earlier
echo "an earlier file" > earlier/status
echo "an earlier file" > earlier/clean
echo "an earlier file" > earlier/map
earlier() {  # the earlier outputs in place
    cp earlier/status brondix.status && cp earlier/clean g.txt_clean && cp earlier/map m.txt_clean
}
kept() {  # NAME: the earlier outputs are still there, whole
    if cmp -s earlier/status brondix.status && cmp -s earlier/clean g.txt_clean &&
        cmp -s earlier/map m.txt_clean; then pass
    else fail "$1: an earlier output was replaced or cut"; fi
}
earlier
row "full disk at the clean marker file" 1 \
    ' I/O error on unit          11 file "g.txt_clean":write failed: File too large' "-f 600" \
    --snpfile g.txt --mapfile m.txt --save-clean --no-save-log
kept "full disk at the clean marker file"
no_temporary "full disk at the clean marker file"
earlier
row "full disk at the status file" 1 \
    ' I/O error on unit          10 file "brondix.status":write failed: File too large' "-f 60" \
    --snpfile g.txt --mapfile m.txt --no-save-log
kept "full disk at the status file"
no_temporary "full disk at the status file"
# held_run PATTERN SIGNAL ARGS...: brondix from the earlier outputs in the background, held
# once a file matching PATTERN exists, sent SIGNAL and let go (support/check.sh); its output in
# stop.out, its exit status in $rc (-1 when three tries never held it). The stop signals are
# set to their default action for it: a background job of a script inherits SIGINT ignored, as
# a run under nohup does SIGHUP, and the program leaves an ignored signal ignored.
held_run() {
    local pattern=$1 sig=$2 pid try
    shift 2
    rc=-1
    for try in 1 2 3; do
        earlier
        QUARNEL_TEMP_NAMED=1 env --default-signal=HUP,INT,QUIT,TERM "$prog" "$@" > stop.out 2>&1 &
        pid=$!
        if hold_at "$pid" "$pattern"; then
            kill -"$sig" "$pid"
            kill -CONT "$pid" 2> /dev/null
            end_within "$pid"
            rc=$?
            return
        fi
        kill -KILL "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
        temporaries | xargs -r rm -f
        rm -f .*.quarnel-lock
    done
}
# Killed while the clean files are written (SIGKILL, which no program can handle): neither the
# clean files nor the status file of the run take the places of the earlier ones.
held_run 'g.txt_clean.quarnel-tmp-??????' KILL --snpfile g.txt --mapfile m.txt --save-clean --no-save-log
check "killed in the clean step: killed ($rc)" test "$rc" -eq 137
kept "killed in the clean step"
# Its named temporary files stay (nothing runs at a SIGKILL); the next run over the same results
# names them once it holds the results, and leaves them: a file is never removed because of its
# name. A user's own files whose names look like temporaries are neither named nor removed.
check "killed in the clean step: temporary files left" test -n "$(temporaries)"
left_files=$(temporaries)
left=$(temporaries | sed "s|^|$(pwd -P)/|" | head -n 1)
users_files=(brondix.status.quarnel-backup g.txt_clean.quarnel-mycopy g.txt_clean.quarnel-run001)
for f in "${users_files[@]}"; do echo "the user's own" > "$f"; done
row "the next run after a killed one" 0 'Done.' "" --snpfile g.txt --mapfile m.txt --save-clean \
    --no-save-log
check "the next run after a killed one: no lock file" test -z "$(compgen -G '.*.quarnel-lock')"
check "the next run after a killed one: said" grep -qF "\"$left\"" <<< "$out"
check "the next run after a killed one: left as they are" test "$(temporaries)" = "$left_files"
for f in "${users_files[@]}"; do
    check "the next run after a killed one: $f kept" grep -qx "the user's own" "$f"
    check "the next run after a killed one: $f not named" eval '! grep -qF "$f" <<< "$out"'
done
# Unnamed temporaries (O_TMPFILE, where the file system has them): killed while it writes one
# (the system shows it among the run's files as "<folder>/#<inode> (deleted)"), a run leaves
# nothing behind (the named ones of the killed run above are put away first).
temporaries | xargs -r rm -f
earlier
"$prog" --snpfile g.txt --mapfile m.txt --save-clean --no-save-log > stop.out 2>&1 &
pid=$!
unnamed_seen=no
unnamed_mark="$(pwd -P)/#"
for ((i = 0; i < 200000; i++)); do
    if ls -l "/proc/$pid/fd" 2> /dev/null | grep -qF "$unnamed_mark"; then
        kill -STOP "$pid" || break
        # The folder is read only once the stop has taken hold.
        for ((j = 0; j < 500; j++)); do
            case $(proc_state "$pid") in T | Z | "") break ;; esac
        done
        [ "$(proc_state "$pid")" = T ] && unnamed_seen=yes
        break
    fi
    running "$pid" || break
done
# The run is frozen where it was seen writing. Its results are given their names one after the
# other at its end, and a kill among those steps leaves each result old or new: the row is only
# about a kill before them, which a loaded machine may have let the run pass.
committing=no
if [ "$unnamed_seen" = yes ]; then
    if [ -n "$(compgen -G '*.quarnel-tmp-*'; compgen -G '.quarnel-tmp-*')" ] ||
        ! { cmp -s earlier/status brondix.status && cmp -s earlier/clean g.txt_clean &&
            cmp -s earlier/map m.txt_clean; }; then
        committing=yes
    fi
    kill -KILL "$pid"
fi
end_within "$pid"
if [ "$unnamed_seen" = no ]; then
    echo "SKIPPED: killed with unnamed temporaries: no unnamed file seen (file system without them?)"
elif [ "$committing" = yes ]; then
    echo "SKIPPED: killed with unnamed temporaries: the run was already naming its results"
    compgen -G '*.quarnel-tmp-*' | xargs -r rm -f
else
    kept "killed with unnamed temporaries"
    check "killed with unnamed temporaries: nothing left" \
        test -z "$(compgen -G '*.quarnel-tmp-*'; compgen -G '.quarnel-tmp-*')"
fi
rm -f "${users_files[@]}" .*.quarnel-lock
temporaries | xargs -r rm -f
# The same for a gzip marker file, whose clean file zlib writes: 400 animals x 600 markers make
# a clean file of about 48 KB, the other outputs stay below 25 KB.
awk 'BEGIN { srand(11); for (i = 1; i <= 400; i++) { s = sprintf("G%04d ", i)
             for (j = 1; j <= 600; j++) s = s int(rand() * 3); print s } }' | gzip -c > gz.txt.gz
echo "an earlier file" > gz.txt_clean.gz
row "full disk at the gzip clean file" 1 \
    '   [Error]   The clean marker file "gz.txt_clean.gz" cannot be written completely.' \
    "-f 40" --snpfile gz.txt.gz --save-clean --no-save-status --no-save-log
check "full disk at the gzip clean file: earlier kept" cmp -s earlier/clean gz.txt_clean.gz
no_temporary "full disk at the gzip clean file"
# A complete run replaces all of them.
row "complete run" 0 'Done.' "" --snpfile g.txt --mapfile m.txt --save-clean --no-save-log
check "complete run: status file" grep -qx 'NUMBER_OF_GENOTYPES 1000' brondix.status
check "complete run: clean file" test "$(wc -l < g.txt_clean)" -eq 999
check "complete run: clean map" test "$(wc -l < m.txt_clean)" -eq 1100
no_temporary "complete run"
# Stopped by SIGTERM or SIGINT while the clean marker file is written (the status file waits
# for it): the temporary files are removed, the earlier outputs stay, and the screen and the log
# say why the run ended.
# SIGQUIT (Ctrl-\ at a terminal) too; left to its default it would also write a core file.
ulimit -c 0
# Nor is a lock file left, beside the results or in TMPDIR.
mkdir -p stoplocks
for sig in TERM INT QUIT; do
    TMPDIR=$PWD/stoplocks held_run 'g.txt_clean.quarnel-tmp-??????' "$sig" --snpfile g.txt \
        --mapfile m.txt --save-clean
    want=$((128 + $(kill -l "$sig")))
    check "SIG$sig in the clean step: exit status $rc, expected $want" test "$rc" -eq "$want"
    kept "SIG$sig in the clean step"
    no_temporary "SIG$sig in the clean step"
    check "SIG$sig in the clean step: no lock file" \
        test -z "$(compgen -G '.*.quarnel-lock'; ls -A stoplocks)"
    rm -f .*.quarnel-lock stoplocks/*
    check "SIG$sig in the clean step: screen" grep -qx "Program halted by signal SIG$sig." stop.out
    check "SIG$sig in the clean step: log" \
        test "$(tail -n 1 brondix.log)" = "Program halted by signal SIG$sig."
    temporaries | xargs -r rm -f
done
# A file-size limit as a shell sets it (its signal left to the program) ends the run as a full
# disk does: the file named, status 1, no temporary file.
earlier
out=$( (ulimit -f 600; timeout 20 "$prog" --snpfile g.txt --mapfile m.txt --save-clean \
    --no-save-log) 2>&1)
rc=$?
check "file-size limit: exit status $rc" test "$rc" -eq 1
check "file-size limit: message" grep -qxF \
    ' I/O error on unit          11 file "g.txt_clean":write failed: File too large' <<< "$out"
kept "file-size limit"
no_temporary "file-size limit"
temporaries | xargs -r rm -f
# folder_late FILE ARGS...: brondix with ARGS, held once the temporary file of FILE exists (after
# the check of its results before its first step), while a folder takes FILE's name; then let go.
# Its output in $out, its exit status in $late_rc; false when the run could not be held (on a
# loaded machine the temporary can come and go between two looks, and the run then ends as usual).
folder_late() {
    local file=$1 pid held=1
    shift
    QUARNEL_TEMP_NAMED=1 "$prog" "$@" > late.out 2>&1 &
    pid=$!
    if hold_at "$pid" "$file.quarnel-tmp-??????"; then
        mkdir "$file"
        kill -CONT "$pid"
        held=0
    fi
    end_within "$pid"
    late_rc=$?
    out=$(cat late.out)
    return $held
}
# row_late NAME STATUS LINE FILE ARGS...: as row, with a folder at FILE late in the run; false,
# saying that the row is skipped, when the run could not be held before it ended.
row_late() {
    local name=$1 want=$2 line=$3
    shift 3
    if ! folder_late "$@"; then
        echo "SKIPPED: $name: the run ended before it could be held at its temporary file"
        return 1
    fi
    outcome "$name" "$late_rc" "$want" "$line"
}
# The result files take their names all or none: a clean file that cannot take its name (a folder
# of that name comes in the way while the run goes on) stops the run before any file of the run
# takes its name, so the earlier status file and clean files stay together.
# blocked_name NAME FILE UNIT
blocked_name() {
    earlier
    rm -f "$2"
    if ! row_late "$1" 1 \
        " I/O error on unit          $3 file \"$2\":cannot rename the finished file into place: Is a directory" \
        "$2" --snpfile g.txt --mapfile m.txt --save-clean --no-save-log; then
        temporaries | xargs -r rm -f
        return
    fi
    if [ "$2" != g.txt_clean ]; then
        check "$1: earlier clean marker file" cmp -s earlier/clean g.txt_clean
    fi
    check "$1: earlier status file" cmp -s earlier/status brondix.status
    no_temporary "$1"
    temporaries | xargs -r rm -f
    rmdir "$2"
}
blocked_name "clean file without its name" g.txt_clean 11
blocked_name "clean map without its name" m.txt_clean 15

# --- the log: written line by line, its failures reported ---
# A run blocked on its pedigree (a pipe nobody writes) and then ended by SIGTERM, as a batch
# scheduler ends a job, or by SIGKILL, has its first lines in the log already.
for sig in TERM KILL; do
    rm -f brondix.log pipe.txt && mkfifo pipe.txt
    # Started without a wrapper, so that the signal reaches the program itself (a SIGKILL sent
    # to a wrapper would leave the program blocked on the pipe for good).
    env --default-signal=HUP,INT,TERM "$prog" --pedfile pipe.txt > /dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        grep -q 'Command line option:' brondix.log 2> /dev/null && break
        sleep 0.1
    done
    kill -"$sig" "$pid" 2> /dev/null
    end_within "$pid"
    check "log written through before SIG$sig" grep -q '^Command line option:' brondix.log
    rm -f pipe.txt
done
row "full disk at the log" 1 \
    ' I/O error on unit           9 file "brondix.log":write failed: File too large' "-f 1" \
    --snpfile g.txt --no-save-status

# --- an output named as an input: the run stops before it writes anything ---
# Each row names an output (the log, the status file, a clean file) as one of the run's inputs,
# by its name or through another name of the same file; the input must stay as it was.
cp ok_XrefID gx.txt_clean
cp pedi.txt gx.txt_SNPs_removed
rm -f hard.txt soft.txt && ln gx.txt hard.txt && ln -s gx.txt soft.txt
printf '2\n' > drop.txt
printf '2\n' > freqdata.count
while IFS='|' read -r name line input args; do
    cp "$input" input.copy
    # shellcheck disable=SC2086
    row "over an input: $name" 1 "$line" "" $args
    check "over an input: $name: $input unchanged" cmp -s input.copy "$input"
done << 'ROWS'
log over the marker file|ERROR: The log file "gx.txt" is the marker file "gx.txt": the run would write over its input.|gx.txt|--snpfile gx.txt --save-log gx.txt
status file over the pedigree|ERROR: The status file "pedi.txt" is the pedigree file "pedi.txt": the run would write over its input.|pedi.txt|--snpfile gx.txt --xrefid ok_XrefID --pedfile pedi.txt --save-status pedi.txt
status file over the XrefID file|ERROR: The status file "ok_XrefID" is the XrefID file "ok_XrefID": the run would write over its input.|ok_XrefID|--snpfile gx.txt --xrefid ok_XrefID --save-status ok_XrefID
clean marker file over the XrefID file|ERROR: The clean marker file "gx.txt_clean" is the XrefID file "gx.txt_clean": the run would write over its input.|gx.txt_clean|--snpfile gx.txt --xrefid gx.txt_clean --save-clean
removed-markers list over the pedigree|ERROR: The list of removed markers "gx.txt_SNPs_removed" is the pedigree file "gx.txt_SNPs_removed": the run would write over its input.|gx.txt_SNPs_removed|--snpfile gx.txt --pedfile gx.txt_SNPs_removed --save-clean
status file as a hard link of the marker file|ERROR: The status file "hard.txt" is the marker file "gx.txt": the run would write over its input.|gx.txt|--snpfile gx.txt --save-status hard.txt
log as a symbolic link to the marker file|ERROR: The log file "soft.txt" is the marker file "gx.txt": the run would write over its input.|gx.txt|--snpfile gx.txt --save-log soft.txt
status file as ./ of the pedigree|ERROR: The status file "./pedi.txt" is the pedigree file "pedi.txt": the run would write over its input.|pedi.txt|--snpfile gx.txt --pedfile pedi.txt --xrefid ok_XrefID --save-status ./pedi.txt
frequency report over the marker list|ERROR: The frequency file "freqdata.count" is the excluded-marker list "freqdata.count": the run would write over its input.|freqdata.count|--snpfile gx.txt --exclude-marker-list freqdata.count --no-save-log
log over the marker list in a run stopped on an option|ERROR: --crm abc : invalid value or out of range; 0<crm<=1|drop.txt|--snpfile gx.txt --exclude-marker-list drop.txt --save-log drop.txt --crm abc
ROWS
rm -f gx.txt_clean gx.txt_SNPs_removed hard.txt soft.txt input.copy

# --- two outputs under one name: the run stops before it writes anything ---
# Every output of each row stands from an earlier run and must stay as it was; the log is one of
# the two outputs in some rows, and then no log is written for the stop either.
printf '1 1 1000\n1 2 2000\n1 3 3000\n' > gx.txt_SNPs
outputs_apart=(brondix.status freqdata.count hwe.count Gen_call_rate freqdata.count.after.clean
    gx.txt_clean gx.txt_SNPs_removed gx.txt_Animals_removed gx.txt_SNPs_clean)
while IFS='|' read -r name line args; do
    for f in "${outputs_apart[@]}"; do echo "an earlier $f" > "$f"; done
    # shellcheck disable=SC2086
    row "outputs apart: $name" 1 "ERROR: $line: the run would write one over the other." "" \
        --snpfile gx.txt $args
    for f in "${outputs_apart[@]}"; do
        check "outputs apart: $name: $f unchanged" grep -qxF "an earlier $f" "$f"
    done
    no_temporary "outputs apart: $name"
done << 'ROWS'
clean marker file named as the removed-markers list|The clean marker file "gx.txt_SNPs_removed" is the list of removed markers "gx.txt_SNPs_removed"|--save-clean _SNPs_removed
clean marker file named as the removed-animals list|The clean marker file "gx.txt_Animals_removed" is the list of removed animals "gx.txt_Animals_removed"|--save-clean _Animals_removed
status file named as the frequency file|The frequency file "freqdata.count" is the status file "freqdata.count"|--save-status freqdata.count
status file named as the clean marker file|The status file "gx.txt_clean" is the clean marker file "gx.txt_clean"|--save-status gx.txt_clean --save-clean
log named as the Hardy-Weinberg file|The log file "hwe.count" is the Hardy-Weinberg file "hwe.count"|--save-log hwe.count
clean map named as the removed-markers list|The list of removed markers "gx.txt_SNPs_removed" is the clean map file "gx.txt_SNPs_removed"|--mapfile gx.txt_SNPs --save-clean _removed
log named as the status file|The log file "brondix.status" is the status file "brondix.status"|--save-log brondix.status
log named as the clean marker file|The log file "gx.txt_clean" is the clean marker file "gx.txt_clean"|--save-log gx.txt_clean --save-clean
status file as ./ of the frequency file|The frequency file "freqdata.count" is the status file "./freqdata.count"|--save-status ./freqdata.count
status file named as the ordering file of the gene-content test|The ordering file "tornixe.ord" is the status file "tornixe.ord"|--xrefid ok_XrefID --pedfile pedi.txt --qc h2gc --save-status tornixe.ord
ROWS
# Names of one file that does not exist yet: told by the folder that holds it.
rm -f hwe.count brondix.log
row "outputs apart: log as ./ of the Hardy-Weinberg file, neither there" 1 \
    'ERROR: The log file "./hwe.count" is the Hardy-Weinberg file "hwe.count": the run would write one over the other.' \
    "" --snpfile gx.txt --save-log ./hwe.count
check "outputs apart: log as ./ of the Hardy-Weinberg file: nothing written" \
    test ! -e hwe.count -a ! -e brondix.log
rm -f "${outputs_apart[@]}" gx.txt_SNPs tornixe.ord

# --- file names are taken whole, however long ---
# In each folder the name cut at the length of an option value (64 characters on the command
# line, 32 in a script file) is another marker file: the run must read the one it was given and
# write beside it, leaving the other and its clean file alone.
long_name_row() {  # NAME NAME_GIVEN CUT_NAME ARGS...
    local name=$1 given=$2 cut=$3
    shift 3
    mkdir -p "$(dirname "$given")"
    printf 'X1 012\nX2 102\n' > "$cut"
    cp gx.txt "$given"
    echo "an earlier file" > "${cut}_clean"
    rm -f "${given}_clean"
    row "long names: $name" 0 "   number of lines             = 3" "" "$@"
    check "long names: $name: its clean file" test "$(wc -l < "${given}_clean")" -eq 3
    check "long names: $name: the other's clean file untouched" \
        grep -qxF "an earlier file" "${cut}_clean"
}
d64=long_names/folder_with_a_name_long_enough_to_pass_64_chars
given=$d64/g.snp.fixed
long_name_row "70 characters on the command line" "$given" "${given:0:64}" \
    --snpfile "$given" --save-clean --no-save-log
check "long names: 70 characters on the command line: echoed whole" \
    grep -qxF "    --snpfile $given" <<< "$out"
given=long_names/script_folder_1/g.snp.fixed
printf -- '--snpfile %s\n--save-clean\n' "$given" > long_name.sc
long_name_row "38 characters in a script file" "$given" "${given:0:32}" \
    --script long_name.sc --no-save-log
# Past the 128 characters of a name in the run's record and the 250 of an argument, and across
# the 250 characters of a script line that are read.
d264=long_names/$(printf 'd%.0s' {1..120})/$(printf 'e%.0s' {1..120})
given=$d264/g.snp.fixed
long_name_row "264 characters on the command line" "$given" "${given:0:64}" \
    --snpfile "$given" --save-clean --no-save-log
printf -- '--save-clean\n--snpfile %s\n' "$given" > long_name.sc
long_name_row "264 characters in a script file" "$given" "${given:0:32}" \
    --script long_name.sc --no-save-log
# The names of outputs too: the status file of 75 characters.
rm -f "${d64}/run.status.fixed"
row "long names: status file of 75 characters" 0 'Done.' "" --snpfile gx.txt \
    --save-status "$d64/run.status.fixed" --no-save-log
check "long names: status file of 75 characters: written whole" \
    grep -qx 'NUMBER_OF_GENOTYPES 3' "$d64/run.status.fixed"
rm -rf long_names long_name.sc

# --- the frequencies of the cleaned data take their names with the clean files ---
# A run that fails after its checks leaves the earlier "freqdata.count.after.clean" beside the
# earlier clean files and status file: a folder where the clean map goes, a file-size limit that
# the clean marker file passes, a folder where no clean file can be made (root runs it as
# another user: a folder's permissions do not stop root).
echo "an earlier file" > earlier/after
after_kept() {  # NAME
    if cmp -s earlier/after freqdata.count.after.clean && cmp -s earlier/status brondix.status &&
        cmp -s earlier/map m.txt_clean; then pass
    else fail "$1: the earlier frequencies of the cleaned data were replaced"; fi
    no_temporary "$1"
    temporaries | xargs -r rm -f
}
earlier && cp earlier/after freqdata.count.after.clean && rm -f m.txt_clean
# A folder comes to stand where the clean map goes.
if row_late "frequencies of the cleaned data, clean map name held by a folder" 1 \
    ' I/O error on unit          15 file "m.txt_clean":cannot rename the finished file into place: Is a directory' \
    m.txt_clean --snpfile g.txt --mapfile m.txt --save-clean --no-save-log; then
    if cmp -s earlier/after freqdata.count.after.clean && cmp -s earlier/status brondix.status; then
        pass
    else fail "frequencies of the cleaned data, clean map name held by a folder: replaced"; fi
fi
rm -rf m.txt_clean
earlier && cp earlier/after freqdata.count.after.clean
row "frequencies of the cleaned data, file-size limit" 1 \
    ' I/O error on unit          11 file "g.txt_clean":write failed: File too large' "-f 100" \
    --snpfile g.txt --mapfile m.txt --save-clean --no-save-log
after_kept "frequencies of the cleaned data, file-size limit"
if permissions_bind "frequencies of the cleaned data, read-only folder" g.txt m.txt earlier; then
    mkdir -p ro && cp g.txt m.txt ro/ && chmod a-w ro
    earlier && cp earlier/after freqdata.count.after.clean
    row "frequencies of the cleaned data, read-only folder" 1 \
        "ERROR: The clean marker file \"ro/g.txt_clean\" cannot be written: its folder \"$(cd ro && pwd -P)\" does not take a new file (Permission denied)." \
        "" --snpfile ro/g.txt --mapfile ro/m.txt --save-clean --no-save-log
    after_kept "frequencies of the cleaned data, read-only folder"
    chmod u+w ro
    permissions_end
fi
# A complete run puts the new one in place with the others.
earlier && cp earlier/after freqdata.count.after.clean
row "frequencies of the cleaned data, complete run" 0 \
    '   Calculated allele frequency is seved to a file "freqdata.count.after.clean".' "" \
    --snpfile g.txt --mapfile m.txt --save-clean --no-save-log
check "frequencies of the cleaned data, complete run: replaced" \
    test "$(wc -l < freqdata.count.after.clean)" -eq 1100

# --- "all" as a cleanup selection: every flagged marker or animal stays, and a note says so ---
# Markers 1, 2 and 4 of tiny.txt fail the call rate; a note stands on the screen and in the log
# exactly when "all" leaves every selection of its kind off.
printf 'A1 0102\nA2 1002\nA3 2112\nA4 5505\n' > tiny.txt
while IFS='|' read -r name notes clean args; do
    rm -f brondix.log tiny.txt_clean
    # shellcheck disable=SC2086
    row "cleanup selection $name" 0 'Done.' "" --snpfile tiny.txt --save-clean $args
    for kind in marker animal; do
        note="   NOTE: --cleanup-$kind-flags all selects no flag: every flagged $kind stays in the clean files."
        want=0
        [[ $notes == *$kind* ]] && want=1
        check "cleanup selection $name: $kind note on the screen" \
            test "$(grep -cxF -- "$note" <<< "$out")" -eq "$want"
        check "cleanup selection $name: $kind note in the log" \
            test "$(grep -cxF -- "$note" brondix.log)" -eq "$want"
    done
    check "cleanup selection $name: clean file" test "$(head -1 tiny.txt_clean)" = "$clean"
done << 'ROWS'
all markers|marker| A1  0102|--cleanup-marker-flags all
all animals|animal|A1   0|--cleanup-animal-flags all
all of both|marker animal| A1  0102|--cleanup-marker-flags all --cleanup-animal-flags all
a code before all|| A1  0102|--cleanup-marker-flags 2,all --cleanup-animal-flags 1
default||A1   0|
ROWS

# --- words that no option reads: one warning each, and the run is the run without them ---
printf -- '--crm 0.8 --maf 0.01\nmaf 0.3\n\n-hwe 0.2\n--maxround 4\n# QC settings\nnote -hwe 0.2\nnote --maf 0.1\nnotes here\n--qc crm maf\n' > typos.txt
while IFS='|' read -r name line args; do
    # shellcheck disable=SC2086
    row "ignored words: $name" 0 "$line" "" $args --snpfile gx.txt --no-save-log
done << 'ROWS'
one dash|WARNING: -maf : not an option (options begin with "--"); ignored.|-maf 0.3
a word before the first option|WARNING: stray : no option before it; ignored.|stray
a second value|WARNING: 0.9 : --crm takes one value; ignored.|--crm 0.8 0.9
a value after a switch|WARNING: yes : --trio takes no value; ignored.|--trio yes
script: two options on a line|WARNING: script file typos.txt, line 1: --maf : an option on the line of --crm; ignored. Each option stands on a line of its own.|--script typos.txt
script: one dash|WARNING: script file typos.txt, line 4: -hwe : not an option (options begin with "--"); ignored.|--script typos.txt
script: unknown option|WARNING: script file typos.txt, line 5: --maxround : unknown option; ignored with its value 4.|--script typos.txt
script: a word written like an option after others|WARNING: script file typos.txt, line 7: -hwe : not an option (options begin with "--"); ignored.|--script typos.txt
script: an option after other words|WARNING: script file typos.txt, line 8: --maf : an option after other words on its line; ignored. Each option stands on a line of its own.|--script typos.txt
ROWS
# A script line without a word beginning with "-" carries no option and is passed over in silence
# (notes, headings).
row "ignored words: script lines without dashes" 0 'Done.' "" \
    --snpfile gx.txt --script typos.txt --no-save-log
check "ignored words: script lines without dashes: no warning for them" \
    test -z "$(grep -E 'line (2|3|6|9):' <<< "$out")"
row "ignored words: none where every word is read" 0 'Done.' "" \
    --snpfile gx.txt --qc crm maf --sex-chr 1 2 --gzip-level -1 --save-clean --no-save-log
check "ignored words: none where every word is read: no warning" \
    test "$(grep -c WARNING <<< "$out")" -eq 0
# The warnings change nothing else: the status file is the one of the run without the words.
"$prog" --snpfile gx.txt --crm 0.8 --no-save-log > /dev/null 2>&1
grep -v '^# [A-Z][a-z][a-z] ' brondix.status > plain.status
"$prog" stray --snpfile gx.txt -maf 0.3 --crm 0.8 0.9 --no-save-log > /dev/null 2>&1
check "ignored words: the same status file" cmp -s plain.status \
    <(grep -v '^# [A-Z][a-z][a-z] ' brondix.status)
# --halt-on-warning halts on the warnings of the checks only: these warnings do not stop the run.
for args in "-maf 0.3" "--script typos.txt" "--maxround 5"; do
    # shellcheck disable=SC2086
    row "ignored words do not halt: $args" 0 'Done.' "" --snpfile gx.txt $args --halt-on-warning \
        --no-save-log
    check "ignored words do not halt: $args: warned" grep -q '^WARNING: ' <<< "$out"
done

# The log holds these warnings as the console shows them, in its order, below its copy of the
# command line and the script file whose words they name; so does the warning of a debug level
# below 0.
printf -- '--debug -1\n--maxround 4\n' > warn_script.txt
rm -f brondix.log
row "ignored words in the log" 0 'Done.' "" stray --snpfile gx.txt --fastread 3 \
    --script warn_script.txt
check "ignored words in the log: four warned" test "$(grep -c '^WARNING: ' <<< "$out")" -eq 4
check "ignored words in the log: the console's warnings, in its order" \
    cmp -s <(grep '^WARNING: ' <<< "$out") <(grep '^WARNING: ' brondix.log)
check "ignored words in the log: below the copy of the script file" test \
    "$(grep -n -m 1 '^WARNING: ' brondix.log | cut -d: -f1)" -gt \
    "$(grep -n '^The above options may be overwritten' brondix.log | cut -d: -f1)"

# Under an address-space limit the BLAS library would retry its work buffers (about 130 MB a
# thread, at most one for each processor) for ever. It starts with the run's own thread count:
# when the environment asks for more threads than the limit holds, and the run for one, the run
# goes on (the brondix binary maps about 50 MB before it starts); when the run asks for more, it
# stops with the memory message, in its log too; with "all" the environment's count stands.
if ! nm "$prog" 2> /dev/null | grep -q __asan_init; then
    # blas_run NAME STATUS LIMIT OMP_NUM_THREADS (- for unset) ARGS...: brondix under the limit
    blas_run() {
        local name=$1 want=$2 limit=$3 threads=$4
        shift 4
        out=$(
            ulimit -v "$limit"
            if [ "$threads" = - ]; then unset OMP_NUM_THREADS; else export OMP_NUM_THREADS=$threads; fi
            timeout 20 "$prog" "$@" 2>&1
        )
        rc=$?
        check "$name: exit status $rc, expected $want" test "$rc" -eq "$want"
    }
    blas_run "one thread asked, eight in the environment" 0 1000000 8 \
        --snpfile gx.txt --num-threads 1 --no-save-log
    check "one thread asked, eight in the environment: done" grep -qx 'Done.' <<< "$out"
    # Room for one buffer, not for two: the environment without the variable gives a buffer to
    # each processor.
    blas_run "one thread asked, none in the environment" 0 260000 - \
        --snpfile gx.txt --num-threads 1 --no-save-log
    check "one thread asked, none in the environment: done" grep -qx 'Done.' <<< "$out"
    printf -- '--num-threads 1\n' > one_thread.txt
    blas_run "one thread asked in a script" 0 260000 - \
        --snpfile gx.txt --script one_thread.txt --no-save-log
    earlier_log
    blas_run "two threads asked" 1 260000 1 --snpfile gx.txt --num-threads 2
    message=" not enough memory for the BLAS work buffers of 2 threads: it needs 260 MB"
    check "two threads asked: the memory message" grep -qF "$message" <<< "$out"
    check "two threads asked: in the log" grep -qF "$message" brondix.log
    check "two threads asked: the log's stop line" grep -qE \
        '^Stopped with exit status 1 on [A-Z][a-z]{2} [0-9]{1,2}, ' <(tail -n 1 brondix.log)
    blas_run "threads beyond the address-space limit" 1 400000 8 --snpfile g.txt --num-threads all
    check "threads beyond the address-space limit: the memory message" grep -qF \
        " not enough memory for the BLAS work buffers of 8 threads: it needs 1040 MB" <<< "$out"
    # A memory stop at the start writes the log this run would write (so that an earlier run's
    # log, ending "End logs on ...", does not stand beside the stop) and never over an input;
    # a log that cannot be written is left as it is (a link to a missing folder stays a link).
    printf -- '--save-log start.log\n' > start_log.txt
    cp gx.txt gx.copy
    mkdir -p long_log_folder_with_a_name_long_enough_to_pass_64_characters
    printf -- '--save-log long_log_folder_with_a_name_long_enough_to_pass_64_characters/script.log\n' \
        > long_log.txt
    while IFS='|' read -r name limit threads log args; do
        earlier_log
        # shellcheck disable=SC2086
        blas_run "start stop: $name" 1 "$limit" "$threads" --snpfile gx.txt $args
        message=$(grep -E '^ not enough memory for the BLAS work buffers of ' <<< "$out")
        check "start stop: $name: the memory message" test -n "$message"
        if [ "$log" = none ]; then
            check "start stop: $name: no log over the input" cmp -s gx.copy gx.txt
        else
            log_tells "start stop: $name" "$log" "$message"
        fi
    done << 'ROWS'
the runtime's threads|400000|8|brondix.log|--num-threads 0
one thread at 100 MB|100000|1|brondix.log|--num-threads 1
a log named in the script|100000|1|start.log|--script start_log.txt
a log named as the marker file|100000|1|none|--save-log gx.txt
a log named with 71 characters|100000|1|long_log_folder_with_a_name_long_enough_to_pass_64_characters/start.log|--save-log long_log_folder_with_a_name_long_enough_to_pass_64_characters/start.log
a log named with 72 characters in the script|100000|1|long_log_folder_with_a_name_long_enough_to_pass_64_characters/script.log|--script long_log.txt
ROWS
    if permissions_bind "start stop: a log that cannot be written" gx.txt ped.txt; then
        earlier_log
        chmod a-w brondix.log
        blas_run "start stop: a log that cannot be written" 1 100000 1 --snpfile gx.txt
        check "start stop: a log that cannot be written: the earlier log kept" \
            test -f brondix.log
        check "start stop: a log that cannot be written: said to be no log of this run" grep -qxF \
            ' The log file "brondix.log" is not written (it is read-only): a file of that name is not this run'"'"'s log' \
            <<< "$out"
        permissions_end
    fi
    rm -f dangling.log && ln -s no_folder/x.log dangling.log
    blas_run "start stop: a log through a link to a missing folder" 1 100000 1 --snpfile gx.txt \
        --save-log dangling.log
    check "start stop: a log through a link to a missing folder: the link kept" test -L dangling.log
    rm -f dangling.log
    # Another user's link in a folder that every user may write is not written through.
    if [ "$(id -u)" -eq 0 ]; then
        rm -rf sticky_start victim_start && mkdir sticky_start victim_start
        chmod 1777 sticky_start && ln -s ../victim_start/x.log sticky_start/x.log
        chown -h nobody sticky_start/x.log
        blas_run "start stop: a log through another user's link in a sticky folder" 1 100000 1 \
            --snpfile gx.txt --save-log sticky_start/x.log
        check "start stop: a log through another user's link in a sticky folder: nothing made" \
            test ! -e victim_start/x.log
        rm -rf sticky_start victim_start
    else
        echo "SKIPPED: start stop: a log through another user's link in a sticky folder (only the superuser can give one away)"
    fi
    # A new thread that the limit cannot hold ends the run in the OpenMP runtime: the memory
    # message follows its line, and the log ends with it (thread stacks of 256 MB: after the
    # BLAS buffers of up to four threads, no two fit in 700 MB on any number of processors).
    earlier_log
    out=$(
        ulimit -v 700000
        export OMP_STACKSIZE=256M
        timeout 20 "$prog" --snpfile gx.txt --num-threads 4 2>&1
    )
    rc=$?
    check "new thread beyond the limit: exit status $rc, expected 1" test "$rc" -eq 1
    message=$(grep -E '^ not enough memory for a new thread: it needs 256 MB, the address-space limit leaves [0-9]+ MB$' <<< "$out")
    check "new thread beyond the limit: the memory message" test -n "$message"
    log_tells "new thread beyond the limit" brondix.log "$message"
fi

# --- modes of the outputs ---
# A new output gets the mode of any new file (0666 less the umask) and one written over an
# earlier file keeps that file's mode: the outputs of the units and the gzip clean file, which
# zlib writes beside its name. Rows: UMASK EARLIER-MODE (- for no earlier file) MODE.
printf 'X1 012\nX2 102\nX3 111\n' | gzip -c > gm.txt.gz
modes=(brondix.status freqdata.count gm.txt.gz_SNPs_removed gm.txt_clean.gz)
while read -r mask before want; do
    rm -f "${modes[@]}"
    if [ "$before" != - ]; then
        for f in "${modes[@]}"; do echo "an earlier file" > "$f" && chmod "$before" "$f"; done
    fi
    (umask "$mask" && timeout 20 "$prog" --snpfile gm.txt.gz --save-clean --no-save-log) \
        > /dev/null 2>&1
    rc=$?
    check "umask $mask, earlier $before: exit status $rc" test "$rc" -eq 0
    for f in "${modes[@]}"; do
        check "umask $mask, earlier $before: mode of $f" test "$(stat -c %a "$f")" = "$want"
    done
done << 'ROWS'
002 - 664
022 - 644
002 640 640
ROWS


# --- results written where their names point ---
# A status file, a log or a clean file that is a link is written through it (the link kept, its
# target in another folder written), and one that is a named pipe or a device is written as it
# is and stays one: the reader of the pipe gets the file; the run ends with status 0.
# through NAME KIND FILE TEXT ARGS...: FILE made of KIND (link, stdout, pipe, device) before the
# run; TEXT a line of what must reach it.
through() {
    local name=$1 kind=$2 file=$3 text=$4 got=through.got reader=
    shift 4
    rm -rf "$file" through.other "$got" && mkdir through.other
    case $kind in
        link) ln -s through.other/target "$file" && got=through.other/target ;;
        stdout) ln -s /dev/stdout "$file" ;;
        pipe) mkfifo "$file" && { timeout 20 cat "$file" > "$got" & reader=$!; } ;;
        device) mknod -m 666 "$file" c 1 3 ;;
    esac
    # A pipe for the standard output, so that a link to it ends in a pipe as well.
    out=$(timeout 20 "$prog" "$@" 2>&1 | cat)
    local rc=${PIPESTATUS[0]}
    [ -n "$reader" ] && wait "$reader"
    check "$name through a $kind: exit status" test "$rc" -eq 0
    case $kind in
        link | stdout) check "$name through a $kind: still a link" test -L "$file" ;;
        pipe) check "$name through a $kind: still a pipe" test -p "$file" ;;
        device) check "$name through a $kind: still a device" test -c "$file" ;;
    esac
    case $kind in
        stdout) check "$name through a $kind: written" grep -qxF -- "$text" <<< "$out" ;;
        link | pipe) check "$name through a $kind: written" grep -qxF -- "$text" "$got" ;;
    esac
    rm -rf "$file" through.other "$got"
}
kinds="link stdout pipe"
if private_device_made; then
    kinds="$kinds device"
else
    echo "SKIPPED: results that are devices (no private device can be made here)"
fi
for kind in $kinds; do
    through "status file" "$kind" st.out '# Quality-control status' \
        --snpfile gx.txt --save-status st.out --no-save-log
    through "log" "$kind" lg.out 'BRONDIX version 1.0' --pedfile ped.txt --save-log lg.out
    through "clean file" "$kind" gx.txt_clean 'X1   012' --snpfile gx.txt --save-clean --no-save-log
done
# A status file in a device that opens nowhere (a private one: major 0 has no driver) stops the
# run before its first step with the system's reason. A log or a status file in a pipe that
# nobody reads yet is named on the console while the run waits for its reader (the log before
# the first step, the status file at the end), and the reader then gets the file.
if private_device_made; then
    rm -f st.out && mknod -m 666 st.out c 0 0
    row "status file in a device that opens nowhere" 1 \
        'ERROR: The status file "st.out" cannot be written: it cannot be opened for writing (No such device or address).' \
        "" --snpfile gx.txt --save-status st.out --no-save-log
    check "status file in a device that opens nowhere: still a device" test -c st.out
    rm -f st.out
else
    echo "SKIPPED: a status file in a device that opens nowhere (no private device can be made here)"
fi
while IFS='|' read -r what file text args; do
    rm -f "$file" waits.out waits.got && mkfifo "$file"
    waits=" The result file \"$file\" is a named pipe that no program reads yet: the run waits for its reader."
    # shellcheck disable=SC2086
    timeout 20 "$prog" $args > waits.out 2>&1 &
    pid=$!
    for _ in $(seq 200); do grep -qxF "$waits" waits.out && break; running "$pid" || break; sleep 0.1; done
    check "$what in a pipe without a reader: named while the run waits" grep -qxF "$waits" waits.out
    timeout 20 cat "$file" > waits.got
    end_within "$pid"
    check "$what in a pipe without a reader: exit status" test $? -eq 0
    check "$what in a pipe without a reader: written" grep -qxF -- "$text" waits.got
    rm -f "$file"
done << 'ROWS'
log|lg.out|BRONDIX version 1.0|--pedfile ped.txt --save-log lg.out
status file|st.out|# Quality-control status|--snpfile gx.txt --save-status st.out --no-save-log
ROWS
# A log named by another user's link in a folder that every user may write (1777, as /tmp) is
# not written: a run stops before its first step naming the link, and a run that stops on its
# options writes no log there; the file the link leads to is neither made nor changed. Only the
# superuser can give a link to another user (nobody).
if [ "$(id -u)" -eq 0 ]; then
    rm -rf sticky victim && mkdir sticky victim && chmod 1777 sticky && cp ped.txt sticky/
    echo "important" > victim/kept.log
    ln -s ../victim/kept.log sticky/kept.log && ln -s ../victim/new.log sticky/new.log
    chown -h nobody sticky/kept.log sticky/new.log
    cd sticky || exit 1
    row "log through another user's link in a sticky folder" 1 \
        "ERROR: The log file \"kept.log\" cannot be written: its symbolic link \"kept.log\", of nobody, is in a folder that every user may write (sticky, as /tmp), and that user is neither this run's user nor the folder's owner: it is not followed." \
        "" --pedfile ped.txt --save-log kept.log
    row "log through another user's link in a sticky folder, a stop on the options" 1 \
        'ERROR: --crm 0 : invalid value or out of range; 0<crm<=1' "" \
        --pedfile ped.txt --crm 0 --save-log new.log
    cd .. || exit 1
    check "log through another user's link in a sticky folder: the file it leads to unchanged" \
        test "$(cat victim/kept.log)" = "important"
    check "log through another user's link in a sticky folder: no file made through it" \
        test ! -e victim/new.log
    rm -rf sticky victim
else
    echo "SKIPPED: a log through another user's link in a sticky folder (only the superuser can give one away)"
fi
# A clean file reached through the run's own link "own" -> "shared/t", where "shared/t" is
# another user's link in a sticky folder that every user (1777) or its group (1770) may write:
# the start check walks the name as every later step does, and the run stops before its first
# step, naming the link, its owner and the folder; no report of the checks is written.
if [ "$(id -u)" -eq 0 ]; then
    while IFS='|' read -r mode words; do
        name="clean file behind another user's link in a $mode folder"
        rm -rf shared data own Gen_call_rate freqdata.count hwe.count
        mkdir shared data && chmod "$mode" shared && cp gx.txt gx.txt_XrefID data/
        ln -s ../data shared/t && chown -h nobody shared/t && ln -s shared/t own
        row "$name" 1 \
            "ERROR: The clean marker file \"own/gx.txt_clean\" cannot be written: its symbolic link \"shared/t\", of nobody, is in $words, and that user is neither this run's user nor the folder's owner: it is not followed." \
            "" --snpfile own/gx.txt --save-clean --no-save-log
        check "$name: no report of the checks" \
            test ! -e Gen_call_rate -a ! -e freqdata.count -a ! -e hwe.count -a ! -e data/gx.txt_clean
    done << 'ROWS'
1777|a folder that every user may write (sticky, as /tmp)
1770|a folder that its group may write (sticky)
ROWS
    rm -rf shared data own
else
    echo "SKIPPED: a clean file behind another user's link (only the superuser can give one away)"
fi
# Another user's named pipe or regular file (mode 0666) at a result's name in a folder that every
# user may write (1777): a root run stops before its first step naming the file and its owner.
# The pipe's reader gets nothing; the file keeps its bytes, its owner and its mode; the run
# leaves no file there that another user may write.
if [ "$(id -u)" -eq 0 ]; then
    rm -rf sticky && mkdir sticky && chmod 1777 sticky && cp ped.txt gx.txt sticky/
    cd sticky || exit 1
    while IFS='|' read -r file kind what thing args; do
        name="$what at another user's $kind \"$file\" in a sticky folder"
        rm -f brondix.log brondix.status got.txt
        reader=
        if [ "$kind" = pipe ]; then
            mkfifo -m 666 "$file" && { timeout 20 cat "$file" > got.txt & reader=$!; }
        else
            echo "theirs" > "$file" && chmod 666 "$file"
        fi
        chown nobody "$file"
        # shellcheck disable=SC2086
        row "$name" 1 \
            "ERROR: The $what \"$file\" cannot be written: it is a $thing of nobody in a folder that every user may write (sticky, as /tmp), and that user is neither this run's user nor the folder's owner: it is not written." \
            "" $args
        check "$name: before the first step" \
            eval '! grep -qF "Quick checks for pedigree and/or genotypes:" <<< "$out"'
        if [ -n "$reader" ]; then
            timeout 5 sh -c ': > "$1"' sh "$file"  # the reader's end of input
            wait "$reader"
            check "$name: the reader got nothing" test ! -s got.txt
        else
            check "$name: its bytes kept" test "$(cat "$file")" = theirs
        fi
        check "$name: still that user's, mode 0666" test "$(stat -c %U:%a "$file")" = nobody:666
        check "$name: no file of the run that others may write" \
            test -z "$(find . -type f -perm -o+w ! -name "$file")"
    done << 'ROWS'
brondix.log|pipe|log file|named pipe|--pedfile ped.txt
brondix.log|file|log file|file|--pedfile ped.txt
brondix.status|pipe|status file|named pipe|--snpfile gx.txt --save-status brondix.status
brondix.status|file|status file|file|--snpfile gx.txt --save-status brondix.status
ROWS
    cd .. || exit 1
    rm -rf sticky
else
    echo "SKIPPED: another user's pipe or file at a result's name in a sticky folder (only the superuser can give one away)"
fi
# A read-only (0444) status file or log stops the run before its first step, naming the file; it
# is kept as it was.
for what in "status file|st.ro|--snpfile gx.txt --save-status st.ro --no-save-log" \
    "log file|lg.ro|--snpfile gx.txt --save-log lg.ro"; do
    IFS='|' read -r what file args <<< "$what"
    rm -f "$file" && echo "earlier" > "$file" && chmod 444 "$file"
    # shellcheck disable=SC2086
    row "read-only $what" 1 \
        "ERROR: The $what \"$file\" cannot be written: it is read-only (mode 0444)." "" $args
    check "read-only $what: before the first step" \
        eval '! grep -qF "Quick checks for pedigree and/or genotypes:" <<< "$out"'
    check "read-only $what: kept" test "$(cat "$file"):$(stat -c %a "$file")" = earlier:444
    rm -f "$file"
done
# Without /proc (a container or chroot that has none) an unnamed temporary cannot be given its
# name: a run of a user who may not link a file by its descriptor alone (nobody) writes its
# results under named temporaries, the gzip clean file too, and leaves none of them. /proc is
# hidden by an empty file system in a mount namespace of the row's own. A program built with the
# address sanitizer fails at its end without /proc (its leak check reads it): the row is left out
# there.
if nm "$prog" 2> /dev/null | grep -q __asan_init; then
    echo "SKIPPED: a run without /proc (the sanitizer build's leak check needs /proc)"
elif [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2> /dev/null; then
    np=$(mktemp -d /tmp/quarnel-noproc.XXXXXX) && chmod 755 "$np" && mkdir "$np/run" &&
        cp "$prog" "$np/program" && chmod 755 "$np/program" &&
        printf 'X1 012\nX2 102\nX3 111\n' | gzip -c > "$np/run/gx.txt.gz" &&
        chown -R nobody "$np/run"
    # shellcheck disable=SC2016
    (cd "$np/run" && timeout 20 unshare -m --propagation private sh -c \
        'mount -t tmpfs none /proc && exec setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups -- "$@"' \
        sh "$np/program" --snpfile gx.txt.gz --save-clean --save-status st.txt --no-save-log > out.txt 2>&1)
    check "without /proc: exit status" test $? -eq 0
    check "without /proc: the clean file and the status written" \
        test -s "$np/run/gx.txt_clean.gz" -a -s "$np/run/st.txt"
    check "without /proc: no temporary left" test -z "$(find "$np/run" -name '*quarnel-tmp*')"
    rm -rf "$np"
else
    echo "SKIPPED: a run without /proc (no superuser, or no mount namespace to be had)"
fi
# A status file whose name has 250 bytes is written like any other: no temporary name of the run
# passes the 255 bytes of a file name.
long_status=$(printf 's%.0s' {1..250})
row "a status file of 250 bytes" 0 'Done.' "" --snpfile gx.txt --save-status "$long_status" \
    --no-save-log
check "a status file of 250 bytes: written" grep -qF '# Quality-control status' "$long_status"
rm -f "$long_status"
# One of 256 bytes is longer than a name in a folder may be: the run stops before its first
# step, saying the length, and writes no report.
rm -f Gen_call_rate freqdata.count
row "a status file of 256 bytes" 1 \
    "ERROR: The status file \"$(printf 's%.0s' {1..256})\" cannot be written: a part of its name is 256 bytes long, and a name in a folder has at most 255 bytes." \
    "" --snpfile gx.txt --save-status "$(printf 's%.0s' {1..256})" --no-save-log
check "a status file of 256 bytes: no report of the checks" test ! -e Gen_call_rate -a ! -e freqdata.count
# A result that cannot be written stops the run before its first step, naming the file and the
# folder (or what keeps the file from being written).
printf 'x\n' > not_a_folder
row "status file in a file" 1 \
    'ERROR: The status file "not_a_folder/x.status" cannot be written: its folder "not_a_folder" does not take a new file (Not a directory).' \
    "" --snpfile gx.txt --save-status not_a_folder/x.status --no-save-log
rm -f brondix.log
row "log in a missing folder" 1 \
    'ERROR: The log file "nodir/run.log" cannot be written: its folder "nodir" does not take a new file (No such file or directory).' \
    "" --snpfile gx.txt --save-log nodir/run.log
check "log in a missing folder: no log elsewhere" test ! -e brondix.log
# A run folder that takes no new file, with the log and the status file elsewhere.
if permissions_bind "read-only run folder" gx.txt; then
    mkdir -p ro && cp gx.txt ro/ && chmod 555 ro
    cd ro || exit 1
    row "read-only run folder" 1 \
        "ERROR: The frequency file \"freqdata.count\" cannot be written: its folder \"$(pwd -P)\" does not take a new file (Permission denied)." \
        "" --snpfile gx.txt --save-log ../ro.log --save-status ../ro.status
    check "read-only run folder: the log has it" grep -qF 'cannot be written: its folder' ../ro.log
    check "read-only run folder: one message, no warning that the run goes on" \
        eval '! grep -qF "cannot be held" <<< "$out"'
    cd .. || exit 1
    chmod 755 ro
    permissions_end
fi
# Results that cannot be held (a named pipe and a folder at the names of their lock files, which
# are neither waited for nor removed; TMPDIR plays no part): the run goes on and says so on the
# console and in its log, naming every such file.
warned='Warning: result files that cannot be held (each by a lock file beside it): "brondix.log", "qc_pedigree_loop.dot" (something other than a file stands at the name of its lock file); the run goes on, but another run that writes them at the same time is not stopped'
rm -rf .brondix.log.quarnel-lock .qc_pedigree_loop.dot.quarnel-lock
mkfifo .brondix.log.quarnel-lock && mkdir .qc_pedigree_loop.dot.quarnel-lock
out=$(TMPDIR=$PWD/nolocks timeout 20 "$prog" --pedfile ped.txt 2>&1)
check "lock files' names taken: exit status" test $? -eq 0
check "lock files' names taken: said on the console" grep -qxF " $warned" <<< "$out"
check "lock files' names taken: said in the log" grep -qxF "$warned" brondix.log
check "lock files' names taken: left as they were" \
    test -p .brondix.log.quarnel-lock -a -d .qc_pedigree_loop.dot.quarnel-lock
rm -rf .brondix.log.quarnel-lock .qc_pedigree_loop.dot.quarnel-lock
# TMPDIR plays no part in the holds: with a named pipe and a file that another process keeps
# locked in it (the user nobody's, as root), under names like those of lock files, a run neither
# waits nor stops, and leaves the folder as it was.
rm -rf oldlocks && mkdir oldlocks && mkfifo oldlocks/.brondix.log.quarnel-lock
: > oldlocks/.quarnel-lock-0123456789abcdef0123456789abcdef
as_other=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null; then
    as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chmod 1777 oldlocks && chown nobody oldlocks/.quarnel-lock-*
fi
"${as_other[@]}" flock -n oldlocks/.quarnel-lock-0123456789abcdef0123456789abcdef sleep 60 \
    > /dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do
    ! flock -n oldlocks/.quarnel-lock-0123456789abcdef0123456789abcdef true && break
    sleep 0.1
done
before=$(ls -la --time-style=full-iso oldlocks | sed '1d; / \.\.$/d')
TMPDIR=$PWD/oldlocks row "a pipe and a locked file in TMPDIR" 0 'Done.' "" --pedfile ped.txt
check "a pipe and a locked file in TMPDIR: left as they were" test "$(ls -la --time-style=full-iso oldlocks | sed '1d; / \.\.$/d')" = "$before"
sleeper=$(pgrep -P "$holder")
kill -KILL "$holder" && wait "$holder" 2> /dev/null
[ -n "$sleeper" ] && kill "$sleeper" 2> /dev/null
rm -rf oldlocks

# --- one run at a time on a file ---
# A run holds the files it writes (its log, its reports, its status and clean files) for as long
# as it runs; a second run that would write one of them stops at once and writes nothing, its
# log included. Runs that write other files, in one folder too, both run; a folder that another
# program locks stops no run. The system lets the files go when the run ends, even by SIGKILL.
# The runs' TMPDIR is a folder of the test: runs see each other whatever their TMPDIR.
mkdir -p locks locks_b && export TMPDIR=$PWD/locks
mkdir -p lock && printf 'A 0 0\nB 0 0\nC A B\n' > lock/ped.txt && cp gx.txt lock/gx.txt
folder=$(cd lock && pwd -P)
busy() {
    echo "ERROR: another run is writing the file \"$1\": this run stops before it writes anything (wait for that run to end, or write this run's results in another folder or under other names)"
}
flock -n -o lock sleep 60 &
holder=$!
for _ in $(seq 100); do flock -n lock true || break; sleep 0.1; done
cd lock || exit 1
row "folder locked by another program" 0 'Done.' "" --pedfile ped.txt --no-save-log
cd .. || exit 1
sleeper=$(pgrep -P "$holder")
kill -KILL "$holder" && wait "$holder" 2> /dev/null
[ -n "$sleeper" ] && kill "$sleeper" 2> /dev/null
# A run blocked on its pedigree (a pipe nobody writes) holds its log, its loop file and the
# clean files of lock/gx.txt.
rm -f lock/pipe.txt lock/brondix.log && mkfifo lock/pipe.txt
(cd lock && exec "$prog" --pedfile pipe.txt --snpfile gx.txt --save-clean) > /dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
    grep -q 'Command line option:' lock/brondix.log 2> /dev/null && break
    sleep 0.1
done
cd lock || exit 1
row "log written by another run" 1 "$(busy "$folder/brondix.log")" "" --pedfile ped.txt
row "log written by another run, an option error" 1 "$(busy "$folder/brondix.log")" "" \
    --pedfile ped.txt --crm 0
TMPDIR=$work/locks_b row "log written by another run, another TMPDIR" 1 \
    "$(busy "$folder/brondix.log")" "" --pedfile ped.txt
# A run that the BLAS start stops, before its options are read, writes no log there either.
if declare -F blas_run > /dev/null; then
    blas_run "log written by another run, a stop at the BLAS start" 1 100000 1 \
        --snpfile gx.txt --num-threads 1
fi
check "log written by another run: only its own lines" \
    test "$(grep -c 'BRONDIX version' brondix.log)$(grep -c -- '--crm 0' brondix.log)" = 10
cd .. || exit 1
rm -f brondix.log
row "clean files written by another run" 1 "$(busy "$folder/gx.txt_Animals_removed")" "" \
    --snpfile lock/gx.txt --save-clean
check "clean files written by another run: no log" test ! -e brondix.log
# Other files in the same folders: a log under another name, the clean files of another
# marker file.
mkdir -p elsewhere && cp gx.txt lock/gy.txt
cd elsewhere || exit 1
row "another log in the folder of a running one" 0 'Done.' "" \
    --pedfile ../lock/ped.txt --save-log ../lock/other.log
check "another log in the folder of a running one: written" grep -q 'Done.' ../lock/other.log
row "clean files of another marker file beside a running run's" 0 'Done.' "" \
    --snpfile ../lock/gy.txt --save-clean --no-save-log
check "clean files of another marker file: written" test -s ../lock/gy.txt_clean
# The log of a run that the BLAS start stops is written beside the running run's log too.
if declare -F blas_run > /dev/null; then
    blas_run "a stop at the BLAS start, its log beside a running run's" 1 100000 1 \
        --snpfile ../lock/gx.txt --num-threads 1 --save-log ../lock/blas.log
    check "a stop at the BLAS start, its log beside a running run's: written" \
        grep -q '^Stopped with exit status 1 on ' ../lock/blas.log
fi
cd .. || exit 1
kill -KILL "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
cd lock || exit 1
row "files let go by a run ended by SIGKILL" 0 'Done.' "" --pedfile ped.txt
cd .. || exit 1
# A folder whose absolute name is longer than the system's paths (4,096 bytes): its results are
# held there too, so that a second run beside a blocked one stops.
deep_part=$(printf 'd%.0s' {1..200})
top=$PWD
for _ in {1..22}; do mkdir -p "$deep_part" && cd "$deep_part" || exit 1; done
cp "$top/ped.txt" . && mkfifo pipe.txt
"$prog" --pedfile pipe.txt > /dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
    grep -q 'Command line option:' brondix.log 2> /dev/null && break
    sleep 0.1
done
check "log of a run in a folder deeper than the path limit: the first run waits" \
    grep -q 'Command line option:' brondix.log
row "log of a run in a folder deeper than the path limit" 1 "$(busy brondix.log)" "" \
    --pedfile ped.txt
kill -KILL "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
cd "$top" || exit 1
rm -rf "$deep_part"

# --- a digit that is no genotype code is named, with its place and the codes taken ---
# The line of the format check stays as it is; the next one names the file, the line (header
# lines counted), the animal, the column and marker, and the codes. A sign is not a digit: its
# line says what is wrong already, and no further line follows it.
codes_taken='integer genotypes are the codes 0 to 5 (0, 1 or 2 copies of the counted allele, 5 missing; 3 and 4 are read as missing)'
printf 'a1 0120\na2 0121\na3 2190\n' > nine.txt
printf 'a1 0170\na2 0121\na3 2110\n' > nine_first.txt
printf 'ID animal genotypes\n  a1 77 0120\n bb2  7 0128\n' > nine_head.txt
gzip -c nine.txt > nine.txt.gz
while IFS='|' read -r name part detail args; do
    # shellcheck disable=SC2086
    row "$name: the check's line" 1 "   [Error]   White spaces or non-numeric characters; line = $part" \
        "" $args --no-save-log
    check "$name: the digit named" grep -qxF -- "   [Error]   Marker file $detail; $codes_taken" \
        <<< "$out"
done << 'ROWS'
digit 9 on line 3|3|nine.txt, line 3, animal a3, column 6 (marker 3): the digit 9 is not a genotype code|--snpfile nine.txt
digit 7 on the first line|1|nine_first.txt, line 1, animal a1, column 6 (marker 3): the digit 7 is not a genotype code|--snpfile nine_first.txt
digit 8 after a header line and a further column|2|nine_head.txt, line 3, animal bb2, column 12 (marker 4): the digit 8 is not a genotype code|--snpfile nine_head.txt --snpfile-header 1
digit 9 in a gzip file|3|nine.txt.gz, line 3, animal a3, column 6 (marker 3): the digit 9 is not a genotype code|--snpfile nine.txt.gz
ROWS
row "a sign as a genotype: the check's line" 1 \
    '   [Error]   White spaces or non-numeric characters; line = 2' "" --snpfile minus.txt \
    --no-save-log
check "a sign as a genotype: no line naming a digit" \
    test "$(grep -c 'is not a genotype code' <<< "$out")" -eq 0
# An ID field is as wide as the first line's ID in bytes: a UTF-8 letter takes two of them.
printf 'B12    1 0120\nB\303\251_co 1 0121\nB3     1 2110\n' > utf8_id.txt
row "IDs cut in bytes" 0 \
    '   [Warning]   Marker file utf8_id.txt: 1 IDs longer than the ID field were cut to its 3 bytes (the width the first line'"'"'s ID sets); the first on line 2, read as "B'$'\303\251''"' \
    "" --snpfile utf8_id.txt --no-save-log

# A log or a status file at the run's own standard output (/dev/stdout) while the console goes
# to a file or a pipe: written through it after the console's text so far. The file is neither
# replaced, emptied nor padded (no NUL byte): it holds the console's text and the result.
for target in file pipe; do
    for opt in --save-log --save-status; do
        name="$opt /dev/stdout on a $target"
        rm -f brondix.log brondix.status got.txt
        if [ "$target" = file ]; then
            timeout 20 "$prog" --snpfile gx.txt "$opt" /dev/stdout > got.txt 2>&1
            rc=$?
        else
            timeout 20 "$prog" --snpfile gx.txt "$opt" /dev/stdout 2>&1 | cat > got.txt
            rc=${PIPESTATUS[0]}
        fi
        check "$name: exit status ($rc)" test "$rc" -eq 0
        check "$name: no NUL byte" test "$(tr -d '\000' < got.txt | wc -c)" -eq "$(wc -c < got.txt)"
        check "$name: the console's text kept" grep -qxF 'Options from the command-line:' got.txt
        check "$name: the console's end" grep -qxF 'Done.' got.txt
        if [ "$opt" = --save-log ]; then
            check "$name: the log there" grep -qxF 'BRONDIX version 1.0' got.txt
        else
            check "$name: the status file there" grep -qxF 'MARKER_STATUS' got.txt
            check "$name: no status file beside" test ! -e brondix.status
        fi
        check "$name: still a file" test -f got.txt
    done
done
# Another user's log in a folder without the sticky bit (0777): never written in place, whatever
# its mode (0666 or 0644); the run's log is a new file of the run's user with the run's umask
# (077). The superuser's run over nobody's file, and nobody's run over the superuser's file.
if [ "$(id -u)" -eq 0 ]; then
    rm -rf open && mkdir open && chmod 777 open && cp gx.txt open/
    cd open || exit 1
    for mode in 666 644; do
        name="nobody's log of mode $mode in a 0777 folder"
        echo "BRONDIX version of nobody" > brondix.log && chown nobody brondix.log && chmod "$mode" brondix.log
        out=$(umask 077 && timeout 20 "$prog" --snpfile gx.txt 2>&1)
        outcome "$name" "$?" 0 'Done.'
        check "$name: a new file of the run's user with its umask" \
            test "$(stat -c %U:%a brondix.log)" = root:600
        check "$name: this run's log" grep -qxF 'Done.' brondix.log
    done
    cd .. || exit 1
    rm -rf open
fi
if permissions_bind "the superuser's log in a 0777 folder" gx.txt; then
    mkdir open && chmod 777 open && cp gx.txt open/
    cd open || exit 1
    for mode in 666 644; do
        name="the superuser's log of mode $mode in a 0777 folder"
        rm -f brondix.log
        echo "BRONDIX version of root" > brondix.log && chown root brondix.log && chmod "$mode" brondix.log
        out=$(umask 077 && timeout 20 "$prog" --snpfile gx.txt 2>&1)
        outcome "$name" "$?" 0 'Done.'
        check "$name: a new file of the run's user with its umask" \
            test "$(stat -c %U:%a brondix.log)" = nobody:600
        check "$name: this run's log" grep -qxF 'Done.' brondix.log
    done
    cd .. || exit 1
    permissions_end
fi

# Two runs at once: the first is held (SIGSTOP) once its log exists, the second runs, then the
# first goes on. pair NAME WANT LOG ARGS1 -- ARGS2: the first is held once LOG exists; the
# second's exit status must be WANT (its output in $out), the first's 0. Each runs in its folder
# (pair1, pair2).
pair() {
    local name=$1 want=$2 log=$3 pid rc try args1=() args2=()
    shift 3
    while [ "$1" != -- ]; do args1+=("$1") && shift; done
    shift
    args2=("$@")
    for try in 1 2 3; do
        rm -f "$log"
        (cd pair1 && exec "$prog" "${args1[@]}") > /dev/null 2>&1 &
        pid=$!
        if hold_at "$pid" "$log"; then
            out=$(cd pair2 && timeout 20 "$prog" "${args2[@]}" 2>&1)
            rc=$?
            kill -CONT "$pid"
            check "$name: the second's exit status $rc, expected $want" test "$rc" -eq "$want"
            end_within "$pid"
            rc=$?
            check "$name: the first's exit status $rc" test "$rc" -eq 0
            return
        fi
        end_within "$pid"
    done
    fail "$name: the first run was never held"
}
mkdir -p pair1 pair2 logs data
cp gx.txt pair1/ && cp gx.txt pair2/ && cp gx.txt data/ga.txt && cp gx.txt data/gb.txt
pair "logs of two runs in one folder" 0 logs/run1.log \
    --snpfile gx.txt --save-log ../logs/run1.log -- --snpfile gx.txt --save-log ../logs/run2.log
check "logs of two runs in one folder: both written" \
    test "$(grep -c '^Done.$' logs/run1.log logs/run2.log | tr '\n' ' ')" = "logs/run1.log:1 logs/run2.log:1 "
pair "clean files of two marker files in one folder" 0 pair1/brondix.log \
    --snpfile ../data/ga.txt --save-clean -- --snpfile ../data/gb.txt --save-clean
check "clean files of two marker files in one folder: both written" \
    test -s data/ga.txt_clean -a -s data/gb.txt_clean
pair "one log for two runs" 1 logs/run1.log \
    --snpfile gx.txt --save-log ../logs/run1.log -- --snpfile gx.txt --save-log ../logs/run1.log
check "one log for two runs: refused" grep -qxF "$(busy "$(pwd -P)/logs/run1.log")" <<< "$out"
check "one log for two runs: the first's log whole" \
    test "$(grep -c -e '^Done.$' -e 'BRONDIX version' logs/run1.log)" -eq 2
finish
