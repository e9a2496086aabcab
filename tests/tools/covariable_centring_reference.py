#!/usr/bin/env python3
"""Dense 8-byte references for tests/e2e/covariable_centring.

Each row of the table makes a data file (the same text as the test's awk writes: record i of N
in herd h = 7919 i mod H + 1, the herd's value B g(h), a value within the herd S u(i), the
covariable O + B g(h) + S u(i) and the observation 50 + h mod 13 + 2 v(i) + K S u(i), printed
with %.12g and %.9g; where the row has a far value F, a first record alone in herd H + 1 with
the covariable F and the observation 50 + (H + 1) mod 13). The order of the records changes
nothing here: the test runs each file as written and reversed. The model of the test is herd + covariable for trait 2 with no
covariance to trait 1 (whose records are all missing), so its trait-2 solutions are the least
squares ones. They are computed here from the values as 4-byte reals read them, centred within
each herd in 8 bytes (no rounding of an origin left): the slope b, or "dependent" when the
values do not vary within any herd, and each herd's solution of the model as written,
mean(y) - b mean(x), with their standard errors under OPTION sol se (residual variance 64):
s.e.(b) = sqrt(64 / Sxx), s.e.(h) = sqrt(64 (1 / n_h + mean(x)^2 / Sxx)), Sxx the sum of the
squares within the herds. Writes reference.txt: "NAME b s.e." or "NAME dependent", then
"NAME h value s.e. mean(x)" (s.e. 0 for a dependent row).

    python3 tests/tools/covariable_centring_reference.py > tests/e2e/covariable_centring/reference.txt
"""
import sys

import numpy as np

ROWS = [
    # name, records, herds, origin, between-herd spread, within-herd spread, slope, far value
    ("near0", 1000, 50, 0.0, 100.0, 10.0, -19.0, None),
    ("origin7", 1000, 50, 1e7, 100.0, 1000.0, -0.019, None),
    ("origin8", 1000, 50, 1e8, 100.0, 1000.0, -0.0019, None),
    ("const0", 10000, 100, 0.0, 1e4, 0.0, 0.0, None),
    ("const7", 10000, 100, 1e7, 1e4, 0.0, 0.0, None),
    ("within02", 10000, 100, 2000.0, 1.0, 0.02, -19.0, None),
    ("within002", 10000, 100, 2000.0, 1.0, 0.002, -19.0, None),
    ("within0006", 10000, 100, 2000.0, 1.0, 0.0006, -19.0, None),
    ("far3000", 2000, 20, 500.0, 20.0, 0.1, 20.0, 3000.0),
    ("far9000", 2000, 20, 500.0, 20.0, 0.1, -1.0, 9000.0),
    ("sd001", 3000, 60, 1000.0, 130.0, 0.01, -19.0, None),
    ("const0far", 10000, 100, 0.0, 1e4, 0.0, 0.0, 4e5),
]


def lines(n, herds, origin, between, within, slope, far):
    out = []
    if far is not None:
        out.append("1 %d 0 %s %s" % (herds + 1, "%.9g" % (50 + (herds + 1) % 13), "%.12g" % far))
    for i in range(1, n + 1):
        h = (i * 7919) % herds + 1
        g = ((h * 37) % 101 - 50) / 29.0
        u = ((i * 379) % 1000 - 499.5) / 288.675
        v = ((i * 211) % 100 - 49.5) / 28.87
        x = origin + between * g + within * u
        y = 50 + h % 13 + 2 * v + slope * within * u
        animal = (i * 13) % 3000 + 1
        out.append("%d %d 0 %s %s" % (animal, h, "%.9g" % y, "%.12g" % x))
    return out


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--data":
        for r in ROWS:
            if r[0] == sys.argv[2]:
                print("\n".join(lines(*r[1:])))
        return
    for name, n, herds, origin, between, within, slope, far in ROWS:
        text = [l.split() for l in lines(n, herds, origin, between, within, slope, far)]
        if far is not None:
            herds += 1
        h = np.array([int(t[1]) for t in text])
        y = np.array([np.float32(t[3]) for t in text], dtype=np.float64)
        x = np.array([np.float32(t[4]) for t in text], dtype=np.float64)
        xm = np.zeros(herds + 1)
        ym = np.zeros(herds + 1)
        for k in range(1, herds + 1):
            xm[k] = x[h == k].mean()
            ym[k] = y[h == k].mean()
        dx = x - xm[h]
        dy = y - ym[h]
        sxx = float(np.dot(dx, dx))
        n_h = np.bincount(h, minlength=herds + 1)
        if sxx == 0.0:
            print(name, "dependent")
            b = 0.0
        else:
            b = float(np.dot(dx, dy)) / sxx
            print(name, "%.15g" % b, "%.15g" % np.sqrt(64.0 / sxx))
        for k in range(1, herds + 1):
            se = 0.0 if sxx == 0.0 else np.sqrt(64.0 * (1.0 / n_h[k] + xm[k] ** 2 / sxx))
            print(name, k, "%.15g" % (ym[k] - b * xm[k]), "%.15g" % se, "%.15g" % xm[k])


if __name__ == "__main__":
    main()
