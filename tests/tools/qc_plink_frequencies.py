#!/usr/bin/python3
"""Counted-allele frequencies p of the quality-control fixture (tests/genomic/quality/qc_fixture.cpp)
over the animals and markers of the raw and the clean PLINK export, and min(p, 1 - p), which
plink1.9 --freq reports as MAF (tests/tools/qc_plink_reference.sh). Needs python3-numpy.
"""
import numpy as np

Z = np.array([[0, 1, 2, 5, 1, 0],
              [1, 1, 0, 2, 2, 1],
              [2, 0, 1, 1, 5, 2],
              [1, 2, 1, 0, 1, 1]], dtype=float)
flags = np.array([0, 0, 6, 0, 0, 4])
status = np.array([0, 1, 0, 0])

for name, animals, markers in (("raw", np.arange(4), np.arange(6)),
                               ("clean", np.where(status == 0)[0], np.where(flags == 0)[0])):
    sub = Z[np.ix_(animals, markers)]
    masked = np.ma.masked_equal(sub, 5.0)
    p = masked.mean(axis=0).filled(np.nan) / 2.0
    het = (sub == 1).sum(axis=0) / sub.shape[0]
    print(name, "markers", (markers + 1).tolist())
    print("  p        ", np.round(p, 6).tolist())
    print("  maf      ", np.round(np.minimum(p, 1 - p), 6).tolist())
    print("  h/n      ", np.round(het, 6).tolist())
    print("  2p(1-p)  ", np.round(2 * p * (1 - p), 6).tolist())

# The no-missing Hardy-Weinberg fixture (markers by animals).
H = np.array([[0, 1, 1, 1, 1, 1, 1, 1, 2, 2], [0, 0, 0, 0, 1, 2, 2, 2, 2, 2],
              [1, 1, 1, 1, 1, 1, 1, 1, 1, 1], [0, 0, 0, 1, 1, 0, 0, 2, 1, 0]], dtype=float)
p = H.mean(axis=1) / 2.0
print("hwe p      ", p.tolist())
print("    h/n    ", ((H == 1).sum(axis=1) / H.shape[1]).tolist())
print("    2p(1-p)", np.round(2 * p * (1 - p), 6).tolist())
