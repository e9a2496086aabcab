#!/usr/bin/env python3
# Reference pair and triple lists of the 3-chip SNP information fixture of
# tests/qctool/checks/snp_info_test.cpp, computed directly from the table (plain Python, no package).
# A SNP counts for chips (i, j[, k]) when it is in use (rs4 is excluded) and its position on each
# of them is above 0; lists give positions on the first chip (list2b: on the second), file order.
snps = [  # name, chr, pos, positions on chips 1..3
    ("rs1", 1, 100, (1, 0, 1)),
    ("rs2", 1, 200, (2, 1, 0)),
    ("rs3", 2, 50, (3, 2, 2)),
    ("rs4", 2, 80, (4, 0, 3)),
    ("rs5", 3, 10, (5, 3, 0)),
    ("rs6", 3, 20, (0, 4, 4)),
    ("rs7", 30, 5, (6, 5, 5)),
]
used = [name != "rs4" for name, *_ in snps]
for i in range(3):
    for j in range(3):
        taken = [s for s, u in zip(snps, used) if u and s[3][i] > 0 and s[3][j] > 0]
        a = " ".join(str(s[3][i]) for s in taken)
        b = " ".join(str(s[3][j]) for s in taken)
        print(f'{{{i + 1}, {j + 1}, "{a}", "{b}"}},')
for i in range(3):
    for j in range(3):
        for k in range(3):
            taken = [s for s, u in zip(snps, used)
                     if u and s[3][i] > 0 and s[3][j] > 0 and s[3][k] > 0]
            print(f'{{{i + 1}, {j + 1}, {k + 1}, "{" ".join(str(s[3][i]) for s in taken)}"}},')
