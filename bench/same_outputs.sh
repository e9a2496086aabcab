#!/usr/bin/env bash
# same_outputs.sh OLD_QUARNEL NEW_QUARNEL OUTDIR [POPDIR]
# Runs two builds of the main program on the same inputs and compares every file they write,
# byte for byte; console files are compared again with the lines that carry times left out.
#  - every end-to-end case of tests/e2e that runs the main program (its run.sh, both builds);
#  - with POPDIR, a folder that bench_road or bench_whole_run wrote (animal.par, upg.par,
#    data.txt, ped.txt, ped_upg.txt, genotypes.snp*): single-step variants of its animal.par at
#    1 and 8 threads (one and three rounds, the supernodal road, Gi and A22i apart, standard
#    errors, groups, the animal effect in one trait, an effect after the genomic one).
# Prints each file that differs and a count; exits 1 when one differs.
set -u
# The programs by absolute path: each case runs in a folder of its own.
old=$(realpath "$1")
new=$(realpath "$2")
out=$3
pop=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
e2e=$here/../tests/e2e
rm -rf "$out" && mkdir -p "$out" || exit 2

for case in "$e2e"/*/; do
    name=$(basename "$case")
    [[ $name == brondix* || ! -f $case/run.sh ]] && continue
    bash "$case/run.sh" "$old" "$out/old/e2e_$name" > "$out/old_e2e_$name.log" 2>&1
    bash "$case/run.sh" "$new" "$out/new/e2e_$name" > "$out/new_e2e_$name.log" 2>&1
done

if [ -n "$pop" ]; then
    mkdir -p "$out/par"
    strip() { sed '/^OPTION maxrounds/d' "$1"; }
    variant() { local name=$1 file=$2; shift 2; { strip "$file"; printf '%s\n' "$@"; } > "$out/par/$name.par"; }
    variant r1 "$pop/animal.par" "OPTION maxrounds 1"
    variant r3 "$pop/animal.par" "OPTION maxrounds 3"
    variant r3kelpo "$pop/animal.par" "OPTION maxrounds 3" "OPTION use_kelpo"
    variant r2apart "$pop/animal.par" "OPTION maxrounds 2" "OPTION sameWeights 0"
    variant r2se "$pop/animal.par" "OPTION maxrounds 2" "OPTION sol se"
    variant r1sekelpo "$pop/animal.par" "OPTION maxrounds 1" "OPTION sol se" "OPTION use_kelpo"
    variant upg2 "$pop/upg.par" "OPTION maxrounds 2" "OPTION SNP_file genotypes.snp"
    strip "$pop/animal.par" | sed -E 's/^1 1 ([0-9]+) cross   # animal/0 1 \1 cross   # animal/' |
        { cat; echo "OPTION maxrounds 2"; } > "$out/par/trait2only.par"
    strip "$pop/animal.par" |
        awk '/^NUMBER_OF_EFFECTS/ { print; getline; print $1 + 1; next }
             /# animal$/ { print; print $1 " " $2 " " $3 " cross   # permanent environment"; next }
             { print }' |
        { cat; printf 'RANDOM_GROUP\n3\nRANDOM_TYPE\ndiagonal\nFILE\n\n(CO)VARIANCES\n0.1 0.2\n0.2 5\n'
          printf 'OPTION maxrounds 3\nOPTION wGimA22i 0.7\n'; } > "$out/par/pe3.par"
    for par in "$out"/par/*.par; do
        v=$(basename "$par" .par)
        for t in 1 8; do
            for which in old new; do
                d=$out/$which/pop_$v.$t
                mkdir -p "$d"
                cp "$pop"/data.txt "$pop"/ped.txt "$pop"/ped_upg.txt "$pop"/genotypes.snp* "$d"/
                cp "$par" "$d/run.par"
                exe=$old
                [ "$which" = new ] && exe=$new
                (cd "$d" && OMP_NUM_THREADS=$t "$exe" run.par > console.txt 2>&1; echo "exit $?" >> console.txt)
            done
        done
    done
fi

untimed() { grep -v -i -E 'elapsed|time|seconds|cpu| s,|wall|[0-9]{2}:[0-9]{2}:[0-9]{2}' "$1"; }
same=0
differ=0
while IFS= read -r f; do
    rel=${f#"$out/old/"}
    g=$out/new/$rel
    if [ -f "$g" ] && { cmp -s "$f" "$g" || cmp -s <(untimed "$f") <(untimed "$g"); }; then
        same=$((same + 1))
    else
        differ=$((differ + 1))
        echo "differs: $rel"
        [ -f "$g" ] && diff <(untimed "$f") <(untimed "$g") | head -6
    fi
done < <(find "$out/old" -type f | sort)
echo "files the same: $same; files that differ: $differ"
[ "$differ" -eq 0 ]
