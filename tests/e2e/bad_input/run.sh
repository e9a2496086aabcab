#!/usr/bin/env bash
# Bad input and faults: each case stops with its message and exit status 1, leaves the earlier
# "solutions" as it was and no temporary file behind. A few cases that must run are checked too.
# Every run has its own time limit, so a run that hangs fails its case.
set -u
prog=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export OMP_NUM_THREADS=1
cp "$here/../param_errors/good.par" good.par
cp "$here/../mrode/mrode31.dat" d.dat
cp "$here/../mrode/mrode31.ped" p.ped
echo "OPTION maxrounds 1" >> good.par
cp d.dat d.good && cp p.ped p.good
# A single-step case: 48 animals, 30 of them genotyped at 1000 markers.
cp "$here"/../single_step/{ss.par,ped.txt,data.txt,genotypes.snp,genotypes.snp_XrefID} .
limit=60  # seconds a run may take

earlier="an earlier solutions file"
# run_case NAME MESSAGE PARFILE [LIMITS]: exit status 1, the message in the output, "solutions"
# untouched and no "solutions.*" left. LIMITS are ulimit settings for the run (a full disk is a
# file size limit with SIGXFSZ ignored, so that writes fail with an error instead of a signal).
run_case() {
    echo "$earlier" > solutions
    local out rc
    out=$(
        trap '' XFSZ
        if [ -n "${4:-}" ]; then ulimit $4; fi
        timeout "$limit" "$prog" "$3" 2>&1
    )
    rc=$?
    cp d.good d.dat && cp p.good p.ped
    if [ $rc -ne 1 ]; then fail "$1: exit status $rc"; echo "$out" | tail -5; return; fi
    if ! grep -qF -- "$2" <<< "$out"; then fail "$1: no [$2] in"; echo "$out" | tail -5; return; fi
    if [ "$(cat solutions)" != "$earlier" ]; then fail "$1: solutions changed"; return; fi
    if ls solutions.* > /dev/null 2>&1; then fail "$1: temporary file left"; return; fi
    pass
}
# data_case NAME MESSAGE SED-SCRIPT: the data file edited by sed.
data_case() { sed -i "$3" d.dat; run_case "$1" "$2" good.par; }
ped_case() { sed -i "$3" p.ped; run_case "$1" "$2" good.par; }
par_case() { sed "$3" good.par > bad.par; run_case "$1" "$2" bad.par; }
# ss_case NAME MESSAGE OPTION-LINE [LIMITS]: the single-step case with one more line.
ss_case() {
    { cat ss.par; echo "$3"; } > bad.par
    run_case "$1" "$2" bad.par "${4:-}"
}
# run_warned NAME WARNING PARFILE: a run that goes on (exit status 0) after its warning line.
run_warned() {
    rm -f solutions
    local out rc
    out=$(timeout "$limit" "$prog" "$3" 2>&1)
    rc=$?
    if [ $rc -ne 0 ]; then fail "$1: exit status $rc"; echo "$out" | tail -5; return; fi
    if ! grep -qF -- "$2" <<< "$out"; then fail "$1: no [$2] in"; echo "$out" | tail -5; return; fi
    if [ ! -s solutions ]; then fail "$1: no solutions"; return; fi
    pass
}

# Faults of the machine: the disk fills while "solutions" is written; allocations fail.
sed '/^0 1 8 cross$/s/8/400/' good.par > big.par
# With 400 levels the ordering file is about 11 KB and "solutions" about 23 KB.
run_case "full disk at solutions" 'I/O error on unit          30 file "solutions":write failed: File too large' \
    big.par "-f 16"
# The ordering file takes its name only when whole: the earlier one stays, with no temporary.
echo "an earlier ordering file" > tornixe.ord
run_case "full disk at the ordering file" 'file "tornixe.ord":write failed: File too large' \
    big.par "-f 4"
check "full disk at the ordering file: earlier one kept" \
    [ "$(cat tornixe.ord)" = "an earlier ordering file" ]
check "full disk at the ordering file: no temporary" [ -z "$(compgen -G 'tornixe.ord.quarnel-tmp-??????')" ]
par_case "effects beyond memory" "not enough memory for the model description: it needs" \
    '/^NUMBER_OF_EFFECTS$/{n;s/.*/2147483647/}'
par_case "traits beyond memory" "not enough memory for the model description: it needs" \
    '/^NUMBER_OF_TRAITS$/{n;s/.*/1000000000/}'
mem_kb=$(awk '/^MemTotal/ {print $2}' /proc/meminfo)
if [ "${mem_kb:-0}" -lt 60000000 ]; then
    par_case "levels beyond memory" "not enough memory for the equations: it needs" \
        's/^0 1 8 cross$/0 1 1000000000 cross/'
fi
# An allocation that fails (an address-space limit) ends in a clean stop, not an abort. Builds
# with the address sanitizer cannot run under such a limit at all.
if ! nm "$prog" 2> /dev/null | grep -q __asan_init; then
    sed 's/^0 1 8 cross$/0 1 100000000 cross/' good.par > huge.par
    echo "$earlier" > solutions
    out=$( (ulimit -v 1500000; "$prog" huge.par) 2>&1)
    rc=$?
    check "allocation failure: status" [ $rc -eq 1 ]
    check "allocation failure: message" grep -qE "out of memory|not enough memory" <<< "$out"
fi

# Under an address-space limit the BLAS library would retry its work buffers (about 130 MB a
# thread) for ever: with two threads in the genomic set-up, with eight already when it starts.
# The run stops with the memory message instead.
if ! nm "$prog" 2> /dev/null | grep -q __asan_init; then
    OMP_NUM_THREADS=2 ss_case "genomic set-up beyond the address-space limit" \
        "not enough memory for the genomic set-up: it needs" "" "-v 400000"
    OMP_NUM_THREADS=8 ss_case "threads beyond the address-space limit" \
        "not enough memory for the BLAS work buffers of 8 threads: it needs 1040 MB" "" "-v 400000"
fi

# Memory that runs out anywhere in a run, inside parallel regions too (an exception must not
# leave one), or before a thread of the team can start: the example population, one round on two
# threads, under address-space limits from just below the least it runs with, a megabyte apart.
# Each run either runs or stops with status 1 and the memory message. The least limit is found by
# halving between the BLAS work buffers' floor and 2 GB.
if ! nm "$prog" 2> /dev/null | grep -q __asan_init; then
    mkdir -p mem
    cp "$here"/../../../examples/{animal.par,data.txt,ped.txt} mem/
    sed -i 's/^OPTION maxrounds 10$/OPTION maxrounds 1/' mem/animal.par
    # memory_ending MB: "runs", "memory", or the status and last lines of any other ending.
    memory_ending() {
        local out rc
        out=$(
            cd mem || exit 99
            ulimit -v $(($1 * 1024))
            OMP_NUM_THREADS=2 timeout "$limit" "$prog" animal.par 2>&1
        )
        rc=$?
        if [ $rc -eq 0 ] && grep -q "solutions stored" <<< "$out"; then
            echo runs
        elif [ $rc -eq 1 ] && grep -qE "out of memory|not enough memory" <<< "$out"; then
            echo memory
        else
            echo "status $rc: $(tail -3 <<< "$out" | tr '\n' '|')"
        fi
    }
    low=260 high=2048 other=""
    while [ -z "$other" ] && [ $((high - low)) -gt 1 ]; do
        mid=$(((low + high) / 2))
        e=$(memory_ending $mid)
        case $e in
            runs) high=$mid ;;
            memory) low=$mid ;;
            *) other="$mid MB: $e" ;;
        esac
    done
    for ((mb = high - 1; mb >= high - 24 && mb > 260; --mb)); do
        [ -n "$other" ] && break
        e=$(memory_ending $mb)
        case $e in runs | memory) ;; *) other="$mb MB: $e" ;; esac
    done
    check "memory limits: runs at 2 GB" [ "$high" -lt 2048 ]
    if [ -n "$other" ]; then fail "memory limits: $other"; else pass; fi
    check "memory limits: no temporary file left" [ -z "$(ls mem/solutions.* 2> /dev/null)" ]
    # One thread has its BLAS work buffer too, which the library would retry for ever.
    OMP_NUM_THREADS=1 run_case "one thread beyond the address-space limit" \
        "not enough memory for the BLAS work buffers of 1 thread: it needs 130 MB" good.par \
        "-v 150000"
fi

# Thread counts: one ceiling on every machine; an option's count below 1 counts as 1, so the
# genomic set-up runs on one thread (two without the option).
ss_case "threads above the ceiling" \
    "OPTION nthreads: the number of threads must be at most 1024, not 100000" \
    "OPTION nthreads 100000"
{ cat ss.par; echo "OPTION nthreads 0"; } > zero.par
rm -f solutions
OMP_NUM_THREADS=2 timeout "$limit" "$prog" zero.par > zero.txt 2>&1
check "no threads: runs" [ $? -eq 0 ]
check "no threads: solutions" [ -s solutions ]
check "no threads: echo" grep -qF \
    " * Set number of threads for drumel calculations: 1 (0 given: below 1 counts as 1)" zero.txt
check "no threads: one thread" grep -qF "Optimized OpenMP Version -  1 threads" zero.txt
OMP_NUM_THREADS=100000 run_case "environment threads above the ceiling" \
    "OMP_NUM_THREADS: the number of threads must be 1 to 1024, not 100000" good.par

# Genomic options that would switch single-step evaluation off unseen.
ss_case "H_method 99" "OPTION H_method takes 1 to 7 (3 and 5 add the genomic block to the equations), not 99" \
    "OPTION H_method 99"
ss_case "H_method 0" "OPTION H_method takes 1 to 7" "OPTION H_method 0"
sed 's/^OPTION SNP_file genotypes.snp$/OPTION SNP_file/' ss.par > bad.par
run_case "SNP_file without a file" \
    "OPTION SNP_file needs the genotype file: OPTION SNP_file <file> [<XrefID file>]" bad.par

# Quality control that removes every marker stops before G is built from nothing: every animal
# carries the same genotype at every marker, so each marker is monomorphic.
awk '{ g = $2; gsub(/./, "0", g); printf "%-10s%s\n", $1, g }' genotypes.snp > mono.snp
cp genotypes.snp_XrefID mono.snp_XrefID
sed 's/^OPTION SNP_file genotypes.snp$/OPTION SNP_file mono.snp/' ss.par > bad.par
run_case "no markers left" "no markers left after quality control: all 1005 markers removed" \
    bad.par

# The external inbreeding file: a line that does not read stops the run naming it, as the
# pedigree's lines do (the animals after it would take 0 in silence); a file may end in lines
# that are no records, which end the reading with a warning.
awk '{ print $1, ($1 == 10 ? "x" : 0) }' ped.txt > inb.txt
ss_case "inbreeding file: a word in a line" \
    "cannot read inbreeding file inb.txt, line          10 , field           2 (coefficient): 10 x" \
    "OPTION ReadExternalInbreeding inb.txt"
{ awk '{ print $1, 0 }' ped.txt; echo "total 48"; } > inb_end.txt
{ cat ss.par; echo "OPTION ReadExternalInbreeding inb_end.txt"; } > inb_end.par
run_warned "inbreeding file ending in a line that is no record" \
    "Warning: inbreeding file inb_end.txt, line 49 does not read as a record" inb_end.par
# Two options that write one file: the second write says that it replaces the first.
{ cat ss.par; printf 'OPTION G_eigen\nOPTION GmA22_eigen\n'; } > eigen.par
run_warned "G_eigen and GmA22_eigen" \
    ' "G_eigenvalues" of OPTION G_eigen (the raw G) is replaced by that of OPTION GmA22_eigen (the final G)' \
    eigen.par

# Numbers that overflow or are not finite.
ss_case "NaN alpha" "not a finite number in OPTION alpha: nan" "OPTION alpha nan"
# A genomic option's value that does not read as a number stops, whichever way the option
# takes its numbers (a real, a truncated integer, a list, a number or a word).
for line in "alpha abc" "tol_ginv 1e-x" "maxsnp many" "which_weight heavy" "testvarqtl no" \
    "windows_variance_mbp 1Mb" "plotsnp x1"; do
    ss_case "OPTION $line" "input conversion error in OPTION ${line% *}: ${line#* }" "OPTION $line"
done
par_case "infinite conv_crit" "not a finite number in OPTION conv_crit: 1e39" \
    's/^OPTION maxrounds 1$/OPTION conv_crit 1e39/'
# Option values read whole: a number is what its whole text says, within the 4-byte range and the
# length the reader keeps (20 characters for the main options, 100 for the genomic ones, the line's
# first 400), or the run stops naming the option and the text; a text that is only a sign or a
# point is no number.
for line in "whichG 4294967298" "H_method 4294967301" "hwe ." "tol_ginv -" \
    "minfreq +" "callrate ." "alpha e5"; do
    ss_case "OPTION $line" "input conversion error in OPTION ${line% *}: ${line#* }" "OPTION $line"
