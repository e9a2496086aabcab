#!/usr/bin/python3
"""Temme's uniform expansion of the incomplete gamma ratio, derived from its definition, checked
against src/distributions/incomplete_gamma.cpp and against mpmath (Debian python3-mpmath).

With lambda = x/a, eta^2/2 = lambda - 1 - ln(lambda) (eta with the sign of lambda - 1),
    Q(a, x) = erfc(eta sqrt(a/2))/2 + exp(-a eta^2/2)/sqrt(2 pi a) * sum_k C_k(eta) a^-k,
    C_0(eta) = 1/(lambda - 1) - 1/eta,
    C_k(eta) = C_{k-1}'(eta)/eta - C_{k-1}'(0)/(lambda - 1),
the last constant being the one that cancels the pole at eta = 0. The power series of
lambda - 1 in eta is found by reverting eta = mu sqrt(2 (mu - ln(1 + mu)))/mu, all in exact
rational arithmetic; C_k(eta) = c_k0 + c_k1 eta + ... then follows by the recurrence.

The script prints:
1. every coefficient of the program's table (d0 ... d6 and the constants d10 ... d70) beside
   its exact value, flagging any that differs by more than 1e-13 relative;
2. the expansion evaluated term by term (c_0 ... c_7 with exact coefficients) against mpmath's
   regularised incomplete gamma at 40 digits: the error falls by about 1/a with each term, which
   confirms the derivation itself;
3. the reference grid for tests/distributions/cdf_library_test.cpp: a, x, P, Q at 40 digits,
   rounded to doubles (x is the exact double that the test passes);
4. the error that the truncated expansion leaves by itself on that grid, which bounds what the
   program can reach there.

Run from the repository root: /usr/bin/python3 tests/tools/temme_reference.py
"""
import os
import re
from fractions import Fraction as F

import mpmath as mp

N = 34  # series length: c_0 needs degree 14 + 2*7 for c_7's constant, with room to spare


def mul(a, b):
    r = [F(0)] * N
    for i, x in enumerate(a):
        if x:
            for j in range(N - i):
                r[i + j] += x * b[j]
    return r


def reciprocal(a):
    r = [F(0)] * N
    r[0] = 1 / a[0]
    for n in range(1, N):
        r[n] = -sum(a[k] * r[n - k] for k in range(1, n + 1)) / a[0]
    return r


def sqrt_one_plus(a):  # a[0] == 1
    r = [F(0)] * N
    r[0] = F(1)
    for n in range(1, N):
        r[n] = (a[n] - sum(r[k] * r[n - k] for k in range(1, n))) / 2
    return r


def temme_series():
    # eta = mu g(mu), g = sqrt(2 (mu - ln(1 + mu)) / mu^2) = sqrt(sum_k 2 (-1)^k mu^(k-2) / k).
    g = sqrt_one_plus([F(2 * (-1) ** k, k + 2) for k in range(N)])
    ig = reciprocal(g)
    # Revert: mu = eta / g(mu), one more exact order per pass.
    mu = [F(0)] * N
    mu[1] = F(1)
    for _ in range(N):
        comp = [F(0)] * N
        power = [F(0)] * N
        power[0] = F(1)
        for k in range(N):
            comp = [c + ig[k] * p for c, p in zip(comp, power)]
            power = mul(power, mu)
        new = [F(0)] + comp[: N - 1]
        if new == mu:
            break
        mu = new
    # 1/mu = 1/eta + sum_m h_(m+1) eta^m, h = eta/mu.
    h = reciprocal(mu[1:] + [F(0)])
    c = [[h[m + 1] for m in range(N - 1)]]  # C_0
    for k in range(1, 8):
        prev = c[-1]
        c.append([(m + 2) * prev[m + 2] - prev[1] * h[m + 1] for m in range(len(prev) - 2)])
    return c


def program_table(path):
    text = open(path).read()
    rows = []
    for k in range(7):
        body = re.search(r"d%d\[\d+\]\s*=\s*\{([^}]*)\}" % k, text).group(1)
        rows.append([float(v) for v in body.replace("\n", " ").split(",") if v.strip()])
    consts = [float(re.search(r"d%d0\s*=\s*([-.0-9e]+);" % k, text).group(1)) for k in range(1, 8)]
    return rows, consts


