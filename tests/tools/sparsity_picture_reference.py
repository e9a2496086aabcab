#!/usr/bin/python3
# Opens our XBM sparsity picture tests/sparse/data/diagnostics/pattern20.xbm (written by the
# bitmap writer; the test checks that it still writes it byte for byte) with Pillow (Debian
# package python3-pil) and compares its pixels with the pattern: the diagonal, (i, i+3) for even
# i and (1, 20) of a 20 x 20 matrix, mirrored into the lower triangle.
# Run from the repository root: /usr/bin/python3 tests/tools/sparsity_picture_reference.py
from PIL import Image

n = 20
want = [[0] * n for _ in range(n)]
for i in range(1, n + 1):
    pairs = [(i, i)] + ([(i, i + 3)] if i % 2 == 0 and i + 3 <= n else [])
    for r, c in pairs:
        want[r - 1][c - 1] = want[c - 1][r - 1] = 1
want[0][n - 1] = want[n - 1][0] = 1

img = Image.open("tests/sparse/data/diagnostics/pattern20.xbm")
print("format", img.format, "mode", img.mode, "size", img.size)
# XBM bits set are foreground: Pillow's mode "1" gives them as 255.
got = [[1 if img.getpixel((c, r)) else 0 for c in range(n)] for r in range(n)]
print("pixels equal the pattern:", "yes" if got == want else "NO")
for row in got:
    print("".join("#" if v else "." for v in row))
