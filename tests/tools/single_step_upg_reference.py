#!/usr/bin/python3
# Fixture and reference matrices of the end-to-end case tests/e2e/single_step_upg: single-step
# evaluation with unknown parent groups checked against the same model written as a user matrix.
#
# The user matrix is the relationship inverse over animals and groups in its transformed form,
#     [[Hi, -Hi Q], [-Q' Hi, Q' Hi Q]],  Hi = Ai + D,
# with Ai the inverse of A of the pedigree without groups (Henderson's rules with the factor each
# pedigree line gives, a group parent left out), D the genomic block of the run on the genotyped
# animals (read from the file the run saved), and Q the group contributions (q_i = (q_sire +
# q_dam) / 2, a group parent its unit vector, an unknown parent without a group 0). It is built
# here by dense products, independently of the program's group terms; the script also checks that
# it equals Henderson's rules with the groups as parents plus D and the exact group terms, and
# prints the smallest eigenvalues of the relationship inverse without the exact group terms
# (Henderson with groups plus D on the animals alone) and with them.
#
# Needs python3-numpy (Debian package). Run from tests/e2e/single_step_upg:
#   /usr/bin/python3 ../../tools/single_step_upg_reference.py fixture
#       writes ped_upg.txt, ped_upgi.txt, genotypes.snp, genotypes.snp_XrefID and data.txt;
#   /usr/bin/python3 ../../tools/single_step_upg_reference.py matrix PED TYPE DFILE WEIGHT
#       [DFILE WEIGHT ...] > OUT
#       writes the user matrix (upper triangle, "i j value") of pedigree PED (TYPE add_an_upg or
#       add_an_upgi) with D = the sum of WEIGHT x the "level level value" triangle of each DFILE
#       (as saveGimA22iRen writes GimA22i; DFILE@XREF for a file whose indices are the lines of
#       the cross-reference file XREF, as SaveGInverse and SaveA22Inverse write Gi and A22i with
#       saveAscii), and reports the eigenvalues on standard error;
# The case's user matrices come from three runs of ssu.par in a scratch copy of the case: with
# "OPTION saveGimA22iRen" (its GimA22i_ren.txt is also expected_gima22i_ren.txt), with "OPTION Apy
# 1 3 p.eq.1" and "OPTION saveGimA22iRen", and with "OPTION SaveGInverse", "OPTION
# SaveA22Inverse" and "OPTION saveAscii"; then
#   user_upg.txt      matrix ped_upg.txt add_an_upg GimA22i_ren.txt 1
#   user_upgi.txt     matrix ped_upgi.txt add_an_upgi GimA22i_ren.txt 1
#   user_apy.txt      matrix ped_upg.txt add_an_upg <the APY run's GimA22i_ren.txt> 1
#   user_weighted.txt matrix ped_upg.txt add_an_upg GimA22i_ren.txt 0.8
#   user_apart.txt    matrix ped_upg.txt add_an_upg Gi@genotypes.snp_XrefID 0.9
#                            A22i@genotypes.snp_XrefID -0.7
# The group of direct and maternal effects (ssm.par: the dam of the record's animal as a third
# effect, in trait 2 only) reads data_mat.txt, the records with the dam of the animal as a fifth
# column (0 for a group or an unknown dam), written by
#   /usr/bin/python3 ../../tools/single_step_upg_reference.py maternal
# Its user matrices are the same relationship inverse (the group's (co)variances enter as a
# Kronecker product in both runs), with the block weighted 0.01 (OPTION wGimA22i 0.01); the APY
# one from a run of ssu.par with "OPTION Apy 1 3 p.eq.1" and "OPTION saveGimA22iRen":
#   user_mat_upg.txt  matrix ped_upg.txt add_an_upg expected_gima22i_ren.txt 0.01
#   user_mat_upgi.txt matrix ped_upgi.txt add_an_upgi expected_gima22i_ren.txt 0.01
#   user_mat_apy.txt  matrix ped_upg.txt add_an_upg <the APY run's GimA22i_ren.txt> 0.01
#   /usr/bin/python3 ../../tools/single_step_upg_reference.py eigen PED TYPE NLEV DFILE
#       only the eigenvalue report, for a larger pedigree (examples/ped_upg.txt, 3006 levels:
#       about 20 s with OMP_NUM_THREADS=1, which keeps numpy's BLAS from spinning on a busy
#       machine).
import sys

import numpy as np

# Factors of add_an_upg by the code of the line: 4-byte constants widened.
UPG_FACTORS = {1: 2.0, 2: float(np.float32(4.0) / np.float32(3.0)), 3: 1.0, 4: 0.0}