done
# The four weights and the thread counts take their value as a list-directed read of one value
# does: the first item of the text, so that "0.5,", "0.5/" and "2*0.5" are 0.5; a comma between
# two numbers ("1,5", most likely a decimal comma), a text that gives no value ("/"), or one
# whose first item is no number of the kind ("abc", "2.5" for a count), stops the run.
for line in "wGi /" "wA22i 1,5" "nthreads 4,5"; do
    ss_case "OPTION $line" "input conversion error in OPTION ${line% *}: ${line#* }" "OPTION $line"
done
for row in "lambda 2*0.5|* weight lambda (default lambda=1):  0.50000000000000000" \
    "wA22i 0.5,|* weight A22i (default wA22i=1):  0.50000000000000000" \
    "nthreads 4/| * Set number of threads for drumel calculations: 4"; do
    IFS='|' read -r line seen <<< "$row"
    { cat ss.par; echo "OPTION $line"; } > list.par
    run_warned "OPTION $line" "$seen" list.par
done
# One word alone takes the seeds from the clock; among several values, every one is a seed.
ss_case "OPTION seedA22iDiag 7 abc" "input conversion error in OPTION seedA22iDiag: abc" \
    "OPTION seedA22iDiag 7 abc"
ss_case "Monte Carlo rounds beyond the 4-byte range" \
    "ERROR: The 2nd argument must be an integer (the number of iteration)." \
    "OPTION whichA22iDiag 4 12345678901"
long=0.$(printf '0%.0s' {1..98})1
ss_case "genomic value longer than 100 characters" \
    "input conversion error in OPTION alpha: ${long:0:100}... (only its first 100 characters are read)" \
    "OPTION alpha $long"
ss_case "value cut at the end of a 400-character line" \
    "input conversion error in OPTION alpha: 0.9... (only its first 3 characters are read)" \
    "$(printf 'OPTION alpha%385s0.95' '')"
for row in "maxrounds 12345678901" "conv_crit ."; do
    par_case "OPTION $row" "input conversion error in OPTION ${row% *}: ${row#* }" \
        "s/^OPTION maxrounds 1\$/OPTION $row/"
done
par_case "main value longer than 20 characters" \
    "input conversion error in OPTION maxrounds: 00000000000000000000... (only its first 20 characters are read)" \
    's/^OPTION maxrounds 1$/OPTION maxrounds 000000000000000000001/'
# ... and runs with the number its whole text says (run_warned looks for the echo line).
sed 's/^OPTION maxrounds 1$/OPTION maxrounds 00000000003/' good.par > whole.par
run_warned "maxrounds of 11 characters" \
    " * maximum number of iterations (default=5000):           3" whole.par
{ cat ss.par; echo "OPTION alpha 0.0000000001e10"; } > whole.par
run_warned "alpha of 21 characters" " * alpha (default=0.95) :   1.0000000000000000" whole.par
# A switch given a word it does not take warns, naming the option, the word and the line, and
# the run goes on as with the switch alone; a create option ignores its line (it takes 1 or 0
# only). The last column is a line of the run that the switch alone gives.
for row in "no_quality_control abc|read as OPTION no_quality_control alone|* No Quality Control Checks !!!!! (default .false.):  T" \
    "stop_after_quality_control abc|read as OPTION stop_after_quality_control alone|Program stops due to the request by the user." \
    "outcallrate abc|read as OPTION outcallrate alone| * print call rate information for Locus and Individuals" \
    "CreateG abc|the line is ignored|"; do
    IFS='|' read -r line then seen <<< "$row"
    { cat ss.par; echo "OPTION $line"; } > word.par
    out=$(timeout "$limit" "$prog" word.par 2>&1)
    check "OPTION $line: runs" [ $? -eq 0 ]
    warning="Warning: OPTION ${line% *} takes 1 or 0, not \"${line#* }\", in parameter file"
    check "OPTION $line: warning" grep -qF "$warning word.par, line          29 : $then" <<< "$out"
    [ -n "$seen" ] && check "OPTION $line: as the switch alone" grep -qF -- "$seen" <<< "$out"
done
# The words that genomic options take in place of a number are not taken for a non-number
# (snpapy needs APY, whose core animals are flagged in a third column of the XrefID file).
awk '{ print $0, NR % 3 == 0 }' genotypes.snp_XrefID > core.txt
for row in "which_weight nonlinearA| * SNP weight that is generated by sylvarn: 4: Nonlinear A" \
    "savePLINK clean|* Save clean data in PLINK format (default=.false.)" \
    "savePLINK no-clean|* Save no-clean (raw) data in PLINK format (default=.false.)" \
    "snpapy save|* Save Gpp and Gppi for snp-apy" \
    "whichA22iDiag serial|   Serial mode - no OpenMP-parallelization"; do
    IFS='|' read -r line seen <<< "$row"
    sed 's/^OPTION SNP_file genotypes.snp$/OPTION SNP_file genotypes.snp core.txt/' ss.par > word.par
    [ "${line% *}" = snpapy ] && echo "OPTION Apy 1 3 core.eq.1" >> word.par
    echo "OPTION $line" >> word.par
    run_warned "OPTION $line" "$seen" word.par
done
# Solutions that cannot be read: equations singular or nearly so, or values beyond the field of
# "solutions". Whether such a run ends in a round whose solutions overflow or writes "solutions"
# with asterisks depends on how the processor rounds a singular system, so a case asks only for
# status 1, the count of either ending with its likely cause, and no temporary file: never a
# run that ends with status 0 over such a file.
cause="likely cause: equations singular or nearly so"
run_unreadable() {
    echo "$earlier" > solutions
    local out rc
    out=$(timeout "$limit" "$prog" "$2" 2>&1)
    rc=$?
    if [ $rc -ne 1 ]; then fail "$1: exit status $rc"; echo "$out" | tail -5; return; fi
    if ! grep -qE 'not a finite number in the solutions of round|write_solutions: file "solutions" holds [0-9]+ values too wide' <<< "$out" ||
        ! grep -qF "$cause" <<< "$out"; then
        fail "$1: no count with [$cause] in"; echo "$out" | tail -5; return
    fi
    if ls solutions.* > /dev/null 2>&1; then fail "$1: temporary file left"; return; fi
    pass
}
# The example population (in ex/): a huge observation makes the threshold terms overflow. A zero
# weight of the G-inverse adds minus the A22-inverse to the pedigree inverse of the genotyped
# animals, and some of their diagonals fall below 0: the equations are not positive
# semi-definite, and either road stops after the factorisation of round 1, whatever the rounds.
mkdir -p ex
cp "$here"/../../../examples/{animal.par,single_step.par,data.txt,ped.txt,ped_upg.txt,genotypes.snp,genotypes.snp_XrefID} ex/
sed -i '2s/ [0-9.]*$/ 1e20/' ex/data.txt
sed 's#^data.txt$#ex/data.txt#; s#^ped.txt$#ex/ped.txt#; s/^OPTION maxrounds 10$/OPTION maxrounds 2/' \
    ex/animal.par > huge.par
run_unreadable "huge observation" huge.par
cp "$here"/../../../examples/data.txt ex/
for road in default kelpo; do
    for rounds in 1 2 3 4; do
        [ $road = kelpo ] && [ $rounds = 1 ] && continue
        sed "s#^data.txt\$#ex/data.txt#; s#^ped.txt\$#ex/ped.txt#; s/^OPTION maxrounds 10\$/OPTION maxrounds $rounds/
             s#^OPTION SNP_file genotypes.snp\$#OPTION SNP_file ex/genotypes.snp#; \$a OPTION wGi 0" \
            ex/single_step.par > wgi.par
        [ $road = kelpo ] && echo "OPTION use_kelpo" >> wgi.par
        run_case "zero weight of the G-inverse, $road road, $rounds rounds" \
            "factorize_round: the equations of round 1 are not positive semi-definite: " wgi.par
    done
done

# A user's matrix in small units (user_file_i): the supernodal solver would drop every level whose
# diagonal is not above its absolute pivot tolerance 1e-10 (levels that the default road keeps)
# and invert the rest, so the single-step case with a third effect of the animals, its matrix
# 10^-11 I and its variances times 10^11, stops on that road; the default road gives the run
# with I and the variances as they are.
seq 48 | awk '{ print $1, $1, 1 }' > k1.txt
seq 48 | awk '{ print $1, $1, "1e-11" }' > k11.txt
for k in 1 11; do
    [ $k = 1 ] && v="1 0|0 10" || v="1e11 0|0 1e12"
    awk -v k=k$k.txt -v v="$v" '
        prev == "NUMBER_OF_EFFECTS" { $0 = 3 }
        /^OPTION/ && !done { split(v, r, "|")
            print "RANDOM_GROUP\n3\nRANDOM_TYPE\nuser_file_i\nFILE\n" k "\n(CO)VARIANCES\n" r[1] "\n" r[2]
            done = 1 }
        { print; prev = $0 }
        /^0 1 48 cross$/ { print "0 1 48 cross" }' ss.par > user$k.par
done
rm -f solutions
timeout "$limit" "$prog" user1.par > user1.out 2>&1
check "user matrix in small units: reference runs" [ $? -eq 0 ]
mv solutions user1.sol
timeout "$limit" "$prog" user11.par > user11.out 2>&1
check "user matrix in small units, default road: runs" [ $? -eq 0 ]
check "user matrix in small units, default road: the reference's solutions" \
    same_solutions solutions user1.sol 2e-6
{ cat user11.par; echo "OPTION use_kelpo"; } > user11k.par
run_case "user matrix in small units, supernodal road" \
    "g_usr_inv: the supernodal solver dropped 48 levels of the matrix in file k11.txt that the default road keeps (a pivot not below 1e-08 times their diagonal); the first is level 1, diagonal 1e-11, pivot 1e-11" \
    user11k.par

par_case "maxrounds overflow" "input conversion error in OPTION maxrounds: 99999999999" \
    's/^OPTION maxrounds 1$/OPTION maxrounds 99999999999/'
data_case "NaN observation" "not a finite number in data file d.dat, line           3 , field           4 : 6 2 0 nan" \
    '3s/3.9/nan/'
data_case "infinite level" "not a finite number in data file d.dat, line           2 , field           1 : Inf 2 0 2.9" \
    '2s/^5/Inf/'
data_case "overflow to infinity" "not a finite number in data file d.dat, line           5 , field           4 : 8 1 0 1e39" \
    '5s/5.0/1e39/'
par_case "NaN in R" "not a finite number in parameter file bad.par, line          17 , row           2 , column           2 : 0 nan" \
    's/^0 40$/0 nan/'
par_case "infinity in G" "not a finite number in parameter file bad.par, line          26 , row           2 , column           2 : 0 -inf" \
    's/^0 20$/0 -inf/'
sed -i 's/$/ 1/; 4s/ 1$/ -2/' d.dat
par_case "negative weight" "negative weight in data file d.dat, line           4 , field           5 :  -2.00000000" \
    '/^WEIGHT(S)$/{n;s/^$/5/}'

# Lines that do not read in the middle of a file.
data_case "NA" "cannot read data file d.dat, line           3 , field           4 : 6 2 0 NA" '3s/3.9/NA/'
data_case "word" "cannot read data file d.dat, line           4 , field           2 : 7 one 0 3.5" \
    '4s/ 1 / one /'
data_case "NUL byte" "cannot read data file d.dat, line           2 , field           3 : 5 2 ? 2.9" \
    '2s/ 0 / \x00 /'
ped_case "identifier 12.5" "cannot read file p.ped, line           5 : 5 3 2.5" '5s/^5 3 2$/5 3 2.5/'
ped_case "word in pedigree" "cannot read file p.ped, line           2 : x 0 0" '2s/^2/x/'

# Files that are not text stop at once, naming the file and the line: a device of endless NUL
# bytes, a NUL byte in a small file, a line without end. No reader keeps more of a line than it
# takes, so none comes near the memory limit on the way (not set where the address sanitizer
# cannot run under it).
notext="-v 400000"
if nm "$prog" 2> /dev/null | grep -q __asan_init; then notext=""; fi
sed 's#^d.dat$#/dev/zero#' good.par > zero_data.par
run_case "data file of NUL bytes" \
    "not a text file: /dev/zero, line           1 : longer than 16777216 characters" \
    zero_data.par "$notext"
sed 's#^p.ped$#/dev/zero#' good.par > zero_ped.par
run_case "pedigree file of NUL bytes" \
    "not a text file: /dev/zero, line           1 : longer than 16777216 characters" \
    zero_ped.par "$notext"
run_case "parameter file of NUL bytes" \
    "not a text file: /dev/zero, line           1 , column           1 : a NUL byte" /dev/zero \
    "$notext"
