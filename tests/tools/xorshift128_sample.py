#!/usr/bin/env python3
"""Positions chosen by the QC random sample for n = 10, k = 3: the k smallest of the first n
outputs of Marsaglia's xorshift128 (default state) read as signed 32-bit integers. Plain python."""
x, y, z, w = 123456789, 362436069, 521288629, 88675123
M = 0xFFFFFFFF
keys = []
for i in range(10):
    t = (x ^ (x << 11)) & M
    x, y, z = y, z, w
    w = (w ^ (w >> 19) ^ (t ^ (t >> 8))) & M
    keys.append(w - (1 << 32) if w >= 1 << 31 else w)
order = sorted(range(10), key=lambda i: keys[i])
print(sorted(i + 1 for i in order[:3]))
