#!/usr/bin/python3
# Reads a binary A22icomponents file record by record with scipy.io.FortranFile and prints it,
# so its layout can be checked against an independent reader. Needs python3-scipy.
# Usage: a22icomponents_fortranfile.py FILE
import sys

import numpy as np
from scipy.io import FortranFile

f = FortranFile(sys.argv[1], "r")
print("version", f.read_record("S6")[0].decode())
print("omega", f.read_reals(np.float64)[0])
while True:
    try:
        tag = f.read_record("S6")[0].decode()
    except Exception:
        break
    if tag in ("iperm ", "A22iD "):
        n = f.read_record(np.int64)[0]
        vals = f.read_record(np.int32 if tag == "iperm " else np.float64)
        print(tag, n, vals)
    else:
        hdr = f.read_ints(np.int32)
        print(tag, hdr, f.read_ints(np.int32), f.read_ints(np.int32), f.read_reals(np.float64))