head -c 17000000 /dev/zero | tr '\0' '1' > endless.par
run_case "parameter file of one endless line" \
    "not a text file: endless.par, line           1 : longer than 16777216 characters" \
    endless.par "$notext"
par_case "NUL byte in the parameter file" \
    "not a text file: bad.par, line           5 , column           2 : a NUL byte" '5s/$/\x00/'
# The genotype file and its XrefID file of a single-step run, under a limit that leaves room for
# the genomic set-up's own memory check at two threads.
notext_ss=${notext:+-v 800000}
for files in "/dev/zero genotypes.snp_XrefID" "genotypes.snp /dev/zero"; do
    sed "s#^OPTION SNP_file genotypes.snp\$#OPTION SNP_file $files#" ss.par > bad.par
    run_case "SNP_file $files" \
        "not a text file: /dev/zero, line           1 , column           1 : a NUL byte" bad.par \
        "$notext_ss"
done
echo "$earlier" > solutions
out=$( (if [ -n "$notext" ]; then ulimit $notext; fi; timeout "$limit" "$prog" < /dev/zero) 2>&1)
check "parameter file name of NUL bytes: status" [ $? -eq 1 ]
check "parameter file name of NUL bytes: message" grep -qF \
    "not a text file: standard input, line           1 , column           1 : a NUL byte" <<< "$out"
check "parameter file name of NUL bytes: solutions kept" [ "$(cat solutions)" = "$earlier" ]

# PLINK binary input: the single-step genotypes as a .bed, whose records of 30 animals take 8
# bytes each, the last holding animals 29 and 30 and 4 spare bits (0), with a .bim and a .fam.
LC_ALL=C awk '{ g[NR] = substr($0, 11); n = NR }
    END { m = length(g[1]); printf "\\154\\033\\001"
          code["0"] = 0; code["1"] = 2; code["2"] = 3; code["5"] = 1
          for (j = 1; j <= m; j++)
              for (i = 1; i <= n; i += 4) {
                  b = 0
                  for (k = 0; k < 4 && i + k <= n; k++) b += code[substr(g[i + k], j, 1)] * 4 ^ k
                  printf "\\%03o", b
              }
          for (j = 1; j <= m; j++) print "1 snp" j " 0 " j " A G" > "geno.bim"
          for (i = 1; i <= n; i++) print "1 " i " 0 0 0 -9" > "geno.fam" }' genotypes.snp > bed.esc
printf "$(cat bed.esc)" > geno.bed
head -29 genotypes.snp_XrefID > xref29.txt
sed 's/^OPTION SNP_file genotypes.snp$/OPTION PLINK_bfile geno genotypes.snp_XrefID/' ss.par > bed.par
sed 's/^OPTION SNP_file genotypes.snp$/OPTION PLINK_bfile geno xref29.txt/' ss.par > bed29.par
rm -f solutions
timeout "$limit" "$prog" ss.par > /dev/null 2>&1 && cp solutions text.sol
# The same genotypes give the same solutions, with a .fam and without one.
for fam in with without; do
    [ $fam = without ] && mv geno.fam geno.fam.away
    rm -f solutions
    timeout "$limit" "$prog" bed.par > bed.out 2>&1
    check "PLINK_bfile $fam .fam: runs" [ $? -eq 0 ]
    check "PLINK_bfile $fam .fam: the solutions of the text file" cmp -s solutions text.sol
done
# An XrefID file one line short: the size of the .bed cannot tell (a record is 8 bytes for 29
# animals too), the .fam can, and without it animal 30's genotypes in the spare bits do.
run_case "PLINK_bfile without .fam, XrefID one line short" \
    'ERROR: lines mismatch: XrefID file "xref29.txt" has 29 lines, PLINK .bed file "geno.bed" holds genotypes of at least 30 animals (record 1) and there is no .fam file "geno.fam" to count them' \
    bed29.par
mv geno.fam.away geno.fam
run_case "PLINK_bfile with .fam, XrefID one line short" \
    'ERROR: lines mismatch: XrefID file "xref29.txt" has 29 lines, PLINK .fam file "geno.fam" has 30' \
    bed29.par
# A PLINK set without its map stops naming the map as missing, not as empty; an empty one is.
mv geno.bim geno.bim.away
run_case "PLINK_bfile without .bim" \
    'Map file "geno.bim" does not exist: OPTION PLINK_bfile geno reads the markers of the PLINK set from geno.bim, beside geno.bed' \
    bed.par
mv geno.bim.away geno.bim
: > text.ped
sed 's/^OPTION SNP_file genotypes.snp$/OPTION PLINK_file text genotypes.snp_XrefID/' ss.par > ped.par
run_case "PLINK_file without .map" \
    'Map file "text.map" does not exist: OPTION PLINK_file text reads the markers of the PLINK set from text.map, beside text.ped' \
    ped.par
: > text.map
run_case "PLINK_file with an empty .map" 'Map file "text.map" is empty.' ped.par

# Original identifiers, the tenth field of the pedigree, name the animals in the files written
# and read with them: unique as kept (a word, its first 25 characters), or the run stops naming
# both lines. Rows: NAME | SED SCRIPT ON THE PEDIGREE | IDENTIFIER AS KEPT.
awk '{ print $1, $2, $3, 0, 0, 0, 0, 0, 0, "A" $1 }' ped.txt > ped10.good
sed 's/^ped.txt$/ped10.txt/' ss.par > orig.par
echo "OPTION saveGInverseOrig" >> orig.par
while IFS='|' read -r name script kept; do
    sed "$script" ped10.good > ped10.txt
    run_case "original identifiers: $name" \
        "original identifier listed twice in file ped10.txt, lines          47  and          48 : $kept" \
        orig.par
done << 'ROWS'
one identifier twice|47s/A47$/DUP/; 48s/A48$/DUP/|DUP
one word before a blank|47s/A47$/Cow 1/; 48s/A48$/Cow 2/|Cow
equal in 25 characters|47s/A47$/VERYLONGORIGINALIDENTIFIER_0001/; 48s/A48$/VERYLONGORIGINALIDENTIFIER_0002/|VERYLONGORIGINALIDENTIFIE
a character cut in two|47s/A47$/ABCDEFGHIJKLMNOPQRSTUVWX\xc3\xa9/; 48s/A48$/ABCDEFGHIJKLMNOPQRSTUVWX\xc3\xa8/|ABCDEFGHIJKLMNOPQRSTUVWX
ROWS
# Identifiers longer than 25 characters but unique in their first 25: one warning, and the file
# that one run saves with them the next reads back (the same solutions, within one printed unit).
awk '{ printf "%s %s %s 0 0 0 0 0 0 %03d_A_LONG_ORIGINAL_IDENTIFIER\n", $1, $2, $3, $1 }' \
    ped.txt > ped10.txt
{ cat orig.par; echo "OPTION saveAscii"; } > orig_save.par
run_warned "long original identifiers saved" \
    "Warning:          48 original identifiers of file ped10.txt are longer than 25 bytes and are kept as their first 25; the first, line           1 : 001_A_LONG_ORIGINAL_IDENTIFIER kept as 001_A_LONG_ORIGINAL_IDENT" \
    orig_save.par
cp solutions orig.sol
{ sed '/^OPTION saveGInverseOrig$/d' orig.par; echo "OPTION saveAscii"
  echo "OPTION ReadGInverseOrig Gi_Orig.txt"; } > orig_read.par
run_warned "long original identifiers read back" "elements read from: Gi_Orig.txt" orig_read.par
check "long original identifiers read back: the same solutions" \
    same_solutions solutions orig.sol 2e-6

# Line ends: a carriage return that no line feed follows (old Mac line ends, or a stray one that
# joins two lines) stops the run, naming the file, the line and the column, in every text input.
lone=": a carriage return without a line feed (an old Mac line end)"
notunix="not a Unix or Windows text file:"
tr '\n' '\r' < d.good > d.dat
run_case "data file with old Mac line ends" \
    "$notunix d.dat, line           1 , column          10 $lone" good.par
tr '\n' '\r' < p.good > p.ped
run_case "pedigree with old Mac line ends" \
    "$notunix p.ped, line           1 , column           6 $lone" good.par
data_case "data lines joined by a carriage return" \
    "$notunix d.dat, line           3 , column          10 $lone" '3{N;s/\n/\r/}'
ped_case "stray carriage return in the pedigree" \
    "$notunix p.ped, line           5 , column           2 $lone" '5s/ /\r/'
par_case "stray carriage return in the parameter file" \
    "$notunix bad.par, line          13 , column           2 $lone" '13s/ /\r/'
tr '\n' '\r' < genotypes.snp > mac.snp
sed '2s/ /\r/' genotypes.snp_XrefID > cr_XrefID
while IFS='|' read -r files where; do
    sed "s#^OPTION SNP_file genotypes.snp\$#OPTION SNP_file $files#" ss.par > bad.par
    run_case "SNP_file $files" "$notunix $where $lone" bad.par
done << 'ROWS'
mac.snp genotypes.snp_XrefID|mac.snp, line           1 , column        1016
genotypes.snp cr_XrefID|cr_XrefID, line           2 , column           3
ROWS
# A digit that is no genotype code: after the code check's line, the file, the line, the animal,
# the column and the marker.
sed '3s/^\(.\{15\}\)./\19/' genotypes.snp > nine.snp
sed 's#^OPTION SNP_file genotypes.snp$#OPTION SNP_file nine.snp genotypes.snp_XrefID#' ss.par > bad.par
run_case "a digit 9 in the genotypes" \
    "ERROR: genotype file nine.snp, line 3, animal A20, column 16 (marker 6): the digit 9 is not a genotype code; the codes are 0, 1 and 2 (copies of the counted allele) and 5 (missing), and 3 and 4 with OPTION QMSim (read as 1) or OPTION missingAIPL (read as missing)" \
    bad.par
echo "$earlier" > solutions
out=$(printf 'good.par\rx\n' | timeout "$limit" "$prog" 2>&1)
check "parameter file name with a stray carriage return: status" [ $? -eq 1 ]
check "parameter file name with a stray carriage return: message" grep -qF \
    "$notunix standard input, line           1 , column           9 $lone" <<< "$out"

# Pedigree faults.
ped_case "animal twice" "animal listed twice in file p.ped, lines           2  and           9 :           2" \
    '$a2 1 3'
ped_case "own parent" "animal is its own parent in file p.ped, line           6 :           6" \
    '6s/^6 1 2$/6 1 6/'
ped_case "parent loop" "pedigree loop in file p.ped, line" '1s/^1 0 0$/1 7 0/'
# A line with fewer integers than its type reads would take its last ones from the next line,
# whose animal would then be lost: it stops, for every type. Rows: TYPE|FILE|MESSAGE.
while IFS='|' read -r type text message; do
    printf "$text" > short.txt
    par_case "short line, $type" "$message" "s/^add_animal\$/$type/; s/^p.ped\$/short.txt/"
done << 'ROWS'
add_animal|1 0 0\n2 0 0\n3 0 0\n4 1 0\n5 3\n6 1 2\n|short line in file short.txt, line           5 : 2 of the 3 integers a line holds: 5 3
add_sire|1 0 0\n2 1\n3 1 0\n|short line in file short.txt, line           2 : 2 of the 3 integers a line holds: 2 1
add_an_upg|1 0 0 3\n2 0 0 3\n3 1 2\n4 1 0 2\n|short line in file short.txt, line           3 : 3 of the 4 integers a line holds: 3 1 2
par_domin|1 0 0 0 0 0 0 0 0 0\n2 1 0 0 0 0 0 0 0\n3 0 0 0 0 0 0 0 0 0\n|short line in file short.txt, line           2 : 9 of the 10 integers a line holds: 2 1 0 0 0 0 0 0 0
ROWS
printf '1 0 0 0 0 0 0 0 0 0\n2 1 0 0 0 0 0 0 0 1\n1 0 0 0 0 0 0 0 0 0\n' > dom.txt
par_case "combination twice" "combination listed twice in file dom.txt, lines           1  and           3" \
    's/^add_animal$/par_domin/; s/^p.ped$/dom.txt/'
printf '1 0 0 0 0 0 0 0 0 0\n2 0 0 0 0 0 0 2 0 16\n' > dom.txt
par_case "own combination" "combination is its own related combination in file dom.txt, line           2" \
    's/^add_animal$/par_domin/; s/^p.ped$/dom.txt/'

# Two random groups that name one file (an animal effect and an uncorrelated second effect on
# one pedigree): the file is connected to the first group's unit, so the second one stops, and
# the line after the message says what to do.
two_groups='/^NUMBER_OF_EFFECTS$/{n;s/.*/3/}; s/^0 1 8 cross$/&\n0 1 8 cross/
    s/^OPTION maxrounds 1$/RANDOM_GROUP\n3\nRANDOM_TYPE\nadd_animal\nFILE\np.ped\n(CO)VARIANCES\n1 0\n0 10\n&/'
