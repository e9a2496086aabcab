#!/usr/bin/env bash
# Races a link onto the temporary of "solutions": over RUNS runs on the named-temporaries road
# (QUARNEL_TEMP_NAMED=1, the temporary keeps its name while it is written) and RUNS runs on the
# default road with the racer pinned on the run's processor, a process renames a symbolic link
# to a victim file onto "solutions.quarnel-tmp-*" the moment it appears. Counts the runs where
# "solutions" became the link with exit status 0, and the runs where the victim was written (by
# the run, or by a next run that follows a link left at "solutions"); both must be 0.
#   bench/temp_race.sh [quarnel binary] [runs]
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
quarnel=$(realpath "${1:-$here/build/quarnel}")
runs=${2:-100}
work=$(mktemp -d /tmp/temp_race.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$here"/tests/e2e/mrode/mrode31.{dat,ped,par} "$work"/
cd "$work"

# The racer: woken by the system when a name is made in the folder (inotify, through ctypes), it
# renames a link to "victim" onto the first temporary of "solutions" that appears.
cat > racer.py <<'PY'
import ctypes, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
IN_CREATE, IN_MOVED_TO = 0x100, 0x80
libc.inotify_add_watch(fd, b".", IN_CREATE | IN_MOVED_TO)
os.symlink("victim", "racer.lnk")
os.write(1, b"r")  # ready
while True:
    buf = os.read(fd, 65536)
    at = 0
    while at < len(buf):
        _, _, _, n = struct.unpack_from("iIII", buf, at)
        name = buf[at + 16:at + 16 + n].rstrip(b"\0").decode()
        at += 16 + n
        if name.startswith("solutions.quarnel-tmp-"):
            try:
                os.rename("racer.lnk", name)
            except OSError:
                pass
            sys.exit(0)
PY

road() {  # $1: named or default
    local linked=0 written=0 raced=0 failed=0 ok=0
    for ((i = 0; i < runs; ++i)); do
        rm -f solutions* racer.lnk tornixe.ord .*.quarnel-lock
        printf 'earlier\n' > solutions
        printf 'important\n' > victim
        local cpu="" env=()
        if [[ $1 == named ]]; then env=(QUARNEL_TEMP_NAMED=1); else cpu="taskset -c 0"; fi
        exec 3< <($cpu /usr/bin/python3 racer.py)
        local racer=$!
        head -c1 <&3 >/dev/null
        env "${env[@]}" OMP_NUM_THREADS=1 $cpu "$quarnel" mrode31.par > run.out 2>&1
        local status=$?
        kill "$racer" 2>/dev/null
        wait "$racer" 2>/dev/null
        exec 3<&-
        [[ -L racer.lnk ]] || raced=$((raced + 1))
        if [[ -L solutions && $status -eq 0 ]]; then linked=$((linked + 1)); fi
        # A next run follows a link at "solutions" into its target.
        [[ -L solutions ]] && OMP_NUM_THREADS=1 "$quarnel" mrode31.par > next.out 2>&1
        [[ $(cat victim) == important ]] || written=$((written + 1))
        if [[ $status -eq 0 ]]; then ok=$((ok + 1)); else failed=$((failed + 1)); fi
    done
    echo "$1 road: $runs runs, link renamed onto the temporary in $raced; exit 0: $ok, stopped: $failed;" \
         "\"solutions\" a link with exit 0: $linked; victim written: $written"
}

road named
road default
