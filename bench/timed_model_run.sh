# timed_model_run.sh: sourced by the moved-solutions benchmarks.
# timed_model_run QUARNEL DIR MODEL LABEL WIDTH runs QUARNEL on DIR/MODEL.par in DIR/MODEL (a
# fresh folder, data.txt and ped.txt linked from DIR) under /usr/bin/time -v; prints LABEL in a
# field of WIDTH, the model, wall and processor seconds, peak resident MB and the exit status,
# and writes "wall cpu peak_kB" to DIR/MODEL/times.
timed_model_run() {
    local quarnel=$1 dir=$2 model=$3 label=$4 width=$5
    local run=$dir/$model status wall user sys peak cpu
    rm -rf "$run" && mkdir -p "$run"
    cp "$dir/$model.par" "$run/run.par"
    ln -s ../data.txt "$run/data.txt"
    ln -s ../ped.txt "$run/ped.txt"
    (cd "$run" && /usr/bin/time -v "$quarnel" run.par > console.txt 2> time.txt)
    status=$?
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$run/time.txt" |
        awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
    user=$(sed -n 's/.*User time (seconds): //p' "$run/time.txt")
    sys=$(sed -n 's/.*System time (seconds): //p' "$run/time.txt")
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$run/time.txt")
    cpu=$(echo "$user + $sys" | bc)
    printf "%${width}s %5s %9.2f %9.2f %9.1f %5s\n" "$label" "$model" "$wall" "$cpu" \
        "$(echo "$peak / 1024" | bc -l)" "$status"
    echo "$wall $cpu $peak" > "$run/times"
}
