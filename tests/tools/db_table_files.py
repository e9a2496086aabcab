#!/usr/bin/python3
# The set-up and data files of a small record table ("OrigID" char 25 as index, "ren" int, 1000
# slots), made from a model of the prime-hash probe with Python integers. The unformatted data
# file is written by scipy.io.FortranFile, an independent maker of sequential records.
# Needs the Debian packages python3-numpy and python3-scipy.
# Writes tests/records/data/orig_ids.setup, orig_ids.data and orig_ids.bin.
import os
import struct

import numpy as np
from scipy.io import FortranFile

PRIMES = [5813, 1039, 6679, 16603, 9803, 2063, 887, 389, 277, 97]
KEYS = [("A12", 7), ("HOL840M003012345678", 1), ("zz top", 2), ("X", 3),
        ("DEU000123456789012345678Z", 4)]
NREC, RECLEN, NKEY = 1000, 8, 7


def to_s32(x):
    x &= 0xFFFFFFFF
    return x - 2**32 if x >= 2**31 else x


def key_words(text):
    b = text.ljust(4 * NKEY).encode("ascii")
    return [struct.unpack("<i", b[4 * k:4 * k + 4])[0] for k in range(NKEY)]


def prime_slot(store, key):
    h = to_s32(sum(k * p for k, p in zip(key, PRIMES)))
    r = abs(h) % NREC  # |h rem nrec|: the remainder's size does not depend on its sign
    s = r + 1
    while True:
        words = store[s]
        if words is None or words[:NKEY] == key:
            return s
        s = (s + 16) % NREC + 1


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "records", "data")
    store = [None] * (NREC + 1)
    for text, ren in KEYS:
        key = key_words(text)
        s = prime_slot(store, key)
        store[s] = key + [ren]
    occupied = [store[s] for s in range(1, NREC + 1) if store[s] is not None]
    with open(os.path.join(here, "orig_ids.setup"), "w") as f:
        f.write("".join("%10d" % v for v in [2, NREC, RECLEN, 2, 1]) + "\n")
        f.write("OrigID  \n")
        f.write("ren     \n")
        f.write("".join("%10d" % v for v in [1, 25, 1, 7]) + "\n")
        f.write("".join("%10d" % v for v in [2, 1, 8, 8]) + "\n")
    with open(os.path.join(here, "orig_ids.data"), "w") as f:
        f.write("%10d\n" % len(occupied))
        for rec in occupied:
            for k in range(0, RECLEN, 6):
                f.write("".join("%12d" % v for v in rec[k:k + 6]) + "\n")
    out = FortranFile(os.path.join(here, "orig_ids.bin"), "w", header_dtype=np.uint32)
    out.write_record(np.array([len(occupied)], dtype="<i4"))
    for rec in occupied:
        out.write_record(np.array(rec, dtype="<i4"))
    out.close()
    print("slots", [s for s in range(1, NREC + 1) if store[s] is not None])


if __name__ == "__main__":
    main()
