#!/usr/bin/env bash
# Both programs with their standard descriptors closed, and with a console or a result whose
# reader goes away. Closed descriptors: every input stays byte for byte as it was and the run
# completes (the console goes nowhere). A reader that has gone: the run stops with exit status 1,
# says so on standard error (the QC tool in its log too), leaves no lock file and no temporary,
# and the earlier results stay as they were; a result pipe's failure names the result. A console
# that fails otherwise (a full device, a descriptor open for reading only) is said on standard
# error with why, and the status is 1 though the results are complete. The gzip clean file at
# /dev/stdout reaches the run's output.
set -u
prog=$(cd "$(dirname "$1")" && pwd)/${1##*/}
work=$2
brondix=$(dirname "$prog")/brondix
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
examples=$(cd "$here/../../../examples" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export OMP_NUM_THREADS=1
limit=60  # seconds a run may take

# The inputs: the small evaluation of the parameter-file cases, and the example's genotypes.
mkdir inputs
cp "$here/../param_errors/good.par" inputs/good.par
cp "$here/../mrode/mrode31.dat" inputs/d.dat
cp "$here/../mrode/mrode31.ped" inputs/p.ped
echo "OPTION maxrounds 1" >> inputs/good.par
cp "$examples"/{genotypes.snp,genotypes.snp_XrefID,ped.txt} inputs/
qc_args=(--snpfile genotypes.snp --xrefid genotypes.snp_XrefID --pedfile ped.txt)

# fresh DIR: a folder holding a copy of every input.
fresh() {
    rm -rf "$1" && mkdir "$1" && cp inputs/* "$1"/
}
# inputs_kept NAME: every input in the current folder is byte for byte the original.
inputs_kept() {
    local f
    for f in ../inputs/*; do
        if ! cmp -s "$f" "${f##*/}"; then
            fail "$1: input ${f##*/} changed"
            return
        fi
    done
    pass
}
# nothing_left NAME: no lock file and no named temporary in the current folder.
nothing_left() {
    local left
    left=$(ls -A | grep -E 'quarnel-(lock|hold|tmp)' | tr '\n' ' ')
    if [ -n "$left" ]; then fail "$1: left behind: $left"; else pass; fi
}

# --- closed standard descriptors: each row closes some of 0, 1 and 2, with the first result
# an ordinary file or a link to the null device; the run completes and no input changes ---
for closed in '>&-' '2>&-' '>&- 2>&-' '<&- >&- 2>&-'; do
    for link in no yes; do
        row="closed $closed, result linked $link"
        fresh q && cd q || exit 1
        [ "$link" = yes ] && ln -s /dev/null solutions
        eval "timeout $limit \"\$prog\" good.par $closed" > /dev/null 2>&1
        rc=$?
        [ "$rc" -eq 0 ] && pass || fail "quarnel $row: exit status $rc, expected 0"
        inputs_kept "quarnel $row"
        if [ "$link" = no ]; then
            check "quarnel $row: solutions written" test -s solutions
        fi
        nothing_left "quarnel $row"
        cd .. || exit 1

        fresh b && cd b || exit 1
        [ "$link" = yes ] && ln -s /dev/null brondix.status
        eval "timeout $limit \"\$brondix\" \"\${qc_args[@]}\" $closed" > /dev/null 2>&1
        rc=$?
        [ "$rc" -eq 0 ] && pass || fail "brondix $row: exit status $rc, expected 0"
        inputs_kept "brondix $row"
        check "brondix $row: log complete" grep -q '^End logs on ' brondix.log
        if [ "$link" = no ]; then
            check "brondix $row: status file written" grep -q '^NUMBER_OF_MARKERS' brondix.status
        fi
        nothing_left "brondix $row"
        cd .. || exit 1
    done
done

# readerless COMMAND...: runs COMMAND in the current folder with standard output on a pipe
# whose reader has gone before the command writes its first byte (the shell holds the pipe's
# only reader until the command has it open for writing, then lets go of it and only then lets
# the command start), standard error in "err.txt"; $rc is its exit status.
readerless() {
    rm -f out.pipe gate.pipe && mkfifo out.pipe gate.pipe
    local keep gate pid
    exec {keep}<> out.pipe
    (
        exec {keep}<&-
        read -r _ < gate.pipe
        exec timeout "$limit" "$@"
    ) > out.pipe 2> err.txt &
    pid=$!
    exec {gate}> gate.pipe  # the command holds its end of the pipe by now
    exec {keep}<&-
    exec {gate}>&-
    wait "$pid"
    rc=$?
    rm -f out.pipe gate.pipe
}
# stopped_row NAME LINE: exit status 1, LINE on standard error, nothing left behind.
stopped_row() {
    if [ "$rc" -ne 1 ]; then
        fail "$1: exit status $rc, expected 1"
    elif ! grep -qxF -- "$2" err.txt; then
        fail "$1: no line [$2] on standard error:"
        cat err.txt
    else
        pass
    fi
    nothing_left "$1"
}

# --- a console whose reader has gone ---
earlier="an earlier result"
fresh q && cd q || exit 1
echo "$earlier" > solutions
readerless "$prog" good.par
stopped_row "quarnel, console without reader" \
    " run stopped: the console (standard output) has lost its reader"
check "quarnel, console without reader: earlier solutions kept" \
    test "$(cat solutions)" = "$earlier"
inputs_kept "quarnel, console without reader"
cd .. || exit 1

qc_line="Program halted: the console (standard output) has lost its reader."
fresh b && cd b || exit 1
echo "$earlier" > brondix.status
readerless "$brondix" "${qc_args[@]}" --save-clean
stopped_row "brondix, console without reader" "$qc_line"
check "brondix, console without reader: earlier status file kept" \
    test "$(cat brondix.status)" = "$earlier"
check "brondix, console without reader: the log's stop line" grep -qxF -- "$qc_line" brondix.log
check "brondix, console without reader: the log's end" \
    grep -q '^Stopped with exit status 1 on ' brondix.log
inputs_kept "brondix, console without reader"
cd .. || exit 1

# The same with a reader that leaves after two lines (`| head -2`): the run either completes
# (the reader left after its last line) or stops as above; never a lock file left.
fresh q && cd q || exit 1
timeout "$limit" "$prog" good.par 2> err.txt | head -2 > /dev/null
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ]; then
    check "quarnel | head -2: solutions written" test -s solutions
    nothing_left "quarnel | head -2"
