# Writes genotypes as PLINK .bim and .bed files for the QC tool's fixtures: every marker on
# chromosome 1 at 1000 x its number, alleles C and A (A, column 6, the counted allele), and the
# SNP-major .bed with the two-bit codes 00 (0 copies), 10 (1), 11 (2) and 01 (missing, 5).
import os

CODE = {0: 0b00, 1: 0b10, 2: 0b11, 5: 0b01}


def write_bim_bed(folder, geno):
    """geno[a][j]: genotype code of animal a at marker j."""
    n, m = len(geno), len(geno[0])
    with open(os.path.join(folder, "geno.bim"), "w") as f:
        for j in range(m):
            f.write("1 M%d 0 %d C A\n" % (j + 1, 1000 * (j + 1)))
    with open(os.path.join(folder, "geno.bed"), "wb") as f:
        f.write(bytes([0x6C, 0x1B, 0x01]))
        for j in range(m):
            row = bytearray((n + 3) // 4)
            for a in range(n):
                row[a // 4] |= CODE[geno[a][j]] << (2 * (a % 4))
            f.write(bytes(row))