par_case "one file for two random groups" \
    'I/O error on unit          53 file "p.ped":file is already connected to unit 52' "$two_groups"
par_case "one file for two random groups: what to do" \
    " each random group needs a file of its own: give the group of effect 3 a copy of p.ped under another name (parameter file bad.par, line 33)" \
    "$two_groups"

# Result files of the genomic set-up on a full disk: the earlier file stays, no cut one is left.
echo "an earlier file" > freqdata.count
ss_case "full disk at freqdata.count" 'file "freqdata.count":write failed: File too large' "" "-f 8"
check "full disk: freqdata.count kept" [ "$(cat freqdata.count)" = "an earlier file" ]
check "full disk: no temporary freqdata.count" [ -z "$(ls freqdata.count.quarnel-tmp-?????? 2> /dev/null)" ]

# Runs stopped from outside. A run is held (SIGSTOP) once a temporary file of its outputs exists,
# sent the signal and let go: no temporary file and no lock file is left (beside the results,
# nor in TMPDIR), the earlier "solutions" stays, the console says which signal stopped the run
# and the exit status is 128 + the signal's number.
# stop_case NAME SIGNAL STATUS PARFILE: the run held while its "solutions" is a temporary file
# (written while the sparse inverse is computed), then SIGNAL; a run that ends before it is held
# is tried again. Its temporaries are named ones (QUARNEL_TEMP_NAMED, as on a file system without
# unnamed files), so that the test sees when "solutions" is being written. The stop signals are set to their default action for the run: under nohup or
# as a background job the test's shell may ignore them, and the program leaves them ignored.
stop_case() {
    local name=$1 sig=$2 want=$3 pid rc try
    for try in 1 2 3; do
        echo "$earlier" > solutions
        rm -rf stoplocks && mkdir stoplocks
        TMPDIR=$PWD/stoplocks QUARNEL_TEMP_NAMED=1 env --default-signal=HUP,INT,QUIT,TERM \
            "$prog" "$4" > stop.out 2>&1 &
        pid=$!
        if hold_at "$pid" 'solutions.quarnel-tmp-??????'; then
            kill -"$sig" "$pid"
            kill -CONT "$pid"
            end_within "$pid"
            rc=$?
            check "$name: exit status $rc, expected $want" [ "$rc" -eq "$want" ]
            check "$name: the stopped line" grep -qx " run stopped by signal SIG$sig" stop.out
            check "$name: solutions kept" [ "$(cat solutions)" = "$earlier" ]
            check "$name: no temporary file" \
                [ -z "$(compgen -G 'solutions.quarnel-tmp-??????'; compgen -G 'tornixe.ord.quarnel-tmp-??????')" ]
            check "$name: no lock file" [ -z "$(compgen -G '.*.quarnel-lock'; ls -A stoplocks)" ]
            return
        fi
        kill -KILL "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
        rm -f solutions.quarnel-tmp-?????? tornixe.ord.quarnel-tmp-?????? .*.quarnel-lock
    done
    fail "$name: the run was never held with its temporary file"
}
# 6000 animals in 6 generations of random matings: with standard errors the sparse inverse
# takes a while after "solutions" was opened.
awk 'BEGIN { srand(17); g = 1000
             for (i = 1; i <= 6 * g; i++) { s = 0; d = 0
                 if (i > g) { b = int((i - 1) / g) * g - g; s = b + 1 + int(rand() * g)
                              d = b + 1 + int(rand() * g) }
                 print i, s, d } }' > stop.ped
awk 'BEGIN { srand(18); for (i = 1; i <= 6000; i++) print i, 1 + int(rand() * 2), 0, 3 + rand() }' \
    > stop.dat
sed 's/^d.dat$/stop.dat/; s/^p.ped$/stop.ped/; s/^0 1 8 cross$/0 1 6000 cross/; $a OPTION sol se' \
    good.par > stop.par
stop_case "SIGTERM" TERM 143 stop.par
stop_case "SIGHUP" HUP 129 stop.par
# Ctrl-\ at a terminal: the same stop. (Left to its default, the signal would also write a
# core file, which no case here wants.)
ulimit -c 0
stop_case "SIGQUIT" QUIT 131 stop.par
# fsize_case NAME MESSAGE PARFILE BLOCKS: under a file-size limit as a shell sets it (the signal
# left to the program), the run ends as on a full disk.
fsize_case() {
    echo "$earlier" > solutions
    local out rc
    out=$( (ulimit -f "$4"; timeout "$limit" "$prog" "$3") 2>&1)
    rc=$?
    check "$1: exit status $rc" [ "$rc" -eq 1 ]
    check "$1: message" grep -qF -- "$2" <<< "$out"
    check "$1: solutions kept" [ "$(cat solutions)" = "$earlier" ]
    check "$1: no temporary file" \
        [ -z "$(compgen -G 'solutions.quarnel-tmp-??????'; compgen -G 'tornixe.ord.quarnel-tmp-??????')" ]
}
fsize_case "file-size limit at solutions" \
    'I/O error on unit          30 file "solutions":write failed: File too large' big.par 16
fsize_case "file-size limit at the ordering file" \
    'file "tornixe.ord":write failed: File too large' big.par 4

# A new result file gets the mode of any new file (0666 less the umask) and one written over an
# earlier file keeps that file's mode. Rows: UMASK EARLIER-MODE (- for no earlier file) MODE.
while read -r mask before want; do
    rm -f solutions tornixe.ord
    if [ "$before" != - ]; then
        for f in solutions tornixe.ord; do echo "$earlier" > "$f" && chmod "$before" "$f"; done
    fi
    (umask "$mask" && timeout "$limit" "$prog" good.par > /dev/null 2>&1)
    rc=$?
    check "umask $mask, earlier $before: exit status $rc" [ "$rc" -eq 0 ]
    for f in solutions tornixe.ord; do
        check "umask $mask, earlier $before: mode of $f" [ "$(stat -c %a "$f")" = "$want" ]
    done
done << 'ROWS'
002 - 664
022 - 644
002 640 640
ROWS

# Levels with records that a random group's structure does not reach get no prior, as fixed
# effects would: one warning each, with their count and the first ones. Animal 8 off the
# pedigree; a user matrix without a line for level 7; a diagonal group of sex (2 levels) and the
# animals (8), whose structure covers the first effect's 2 levels only.
sed -i '/^8 3 6$/d' p.ped
run_warned "animal with records off the pedigree" \
    "Warning: levels with records that are neither an animal nor a parent in pedigree file p.ped get no relationship (estimated as fixed effects): 1 of the random group of effect 2; the first: 8" \
    good.par
cp p.good p.ped
seq 8 | awk '$1 != 7 { print $1, $1, 1 }' > u.txt
sed 's/^add_animal$/user_file/; s/^p.ped$/u.txt/' good.par > user.par
run_warned "level with records off the user matrix" \
    "Warning: levels with records that have no line in user file u.txt get no (co)variance (estimated as fixed effects): 1 of the random group of effect 2; the first: 7" \
    user.par
sed '/^NUMBER_OF_EFFECTS$/{n;s/.*/4/}; s/^0 1 8 cross$/&\n0 2 2 cross\n0 1 8 cross/
    s/^OPTION maxrounds 1$/RANDOM_GROUP\n3 4\nRANDOM_TYPE\ndiagonal\nFILE\nnone\n(CO)VARIANCES\n1 0 0 0\n0 5 0 0\n0 0 1 0\n0 0 0 5\n&/' \
    good.par > diag.par
run_warned "diagonal group whose later effect has more levels" \
    "Warning: levels with records above the 2 levels of the group's first effect, which its diagonal structure covers, get no (co)variance (estimated as fixed effects): 5 of the random group of effect 3; the first: 4 5 6 7 8" \
    diag.par
# A later effect of a group with fewer levels than the first: the structure would write the
# first effect's levels into the equations after it. An animal effect (8 levels) with a second
# effect of 7 on the pedigree, followed by an effect of one level that no record fills (the
# pedigree's animal 8 would land there); a diagonal group of sex (2 levels) and an effect of 1,
# the last (its level 2 would fall outside the equations); the same pedigree group with a user
# matrix. A pedigree that names no level above the later effect's count writes nothing beyond
# it: that group runs.
later='/^NUMBER_OF_EFFECTS$/{n;s/.*/4/}; /^RANDOM_GROUP$/{n;s/.*/2 3/}
    /^(CO)VARIANCES$/{n;s/.*/1 0 0 0/;n;s/.*/0 20 0 5\n0 0 1 0\n0 5 0 10/}'
sed "$later; s/^0 1 8 cross\$/&\n0 2 7 cross\n0 3 1 cross/" good.par > later.par
run_case "pedigree group whose later effect has fewer levels" \
    "random group of effect 2 in parameter file later.par: effect 3 has 7 levels, fewer than the 8 of effect 2, the group's first, and pedigree file p.ped names level 8 on line 8, which the group's structure takes for every effect of the group: give effect 3 the 8 levels of effect 2" \
    later.par
sed 's/^add_animal$/user_file/; s/^p.ped$/u8.txt/' later.par > later_user.par
seq 8 | awk '{ print $1, $1, 1 }' > u8.txt
run_case "user-file group whose later effect has fewer levels" \
    "random group of effect 2 in parameter file later_user.par: effect 3 has 7 levels, fewer than the 8 of effect 2, the group's first, and user file u8.txt names level 8 on line 8, which the group's structure takes for every effect of the group: give effect 3 the 8 levels of effect 2" \
    later_user.par
sed '/^NUMBER_OF_EFFECTS$/{n;s/.*/4/}; s/^0 1 8 cross$/&\n0 2 2 cross\n0 3 1 cross/
    s/^OPTION maxrounds 1$/RANDOM_GROUP\n3 4\nRANDOM_TYPE\ndiagonal\nFILE\nnone\n(CO)VARIANCES\n1 0 0 0\n0 5 0 0\n0 0 1 0\n0 0 0 5\n&/' \
    good.par > diag_fewer.par
run_case "diagonal group whose later effect has fewer levels" \
    "random group of effect 3 in parameter file diag_fewer.par: effect 4 has 1 levels, fewer than the 2 of effect 3, the group's first, whose levels the group's diagonal structure takes for every effect of the group: give effect 4 the 2 levels of effect 3" \
    diag_fewer.par
sed "$later; s/^0 1 8 cross\$/0 1 9 cross\n0 2 8 cross\n0 3 1 cross/" good.par > spare.par
rm -f solutions
"$prog" spare.par > out.txt 2>&1
check "pedigree group whose later effect has fewer levels than the first, none named: runs" \
    [ $? -eq 0 -a -s solutions ]

# Whole numbers beyond 2^24 in a covariable's or the weight's column are read rounded (20000379
# as 20000380): the first round says so once for the column, with the count and the first one.
# Decimal fractions, which no 4-byte real holds exactly either, are not warned for. The covariable
# of effect 3 in column 5, the weight in column 6; k = 379 n mod 1000 on line n: of the five
# records, those of odd k (lines 1, 3, 5) are rounded. Rows: NAME, COLUMN 5, COLUMN 6, WARNING
# ("-" for none).
sed 's/^d.dat$/cov.dat/; /^NUMBER_OF_EFFECTS$/{n;s/.*/3/}; /^0 1 8 cross$/a 0 5 1 cov
     /^WEIGHT(S)$/{n;s/.*/6/}' good.par > cov.par
while IFS='|' read -r name cov weight want; do
    awk -v c="$cov" -v w="$weight" '{ k = NR * 379 % 1000; print $0, value(c, k), value(w, k) }
        function value(e, k) { return e == "date" ? 20000000 + k : e == "k+0.1" ? k + 0.1 : e }' \
        d.good > cov.dat
    if [ "$want" = - ]; then
        rm -f solutions
        "$prog" cov.par > out.txt 2>&1
        check "$name: exit status" [ $? -eq 0 -a -s solutions ]
        check "$name: no warning" [ -z "$(grep 'read rounded' out.txt)" ]
    else
        run_warned "$name" "$want" cov.par
    fi
done << 'ROWS'
covariable 20000000 + k|date|1|Warning: data file cov.dat, field 5 (the covariable of effect 3): 3 whole numbers beyond what a 4-byte real holds exactly (16777216) are read rounded; the first, line 1: 20000379 read as 20000380
weights 20000000 + k|k+0.1|date|Warning: data file cov.dat, field 6 (the weights): 3 whole numbers beyond what a 4-byte real holds exactly (16777216) are read rounded; the first, line 1: 20000379 read as 20000380
covariable k + 0.1|k+0.1|1|-
ROWS