else
    stopped_row "quarnel | head -2" " run stopped: the console (standard output) has lost its reader"
fi
cd .. || exit 1
fresh b && cd b || exit 1
timeout "$limit" "$brondix" "${qc_args[@]}" 2> err.txt | head -2 > /dev/null
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ]; then
    check "brondix | head -2: log complete" grep -q '^End logs on ' brondix.log
    nothing_left "brondix | head -2"
else
    stopped_row "brondix | head -2" "$qc_line"
    check "brondix | head -2: the log's stop line" grep -qxF -- "$qc_line" brondix.log
fi
cd .. || exit 1

# --- a console that fails otherwise: a full device (a private one) or a descriptor open for
# reading only. The run goes on, says on standard error (the QC tool in its log too) that its
# console failed, why, and that its results are complete and in place, and ends with status 1 ---
full_made=no
if mknod -m 666 full.try c 1 7 2> /dev/null; then full_made=yes; fi
rm -f full.try
[ "$full_made" = yes ] || echo "SKIPPED: a console on a full device (no private device here)"
for how in full read-only; do
    [ "$how" = full ] && [ "$full_made" = no ] && continue
    if [ "$how" = full ]; then why="No space left on device"; else why="Bad file descriptor"; fi
    said="the console (standard output) failed: $why; the run's results are complete and in place"
    for program in quarnel brondix; do
        row="$program, console $how"
        fresh c && cd c || exit 1
        echo "$earlier" > solutions
        echo "$earlier" > brondix.status
        [ "$how" = full ] && mknod -m 666 full c 1 7
        : > console.txt
        if [ "$program" = quarnel ]; then
            line=" $said"
            if [ "$how" = full ]; then
                timeout "$limit" "$prog" good.par > full 2> err.txt
            else
                timeout "$limit" "$prog" good.par 1< console.txt 2> err.txt
            fi
            rc=$?
            result=solutions
        else
            line="T${said#t}."
            if [ "$how" = full ]; then
                timeout "$limit" "$brondix" "${qc_args[@]}" > full 2> err.txt
            else
                timeout "$limit" "$brondix" "${qc_args[@]}" 1< console.txt 2> err.txt
            fi
            rc=$?
            result=brondix.status
            check "$row: the log says it" grep -qxF -- "$line" brondix.log
            check "$row: the log does not end as on success" \
                grep -q '^Stopped with exit status 1 on ' <(tail -n 1 brondix.log)
        fi
        if [ "$rc" -ne 1 ]; then
            fail "$row: exit status $rc, expected 1"
        elif ! grep -qxF -- "$line" err.txt; then
            fail "$row: no line [$line] on standard error:"
            cat err.txt
        else
            pass
        fi
        check "$row: the new results" test "$(head -c 100 $result)" != "$earlier"
        nothing_left "$row"
        inputs_kept "$row"
        cd .. || exit 1
    done