# Degrees in eta of c_0 ... c_7 as the program truncates them (14 digits), for |s| > 1e-3 and
# for |s| <= 1e-3, s = 1 - x/a.
LONG = [13, 12, 10, 8, 6, 4, 2, 0]
SHORT = [7, 6, 5, 4, 2, 2, 1, 0]


def expansion_q(c, a, x, terms, degrees=None):
    a, x = mp.mpf(a), mp.mpf(x)
    lam = x / a
    eta = mp.sign(lam - 1) * mp.sqrt(2 * (lam - 1 - mp.log(lam)))
    total = mp.mpf(0)
    for k in range(terms):
        coefs = c[k] if degrees is None else c[k][: degrees[k] + 1]
        ck = sum(mp.mpf(coef.numerator) / coef.denominator * eta**m for m, coef in enumerate(coefs))
        total += ck / a**k
    return mp.erfc(eta * mp.sqrt(a / 2)) / 2 + mp.exp(-a * eta**2 / 2) / mp.sqrt(2 * mp.pi * a) * total


def main():
    mp.mp.dps = 40
    c = temme_series()
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    rows, consts = program_table(os.path.join(root, "src", "distributions", "incomplete_gamma.cpp"))

    print("1. the program's coefficients against the exact ones (relative difference)")
    assert c[0][0] == F(-1, 3)
    for k in range(8):
        exact = c[k]
        if k >= 1:
            d = (consts[k - 1] - float(exact[0])) / float(exact[0])
            print("  d%d0      % .15e  exact % .15e  %8.1e%s" % (
                k, consts[k - 1], float(exact[0]), d, "  <-- WRONG" if abs(d) > 1e-13 else ""))
        if k < 7:
            for m, v in enumerate(rows[k]):
                e = float(exact[m + 1])
                d = (v - e) / e
                print("  d%d(%2d)   % .15e  exact % .15e  %8.1e%s" % (
                    k, m + 1, v, e, d, "  <-- WRONG" if abs(d) > 1e-13 else ""))

    print("\n2. |Q(expansion through c_k) - Q(mpmath)| / Q: falls about 1/a per term")
    for a, lam in [(20, 0.8), (20, 1.15), (60, 0.8), (60, 1.15)]:
        x = a * lam
        ref = mp.gammainc(a, x, mp.inf, regularized=True)
        errs = [abs(expansion_q(c, a, x, t) - ref) / ref for t in range(1, 9)]
        print("  a=%3d x/a=%.2f  " % (a, lam) + " ".join("%.1e" % float(e) for e in errs))

    grid = [(a, a * lam) for a in [20.0, 21.5, 33.0, 47.25, 75.0, 100.0]
            for lam in [0.6, 0.61, 0.7, 0.85, 0.97, 0.9985, 0.99995, 1.0, 1.0004, 1.003, 1.06,
                        1.25, 1.39, 1.4]]  # x = a * lam is the double the test passes
    print("\n3. grid: a, x, P, Q")
    for a, x in grid:
        p = mp.gammainc(a, 0, x, regularized=True)
        q = mp.gammainc(a, x, mp.inf, regularized=True)
        print("        {%.17g, %.17g, %.17g, %.17g}," % (a, x, float(p), float(q)))

    print("\n4. the expansion truncated as the program does it, exact coefficients and arithmetic:")
    print("   its own error relative to the smaller tail, where above 3e-14")
    for a, x in grid:
        s = 1 - x / a
        if abs(s) > 0.4:
            continue
        q = mp.gammainc(a, x, mp.inf, regularized=True)
        e = abs(expansion_q(c, a, x, 8, SHORT if abs(s) <= 1e-3 else LONG) - q) / min(q, 1 - q)
        if e > 3e-14:
            print("  a=%g x=%.17g  %.2e" % (a, x, float(e)))


if __name__ == "__main__":
    main()
