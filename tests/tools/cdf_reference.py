#!/usr/bin/python3
"""Reference values for tests/distributions/cdf_library_test.cpp from scipy.special
(Debian python3-scipy, python3-numpy), printed as C++ initialisers.

Special functions and incomplete ratios come straight from scipy.special. For the entries'
searches the answer is found with scipy.optimize.brentq on the same scipy.special tails, because
the entries differ from scipy.stats: the gamma point is multiplied by its scale, and the counts of
the binomial, negative binomial and Poisson distributions are continuous reals."""
import numpy as np
from scipy import special as sp
from scipy.optimize import brentq


def g(v):
    return "%.17g" % v


print("// special functions: name, x, value")
for name, f, xs in [
    ("erf", sp.erf, [0.3, 0.5, 0.75, 2.0, 3.9, 4.5, 5.5, -1.7]),
    ("erfc", sp.erfc, [0.2, 0.9, 3.0, 4.2, 10.0, 26.0, -0.7, -5.0]),
    ("erfcx", sp.erfcx, [0.3, 2.0, 5.0, 27.0, -1.0]),
    ("gammaln", sp.gammaln, [0.1, 0.9, 1.7, 3.3, 9.999, 12.5, 150.0]),
    ("digamma", sp.digamma, [0.1, 1.0, 2.5, 7.0, 100.0, -0.5, -1.5, -3.7]),
]:
    for x in xs:
        print("        {\"%s\", %s, %s}," % (name, g(x), g(f(x))))

print("// log_beta: a, b, value")
for a, b in [(0.3, 0.6), (0.5, 5.0), (0.7, 20.0), (1.5, 1.8), (1.5, 5.5), (1.2, 30.0), (3.0, 2000.0),
             (3.0, 1000.0), (5.5, 6.5), (4.0, 9.0), (8.0, 8.0), (20.0, 300.0)]:
    print("        {%s, %s, %s}," % (g(a), g(b), g(sp.betaln(a, b))))

print("// incomplete gamma: a, x, P, Q")
for a, x in [(0.3, 0.2), (0.3, 0.9), (0.7, 3.0), (0.5, 0.1), (0.5, 2.0), (3.0, 4.0), (3.0, 2.0),
             (2.5, 4.0), (7.3, 2.0), (7.3, 12.0), (12.0, 40.0), (15.0, 45.0), (100.0, 100.0),
             (100.0, 160.0), (100.0, 90.0), (1000.0, 1010.0), (50.0, 49.0), (25.0, 25.5),
             (1e-3, 0.5), (3.5, 0.01)]:
    print("        {%s, %s, %s, %s}," % (g(a), g(x), g(sp.gammainc(a, x)), g(sp.gammaincc(a, x))))

print("// incomplete beta: a, b, x, I_x(a,b), 1 - I_x(a,b)")
for a, b, x in [(2.0, 3.0, 0.5), (2.0, 3.0, 0.3), (5.0, 3.0, 0.4), (0.5, 0.5, 0.2), (0.2, 0.9, 0.7),
                (0.05, 0.8, 0.2), (0.3, 5.0, 0.05), (0.3, 20.0, 0.2), (0.5, 10.0, 0.4),
                (1e-17, 2.0, 0.3), (3.0, 1e-17, 0.3), (20.0, 25.0, 0.5), (30.0, 2.5, 0.9),
                (60.0, 50.0, 0.5), (150.0, 160.0, 0.48), (500.0, 600.0, 0.455), (1.5, 45.0, 0.02),
                (10.0, 0.5, 0.99), (2000.0, 2000.0, 0.1)]:
    print("        {%s, %s, %s, %s, %s}," % (g(a), g(b), g(x), g(sp.betainc(a, b, x)),
                                             g(sp.betainc(b, a, 1 - x))))

print("// incomplete gamma inverse: a, p, x")
for a, p in [(10.0, 0.5), (0.5, 0.5), (0.2, 0.05), (0.2, 0.9), (3.0, 0.99), (3.0, 0.01),
             (40.0, 0.999), (2.0, 1e-5), (700.0, 0.3)]:
    print("        {%s, %s, %s}," % (g(a), g(p), g(sp.gammaincinv(a, p))))


def solve(f, lo, hi):
    return brentq(f, lo, hi, xtol=1e-300, rtol=4 * np.finfo(float).eps, maxiter=1000)


