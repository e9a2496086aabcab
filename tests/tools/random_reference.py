#!/usr/bin/python3
# Reference numbers for the random-number library's tests and the tables behind its normal and
# gamma deviates. Needs the Debian packages python3-numpy and python3-scipy.
#   tables:  the normal method's a, d, t, h and the exponential q table, derived from the normal
#            quantile; the gamma method's q, a and e coefficients fitted by least squares on
#            Chebyshev points against their exact functions.
#   stream:  a model of the combined generator by Schrage's steps (first integers, seeds of
#            generator 2, phrase_to_seeds of "abc").
import math
import sys

import numpy as np
from scipy import special, stats

M1, M2 = 2147483563, 2147483399


def schrage_step(s1, s2):
    k = s1 // 53668
    s1 = 40014 * (s1 - 53668 * k) - 12211 * k
    if s1 < 0:
        s1 += M1
    k = s2 // 52774
    s2 = 40692 * (s2 - 52774 * k) - 3791 * k
    if s2 < 0:
        s2 += M2
    z = s1 - s2
    if z < 1:
        z += M1 - 1
    return s1, s2, z


def phrase_to_seeds(text):
    table = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" +
             "".join(chr(c) for c in [33, 64, 35, 36, 37, 94, 38, 42, 40, 41, 95, 43, 91, 93, 59,
                                      58, 39, 34, 60, 62, 63, 44, 46, 47]))
    s1, s2 = 1234567890, 123456789
    shifts = [1, 64, 4096, 262144, 16777216]
    for ch in text.rstrip(" "):
        c = (table.find(ch) + 1) % 64
        if c == 0:
            c = 63
        v = [c - j if c - j >= 1 else c - j + 63 for j in range(1, 6)]
        for j in range(5):
            s1 = (s1 + shifts[j] * v[j]) % 2**30
            s2 = (s2 + shifts[j] * v[4 - j]) % 2**30
    return s1, s2


def stream():
    s1, s2 = 1234567890, 123456789
    for _ in range(3):
        s1, s2, z = schrage_step(s1, s2)
        print("z", z, "u", repr(float(np.float32(np.float32(z) * np.float32(4.656613e-10)))))
    print("generator 2 seeds", 2082007225 * 1234567890 % M1, 784306273 * 123456789 % M2)
    print("jump constants", pow(40014, 2**30, M1), pow(40692, 2**30, M2), pow(40014, 2**50, M1),
          pow(40692, 2**50, M2))
    print("abc", phrase_to_seeds("abc"))


def f32(x):
    return "%.9g" % np.float32(x)


def normal_tables():
    a = [special.ndtri(0.5 + (i - 1) / 64.0) for i in range(1, 33)]
    d = [0.0] * 5 + [special.ndtri(1 - 2.0**-(i + 1)) - special.ndtri(1 - 2.0**-i)
                     for i in range(6, 32)]
    # Interval i is [a(i), a(i+1)]: the ratio test needs t(i) >= the largest exponent
    # (x^2 - a(i)^2)/2 on the interval, so t(i) is that maximum; the uniform part covers the
    # width with (1 - t(i)) h(i) = a(i+1) - a(i).
    t = [(a[i + 1]**2 - a[i]**2) / 2 for i in range(31)]
    h = [(a[i + 1] - a[i]) / (1 - t[i]) for i in range(31)]
    q = [sum(math.log(2)**i / math.factorial(i) for i in range(1, k + 1)) for k in range(1, 9)]
    q = [float("%.7f" % v) for v in q]
    return a, d, t, h, q


def cheb(lo, hi, n=400):
    k = np.arange(n)
    return (lo + hi) / 2 + (hi - lo) / 2 * np.cos((2 * k + 1) * np.pi / (2 * n))


def gamma_coefficients():
    # q0(a) = s2 ln s2 - s2 - lnGamma(a) + ln(2 pi)/2 with s2 = a - 1/2: the log ratio of the
    # gamma density of t (x = (s + t/2)^2) to the normal density at t = 0, as r (q1 + r q2 + ...)
    # in r = 1/a over 1 <= a <= 1000 (beyond it the exact form cancels in double precision),
    # minimising the relative error.
    r = cheb(1e-3, 1.0, 2000)
    a = 1 / r
    s2 = a - 0.5
    q0 = s2 * np.log(s2) - s2 - special.gammaln(a) + 0.5 * np.log(2 * np.pi)
    A = np.stack([r**k for k in range(1, 8)], axis=1)
    qc = np.linalg.lstsq(A / q0[:, None], np.ones_like(q0), rcond=None)[0]
    # (ln(1+v) - v + v^2/2) / v^3 as a1 + a2 v + ... + a7 v^6 on |v| <= 1/4.
    v = cheb(-0.25, 0.25)
    target = np.array([float((math.log1p(x) - x + x * x / 2) / x**3) if abs(x) > 1e-3 else
                       1 / 3 - x / 4 + x * x / 5 - x**3 / 6 for x in v])
    ac = np.polynomial.polynomial.polyfit(v, target, 6)
    # (exp(q) - 1) / q = e1 + e2 q + ... + e5 q^4 on 0 <= q <= 1/2, with e1 = 1.
    qq = cheb(1e-6, 0.5)
    tgt = (np.expm1(qq) / qq - 1) / qq
    ec = np.polynomial.polynomial.polyfit(qq, tgt, 3)
    return qc, ac, np.concatenate([[1.0], ec])


def tables():
    a, d, t, h, q = normal_tables()
    for name, vals in [("a", a), ("d", d), ("t", t), ("h", h), ("q", q)]:
        print(name, ", ".join(f32(v) + "f" for v in vals))
    qc, ac, ec = gamma_coefficients()
    for name, vals in [("gq", qc), ("ga", ac), ("ge", ec)]:
        print(name, ", ".join(f32(v) + "f" for v in vals))


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else "all"
    if what in ("stream", "all"):
        stream()
    if what in ("tables", "all"):
        tables()


QUANTILE_PROBS = [0.001, 0.01, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.99, 0.999]


def quantiles():
    # The distributions the deviate tests check, at the probabilities above.
    a, b, m, v = -0.5, 1.5, 0.3, 2.0
    sd = math.sqrt(v)
    cases = [
        ("normal", stats.norm()),
        ("exponential", stats.expon()),
        ("gamma 0.5", stats.gamma(0.5)),
        ("gamma 1", stats.gamma(1.0)),
        ("gamma 2.5", stats.gamma(2.5)),
        ("gamma 20", stats.gamma(20.0)),
        ("chi2 5", stats.chi2(5)),
        ("truncnorm", stats.truncnorm((a - m) / sd, (b - m) / sd, loc=m, scale=sd)),
    ]
    for name, dist in cases:
        print(name, ", ".join("%.10g" % dist.ppf(p) for p in QUANTILE_PROBS))
    # Moments of the inverse Wishart with scale S^-1 for S = [[2, 0.5], [0.5, 1]] and df = 12.
    S = np.array([[2.0, 0.5], [0.5, 1.0]])
    iw = stats.invwishart(df=12, scale=np.linalg.inv(S))
    print("invwishart mean", iw.mean().ravel().tolist(), "var", iw.var().ravel().tolist())
    w = stats.wishart(df=7, scale=S)
    print("wishart mean", w.mean().ravel().tolist(), "var", w.var().ravel().tolist())


if __name__ == "__main__" and (len(sys.argv) < 2 or sys.argv[1] in ("quantiles", "all")):
    quantiles()
