#!/usr/bin/env bash
# Races a link onto the temporary name of a result while the result takes its name: over RUNS
# runs of each row, a process woken by the system (inotify) renames a symbolic link to a victim
# file onto the result's temporary name, either the moment the temporary appears ("before": it
# races the rename or exchange onto the result) or the moment the result's name is renamed to
# ("after": where the earlier result now stands, after an exchange). Rows: quarnel's "solutions"
# and the QC tool's clean genotype file and status file, each over an earlier result, on the
# named-temporaries road (QUARNEL_TEMP_NAMED=1, the temporary keeps its name while it is written)
# and the default road with the racer pinned on the run's processor. Counts, per row: the runs
# where the racer's rename took place; the runs where the result's name ended as the link (with
# exit status 0, and at all); the runs where the victim was written (by the run, or by a next run
# that follows a link left at the result's name); the runs where the result's name held neither
# the earlier file nor the run's new one. All but the first must be 0.
#   bench/temp_race.sh [build folder] [runs]
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
runs=${2:-100}
work=$(mktemp -d /tmp/temp_race.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$here"/tests/e2e/mrode/mrode31.{dat,ped,par} "$work"/
cp "$here"/examples/{genotypes.snp,genotypes.snp_XrefID,ped.txt} "$work"/
cd "$work" || exit 1

# The racer: $1 the result's name, $2 before or after.
cat > racer.py <<'PY'
import ctypes, os, struct, sys
target, when = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
IN_MOVED_TO, IN_CREATE = 0x80, 0x100
libc.inotify_add_watch(fd, b".", IN_CREATE | IN_MOVED_TO)
os.symlink("victim", "racer.lnk")
os.write(1, b"r")  # ready
temp = None
while True:
    buf = os.read(fd, 65536)
    at = 0
    while at < len(buf):
        _, mask, _, n = struct.unpack_from("iIII", buf, at)
        name = buf[at + 16:at + 16 + n].rstrip(b"\0").decode()
        at += 16 + n
        if name.startswith(target + ".quarnel-tmp-"):
            temp = name
            if when == "after":
                continue
        elif not (when == "after" and name == target and temp and mask & IN_MOVED_TO):
            continue
        try:
            os.rename("racer.lnk", temp)
        except OSError:
            pass
        sys.exit(0)
PY

# row PROGRAM TARGET WHEN ROAD
row() {
    local program=$1 target=$2 when=$3 road=$4
    local raced=0 linked_ok=0 linked=0 written=0 lost=0 ok=0
    local i status cpu="" env=()
    for ((i = 0; i < runs; ++i)); do
        rm -f solutions* racer.lnk tornixe.ord .*.quarnel-lock ./*quarnel-tmp* ./*quarnel-aside* \
            genotypes.snp_clean genotypes.snp_SNPs_removed genotypes.snp_Animals_removed \
            genotypes.snp_XrefID_clean brondix.* freqdata* hwe* Gen_* qc_pedigree_loop.dot
        printf 'earlier\n' > "$target"
        printf 'important\n' > victim
        if [[ $road == named ]]; then env=(QUARNEL_TEMP_NAMED=1); cpu=""; else env=(); cpu="taskset -c 0"; fi
        exec 3< <($cpu /usr/bin/python3 racer.py "$target" "$when")
        local racer=$!
        head -c1 <&3 > /dev/null
        if [[ $program == quarnel ]]; then
            env "${env[@]}" OMP_NUM_THREADS=1 $cpu "$build/quarnel" mrode31.par > run.out 2>&1
        else
            env "${env[@]}" $cpu "$build/brondix" --snpfile genotypes.snp \
                --xrefid genotypes.snp_XrefID --pedfile ped.txt --save-clean > run.out 2>&1
        fi
        status=$?
        kill "$racer" 2> /dev/null
        wait "$racer" 2> /dev/null
        exec 3<&-
        [[ -L racer.lnk ]] || raced=$((raced + 1))
        if [[ -L $target ]]; then
            linked=$((linked + 1))
            [[ $status -eq 0 ]] && linked_ok=$((linked_ok + 1))
            # A next run follows a link at the result's name into its target.
            if [[ $program == quarnel ]]; then
                OMP_NUM_THREADS=1 "$build/quarnel" mrode31.par > next.out 2>&1
            else
                "$build/brondix" --snpfile genotypes.snp --xrefid genotypes.snp_XrefID \
                    --pedfile ped.txt --save-clean > next.out 2>&1
            fi
        elif [[ $status -ne 0 ]] && { [[ ! -f $target ]] || [[ $(head -c 7 "$target") != earlier ]]; }; then
            lost=$((lost + 1))
        fi
        [[ $(cat victim) == important ]] || written=$((written + 1))
        [[ $status -eq 0 ]] && ok=$((ok + 1))
    done
    printf '%-8s %-27s %-6s %-8s runs %d, raced %d, exit 0 %d; a link: with exit 0 %d, at all %d; victim written %d; neither file %d\n' \
        "$program" "$target" "$when" "$road" "$runs" "$raced" "$ok" "$linked_ok" "$linked" "$written" "$lost"
}

for when in before after; do
    for road in named default; do
        row quarnel solutions "$when" "$road"
        row brondix genotypes.snp_clean "$when" "$road"
        row brondix brondix.status "$when" "$road"
    done
done