print("// entries: which = 1 rows (entry, args..., p, q)")
rows = []
rows.append(("beta", (0.3, 0.7, 2.0, 3.0), sp.betainc(2.0, 3.0, 0.3), sp.betainc(3.0, 2.0, 0.7)))
rows.append(("binomial", (3.0, 10.0, 0.3, 0.7), sp.bdtr(3, 10, 0.3), sp.bdtrc(3, 10, 0.3)))
rows.append(("binomial", (2.5, 10.0, 0.3, 0.7), sp.betainc(7.5, 3.5, 0.7), sp.betainc(3.5, 7.5, 0.3)))
rows.append(("chi_square", (3.84, 1.0), sp.chdtr(1, 3.84), sp.chdtrc(1, 3.84)))
rows.append(("chi_square", (200.0, 2.0), sp.chdtr(2, 200.0), sp.chdtrc(2, 200.0)))
rows.append(("chi_square", (7.5, 4.5), sp.chdtr(4.5, 7.5), sp.chdtrc(4.5, 7.5)))
rows.append(("noncentral_chi_square", (5.0, 3.0, 2.0), sp.chndtr(5.0, 3.0, 2.0), 1 - sp.chndtr(5.0, 3.0, 2.0)))
rows.append(("noncentral_chi_square", (1.0, 1.0, 1.0), sp.chndtr(1.0, 1.0, 1.0), 1 - sp.chndtr(1.0, 1.0, 1.0)))
rows.append(("noncentral_chi_square", (120.0, 10.0, 100.0), sp.chndtr(120.0, 10.0, 100.0), 1 - sp.chndtr(120.0, 10.0, 100.0)))
rows.append(("f", (2.5, 4.0, 12.0), sp.fdtr(4, 12, 2.5), sp.fdtrc(4, 12, 2.5)))
rows.append(("f", (0.3, 7.0, 3.0), sp.fdtr(7, 3, 0.3), sp.fdtrc(7, 3, 0.3)))
rows.append(("noncentral_f", (2.0, 3.0, 10.0, 4.0), sp.ncfdtr(3.0, 10.0, 4.0, 2.0), 1 - sp.ncfdtr(3.0, 10.0, 4.0, 2.0)))
rows.append(("noncentral_f", (1.5, 5.0, 20.0, 30.0), sp.ncfdtr(5.0, 20.0, 30.0, 1.5), 1 - sp.ncfdtr(5.0, 20.0, 30.0, 1.5)))
rows.append(("gamma", (2.0, 3.5, 1.5), sp.gammainc(3.5, 3.0), sp.gammaincc(3.5, 3.0)))
rows.append(("negative_binomial", (4.0, 3.0, 0.4, 0.6), sp.nbdtr(4, 3, 0.4), sp.nbdtrc(4, 3, 0.4)))
rows.append(("normal", (1.0, 0.2, 1.5), sp.ndtr(0.8 / 1.5), sp.ndtr(-0.8 / 1.5)))
rows.append(("normal", (-30.0, 0.0, 1.0), sp.ndtr(-30.0), sp.ndtr(30.0)))
rows.append(("poisson", (3.0, 2.5), sp.pdtr(3, 2.5), sp.pdtrc(3, 2.5)))
rows.append(("poisson", (2.5, 4.0), sp.gammaincc(3.5, 4.0), sp.gammainc(3.5, 4.0)))
rows.append(("t", (2.0, 1.0), sp.stdtr(1, 2.0), sp.stdtr(1, -2.0)))
rows.append(("t", (-1.3, 7.5), sp.stdtr(7.5, -1.3), sp.stdtr(7.5, 1.3)))
for name, args, p, q in rows:
    print("        {\"%s\", {%s}, %s, %s}," % (name, ", ".join(g(a) for a in args), g(p), g(q)))