# Runs that go on with a warning: an unknown keyword, no records, no round.
sed 's/^OPTION maxrounds 1$/OPTION maxround 5/' good.par > typo.par
run_warned "unknown keyword" \
    "Warning: unknown OPTION keyword, ignored, in parameter file typo.par, line          27 : maxround" \
    typo.par
# Genomic options in a run without genotypes are read by no one: one warning line each. With
# genotypes the same lines are read and say nothing.
{ cat good.par; echo "OPTION use_kelpo"; echo "OPTION nthreads 4"; } > nogeno.par
for key in "28 : use_kelpo" "29 : nthreads"; do
    run_warned "${key#* : } without genotypes" \
        "Warning: OPTION keyword read only in single-step runs: ignored, in parameter file nogeno.par, line          $key" \
        nogeno.par
done
{ cat ss.par; echo "OPTION use_kelpo"; echo "OPTION nthreads 4"; } > geno.par
timeout "$limit" "$prog" geno.par > geno.out 2>&1
check "use_kelpo and nthreads with genotypes: runs" [ $? -eq 0 ]
check "use_kelpo and nthreads with genotypes: no warning" [ -z "$(grep -i 'warning: .*OPTION' geno.out)" ]
: > d.dat
run_warned "empty data file" "Warning: no records were read from data file d.dat; every solution is 0" \
    good.par
cp d.good d.dat
sed 's/^OPTION maxrounds 1$/OPTION maxrounds 0/' good.par > none.par
run_warned "no round" "Warning: no round was run; every solution is written as 0" none.par
# The example parameter files use no unknown keyword (no round: the options are all that runs).
for par in animal upg single_step; do
    sed 's/^OPTION maxrounds 10$/OPTION maxrounds 0/' "$here/../../../examples/$par.par" > ex/$par.0
    (cd ex && timeout "$limit" "$prog" $par.0 > $par.out 2>&1)
    check "example $par: runs" [ $? -eq 0 ]
    check "example $par: no unknown keyword" [ -z "$(grep 'unknown OPTION' ex/$par.out)" ]
done

# Runs that must go on: animal 0 lines, byte-order marks; and values too wide for the layout of
# "solutions", which are written and then fail the run.
rm -f solutions
"$prog" good.par > out.txt 2>&1
cp solutions plain.sol
printf '0 1 2\n' >> p.ped
"$prog" good.par > out.txt 2>&1
check "animal 0 line runs" [ $? -eq 0 ]
cp p.good p.ped
# Fields after those a pedigree line holds are not read, and lines of blanks are passed over.
{ echo; sed 's/$/ 99 x/; 4s/$/\n  /' p.good; } > p.ped
rm -f solutions
"$prog" good.par > out.txt 2>&1
check "pedigree lines with extra fields and blank lines: status" [ $? -eq 0 ]
check "pedigree lines with extra fields and blank lines: same solutions" cmp -s solutions plain.sol
cp p.good p.ped
# A level is the data value truncated toward zero as written, not as a 4-byte real rounds it
# (1.99999999 would be 2).
sed -i '1s/^4 1 /4 1.99999999 /' d.dat
rm -f solutions
"$prog" good.par > out.txt 2>&1
check "level 1.99999999: status" [ $? -eq 0 ]
check "level 1.99999999: the solutions of level 1" cmp -s solutions plain.sol
cp d.good d.dat
printf '\xef\xbb\xbf' > bom.par && cat good.par >> bom.par
printf '\xef\xbb\xbf' > d.dat && cat d.good >> d.dat
printf '\xef\xbb\xbf' > p.ped && cat p.good >> p.ped
rm -f solutions
"$prog" bom.par > out.txt 2>&1
check "byte-order marks: status" [ $? -eq 0 ]
check "byte-order marks: records" grep -q "^ *5  records" out.txt
check "byte-order marks: same solutions" cmp -s solutions plain.sol
# Windows line ends, and a carriage return as a file's last byte, which ends the last line as a
# line feed would: the same solutions, with and without genotypes.
sed 's/$/\r/' d.good | head -c -1 > d.dat
sed 's/$/\r/' p.good | head -c -1 > p.ped
rm -f solutions
"$prog" good.par > out.txt 2>&1
check "carriage return line ends: status" [ $? -eq 0 ]
check "carriage return line ends: same solutions" cmp -s solutions plain.sol
cp d.good d.dat && cp p.good p.ped
rm -f solutions
"$prog" ss.par > out.txt 2>&1
mv solutions ss.sol
sed 's/$/\r/' genotypes.snp | head -c -1 > crlf.snp
sed 's/$/\r/' genotypes.snp_XrefID | head -c -1 > crlf_XrefID
sed 's#^OPTION SNP_file genotypes.snp$#OPTION SNP_file crlf.snp crlf_XrefID#' ss.par > crlf.par
"$prog" crlf.par > out.txt 2>&1
check "carriage return line ends of genotypes: status" [ $? -eq 0 ]
check "carriage return line ends of genotypes: same solutions" cmp -s solutions ss.sol
sed -i 's/ [0-9.]*$/ 1e15/' d.dat
"$prog" good.par > out.txt 2>&1
check "too wide: status" [ $? -eq 1 ]
check "too wide: count" grep -qF 'write_solutions: file "solutions" holds 2 values too wide for their field (written as asterisks) and 0 values that are not a number, of 20' out.txt
check "too wide: cause" grep -qF "$cause" out.txt
check "too wide: asterisks" grep -qF "**************" solutions
cp d.good d.dat

# Values that fill their whole field (no blank before them, so they run into the field on
# their left) or pass it, in the solution and in the s.e. column. Trait 2's solutions scale
# with the data and its standard errors with the square root of the (co)variances: times
# 5e5, its sexes (4.36, 3.40) and animal 7 (-0.249) fill the field; with the (co)variances
# times 2.5e11 its ten standard errors (4.1 to 5.7) do, and with 2.5e13 they pass it.
# Rows: NAME | DATA FACTOR | RESIDUAL | GENETIC | OPTION LINE | COUNT LINE.
while IFS='|' read -r name factor res gen option count; do
    awk -v f="$factor" '{ $4 = $4 * f; print }' d.good > d.dat
    { sed "s/^0 40\$/0 $res/; s/^0 20\$/0 $gen/" good.par; echo "$option"; } > wide.par
    "$prog" wide.par > out.txt 2>&1 < /dev/null
    check "$name: status" [ $? -eq 1 ]
    check "$name: count" grep -qF "write_solutions: file \"solutions\" holds $count" out.txt
    check "$name: cause" grep -qF "$cause" out.txt
done << 'ROWS'
solutions filling their field|5e5|40|20||3 values too wide for their field (written as asterisks or filling the field) and 0 values that are not a number, of 20
s.e. filling their field|1|1e13|5e12|OPTION sol se|10 values too wide for their field (written as asterisks or filling the field) and 0 values that are not a number, of 40
s.e. passing their field|1|1e15|5e14|OPTION sol se|10 values too wide for their field (written as asterisks) and 0 values that are not a number, of 40
ROWS
cp d.good d.dat

# A console that cannot be written (a full disk under the log) fails the run.
if [ -w /dev/full ]; then
    "$prog" good.par > /dev/full 2> /dev/null
    check "console on a full disk" [ $? -eq 1 ]
fi

# The console log is written line by line: a run blocked on its data file (a pipe nobody
# writes) has its lines in the redirected log already.
rm -f pipe.dat && mkfifo pipe.dat
sed 's/^d.dat$/pipe.dat/' good.par > pipe.par
"$prog" pipe.par > log.txt 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q "Data record length" log.txt && break; sleep 0.1; done
check "console written through" grep -q "Data record length" log.txt
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null

# A data file that is a pipe a program writes: the run reads its inputs by position, which a
# pipe has not, and says so.
rm -f pipe2.dat && mkfifo pipe2.dat
sed 's/^d.dat$/pipe2.dat/' good.par > pipe2.par
timeout "$limit" sh -c 'cat d.dat > pipe2.dat' 2> /dev/null &
writer=$!
out=$(timeout "$limit" "$prog" pipe2.par 2>&1)
check "data file in a pipe: exit status" [ $? -eq 1 ]
check "data file in a pipe: said" grep -qF \
    'pipe2.dat":read failed: a pipe cannot be read by position, as the run reads its input files (some of them more than once); give a regular file: Illegal seek' <<< "$out"
kill "$writer" 2> /dev/null
wait "$writer" 2> /dev/null
rm -f pipe2.dat pipe2.par

# --- inputs and outputs: no result file is written over an input ---
# Each row names an input like a result file (by its name, or through another name of the same
# file) or puts a folder where a result goes: the run stops before the first round, naming both,
# and writes nothing (every file of its folder as it was, none added).
mkdir -p files && cd files || exit 1
cp ../good.par . && cp ../d.good d.dat && cp ../p.good p.ped
cp ../{ss.par,ped.txt,data.txt,genotypes.snp,genotypes.snp_XrefID} .
listing() {
    find . -printf '%y %m %s %p %l\n' | sort
    find . -type f -exec md5sum {} + | sort
}
# files_case NAME MESSAGE PARFILE: exit status 1, the message, no file changed or made.
files_case() {
    local before out rc
    before=$(listing)
    out=$(timeout "$limit" "$prog" "$3" 2>&1 < /dev/null)
    rc=$?
    if [ $rc -ne 1 ]; then fail "$1: exit status $rc"; echo "$out" | tail -5; return; fi
    if ! grep -qF -- "$2" <<< "$out"; then fail "$1: no [$2] in"; echo "$out" | tail -5; return; fi
    if [ "$(listing)" != "$before" ]; then fail "$1: files changed"; return; fi
    pass
}
over="the run would write over its input"
cp d.dat solutions && sed 's/^d.dat$/solutions/' good.par > x.par
files_case "data file named solutions" \
    "check_run_files: the result file \"solutions\" is the data file \"solutions\": $over" x.par
cp p.ped solutions && sed 's/^p.ped$/solutions/' good.par > x.par
files_case "pedigree named solutions" \
    "check_run_files: the result file \"solutions\" is the file of random effect 2 \"solutions\": $over" \
    x.par
rm -f solutions && ln -s d.dat solutions
files_case "solutions a link to the data file" \
    "check_run_files: the result file \"solutions\" is the data file \"d.dat\": $over" good.par
rm -f solutions && cp good.par solutions
files_case "parameter file named solutions" \
    "check_run_files: the result file \"solutions\" is the parameter file \"solutions\": $over" \
    solutions
rm -f solutions && mkdir solutions
files_case "folder named solutions" \
    "check_run_files: the result file \"solutions\" is a folder: the run could not write it" good.par
rmdir solutions
cp d.dat tornixe.ord && sed 's/^d.dat$/tornixe.ord/' good.par > x.par
files_case "data file named like the ordering file" \
    "check_run_files: the result file \"tornixe.ord\" is the data file \"tornixe.ord\": $over" x.par
rm -f tornixe.ord
cp ped.txt freqdata.count && sed 's/^ped.txt$/freqdata.count/' ss.par > x.par
files_case "pedigree named like the frequency file" \
    "check_run_files: the result file \"freqdata.count\" is the file of random effect 2 \"freqdata.count\": $over" \
    x.par
rm -f freqdata.count
cp genotypes.snp G && cp genotypes.snp_XrefID G_XrefID
{ sed 's/^OPTION SNP_file genotypes.snp$/OPTION SNP_file G/' ss.par; echo "OPTION SaveG"; } > x.par
files_case "G saved over the genotypes" \
    "check_run_files: the result file \"G\" (OPTION SaveG) is the genotype file of OPTION SNP_file \"G\": $over" \
    x.par
rm -f G G_XrefID
# Only a frequency file is read back in place of the run's own: another result file is not.
printf '%10d%10.6f\n' 1 0.5 > Gen_call_rate
{ cat ss.par; echo "OPTION whichfreq 0"; echo "OPTION FreqFile Gen_call_rate"; } > x.par
files_case "frequencies read from a report of the checks" \
    "check_run_files: the result file \"Gen_call_rate\" is the frequency file of OPTION FreqFile \"Gen_call_rate\": $over" \
    x.par
rm -f Gen_call_rate x.par

# OPTION FreqFile reads back "freqdata.count" of an earlier run: the file is used as it stands
# and kept, so the run gives the solutions of the same frequencies under another name.
timeout "$limit" "$prog" ss.par > /dev/null 2>&1
check "frequencies read back: the first run" [ -s freqdata.count ]
cp solutions default.sol
awk '{ p = $2 + 0.03; if (p > 0.99) p = 0.99; printf "%10d%10.6f\n", $1, p }' freqdata.count \
    > mine.count
{ cat ss.par; echo "OPTION whichfreq 0"; echo "OPTION FreqFile mine.count"; } > mine.par
sed 's/^OPTION FreqFile mine.count$/OPTION FreqFile freqdata.count/' mine.par > back.par
timeout "$limit" "$prog" mine.par > /dev/null 2>&1
check "frequencies under another name: runs" [ $? -eq 0 ]
cp solutions mine.sol
cp mine.count freqdata.count
timeout "$limit" "$prog" back.par > back.out 2>&1
check "frequencies read back: runs" [ $? -eq 0 ]
check "frequencies read back: the file kept" cmp -s freqdata.count mine.count
check "frequencies read back: said so" grep -qF \
    'write_frequency_file: "freqdata.count" not rewritten: it is the frequency file of OPTION FreqFile "freqdata.count", which this run reads' \
    back.out
