# Helpers sourced by the end-to-end cases: counting checks and comparing "solutions" files.
passed=0
failed=0

pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }

# same_solutions ACTUAL EXPECTED TOL: same header and integer columns, every number within TOL.
same_solutions() {
    awk -v tol="$3" '
        NR == FNR { want[FNR] = $0; n = FNR; next }
        {
            got[FNR] = $0; m = FNR
        }
        END {
            if (n != m) { print "line counts differ: " m " and " n; exit 1 }
            for (i = 1; i <= n; i++) {
                if (i == 1) { if (got[1] != want[1]) { print "header differs"; exit 1 } ; continue }
                k = split(got[i], g); l = split(want[i], w)
                if (k != l) { print "line " i ": columns differ"; exit 1 }
                for (c = 1; c <= k; c++) {
                    if (c <= 3) { if (g[c] != w[c]) { print "line " i ": " got[i]; exit 1 } }
                    else {
                        d = g[c] - w[c]; if (d < 0) d = -d
                        if (d > tol) { print "line " i ": " got[i] " expected " want[i]; exit 1 }
                    }
                }
            }
        }' "$2" "$1"
}

# Runs stopped from outside at a chosen moment: started in the background, held with SIGSTOP
# once a file of the run exists, then sent a signal and let go (kill -CONT).
# proc_state PID: the state letter of the process (R, S, T for stopped, Z ended), empty when gone.
proc_state() {
    local state=
    read -r _ _ state _ 2> /dev/null < "/proc/$1/stat"
    echo "$state"
}
# running PID: the process has not ended (a zombie has).
running() {
    local state=
    read -r _ _ state _ 2> /dev/null < "/proc/$1/stat" && [ "$state" != Z ]
}
# hold_at PID PATTERN: stops the process once a file matching PATTERN exists and is still there
# after the stop has taken hold (20 s at most); false when the run ended first. The files are
# looked for without a pause and with shell builtins only, so that a file that exists for a few
# milliseconds is seen on a loaded machine too.
hold_at() {
    local j end=$((SECONDS + 20))
    while [ "$SECONDS" -lt "$end" ]; do
        if compgen -G "$2" > /dev/null; then
            kill -STOP "$1" 2> /dev/null || return 1
            for ((j = 0; j < 500; j++)); do
                case $(proc_state "$1") in T | Z | "") break ;; esac
            done
            [ "$(proc_state "$1")" = T ] && compgen -G "$2" > /dev/null && return 0
            kill -CONT "$1" 2> /dev/null
        fi
        running "$1" || return 1
    done
    return 1
}
# end_within PID: the process's exit status; one still running after 30 s is killed. The
# shell's note on a job ended by a signal is not wanted in the test's output.
end_within() {
    local i
    {
        for ((i = 0; i < 300; i++)); do running "$1" || break; sleep 0.1; done
        running "$1" && kill -KILL "$1"
        wait "$1"
    } 2> /dev/null
}
# private_device_made: whether a private null device (mknod, as root only) can be made and
# written in the current folder: the rows of results that are devices need one.
private_device_made() {
    local made=1
    if mknod -m 666 dev.try c 1 3 2> /dev/null && echo x > dev.try 2> /dev/null; then made=0; fi
    rm -f dev.try
    return $made
}
# result_kinds WHAT: sets $kinds to the kinds of place a result is tried in: "link pipe", and
# "device" where a private device can be made (else a SKIPPED line for WHAT in a device).
result_kinds() {
    kinds="link pipe"
    if private_device_made; then
        kinds="$kinds device"
    else
        echo "SKIPPED: $1 in a device (no private device can be made here)"
    fi
}
# check NAME COMMAND...: runs a check and counts it.
check() {
    local name=$1
    shift
    if "$@"; then pass; else fail "$name"; fi
}

finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
