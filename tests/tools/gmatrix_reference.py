#!/usr/bin/python3
# Fixture and reference numbers of the genotype-to-G tests: a seeded text genotype file of
# 8 animals x 24 markers (missing genotypes, one monomorphic marker), the same genotypes as a
# PLINK .ped/.map (alleles met in another order on some markers) and, when plink1.9 (Debian
# package plink1.9) is on the path, as a .bed made by plink1.9 from the .ped. G by every method
# and scaling is computed here with numpy (Debian package python3-numpy) straight from the
# definitions and written to g_reference.txt. Run: /usr/bin/python3 gmatrix_reference.py
import os
import shutil
import subprocess
import tempfile

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "genomic", "data", "gmatrix")
rng = np.random.default_rng(20240611)
n, m = 8, 24
p_true = rng.uniform(0.1, 0.9, m)
M = rng.binomial(2, p_true, size=(n, m)).astype(float)
M[:, 5] = 2.0                      # monomorphic marker
miss = rng.random((n, m)) < 0.08   # missing genotypes
miss[:, 5] = False
M[miss] = 5.0

ids = ["A%d" % (i + 1) * (1 + i % 3) for i in range(n)]
width = max(len(s) for s in ids) + 3
with open(os.path.join(out, "g_fixture.snp"), "w") as f:
    for i in range(n):
        f.write(ids[i].ljust(width) + "".join(str(int(v)) for v in M[i]) + "\n")
with open(os.path.join(out, "g_fixture.snp_XrefID"), "w") as f:
    for i in range(n):
        f.write("%d %s\n" % (i + 1, ids[i]))
# PLINK text set: the counted allele is "G" on even markers and "A" on odd ones, and the
# first animal's alleles decide which letter the reader meets first.
with open(os.path.join(out, "g_fixture.ped"), "w") as f:
    for i in range(n):
        fields = ["F", ids[i], "0", "0", "1", "-9"]
        for j in range(m):
            counted, other = ("G", "A") if j % 2 == 0 else ("A", "G")
            v = M[i, j]
            pair = {0.0: (other, other), 1.0: (other, counted), 2.0: (counted, counted),
                    5.0: ("0", "0")}[v]
            fields += pair
        f.write(" ".join(fields) + "\n")
with open(os.path.join(out, "g_fixture.map"), "w") as f:
    for j in range(m):
        f.write("1 snp%d 0 %d\n" % (j + 1, 1000 * (j + 1)))
if shutil.which("plink1.9"):
    with tempfile.TemporaryDirectory() as t:
        subprocess.run(["plink1.9", "--file", os.path.join(out, "g_fixture"), "--make-bed",
                        "--allow-no-sex", "--out", os.path.join(t, "g")], check=True,
                       stdout=subprocess.DEVNULL)
        for ext in ("bed", "bim", "fam"):
            shutil.copy(os.path.join(t, "g." + ext), os.path.join(out, "g_fixture." + ext))


def freq(M):
    p = np.zeros(M.shape[1])
    for j in range(M.shape[1]):
        v = M[M[:, j] != 5, j]
        p[j] = 0.0 if len(v) == 0 else 0.5 * v.mean()
    return p


def f32(x):
    return float(np.float32(x))


def prepared(M, p, q, method):
    present = M != 5
    Zc = np.where(present, M - 2 * p, 0.0)
    v = 2 * p * (1 - p)
    v = np.where(v == 0, f32(1e-5), v)
    if method == 1:
        c = (present * (2 * q * (1 - q))).sum(axis=1)
    else:
        c = present.sum(axis=1).astype(float)
    c = np.where(c == 0, f32(1e-8), c)
    return Zc, v, c


def g_matrix(M, p, q, method, scale, bandwidth=1.333):
    Zc, v, c = prepared(M, p, q, method)
    if method in (2, 3):
        Z = Zc / np.sqrt(v)
        G = Z @ Z.T
    elif method == 4:
        G = (Zc / v) @ Zc.T
    elif method == 5:
        s = (Zc ** 2).sum(axis=1)
        D = s[:, None] + s[None, :] - 2 * Zc @ Zc.T
        G = np.exp(-D / (D.mean() * bandwidth))
    else:
        G = Zc @ Zc.T
    if scale == 1:
        G = G / np.sqrt(np.outer(c, c))
    elif scale == 2:
        G = G / np.mean(np.diag(G))
    elif scale == 3:
        k = len(q)
        pb = q.mean()
        H = (q * (1 - q)).mean()
        V = ((q - pb) ** 2).sum() / (k - 1)
        cc = pb * (1 - pb) / V - 1
        a, b = cc * pb, cc * (1 - pb)
        x = (a / (a + b) - b / (a + b)) ** 2 + (2 + a + b) * 2 * H / (a + b)
        G = G / (k * x)
    if method == 3:
        # UAR diagonal over the genotypes that are not missing.
        for i in range(M.shape[0]):
            t = 0.0
            for j in range(M.shape[1]):
                if M[i, j] == 5:
                    continue
                x = M[i, j]
                t += (x * x - (1 + 2 * p[j]) * x + 2 * p[j] ** 2) / v[j]
            G[i, i] = 1 + t / c[i]
    return G


p_obs = freq(M)
p_file = np.round(np.clip(p_obs + rng.uniform(-0.05, 0.05, m), 0.02, 0.98), 6)
with open(os.path.join(out, "g_fixture.freq"), "w") as f:
    for j in range(m):
        f.write("%10d%10.6f\n" % (j + 1, p_file[j]))
half = np.full(m, 0.5)
cases = [
    ("m1_obs_s1", g_matrix(M, p_obs, p_obs, 1, 1)),
    ("m1_obs_s2", g_matrix(M, p_obs, p_obs, 1, 2)),
    ("m1_obs_s3", g_matrix(M, p_obs, p_obs, 1, 3)),
    ("m1_obs_s4", g_matrix(M, p_obs, p_obs, 1, 4)),
    ("m1_file_s1", g_matrix(M, p_file, p_file, 1, 1)),
    ("m1_half_s1", g_matrix(M, half, half, 1, 1)),
    # centred by one set of frequencies, each animal scaled by the other
    ("m1_obs_scalehalf_s1", g_matrix(M, p_obs, half, 1, 1)),
    ("m1_half_scaleobs_s1", g_matrix(M, half, p_obs, 1, 1)),
    ("m2_obs_s1", g_matrix(M, p_obs, p_obs, 2, 1)),
    ("m3_obs_s1", g_matrix(M, p_obs, p_obs, 3, 1)),
    ("m4_obs_s1", g_matrix(M, p_obs, p_obs, 4, 1)),
    ("m5_obs_s4", g_matrix(M, p_obs, p_obs, 5, 4)),
]
with open(os.path.join(out, "g_reference.txt"), "w") as f:
    for name, G in cases:
        f.write(name + "\n")
        for row in G:
            f.write(" ".join("%.17g" % x for x in row) + "\n")