def fixture():
    rng = np.random.default_rng(9101)
    # 40 animals; groups 41 and 42 the unknown sires and dams of the early founders, 43 and 44
    # those of the later ones (founder 5 between them, so that no two groups always come
    # together); founders 4 and 7 have unknown parents without a group, so that the groups are
    # not confounded with the herds and every equation is estimable.
    ped = [(1, 41, 42), (2, 41, 42), (3, 43, 44), (4, 0, 0),
           (5, 41, 44), (6, 43, 44), (7, 0, 0), (8, 43, 0)]
    male = {a: a <= 4 for a in range(1, 9)}
    prev = list(range(1, 9))
    nid = 8
    for gen in range(4):
        sires = [a for a in prev if male[a]]
        dams = [a for a in prev if not male[a]]
        cur = []
        for k in range(8):
            nid += 1
            s, d = int(rng.choice(sires)), int(rng.choice(dams))
            # a few parents unknown, replaced by the later groups
            if k == 1:
                d = 44
            if k == 4 and gen >= 1:
                s = 43
            ped.append((nid, s, d))
            male[nid] = k % 2 == 0
            cur.append(nid)
        prev = cur
    n = len(ped)
    assert n == 40

    def is_animal(p):
        return 1 <= p <= n

    with open("ped_upg.txt", "w") as fh:
        for a, s, d in ped:
            code = 1 + (not is_animal(s)) + (not is_animal(d))
            fh.write("%d %d %d %d\n" % (a, s, d, code))
    # add_an_upgi: factors times 1000 as integers; two lines carry factors of inbred parents.
    with open("ped_upgi.txt", "w") as fh:
        for a, s, d in ped:
            known = is_animal(s) + is_animal(d)
            f = {2: 2000, 1: 1333, 0: 1000}[known]
            if a in (33, 38) and known == 2:
                f = 2065
            fh.write("%d %d %d %d\n" % (a, s, d, f))

    # Gene drop over the pedigree, group and unknown parents drawing from the frequency.
    genotyped = [3, 7] + list(range(15, 41))
    rng.shuffle(genotyped)
    markers = []
    while len(markers) < 400:
        p = rng.uniform(0.15, 0.85)
        alleles = {}
        for a, s, d in ped:
            ps = alleles[s] if is_animal(s) else (rng.random() < p, rng.random() < p)
            pd = alleles[d] if is_animal(d) else (rng.random() < p, rng.random() < p)
            alleles[a] = (ps[rng.integers(2)], pd[rng.integers(2)])
        codes = np.array([int(alleles[a][0]) + int(alleles[a][1]) for a in genotyped])
        f = codes.mean() / 2
        if 0.1 <= f <= 0.9:
            markers.append(codes)
    M = np.array(markers).T
    with open("genotypes.snp", "w") as fh:
        for i, a in enumerate(genotyped):
            fh.write("%-10s%s\n" % ("A%d" % a, "".join(str(c) for c in M[i])))
    # The third column marks the core animals of APY: the first 14 of the file.
    with open("genotypes.snp_XrefID", "w") as fh:
        for i, a in enumerate(genotyped):
            fh.write("%d A%d %d\n" % (a, a, int(i < 14)))

    # Records of animals 5..40 (animals 21..28 twice) in three herds; group effects and breeding
    # values drawn roughly; trait 1 a category 1..5 of a liability (missing on every seventh
    # record), trait 2 continuous.
    group_effect = {41: (0.0, 0.0), 42: (0.2, 3.0), 43: (0.4, 6.0), 44: (-0.2, -3.0), 0: (0.0, 0.0)}
    bv = {}
    for a, s, d in ped:
        parts = []
        for p in (s, d):
            parts.append(bv[p] if is_animal(p) else np.array(group_effect[p]))
        bv[a] = 0.5 * (parts[0] + parts[1]) + rng.normal(size=2) * np.sqrt([0.1, 15.0])
    cuts = [0.0, 0.53, 0.83, 1.49]
    recs = []
    for a in list(range(5, 41)) + list(range(21, 29)):
        herd = 1 + a % 3
        liab = 0.3 * (herd - 2) + 0.5 + bv[a][0] + rng.normal()
        cat = 1 + sum(liab > c for c in cuts)
        y2 = 100.0 + 5.0 * herd + bv[a][1] + rng.normal() * 8.0
        if len(recs) % 7 == 3:
            cat = 0
        recs.append((a, herd, cat, round(y2, 2)))
    with open("data.txt", "w") as fh:
        for r in recs:
            fh.write("%d %d %d %.2f\n" % r)


def maternal():
    # The dam of each record's animal from ped_upg.txt; a group dam (above the 40 animals) or an
    # unknown one has no maternal level.
    dam = {}
    with open("ped_upg.txt") as fh:
        for line in fh:
            a, _, d, _ = (int(v) for v in line.split())
            dam[a] = d if 1 <= d <= 40 else 0
    with open("data.txt") as fh, open("data_mat.txt", "w") as out:
        for line in fh:
            f = line.split()
            out.write("%s %d\n" % (" ".join(f), dam[int(f[0])]))