print("// entries: searches (entry, which, p, q, args with the answer in place)")
srows = []
# beta x; a; b
srows.append(("beta", 2, 0.2, (solve(lambda x: sp.betainc(2.0, 3.0, x) - 0.2, 0, 1), 2.0, 3.0)))
srows.append(("beta", 2, 0.9, (solve(lambda x: sp.betainc(2.0, 3.0, x) - 0.9, 0, 1), 2.0, 3.0)))
srows.append(("beta", 3, 0.3, (0.4, solve(lambda a: sp.betainc(a, 3.0, 0.4) - 0.3, 1e-6, 1e3), 3.0)))
srows.append(("beta", 4, 0.8, (0.4, 2.0, solve(lambda b: sp.betainc(2.0, b, 0.4) - 0.8, 1e-6, 1e3))))
# binomial s (continuous), n, pr
bs = lambda s, n, pr: sp.betainc(n - s, s + 1, 1 - pr)
srows.append(("binomial", 2, 0.4, (solve(lambda s: bs(s, 10.0, 0.3) - 0.4, 0, 9.999), 10.0, 0.3)))
srows.append(("binomial", 3, 0.7, (3.0, solve(lambda n: bs(3.0, n, 0.3) - 0.7, 3.0001, 1e3), 0.3)))
srows.append(("binomial", 4, 0.6, (3.0, 10.0, solve(lambda pr: bs(3.0, 10.0, pr) - 0.6, 1e-9, 1 - 1e-9))))
srows.append(("chi_square", 2, 0.95, (sp.chdtri(1, 0.05), 1.0)))
srows.append(("chi_square", 2, 0.01, (sp.chdtri(7, 0.99), 7.0)))
srows.append(("chi_square", 3, 0.3, (6.0, solve(lambda d: sp.chdtr(d, 6.0) - 0.3, 1e-6, 1e3))))
srows.append(("noncentral_chi_square", 2, 0.6, (solve(lambda x: sp.chndtr(x, 3.0, 2.0) - 0.6, 1e-6, 1e3), 3.0, 2.0)))
srows.append(("noncentral_chi_square", 3, 0.6, (5.0, solve(lambda d: sp.chndtr(5.0, d, 2.0) - 0.6, 1e-6, 1e3), 2.0)))
srows.append(("noncentral_chi_square", 4, 0.3, (5.0, 3.0, solve(lambda c: sp.chndtr(5.0, 3.0, c) - 0.3, 1e-9, 1e3))))
srows.append(("f", 2, 0.9, (sp.fdtri(4, 12, 0.9), 4.0, 12.0)))
srows.append(("f", 3, 0.85, (1.5, solve(lambda d: sp.fdtr(d, 12.0, 1.5) - 0.85, 1e-3, 1e3), 12.0)))
srows.append(("f", 4, 0.8, (2.5, 4.0, solve(lambda d: sp.fdtr(4.0, d, 2.5) - 0.8, 1e-3, 1e3))))
srows.append(("noncentral_f", 2, 0.5, (solve(lambda f: sp.ncfdtr(3.0, 10.0, 4.0, f) - 0.5, 1e-6, 1e3), 3.0, 10.0, 4.0)))
srows.append(("noncentral_f", 3, 0.3, (2.0, solve(lambda d: sp.ncfdtr(d, 10.0, 4.0, 2.0) - 0.3, 1e-3, 1e3), 10.0, 4.0)))
srows.append(("noncentral_f", 4, 0.45, (2.0, 3.0, solve(lambda d: sp.ncfdtr(3.0, d, 4.0, 2.0) - 0.45, 1e-3, 1e3), 4.0)))
srows.append(("noncentral_f", 5, 0.4, (2.0, 3.0, 10.0, solve(lambda c: sp.ncfdtr(3.0, 10.0, c, 2.0) - 0.4, 1e-9, 1e3))))
srows.append(("gamma", 2, 0.5, (sp.gammaincinv(10.0, 0.5) / 2.0, 10.0, 2.0)))
srows.append(("gamma", 2, 0.999, (sp.gammaincinv(3.0, 0.999) / 0.5, 3.0, 0.5)))
srows.append(("gamma", 3, 0.25, (2.0, solve(lambda a: sp.gammainc(a, 3.0) - 0.25, 1e-6, 1e3), 1.5)))
srows.append(("gamma", 4, 0.25, (2.0, 3.5, sp.gammaincinv(3.5, 0.25) / 2.0)))
nb = lambda s, n, pr: sp.betainc(n, s + 1, pr)
srows.append(("negative_binomial", 2, 0.7, (solve(lambda s: nb(s, 3.0, 0.4) - 0.7, 0, 1e3), 3.0, 0.4)))
srows.append(("negative_binomial", 3, 0.3, (4.0, solve(lambda n: nb(4.0, n, 0.4) - 0.3, 1e-6, 1e3), 0.4)))
srows.append(("negative_binomial", 4, 0.5, (4.0, 3.0, solve(lambda pr: nb(4.0, 3.0, pr) - 0.5, 1e-9, 1 - 1e-9))))
srows.append(("normal", 2, 0.975, (10.0 + 2.0 * sp.ndtri(0.975), 10.0, 2.0)))
srows.append(("normal", 3, 0.1, (1.0, 1.0 - 3.0 * sp.ndtri(0.1), 3.0)))
srows.append(("normal", 4, 0.3, (-1.0, 0.5, -1.5 / sp.ndtri(0.3))))
po = lambda s, lam: sp.gammaincc(s + 1, lam)
srows.append(("poisson", 2, 0.6, (solve(lambda s: po(s, 2.5) - 0.6, 0, 1e3), 2.5)))
srows.append(("poisson", 3, 0.2, (3.0, solve(lambda l: po(3.0, l) - 0.2, 1e-9, 1e3))))
srows.append(("t", 2, 0.975, (sp.stdtrit(10, 0.975), 10.0)))
srows.append(("t", 2, 0.1, (sp.stdtrit(3.5, 0.1), 3.5)))
srows.append(("t", 3, 0.9, (2.0, solve(lambda d: sp.stdtr(d, 2.0) - 0.9, 1e-3, 1e9))))
for name, which, p, args in srows:
    print("        {\"%s\", %d, %s, %s, {%s}}," % (name, which, g(p), g(1.0 - p),
                                                 ", ".join(g(a) for a in args)))