done

# --- the QC tool's gzip clean file linked to the run's own standard output: the gzip stream
# arrives there whole, after the console's text so far ---
fresh g && cd g || exit 1
gzip -c genotypes.snp > genotypes.snp.gz
gz_args=(--snpfile genotypes.snp.gz --xrefid genotypes.snp_XrefID --pedfile ped.txt --save-clean)
timeout "$limit" "$brondix" "${gz_args[@]}" > /dev/null 2>&1
clean=genotypes.snp_clean.gz
if [ ! -s "$clean" ]; then
    fail "brondix gzip clean file: no $clean from a plain run"
else
    gzip -dc "$clean" > clean.want
    rm -f "$clean" && ln -s /dev/stdout "$clean"
    timeout "$limit" "$brondix" "${gz_args[@]}" > out.bin 2> err.txt
    rc=$?
    # The stream starts at the first gzip magic; gzip ignores the console's lines after it.
    at=$(LC_ALL=C grep -obUaP '\x1f\x8b' out.bin | head -n 1 | cut -d: -f1)
    if [ "$rc" -ne 0 ]; then
        fail "brondix gzip clean file at /dev/stdout: exit status $rc"
        cat err.txt
    elif [ -z "$at" ]; then
        fail "brondix gzip clean file at /dev/stdout: no gzip stream in the output"
    else
        tail -c +$((at + 1)) out.bin | gzip -dc 2> /dev/null > clean.got
        check "brondix gzip clean file at /dev/stdout: the clean file whole" cmp -s clean.got clean.want
    fi
    check "brondix gzip clean file at /dev/stdout: the link stays" test -L "$clean"
    nothing_left "brondix gzip clean file at /dev/stdout"
fi
cd .. || exit 1

# --- the QC tool's gzip clean file at its own standard output, a pipe that nobody reads: the run
# waits in the copy, and a stop signal ends it at once, with no lock file or temporary left and
# the earlier results as they were ---
fresh gp && cd gp || exit 1
gzip -c genotypes.snp > genotypes.snp.gz
echo "the earlier status" > brondix.status
ln -s /dev/stdout genotypes.snp_clean.gz
mkfifo full
exec 7<>full  # a reader that never reads
"$brondix" "${gz_args[@]}" > full 2> err.txt &
pid=$!
waiting=""
for _ in $(seq 200); do
    case $(cat /proc/$pid/wchan 2> /dev/null) in *pipe_write*) waiting=yes; break ;; esac
    sleep 0.1
done
kill -TERM $pid 2> /dev/null
ended=""
for _ in $(seq 40); do
    kill -0 $pid 2> /dev/null || { ended=yes; break; }
    sleep 0.05
