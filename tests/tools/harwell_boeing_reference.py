#!/usr/bin/python3
# Harwell-Boeing cross-checks with scipy (Debian package python3-scipy):
#   write: scipy.io.hb_write of the lower triangle (by columns) of a symmetric matrix, committed
#          as tests/sparse/data/diagnostics/scipy_lower.rua for our reader;
#   read:  our writer's file tests/sparse/data/diagnostics/ours_rsa.hb (the test checks that the
#          writer still makes it byte for byte) read by scipy.io.hb_read from a copy whose type
#          is patched to "RUA" (scipy reads assembled unsymmetric matrices only), compared with
#          the stored triangle.
# Run from the repository root: /usr/bin/python3 tests/tools/harwell_boeing_reference.py [write]
import os
import shutil
import sys
import tempfile

import numpy as np
import scipy.io
import scipy.sparse

data = "tests/sparse/data/diagnostics"
# Symmetric 5 x 5 matrix (the forms reference with A(5,5) = -7.125e-3); its lower triangle by columns is the upper triangle by rows.
upper = {(1, 1): 4.0, (1, 2): 1.0, (1, 3): 0.75, (1, 4): -0.5, (2, 2): 5.0, (2, 3): 2.0,
         (3, 3): 6.0, (3, 5): 1.5, (4, 4): 3.0, (5, 5): -7.125e-3}
rows = [j - 1 for (i, j) in upper]
cols = [i - 1 for (i, j) in upper]
lower = scipy.sparse.csc_matrix((list(upper.values()), (rows, cols)), shape=(5, 5))
if len(sys.argv) > 1 and sys.argv[1] == "write":
    scipy.io.hb_write(os.path.join(data, "scipy_lower.rua"), lower)
print("scipy file as arrays: ia", (lower.indptr + 1).tolist(), "ja", (lower.indices + 1).tolist())
print("a", [repr(v) for v in lower.data])

ours = os.path.join(data, "ours_rsa.hb")
with open(ours) as f:
    lines = f.read().split("\n")
lines[2] = "RUA" + lines[2][3:]
with tempfile.TemporaryDirectory() as tmp:
    copy = os.path.join(tmp, "ours_rua.hb")
    with open(copy, "w") as f:
        f.write("\n".join(lines))
    m = scipy.io.hb_read(copy).tocsc()
# Our writer stored the upper triangle by rows of `upper` as the lower triangle by columns.
dense = m.toarray()
want = np.zeros((5, 5))
for (i, j), v in upper.items():
    want[j - 1, i - 1] = v
print("scipy reads our file:", "equal" if np.array_equal(dense, want) else "DIFFERENT")
print(dense)
