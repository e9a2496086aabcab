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