check "frequencies read back: the solutions of the same file under another name" \
    cmp -s solutions mine.sol
if cmp -s solutions default.sol; then
    fail "frequencies read back: the solutions of the computed frequencies"
else pass; fi
# A matrix named by both its Read and its Save option is read, not saved again, and the run
# says so. The file kept is checked by its bytes, its inode and its time of writing, set back
# beforehand, so that a run writing the same bytes over it again would be seen too.
{ cat ss.par; echo "OPTION SaveG"; } > saveg.par
timeout "$limit" "$prog" saveg.par > /dev/null 2>&1
touch -d '2001-02-03 04:05:06' G
cp -p G G.first
kept_as=$(stat -c '%i %Y' G)
{ cat ss.par; echo "OPTION ReadG"; echo "OPTION SaveG"; } > readg.par
out=$(timeout "$limit" "$prog" readg.par 2>&1)
check "G read back: runs" [ $? -eq 0 ]
said='check_run_files: "G" is read (OPTION ReadG) and kept: OPTION SaveG does not rewrite it'
check "G read back: said so" grep -qF "$said" <<< "$out"
g_kept() {
    grep -qF "$said" <<< "$out" && cmp -s G G.first && [ "$(stat -c '%i %Y' G)" = "$kept_as" ]
}
check "G read back: the file kept, as the run says" g_kept
cd .. || exit 1

# A parameter file named by a path longer than 250 characters is read, not asked for.
deep=$(printf 'p%.0s' {1..100})
deep="$deep/$deep/$deep"
mkdir -p "$deep" && cp good.par "$deep/good.par"
rm -f solutions
out=$(timeout "$limit" "$prog" "$deep/good.par" 2>&1 < /dev/null)
check "parameter file name of 308 characters: runs" [ $? -eq 0 ]
check "parameter file name of 308 characters: its name" grep -qxF " $deep/good.par" <<< "$out"
check "parameter file name of 308 characters: solutions" [ -s solutions ]

# --- every result through the one rule: the ordering file, ld_results, devices, pipes, links ---
# The ordering file and ld_results through a link, a pipe with a reader and a private device:
# each stays what it was; the link's target and the pipe's reader get the ordering; ld_results,
# which a run with no pair of markers tested leaves absent, is written empty where its link
# leads (nothing is removed through a link), and a pipe or a device stays (the reader gets
# nothing). The map puts every marker on a chromosome of
# its own, and LD is computed within chromosomes only.
mkdir -p rule/other && cp good.par d.good p.good rule/ && cp ss.par ped.txt data.txt rule/
cp genotypes.snp genotypes.snp_XrefID rule/
cd rule || exit 1
cp d.good d.dat && cp p.good p.ped
awk 'BEGIN { print "SNP_ID CHR POS"; for (i = 1; i <= 1005; i++) print "m" i, i, 100 }' > own.map
{ cat ss.par; echo "OPTION map_file own.map"; echo "OPTION calculate_LD"; echo "OPTION LD_by_chr"; } \
    > ld.par
# 400 levels and three rounds: the first try of the ordering asks for more work space, and the
# run goes on after round 1 only when the pipe's reader got the ordering once, whole.
sed -e '/^0 1 8 cross$/s/8/400/' -e 's/^OPTION maxrounds 1$/OPTION maxrounds 3/' good.par > ord.par
timeout "$limit" "$prog" ord.par > /dev/null 2>&1 && mv tornixe.ord plain.ord
timeout "$limit" "$prog" good.par > /dev/null 2>&1 && mv solutions plain.sol
result_kinds "the ordering file and ld_results"
for kind in $kinds; do
    for row in "tornixe.ord ord.par" "ld_results ld.par"; do
        read -r file par <<< "$row"
        rm -rf "$file" other/t got.txt
        echo "an earlier file" > other/t
        reader=
        case $kind in
            link) ln -s other/t "$file" ;;
            pipe) mkfifo "$file" && { timeout "$limit" cat "$file" > got.txt & reader=$!; } ;;
            device) mknod -m 666 "$file" c 1 3 ;;
        esac
        timeout "$limit" "$prog" "$par" > rule.out 2>&1
        rc=$?
        [ -n "$reader" ] && wait "$reader"
        check "$file through a $kind: exit status $rc" [ "$rc" -eq 0 ]
        case $kind in
            link) check "$file through a link: still a link" [ -L "$file" ] ;;
            pipe) check "$file through a pipe: still a pipe" [ -p "$file" ] ;;
            device) check "$file through a device: still a device" [ -c "$file" ] ;;
        esac
        case $kind-$file in
            link-tornixe.ord) check "tornixe.ord through a link: written" cmp -s other/t plain.ord ;;
            pipe-tornixe.ord) check "tornixe.ord through a pipe: written once" cmp -s got.txt plain.ord ;;
            link-ld_results) check "ld_results through a link: its target kept, emptied" cmp -s other/t /dev/null ;;
            pipe-ld_results) check "ld_results through a pipe: nothing read" [ ! -s got.txt ] ;;
        esac
        rm -f "$file"
    done
done
# refused_before_round_1 NAME REASON [DIR]: good.par, run in DIR (the current folder), stops with
# status 1 before round 1 ("tornixe.ord" not made), saying that "solutions" cannot be written for
# REASON.
refused_before_round_1() {
    local dir=${3:-.} out status
    rm -f "$dir/tornixe.ord"
    out=$(cd "$dir" && timeout "$limit" "$prog" good.par 2>&1)
    status=$?
    check "$1: exit status" [ $status -eq 1 ]
    check "$1: said" grep -qxF \
        " check_run_files: the result file \"solutions\" cannot be written: $2" <<< "$out"
    check "$1: before round 1" [ ! -e "$dir/tornixe.ord" ]
}
# A device that opens nowhere (a private one: major 0 has no driver) stops the run before round
# 1, with the system's reason; a pipe that nobody reads yet is named while the run waits for its
# reader, which then gets the solutions.
if private_device_made; then
    rm -f solutions && mknod -m 666 solutions c 0 0
    refused_before_round_1 "solutions in a device that opens nowhere" \
        'it cannot be opened for writing (No such device or address)'
    check "solutions in a device that opens nowhere: still a device" [ -c solutions ]
else
    echo "SKIPPED: solutions in a device that opens nowhere (no private device can be made here)"
fi
rm -f solutions got.txt && mkfifo solutions
waits=' The result file "solutions" is a named pipe that no program reads yet: the run waits for its reader.'
timeout "$limit" "$prog" good.par > rule.out 2>&1 &
pid=$!
for _ in $(seq 300); do grep -qxF "$waits" rule.out && break; running "$pid" || break; sleep 0.1; done
check "solutions in a pipe without a reader: named while the run waits" grep -qxF "$waits" rule.out
timeout "$limit" cat solutions > got.txt
end_within "$pid"
check "solutions in a pipe without a reader: exit status" [ $? -eq 0 ]
check "solutions in a pipe without a reader: written" cmp -s got.txt plain.sol
rm -f solutions
# "solutions" linked to the run's own standard output while the console goes to a file or a
# pipe: written through it after the console's text so far; the file is neither replaced, emptied
# nor padded, and holds the console's text and the solutions.
ln -s /dev/stdout solutions
for target in file pipe; do
    name="solutions at /dev/stdout on a $target"
    if [ "$target" = file ]; then
        timeout "$limit" "$prog" good.par > got.txt 2>&1
        rc=$?
    else
        timeout "$limit" "$prog" good.par 2>&1 | cat > got.txt
        rc=${PIPESTATUS[0]}
    fi
    check "$name: exit status ($rc)" [ "$rc" -eq 0 ]
    check "$name: the console's text kept" grep -qxF ' Parameter file:             good.par' got.txt
    check "$name: every line of the solutions there" eval '[ -z "$(grep -vxFf got.txt plain.sol)" ]'
    check "$name: no NUL byte" [ "$(tr -d '\000' < got.txt | wc -c)" -eq "$(wc -c < got.txt)" ]
    check "$name: still a link" [ -L solutions ]
done
rm -f solutions got.txt
rm -f solutions
# Another user's link in a folder that every user may write (1777, as /tmp) is not followed: the
# run stops before round 1 naming it, and the file it leads to is left as it was. The run's own
# link there is followed. Only the superuser can give a link to another user (nobody).
if [ "$(id -u)" -eq 0 ]; then
    mkdir -p sticky victim && chmod 1777 sticky
    cp good.par d.good p.good sticky/ && cp d.good sticky/d.dat && cp p.good sticky/p.ped
    echo "important" > victim/important.txt
    ln -s ../victim/important.txt sticky/solutions && chown -h nobody sticky/solutions
    refused_before_round_1 "another user's link in a sticky folder" \
        'its symbolic link "solutions", of nobody, is in a folder that every user may write (sticky, as /tmp), and that user is neither this run'"'"'s user nor the folder'"'"'s owner: it is not followed' \
        sticky
    check "another user's link in a sticky folder: its target unchanged" \
        [ "$(cat victim/important.txt)" = "important" ]
    chown -h root sticky/solutions
    out=$(cd sticky && timeout "$limit" "$prog" good.par 2>&1)
    check "own link in a sticky folder: exit status" [ $? -eq 0 ]
    check "own link in a sticky folder: followed" cmp -s victim/important.txt plain.sol
    check "own link in a sticky folder: still a link" [ -L sticky/solutions ]
    # Another user's named pipe or regular file (mode 0666) there is neither opened nor replaced:
    # the run stops before round 1 naming it and its owner; the pipe's reader gets nothing, the
    # file keeps its bytes, owner and mode, and no file of the run there may be written by others.
    for kind in pipe file; do
        name="another user's $kind at solutions in a sticky folder"
        rm -f sticky/solutions got.txt
        reader=
        if [ "$kind" = pipe ]; then
            mkfifo -m 666 sticky/solutions && { timeout "$limit" cat sticky/solutions > got.txt & reader=$!; }
            thing="named pipe"
        else
            echo "theirs" > sticky/solutions && chmod 666 sticky/solutions
            thing="file"
        fi
        chown nobody sticky/solutions
        refused_before_round_1 "$name" \
            "it is a $thing of nobody in a folder that every user may write (sticky, as /tmp), and that user is neither this run's user nor the folder's owner: it is not written" \
            sticky
        if [ -n "$reader" ]; then
            timeout 5 sh -c ': > "$1"' sh sticky/solutions  # the reader's end of input
            wait "$reader"
            check "$name: the reader got nothing" [ ! -s got.txt ]
        else
            check "$name: its bytes kept" [ "$(cat sticky/solutions)" = theirs ]
        fi
        check "$name: still that user's, mode 0666" [ "$(stat -c %U:%a sticky/solutions)" = nobody:666 ]
        check "$name: no file of the run that others may write" \
            [ -z "$(find sticky -type f -perm -o+w ! -name solutions)" ]
    done
else
    echo "SKIPPED: another user's link in a sticky folder (only the superuser can give one away)"
fi
cd .. || exit 1

# --- results written where their names point ---
# "solutions" that is a link is written through it (the link kept, its target in another folder
# the run's solutions); one that is a named pipe or a device is written as it is and stays one.
mkdir -p through/other && cp good.par through/ && cp d.good through/d.dat && cp p.good through/p.ped
cd through || exit 1
timeout "$limit" "$prog" good.par > /dev/null 2>&1 && mv solutions plain.sol
result_kinds "solutions"
for kind in $kinds; do
    rm -f solutions other/sol got.sol
    reader=
    case $kind in
        link) ln -s other/sol solutions ;;
        pipe) mkfifo solutions && { timeout "$limit" cat solutions > got.sol & reader=$!; } ;;
        device) mknod -m 666 solutions c 1 3 ;;
    esac
    timeout "$limit" "$prog" good.par > through.out 2>&1
    rc=$?
    [ -n "$reader" ] && wait "$reader"
    check "solutions through a $kind: exit status $rc" [ "$rc" -eq 0 ]
    case $kind in
        link)
            check "solutions through a link: still a link" [ -L solutions ]
            check "solutions through a link: written" cmp -s other/sol plain.sol
            ;;
        pipe)
            check "solutions through a pipe: still a pipe" [ -p solutions ]
            check "solutions through a pipe: written" cmp -s got.sol plain.sol
            ;;
        device) check "solutions through a device: still a device" [ -c solutions ] ;;
    esac