done
[ -z "$ended" ] && kill -KILL $pid 2> /dev/null
wait $pid
rc=$?
exec 7<&-
check "brondix gzip clean file to a full console: the run waits in a write" test -n "$waiting"
check "brondix gzip clean file to a full console: SIGTERM ends it within 2 seconds" test -n "$ended"
check "brondix gzip clean file to a full console: exit status 143" test "$rc" -eq 143
check "brondix gzip clean file to a full console: the earlier status file stays" \
    grep -qx "the earlier status" brondix.status
nothing_left "brondix gzip clean file to a full console"
cd .. || exit 1

# --- a result that is a named pipe whose reader leaves after its first byte: the result is
# longer than a pipe holds, so a write comes after the reader has gone ---
fresh q && cd q || exit 1
cp "$examples"/{animal.par,data.txt,ped.txt} .
echo "OPTION maxrounds 1" >> animal.par
mkfifo solutions
timeout "$limit" head -c 1 solutions > /dev/null &
out=$(timeout "$limit" "$prog" animal.par 2>&1)
rc=$?
wait
line=' I/O error on unit          30 file "solutions":write failed: Broken pipe'
if [ "$rc" -ne 1 ]; then
    fail "quarnel, result pipe without reader: exit status $rc, expected 1"
elif ! printf '%s\n' "$out" | grep -qxF -- "$line"; then
    fail "quarnel, result pipe without reader: no line [$line] in"
    printf '%s\n' "$out" | tail -n 3
else
    pass
fi
nothing_left "quarnel, result pipe without reader"
cd .. || exit 1

fresh b && cd b || exit 1
mkfifo brondix.status
timeout "$limit" head -c 1 brondix.status > /dev/null &
out=$(timeout "$limit" "$brondix" "${qc_args[@]}" 2>&1)
rc=$?
wait
if [ "$rc" -ne 1 ]; then
    fail "brondix, result pipe without reader: exit status $rc, expected 1"
elif ! printf '%s\n' "$out" | grep -q 'file "brondix.status":write failed: Broken pipe'; then
    fail "brondix, result pipe without reader: the pipe not named in"
    printf '%s\n' "$out" | tail -n 3
else
    pass
fi
check "brondix, result pipe without reader: the log's end" \
    grep -q '^Stopped with exit status 1 on ' brondix.log
nothing_left "brondix, result pipe without reader"
cd .. || exit 1

