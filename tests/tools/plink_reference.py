#!/usr/bin/env python3
"""Reference PLINK files for tests/genotypes/ (needs python3 and the Debian package plink2).

1. A random .ped/.map (seeded; no half-missing calls, some fully missing ones) is converted by
   plink2 into plink2_random.bed/.bim/.fam: the .ped and .bed readers must agree on it once each
   marker's alleles are aligned through the .bim.
2. A random genotype matrix (writer_genotypes.txt, one line per animal, one digit per marker, 5 =
   missing) is written as writer.bed/.bim/.fam by an independent Python encoder of the published
   .bed layout; the C++ writer must produce the same bytes. plink2 reads that file set and its
   `--freq` (frequencies and counts) outputs are committed: their ALT (column 5, "C")
   frequencies must be one minus the column-6 ("A") frequencies counted from the genotypes.

Run from the repository root: python3 tests/tools/plink_reference.py
"""
import os
import random
import shutil
import subprocess
import tempfile

DATA = os.path.join(os.path.dirname(__file__), "..", "genotypes", "data")


def write_ped(prefix, n_animals, n_markers, rng):
    alleles = "ACGT"
    pairs = [rng.sample(alleles, 2) for _ in range(n_markers)]
    with open(prefix + ".map", "w") as f:
        for m in range(n_markers):
            f.write(f"1 m{m + 1} 0 {1000 * (m + 1)}\n")
    with open(prefix + ".ped", "w") as f:
        for a in range(n_animals):
            fields = ["F1", f"A{a + 1}", "0", "0", str(1 + a % 2), "-9"]
            for m in range(n_markers):
                if rng.random() < 0.1:
                    fields += ["0", "0"]
                else:
                    p, q = pairs[m]
                    fields += [rng.choice((p, q)), rng.choice((p, q))]
            f.write(" ".join(fields) + "\n")


def bed_bytes(genotypes):
    """SNP-major .bed of genotypes[animal][marker] (copies of the .bim column-6 allele)."""
    code = {0: 0b00, 1: 0b10, 2: 0b11, 5: 0b01}
    n_animals, n_markers = len(genotypes), len(genotypes[0])
    out = bytearray([108, 27, 1])
    for m in range(n_markers):
        for b in range((n_animals + 3) // 4):
            byte = 0
            for s in range(4):
                a = 4 * b + s
                if a < n_animals:
                    byte |= code[genotypes[a][m]] << (2 * s)
            out.append(byte)
    return bytes(out)


def main():
    rng = random.Random(20241214)
    tmp = tempfile.mkdtemp()
    try:
        ped = os.path.join(tmp, "random")
        write_ped(ped, 23, 70, rng)
        shutil.copy(ped + ".ped", os.path.join(DATA, "random.ped"))
        shutil.copy(ped + ".map", os.path.join(DATA, "random.map"))
        subprocess.run(["plink2", "--pedmap", ped, "--make-bed", "--out",
                        os.path.join(DATA, "plink2_random")], check=True,
                       stdout=subprocess.DEVNULL)

        n_animals, n_markers = 13, 37
        g = [[rng.choice((0, 1, 2, 2, 5)) for _ in range(n_markers)] for _ in range(n_animals)]
        with open(os.path.join(DATA, "writer_genotypes.txt"), "w") as f:
            for row in g:
                f.write("".join(str(v) for v in row) + "\n")
        w = os.path.join(DATA, "writer")
        with open(w + ".bed", "wb") as f:
            f.write(bed_bytes(g))
        with open(w + ".fam", "w") as f:
            for i in range(1, n_animals + 1):
                f.write(f"1 {i} 0 0 0 0\n")
        with open(w + ".bim", "w") as f:
            for i in range(1, n_markers + 1):
                f.write(f"0 snp{i} 0 {i} C A\n")
        for extra, out in (([], "writer_freq"), (["counts"], "writer_freq_counts")):
            subprocess.run(["plink2", "--bfile", w, "--freq", *extra, "--out",
                            os.path.join(tmp, out)], check=True, stdout=subprocess.DEVNULL)
            shutil.copy(os.path.join(tmp, out + ".afreq" if not extra else out + ".acount"),
                        os.path.join(DATA, out + (".afreq" if not extra else ".acount")))
    finally:
        shutil.rmtree(tmp)
    for f in os.listdir(DATA):
        if f.endswith(".log"):
            os.remove(os.path.join(DATA, f))


if __name__ == "__main__":
    main()