done
# A result that cannot be written stops the run before round 1, naming it and its folder.
rm -f solutions && ln -s nodir/sol solutions
out=$(timeout "$limit" "$prog" good.par 2>&1)
check "solutions into a missing folder: exit status" [ $? -eq 1 ]
check "solutions into a missing folder: said" grep -qF \
    'check_run_files: the result file "solutions" cannot be written: its folder "nodir" does not take a new file (No such file or directory)' \
    <<< "$out"
check "solutions into a missing folder: the link kept" [ -L solutions ]
# A read-only (0444) "solutions" stops the run before round 1, naming it; it is kept as it was.
rm -f solutions && echo "$earlier" > solutions && chmod 444 solutions
refused_before_round_1 "read-only solutions" 'it is read-only (mode 0444)'
check "read-only solutions: kept" [ "$(cat solutions):$(stat -c %a solutions)" = "$earlier:444" ]
# Results that cannot be held (a folder and a named pipe at the names of their lock files, which
# are neither waited for nor removed; TMPDIR plays no part): the run goes on, and one line names
# every such file.
rm -f solutions
mkdir .solutions.quarnel-lock && mkfifo .tornixe.ord.quarnel-lock
out=$(TMPDIR=$PWD/nolocks timeout "$limit" "$prog" good.par 2>&1)
check "lock files' names taken: exit status" [ $? -eq 0 ]
check "lock files' names taken: one line names every file" \
    [ "$(grep -c 'cannot be held' <<< "$out")/$(grep -cxF ' Warning: result files that cannot be held (each by a lock file beside it): "solutions", "tornixe.ord" (something other than a file stands at the name of its lock file); the run goes on, but another run that writes them at the same time is not stopped' <<< "$out")" = 1/1 ]
check "lock files' names taken: left as they were" \
    test -d .solutions.quarnel-lock -a -p .tornixe.ord.quarnel-lock
rmdir .solutions.quarnel-lock && rm -f .tornixe.ord.quarnel-lock
cd .. || exit 1

# --- one run at a time on a file ---
# A run holds the files it writes for as long as it runs ("solutions" from its start, the other
# results once its options name them); a second run that would write one of them stops at once
# and writes nothing. Runs that write other files, in one folder too, both run, and a folder that
# another program locks stops no run. The system lets the files go when the run ends, even by
# SIGKILL: the next run goes on.
# The runs' TMPDIR is a folder of the test: the runs see each other whatever their TMPDIR.
mkdir -p locks locks_b && export TMPDIR=$PWD/locks
mkdir -p held && cp good.par held/ && cp d.good held/d.dat && cp p.good held/p.ped
folder=$(cd held && pwd -P)
busy="another run is writing the file \"$folder/solutions\": this run stops before it writes anything"
flock -n -o held sleep 60 &
holder=$!
for _ in $(seq 100); do flock -n held true || break; sleep 0.1; done
out=$(cd held && timeout "$limit" "$prog" good.par 2>&1)
check "folder locked by another program: runs" [ $? -eq 0 ]
sleeper=$(pgrep -P "$holder")
kill -KILL "$holder" && wait "$holder" 2> /dev/null
[ -n "$sleeper" ] && kill "$sleeper" 2> /dev/null
# A run that waits for the name of its parameter file (standard input a pipe that stays open).
rm -f held.in && mkfifo held.in
(cd held && exec "$prog") < held.in > held.log 2>&1 &
pid=$!
exec 9> held.in
for _ in $(seq 100); do grep -q "name of parameter file?" held.log && break; sleep 0.1; done
cd held || exit 1
files_case "solutions of a run waiting for its parameter file" "$busy" good.par
TMPDIR=$PWD/../locks_b files_case "solutions of a run waiting for its parameter file, another TMPDIR" \
    "$busy" good.par
cd .. || exit 1
kill -KILL "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
exec 9>&-
out=$(cd held && timeout "$limit" "$prog" good.par 2>&1)
check "files let go by a run ended by SIGKILL: runs" [ $? -eq 0 ]
check "files let go by a run ended by SIGKILL: solutions" [ -s held/solutions ]
# A folder whose absolute name is longer than the system's paths (4,096 bytes): its results are
# held there too, so that a second run beside one that waits for its parameter file stops.
deep_part=$(printf 'd%.0s' {1..200})
top=$PWD
for _ in {1..22}; do mkdir -p "$deep_part" && cd "$deep_part" || exit 1; done
cp "$top/good.par" . && cp "$top/d.good" d.dat && cp "$top/p.good" p.ped && mkfifo deep.in
"$prog" < deep.in > deep.log 2>&1 &
pid=$!
exec 9> deep.in
for _ in $(seq 100); do grep -q "name of parameter file?" deep.log && break; sleep 0.1; done
check "solutions in a folder deeper than the path limit: the first run waits" \
    grep -q "name of parameter file?" deep.log
out=$(timeout "$limit" "$prog" good.par 2>&1)
check "solutions in a folder deeper than the path limit: exit status" [ $? -eq 1 ]
check "solutions in a folder deeper than the path limit: said" grep -qxF \
    ' another run is writing the file "solutions": this run stops before it writes anything (wait for that run to end, or write this run'"'"'s results in another folder or under other names)' \
    <<< "$out"
kill -KILL "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
exec 9>&-
cd "$top" || exit 1
rm -rf "$deep_part"

# --- a .fam counts its animals as the XrefID file does, a .bim its markers: blank lines are none ---
# Blank lines at the end of the .fam or the .bim (an empty one; blanks, a tab and a Windows line
# end): the run reads the set as it reads the text genotypes, and a short XrefID file is still
# told.
for part in fam bim; do
    cp geno.$part geno.$part.kept
    for end in '\n' '  \n\t\r\n'; do
        # shellcheck disable=SC2059
        printf "$end" >> geno.$part
        rm -f solutions
        timeout "$limit" "$prog" bed.par > bed.out 2>&1
        check "PLINK_bfile, .$part ending in blank lines '$end': runs" [ $? -eq 0 ]
        check "PLINK_bfile, .$part ending in blank lines '$end': the solutions of the text file" \
            cmp -s solutions text.sol
        run_case "PLINK_bfile, .$part ending in blank lines '$end', XrefID one line short" \
            'ERROR: lines mismatch: XrefID file "xref29.txt" has 29 lines, PLINK .fam file "geno.fam" has 30' \
            bed29.par
        cp geno.$part.kept geno.$part
    done
done

# --- user-file lines, original identifiers, a data file named as a group's file ---
# A user-file line of fewer than three values stops naming the file and the line: read on, it
# would take its value from the next line, and that line's element would be lost.
seq 8 | awk '{ print $1, $1, 1 }' | sed '5s/ 1$//' > ushort.txt
for type in user_file user_file_i; do
    sed "s/^add_animal\$/$type/; s/^p.ped\$/ushort.txt/" good.par > ushort.par
    run_case "$type line of two values" \
        "short line in user file ushort.txt, line           5 : 2 of the 3 values a line holds (row, column, value): 5 5" \
        ushort.par
done
# A user-file line that does not read, or whose value is not finite, stops before round 1 naming
# the file, the line, the field and the text: before, the matrix ended there and the lines after
# it were dropped without a word (exit 0), or NaN went into the equations. Line 5 of a matrix of
# the 8 animals is replaced, or a line is put before it.
seq 8 | awk '{ print $1, $1, 1 }' > ugood.txt
while IFS='|' read -r how line field stop; do
    if [ "$how" = put ]; then sed "5i $line" ugood.txt > ubad.txt; else sed "5s/.*/$line/" ugood.txt > ubad.txt; fi
    for type in user_file user_file_i; do
        sed "s/^add_animal\$/$type/; s/^p.ped\$/ubad.txt/" good.par > ubad.par
        run_case "$type line '$line'" \
            "$stop user file ubad.txt, line           5 , field           $field: $line" ubad.par
    done
done << 'EOF'
replace|5 5 # comment|3 (value)|cannot read
replace|5 5 abc|3 (value)|cannot read
replace|x 5 1|1 (row)|cannot read
replace|5.0 5 1|1 (row)|cannot read
replace|5 5.5 1|2 (column)|cannot read
put|# groups|1 (row)|cannot read
replace|5 5 nan|3 (value)|not a finite number in
replace|5 5 inf|3 (value)|not a finite number in
replace|5 5 1e400|3 (value)|not a finite number in
EOF
check "user-file line that does not read: stops before round 1" \
    bash -c "! '$prog' ubad.par 2>&1 | grep -q 'g_usr_inv: read'"
# Blank lines, lines of blanks and CRLF line ends are passed over: the same solutions.
sed 's/^add_animal$/user_file/; s/^p.ped$/ugood.txt/' good.par > ugood.par
rm -f solutions
"$prog" ugood.par > /dev/null 2>&1 && mv solutions ugood.sol
{ echo; sed '3s/$/\n   \n\t/' ugood.txt; echo; } | sed 's/$/\r/' > ublank.txt
sed 's/^ugood.txt$/ublank.txt/' ugood.par > ublank.par
rm -f solutions
"$prog" ublank.par > /dev/null 2>&1
check "user_file with blank lines, lines of blanks and CRLF ends: the same solutions" \
    cmp -s solutions ugood.sol
# The data file cannot be a random group's file as well, under its own name or another: the
# run stops as the parameter file is read, naming both and the line.
ln -sf d.dat dlink.dat
while IFS='|' read -r file; do
    sed "s/^p.ped\$/$file/" good.par > both.par
    run_case "data file as the pedigree file, named $file" \
        "the file $file of the random group of effect 2 is the data file d.dat: give the group a copy of it under another name (parameter file both.par, line 23)" \
        both.par
done << 'ROWS'
d.dat
dlink.dat
ROWS
# An animal off the pedigree whose only record has both traits missing adds nothing to the
# equations: no warning of levels with records but no structure.
sed -i '/^8 3 6$/d' p.ped
sed -i 's/^8 1 0 5.0$/8 1 0 0/' d.dat
rm -f solutions
out=$(timeout "$limit" "$prog" good.par 2>&1)
check "animal off the pedigree with missing records only: runs" [ $? -eq 0 -a -s solutions ]
check "animal off the pedigree with missing records only: no warning" \
    [ -z "$(grep 'levels with records' <<< "$out")" ]
cp d.good d.dat && cp p.good p.ped
# A trait-1 category out of range counts as missing ("category too small or large"): the record
# of animal 8, off the pedigree, with category 7 and trait 2 missing adds nothing and names no
# level; with category 3 it names animal 8 for trait 1.
sed 's/^0 1 8 cross$/1 1 8 cross/' good.par > cat.par
sed -i '/^8 3 6$/d' p.ped
while read -r category warned reported; do
    sed -i "s/^8 1 .*/8 1 $category 0/" d.dat
    rm -f solutions
    out=$(timeout "$limit" "$prog" cat.par 2>&1)
    check "animal off the pedigree, category $category: runs" [ $? -eq 0 -a -s solutions ]
    check "animal off the pedigree, category $category: warned $warned" \
        [ "$(grep -c 'levels with records' <<< "$out")" = "$warned" ]
    check "animal off the pedigree, category $category: out of range $reported" \
        [ "$(grep -c 'category too small or large' <<< "$out")" = "$reported" ]
done << 'ROWS'
7 0 1
3 1 0
ROWS
cp d.good d.dat && cp p.good p.ped
# Original identifiers need to differ only between the animals that the files with them name:
# the genotyped animals (19 to 48 here; their matrices, diagonals and the reports of the checks),
# with savePLINK their parents too, and for the readers, which look every animal of the
# pedigree up, any animal that shares a genotyped animal's identifier. Rows: NAME | SED SCRIPT ON
# THE PEDIGREE | OPTIONS (; between lines) | MESSAGE, or - for a run that goes on.
sed 's/^ped.txt$/ped10.txt/' ss.par > oid.par
cp ped10.good ped10.txt
{ cat oid.par; echo "OPTION saveGInverseOrig"; echo "OPTION saveAscii"; } > oid_save.par
timeout "$limit" "$prog" oid_save.par > /dev/null 2>&1
check "original identifiers: Gi_Orig.txt saved" [ $? -eq 0 -a -s Gi_Orig.txt ]
cp solutions oid.sol
twice="original identifier listed twice in file ped10.txt, lines"
while IFS='|' read -r name script options message; do
    sed "$script" ped10.good > ped10.txt
    { cat oid.par; tr ';' '\n' <<< "$options" | sed 's/^/OPTION /'; } > oid_case.par
    if [ "$message" != - ]; then
        run_case "original identifiers: $name" "$twice$message" oid_case.par
        continue
    fi
    rm -f solutions
    timeout "$limit" "$prog" oid_case.par > oid_case.out 2>&1
    check "original identifiers: $name: runs" [ $? -eq 0 -a -s solutions ]
