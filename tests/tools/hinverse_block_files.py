#!/usr/bin/python3
# Decodes the A22 block files that tests/hinverse leave in their scratch folders (the last
# configuration of each test: metafounders) with a small record reader of its own, and checks
# them against numpy's A22 of the same pedigree. Needs python3-numpy. Run by hand after ctest:
#   python3 tests/tools/hinverse_block_files.py build/tests/scratch/hinverse
import struct
import sys

import numpy as np

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from hinverse_reference import gamma, ped_mf, tabular  # noqa: E402


def records(path):
    """Unformatted sequential records: a 4-byte length before and after each."""
    data = open(path, "rb").read()
    out, p = [], 0
    while p < len(data):
        (n,) = struct.unpack_from("<i", data, p)
        (tail,) = struct.unpack_from("<i", data, p + 4 + n)
        assert tail == n, f"{path}: record markers {n} and {tail} differ"
        out.append(data[p + 4:p + 4 + n])
        p += 8 + n
    return out


geno = [10, 5, 8, 3, 9, 7]
perm = [3, 1, 6, 2, 5, 4]
nc, nn = 2, 4
A = tabular(ped_mf, 12, gamma, 10)
A22 = A[np.ix_([g - 1 for g in geno], [g - 1 for g in geno])]
B = A22[np.ix_([p - 1 for p in perm], [p - 1 for p in perm])]  # block order
root = sys.argv[1]

one = f"{root}/ApyBlocksA22.OnePyFileRecordsDecodeToTheSlices"
for rec_pp, rec_py in zip(records(f"{one}/u0.bin"), records(f"{one}/u1.bin")):
    k, pk = struct.unpack_from("<ii", rec_pp)
    assert struct.unpack_from("<ii", rec_py) == (k, pk) and pk == perm[k - 1]
    assert np.allclose(np.frombuffer(rec_pp[8:], "<f8"), B[:nc, k - 1], atol=1e-12)
    assert np.allclose(np.frombuffer(rec_py[8:], "<f8"), B[nc:, k - 1], atol=1e-12)
yy = np.array([struct.unpack("<d", r)[0] for r in records(f"{one}/u2.bin")])
assert np.allclose(yy, np.diag(B)[nc:], atol=1e-12)

multi = f"{root}/ApyBlocksA22.MultiPyFileBlocksHoldApyByColumns"  # last layout: one block unit
apy = np.frombuffer(open(f"{multi}/u2.bin", "rb").read(), "<f8").reshape(nn, nc).T
assert np.allclose(apy, B[:nc, nc:], atol=1e-12)
print("block files decode to numpy's A22 slices")