# --- two results of one run at one file (a link from one name to the other, either way, with
# and without an earlier "solutions"): the run stops before its first step naming both; the
# link stays, the earlier result keeps its bytes ---
for way in "tornixe.ord -> solutions" "solutions -> tornixe.ord"; do
    for before in no yes; do
        row="quarnel, $way, earlier solutions $before"
        fresh q && cd q || exit 1
        link=${way%% *}
        target=${way##* }
        [ "$before" = yes ] && echo "$earlier" > "$target"
        ln -s "$target" "$link"
        out=$(timeout "$limit" "$prog" good.par 2>&1)
        rc=$?
        line=' check_run_files: the result file "solutions" is the result file "tornixe.ord": the run would write one over the other'
        if [ "$rc" -eq 0 ]; then
            fail "$row: exit status 0"
        elif ! printf '%s\n' "$out" | grep -qxF -- "$line"; then
            fail "$row: no line [$line] in"
            printf '%s\n' "$out" | tail -n 3
        elif printf '%s\n' "$out" | grep -q 'round'; then
            fail "$row: a round ran"
        else
            pass
        fi
        check "$row: the link stays" test -L "$link"
        if [ "$before" = yes ]; then
            check "$row: earlier result kept" test "$(cat "$target")" = "$earlier"
        else
            check "$row: nothing made" test ! -e "$target"
        fi
        inputs_kept "$row"
        nothing_left "$row"
        cd .. || exit 1
    done
done

# --- two results at one device, at one named pipe, or hard links of one file: each result is
# written where its name leads (a device or a pipe as it stands, a hard link replaced at its own
# name) and the run ends with exit status 0; two results whose links lead to one name stop the
# run before its first step naming both. Both programs; the pipe's reader keeps it open for the
# whole run, as a reader that takes every result does ---
# The results of plain runs, for what each result must hold.
fresh plain && cd plain || exit 1
timeout "$limit" "$prog" good.par > /dev/null 2>&1 || fail "quarnel plain run"
timeout "$limit" "$brondix" "${qc_args[@]}" > /dev/null 2>&1 || fail "brondix plain run"
cd .. || exit 1
# two_results PROGRAM HOW: quarnel's "solutions" and "tornixe.ord", or brondix's log and status
# file (brondix.log, brondix.status), at one device, one pipe, as hard links, or as links to one
# file; $rc and $out of the run.
two_results() {
    local program=$1 how=$2 a b hold reader
    if [ "$program" = quarnel ]; then a=solutions b=tornixe.ord; else a=brondix.log b=brondix.status; fi
    case $how in
        device) ln -s /dev/null "$a" && ln -s /dev/null "$b" ;;
        pipe) mkfifo results.pipe && ln -s results.pipe "$a" && ln -s results.pipe "$b" ;;
        "hard links") echo "$earlier" > "$a" && ln "$a" "$b" ;;
        "links to one file") echo "$earlier" > one && ln -s one "$a" && ln -s one "$b" ;;
    esac
    if [ "$how" = pipe ]; then
        # The test holds the pipe open for writing too, so that its reader meets its end only
        # once the test lets go of it after the run.
        exec {hold}<> results.pipe
        cat results.pipe > from.pipe {hold}>&- &
        reader=$!
    fi
    if [ "$program" = quarnel ]; then
        out=$(timeout "$limit" "$prog" good.par 2>&1)
    else
        out=$(timeout "$limit" "$brondix" "${qc_args[@]}" 2>&1)
    fi
    rc=$?
    if [ "$how" = pipe ]; then
        exec {hold}>&-
        wait "$reader"
    fi
}
for program in quarnel brondix; do
    for how in device pipe "hard links" "links to one file"; do
        row="$program, two results: $how"
        fresh t && cd t || exit 1
        two_results "$program" "$how"
        if [ "$how" = "links to one file" ]; then
            if [ "$program" = quarnel ]; then
                line=' check_run_files: the result file "solutions" is the result file "tornixe.ord": the run would write one over the other'
            else
                line='ERROR: The log file "brondix.log" is the status file "brondix.status": the run would write one over the other.'
            fi
            if [ "$rc" -eq 0 ]; then
                fail "$row: exit status 0"
            elif ! printf '%s\n' "$out" | grep -qxF -- "$line"; then
                fail "$row: no line [$line] in"
                printf '%s\n' "$out" | tail -n 3
            else
                pass
            fi
            check "$row: the earlier file kept" test "$(cat one)" = "$earlier"
        elif [ "$rc" -ne 0 ]; then
            fail "$row: exit status $rc, expected 0"
            printf '%s\n' "$out" | tail -n 3
        else
            pass
        fi
        if [ "$how" = "hard links" ] && [ "$program" = quarnel ]; then
            check "$row: solutions in its place" cmp -s solutions ../plain/solutions
            check "$row: tornixe.ord in its place" cmp -s tornixe.ord ../plain/tornixe.ord
            check "$row: two files now" test ! solutions -ef tornixe.ord
        elif [ "$how" = "hard links" ]; then
            check "$row: status file in its place" grep -q '^NUMBER_OF_MARKERS' brondix.status
            check "$row: log in its place" grep -q '^End logs on ' brondix.log
            check "$row: two files now" test ! brondix.log -ef brondix.status
        elif [ "$how" = pipe ] && [ "$program" = quarnel ]; then
            check "$row: the pipe took solutions" grep -qF -- "$(head -n 1 ../plain/solutions)" from.pipe
            check "$row: the pipe took both" test "$(wc -c < from.pipe)" -eq \
                "$(cat ../plain/solutions ../plain/tornixe.ord | wc -c)"
        elif [ "$how" = pipe ]; then
            check "$row: the pipe took the status file" grep -q '^NUMBER_OF_MARKERS' from.pipe
            check "$row: the pipe took the log" grep -q '^End logs on ' from.pipe
        fi
        inputs_kept "$row"
        nothing_left "$row"
        cd .. || exit 1
    done