def read_pedigree(path, kind):
    lines = []
    with open(path) as fh:
        for line in fh:
            f = line.split()
            if not f:
                continue
            a, s, d, x = (int(v) for v in f[:4])
            if kind == "add_an_upg":
                fac = UPG_FACTORS[x]
            else:
                fac = float(np.float32(x) / np.float32(1000.0))
            lines.append((a, s, d, fac))
    return lines


def read_triangle(path, nlev):
    # PATH@XREF: the indices are lines of the cross-reference file XREF (genotype order).
    level = None
    if "@" in path:
        path, xref = path.split("@")
        with open(xref) as fh:
            level = [int(line.split()[0]) for line in fh if line.strip()]
    D = np.zeros((nlev, nlev))
    with open(path) as fh:
        for line in fh:
            f = line.split()
            if len(f) < 3:
                continue
            i, j, v = int(f[0]), int(f[1]), float(f[2])
            if level:
                i, j = level[i - 1], level[j - 1]
            D[i - 1, j - 1] = v
            D[j - 1, i - 1] = v
    return D


def structures(lines, nlev):
    # Animals 1..na, groups na+1..nlev (na the largest animal).
    na = max(a for a, _, _, _ in lines)
    ng = nlev - na
    Ai = np.zeros((na, na))
    Aup = np.zeros((nlev, nlev))  # Henderson's rules with the groups as parents
    Q = np.zeros((na + 1 + ng, ng))  # rows: 0 unknown, animals, groups
    for g in range(ng):
        Q[na + 1 + g, g] = 1.0
    parents = {a: (s, d) for a, s, d, _ in lines}
    done = np.zeros(na + 1 + ng, dtype=bool)
    done[0] = True
    done[na + 1:] = True
    for a in range(1, na + 1):
        # parents before offspring, whatever the order of the lines
        stack = [a]
        while stack:
            b = stack[-1]
            s, d = parents.get(b, (0, 0))
            todo = [p for p in (s, d) if not done[p]]
            if todo:
                stack.extend(todo)
                continue
            Q[b] = 0.5 * (Q[s] + Q[d])
            done[b] = True
            stack.pop()
    for a, s, d, f in lines:
        # the line's coefficients over its (at most three) levels
        c = {a - 1: 1.0}
        for p in (s, d):
            if p >= 1:
                c[p - 1] = c.get(p - 1, 0.0) - 0.5
        for i, ci in c.items():
            for j, cj in c.items():
                Aup[i, j] += f * (ci * cj)
                if i < na and j < na:
                    Ai[i, j] += f * (ci * cj)
    return na, ng, Ai, Aup, Q[1:na + 1]


def forms(lines, nlev, D):
    na, ng, Ai, Aup, Q = structures(lines, nlev)
    Da = D[:na, :na]
    Hi = Ai + Da
    HiQ = Hi @ Q
    H = np.block([[Hi, -HiQ], [-HiQ.T, Q.T @ HiQ]])
    # The left-hand sides without and with the exact group terms.
    before = Aup.copy()
    before[:na, :na] += Da
    exact = np.block([[np.zeros((na, na)), -Da @ Q], [-(Da @ Q).T, Q.T @ Da @ Q]])
    after = before + exact
    return H, before, after


def eigen_report(H, before, after):
    err = np.abs(after - H).max()
    print("max |Henderson with groups + D + exact terms - transformed form| = %.3g" % err,
          file=sys.stderr)
    assert err < 1e-9, err
    for name, m in (("without the exact group terms", before), ("with them", after)):
        w = np.linalg.eigvalsh(m)
        print("smallest eigenvalues %s: %s" % (name, " ".join("%.3g" % v for v in w[:8])),
              file=sys.stderr)
    w = np.linalg.eigvalsh(H)
    assert w[0] > -1e-9 * max(1.0, w[-1]), w[0]


def main():
    if sys.argv[1] == "fixture":
        fixture()
        return
    if sys.argv[1] == "maternal":
        maternal()
        return
    if sys.argv[1] == "eigen":
        path, kind, nlev, dfile = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
        lines = read_pedigree(path, kind)
        eigen_report(*forms(lines, nlev, read_triangle(dfile, nlev)))
        return
    path, kind = sys.argv[2], sys.argv[3]
    lines = read_pedigree(path, kind)
    nlev = max(max(a, s, d) for a, s, d, _ in lines)
    D = np.zeros((nlev, nlev))
    rest = sys.argv[4:]
    for k in range(0, len(rest), 2):
        D += float(rest[k + 1]) * read_triangle(rest[k], nlev)
    H, before, after = forms(lines, nlev, D)
    eigen_report(H, before, after)
    for i in range(nlev):
        for j in range(i, nlev):
            if H[i, j] != 0.0:
                print("%d %d %.15g" % (i + 1, j + 1, H[i, j]))


if __name__ == "__main__":
    main()