done << 'ROWS'
two not genotyped, G-inverse saved|18s/A18$/A17/|saveGInverseOrig|-
two not genotyped, diagonal of levels saved|18s/A18$/A17/|saveDiagGimA22iRen|-
two not genotyped, identifiers read|18s/A18$/A17/|readOrigId|-
one genotyped, one not, G-inverse saved|18s/A18$/A19/|saveGInverseOrig|-
one genotyped, one not, G-inverse read|18s/A18$/A19/|saveAscii;ReadGInverseOrig Gi_Orig.txt|          18  and          19 : A19
two parents of genotyped animals in the PLINK pedigree|12s/A12$/A9/|saveGInverseOrig;savePLINK|           9  and          12 : A9
two parents of genotyped animals, no PLINK pedigree|12s/A12$/A9/|saveGInverseOrig|-
ROWS
# The stop of a run that reads a matrix with original identifiers explains the readers' rule too.
sed '18s/A18$/A19/' ped10.good > ped10.txt
{ cat oid.par; echo "OPTION saveAscii"; echo "OPTION ReadGInverseOrig Gi_Orig.txt"; } > oid_case.par
run_case "original identifiers: one genotyped, one not, G-inverse read: the readers' rule" \
    "no other animal of the pedigree, genotyped or not, may share the identifier of one of those animals." \
    oid_case.par
# G-inverse read back with two animals that are not genotyped sharing an identifier: the
# solutions of the run that saved it.
sed '18s/A18$/A17/' ped10.good > ped10.txt
{ cat oid.par; echo "OPTION saveAscii"; echo "OPTION ReadGInverseOrig Gi_Orig.txt"; } > oid_read.par
rm -f solutions
timeout "$limit" "$prog" oid_read.par > /dev/null 2>&1
check "original identifiers: two not genotyped, G-inverse read back: runs" [ $? -eq 0 ]
check "original identifiers: two not genotyped, G-inverse read back: the saving run's solutions" \
    same_solutions solutions oid.sol 2e-6

# --- equations that are not positive semi-definite ---
# Each stops on both roads, naming the first pivot met below 0, instead of solving without the
# equations whose pivots went negative: a weight of -1.5 for the A22-inverse in the example
# population leaves the genomic block indefinite (after the factorisation of round 1); a user
# matrix whose level 7 has the diagonal -0.5 stops naming its file, as a user_file before round 1
# and as a user_file_i where it is inverted.
sed "s#^data.txt\$#ex/data.txt#; s#^ped.txt\$#ex/ped.txt#; s/^OPTION maxrounds 10\$/OPTION maxrounds 1/
     s#^OPTION SNP_file genotypes.snp\$#OPTION SNP_file ex/genotypes.snp#; \$a OPTION wA22i -1.5" \
    ex/single_step.par > wa22i.par
{ cat wa22i.par; echo "OPTION use_kelpo"; } > wa22ik.par
seq 48 | awk '{ print $1, $1, ($1 == 7 ? -0.5 : 1) }' > k7.txt
for type in user_file user_file_i; do
    awk -v t=$type '
        prev == "NUMBER_OF_EFFECTS" { $0 = 3 }
        /^OPTION/ && !done { print "RANDOM_GROUP\n3\nRANDOM_TYPE\n" t "\nFILE\nk7.txt\n(CO)VARIANCES\n1 0\n0 10"; done = 1 }
        { print; prev = $0 }
        /^0 1 48 cross$/ { print "0 1 48 cross" }' ss.par > $type.par
    { cat $type.par; echo "OPTION use_kelpo"; } > ${type}k.par
done
indefinite="factorize_round: the equations of round 1 are not positive semi-definite: "
inverse7="g_usr_inv: the matrix in file k7.txt is not positive semi-definite: 1 pivots of its factorisation are negative (below -0.0001 times their diagonal); the first is level 7, diagonal -0.5, pivot -0.5"
run_case "weight of the A22-inverse -1.5, default road" "$indefinite" wa22i.par
run_case "weight of the A22-inverse -1.5, supernodal road" "$indefinite" wa22ik.par
# The likely cause names only what the model has: here no user matrix, no matrix read from a
# file and no groups.
out=$(timeout "$limit" "$prog" wa22i.par 2>&1)
check "weight of the A22-inverse -1.5: the likely cause of this model" grep -qxF \
    " likely cause: single-step weights (OPTION wGi, wA22i, wGimA22i) that leave the genomic block indefinite" \
    <<< "$out"
# A user_file that stops before round 1 writes nothing: its check orders the matrix without the
# ordering file, so an earlier one stays as it was (and "solutions", as in every row). The
# equations' ordering is the only one the file holds.
echo "an earlier ordering file" > tornixe.ord
run_case "user matrix with a negative diagonal, default road" "$inverse7" user_file.par
check "user matrix with a negative diagonal, default road: the earlier ordering file stays" \
    [ "$(cat tornixe.ord)" = "an earlier ordering file" ]
run_case "user matrix with a negative diagonal, supernodal road" "$inverse7" user_filek.par
# A user_file_i that stops in round 1, where it is inverted, leaves the earlier one too.
echo "an earlier ordering file" > tornixe.ord
run_case "user matrix to invert with a negative diagonal, default road" "$inverse7" user_file_i.par
check "user matrix to invert with a negative diagonal, default road: the earlier ordering file stays" \
    [ "$(cat tornixe.ord)" = "an earlier ordering file" ]
run_case "user matrix to invert with a negative diagonal, supernodal road" "$inverse7" user_file_ik.par
# A user_file holds the inverse of a (co)variance structure: the records of its levels may hide
# that it is not positive semi-definite in the equations, which then ran (exit 0) solving
# another model. Animals 10 and 11 have records: the identity with -1 at level 10, and with the
# correlation 1.5 between levels 10 and 11 ([[1, 1.5], [1.5, 1]], whose pivot 1 - 1.5 x 1.5 is
# exact, so that no rounding decides the line), with the variance 1000 (so
# that the records, of residual variance 40, outweigh the matrix), each as a user_file and a
# user_file_i, on both roads. Rows: FILE, THE FIRST LEVEL MET ON THE DEFAULT ROAD, ON THE
# SUPERNODAL ROAD (their orderings differ).
seq 48 | awk '{ print $1, $1, ($1 == 10 ? -1 : 1) }' > hneg.txt
seq 48 | awk '{ print $1, $1, 1 } $1 == 10 { print 10, 11, 1.5 }' > hcorr.txt
check "animals 10 and 11 have records" [ "$(awk '$1 == 10 || $1 == 11 { print $1 }' data.txt | sort -u | wc -l)" -eq 2 ]
while IFS='|' read -r file first_default first_k; do
    for type in user_file user_file_i; do
        for road in "" k; do
            first=$first_default && [ "$road" = k ] && first=$first_k
            sed "s/^k7.txt\$/$file.txt/; s/^0 10\$/0 1000/" $type$road.par > h$type$road.par
            run_case "$type $file, hidden by records${road:+, supernodal road}" \
                "g_usr_inv: the matrix in file $file.txt is not positive semi-definite: 1 pivots of its factorisation are negative (below -0.0001 times their diagonal); the first is $first" \
                h$type$road.par
        done
    done
done << 'ROWS'
hneg|level 10, diagonal -1, pivot -1|level 10, diagonal -1, pivot -1
hcorr|level 10, diagonal 1, pivot -1.25|level 11, diagonal 1, pivot -1.25
ROWS
# An equation whose diagonal is 0 while its row or column holds another value is never positive
# semi-definite, whatever the pivots make of it (the default road took it for an empty
# equation). z1.txt: the first line 1 2 0.5 and no diagonal of level 1 (no records):
# [[0, .5], [.5, 1]]; z7.txt: the value 0.5 of level 7 stands only in level 6's line, as the
# values of groups do in a relationship matrix without the groups' rows. The effect is in
# trait 2 only. Each stops naming its file on both roads, as a user_file before round 1 and as a
# user_file_i where it is inverted. A level whose only line holds 0 (beside another level) has
# no entry at all: it gets 0 and the run goes on.
seq 2 48 | awk 'BEGIN { print 1, 2, 0.5 } { print $1, $1, 1 }' > z1.txt
seq 48 | awk '$1 != 7 { print $1, $1, 1 } $1 == 6 { print 6, 7, 0.5 }' > z7.txt
seq 48 | awk '$1 != 7 { print $1, $1, 1 } $1 == 6 { print 6, 7, 0 }' > z0.txt
for type in user_file user_file_i; do
    for k in 1 7 0; do
        sed "s/^k7.txt\$/z$k.txt/" $type.par > z$k$type.par
        sed "s/^k7.txt\$/z$k.txt/" ${type}k.par > z$k${type}k.par
    done
done
izero="levels have a diagonal of 0 but other values in their row or column; the first is"
izero1="g_usr_inv: the matrix in file z1.txt is not positive semi-definite: 1 $izero level 1, diagonal 0, beside 0.5 at level 2"
izero7="g_usr_inv: the matrix in file z7.txt is not positive semi-definite: 1 $izero level 7, diagonal 0, beside 0.5 at level 6"
while IFS='|' read -r name par message; do
    if [ "$message" = - ]; then
        run_warned "$name" "g_usr_inv: read" "$par"
    else
        run_case "$name" "${!message}" "$par"
    fi
done << 'ROWS'
user matrix with a zero diagonal in its row, default road|z1user_file.par|izero1
user matrix with a zero diagonal in its row, supernodal road|z1user_filek.par|izero1
user matrix with a zero diagonal in its column, default road|z7user_file.par|izero7
user matrix with a zero diagonal in its column, supernodal road|z7user_filek.par|izero7
user matrix to invert with a zero diagonal in its row, default road|z1user_file_i.par|izero1
user matrix to invert with a zero diagonal in its row, supernodal road|z1user_file_ik.par|izero1
user matrix to invert with a zero diagonal in its column, default road|z7user_file_i.par|izero7
user matrix to invert with a zero diagonal in its column, supernodal road|z7user_file_ik.par|izero7
user matrix with a level of zeros only, default road|z0user_file.par|-
user matrix with a level of zeros only, supernodal road|z0user_filek.par|-
user matrix to invert with a level of zeros only, default road|z0user_file_i.par|-
user matrix to invert with a level of zeros only, supernodal road|z0user_file_ik.par|-
ROWS
# The relationship inverse with groups of the case single_step_upg as a user matrix, without the
# rows of its groups 41 to 44: their values beside the animals stay in the animals' rows. It
# stops before round 1, naming the file and the first group.
mkdir -p upg
cp "$here"/../single_step_upg/{ssu.par,data.txt} upg/
awk '$1 <= 40' "$here"/../single_step_upg/user_upg.txt > upg/nogroups.txt
sed 's#^add_an_upg$#user_file#; s#^ped_upg.txt$#upg/nogroups.txt#; s#^data.txt$#upg/data.txt#
     /^OPTION SNP_file/d' upg/ssu.par > nogroups.par
run_case "relationship inverse with groups as a user matrix, without the groups' rows" \
    "g_usr_inv: the matrix in file upg/nogroups.txt is not positive semi-definite: 4 $izero level 41, diagonal 0, beside -0.5 at level 1" \
    nogroups.par

# Two single-step runs in their own folders whose genotype files share a folder: their clean
# files go there under different names. The first is held (SIGSTOP) once it wrote its
# frequencies (it holds its files then), the second runs, then the first goes on.
mkdir -p pair1 pair2 geno
for k in 1 2; do
    cp ss.par ped.txt data.txt "pair$k/"
    cp genotypes.snp "geno/g$k.snp" && cp genotypes.snp_XrefID "geno/g$k.snp_XrefID"
    sed -i "s|^OPTION SNP_file genotypes.snp\$|OPTION SNP_file ../geno/g$k.snp|" "pair$k/ss.par"
    echo "OPTION saveCleanSNPs" >> "pair$k/ss.par"
done
for try in 1 2 3; do
    rm -f pair1/freqdata.count
    (cd pair1 && exec "$prog" ss.par) > /dev/null 2>&1 &
    pid=$!
    if hold_at "$pid" pair1/freqdata.count; then
        out=$(cd pair2 && timeout "$limit" "$prog" ss.par 2>&1)
        rc=$?
        kill -CONT "$pid"
        check "clean genotype files of two runs in one folder: the second runs ($rc)" [ "$rc" -eq 0 ]
        end_within "$pid"
        rc=$?
        check "clean genotype files of two runs in one folder: the first runs ($rc)" [ "$rc" -eq 0 ]
        check "clean genotype files of two runs in one folder: both written" \
            [ -s geno/g1.snp_clean -a -s geno/g2.snp_clean ]
        break
    fi
    end_within "$pid"
    [ "$try" -eq 3 ] && fail "clean genotype files of two runs in one folder: never held"
done
finish