done

# --- a run from a folder deleted under it (its inputs named by full names): it stops before its
# first step naming the folder; the QC tool, whose log cannot be made there, says it on
# standard error too ---
# (A short folder for the inputs: the parameter file takes names of a limited length.)
short=$(mktemp -d) || exit 1
here_q=$short
cp inputs/* "$here_q"/
sed -i -e "s|^d.dat\$|$here_q/d.dat|" -e "s|^p.ped\$|$here_q/p.ped|" "$here_q/good.par"
mkdir gone && cd gone && rmdir ../gone || exit 1
timeout "$limit" "$prog" "$here_q/good.par" > ../out.txt 2> ../err.txt
rc=$?
cd .. || exit 1
line=" check_run_files: the result file \"solutions\" cannot be written: its folder \"$PWD/gone\" has been deleted, and a deleted folder takes no new file"
if [ "$rc" -eq 0 ]; then
    fail "quarnel, deleted folder: exit status 0"
elif ! grep -qxF -- "$line" out.txt; then
    fail "quarnel, deleted folder: no line [$line] in"
    tail -n 3 out.txt
elif grep -q 'round' out.txt; then
    fail "quarnel, deleted folder: a round ran"
else
    pass
fi
fresh b || exit 1
here_b=$(cd b && pwd)
mkdir gone && cd gone && rmdir ../gone || exit 1
timeout "$limit" "$brondix" --snpfile "$here_b/genotypes.snp" > ../out.txt 2> ../err.txt
rc=$?
cd .. || exit 1
line="ERROR: The log file \"brondix.log\" cannot be written: its folder \"$PWD/gone\" has been deleted, and a deleted folder takes no new file."
if [ "$rc" -eq 0 ]; then
    fail "brondix, deleted folder: exit status 0"
elif ! grep -qxF -- "$line" err.txt; then
    fail "brondix, deleted folder: no line [$line] on standard error:"
    cat err.txt
else
    pass
fi
check "brondix, deleted folder: said on the console too" grep -qxF -- "$line" out.txt
rm -rf "$short"

# --- a run that the system refuses descriptors (ulimit -n 8): the message names the folder
# and the system's reason, never a result as its own folder (left out with the address
# sanitizer, whose own checks need descriptors the limit does not leave) ---
if ! nm "$prog" 2> /dev/null | grep -q __asan_init; then
fresh q && cd q || exit 1
echo "$earlier" > solutions
out=$( (ulimit -n 8; timeout "$limit" "$prog" good.par) 2>&1)
rc=$?
if [ "$rc" -eq 0 ]; then
    fail "quarnel, 8 descriptors: exit status 0"
elif ! printf '%s\n' "$out" | grep -q '(Too many open files)'; then
    fail "quarnel, 8 descriptors: the system's reason not said in"
    printf '%s\n' "$out" | tail -n 3
elif printf '%s\n' "$out" | grep -qE 'its folder "(solutions|tornixe.ord)"'; then
    fail "quarnel, 8 descriptors: a result named as a folder in"
    printf '%s\n' "$out" | tail -n 3
elif printf '%s\n' "$out" | grep -q 'its folder' &&
    ! printf '%s\n' "$out" | grep -qF "its folder \"$PWD\""; then
    fail "quarnel, 8 descriptors: the folder not named in"
    printf '%s\n' "$out" | tail -n 3
else
    pass
fi
check "quarnel, 8 descriptors: earlier result kept" test "$(cat solutions)" = "$earlier"
inputs_kept "quarnel, 8 descriptors"
nothing_left "quarnel, 8 descriptors"
cd .. || exit 1
fi

finish
