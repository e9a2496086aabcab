#!/usr/bin/python3
# Reference numbers of the A22-inverse component tests (tests/genomic/a22inverse).
# Needs python3-numpy (Debian package). Prints C++ initialisers.
import numpy as np

np.set_printoptions(precision=17)
ped = [(0, 0), (0, 0), (1, 2), (1, 0), (3, 4), (3, 2), (5, 6), (5, 0), (7, 8), (6, 4)]
n = len(ped)
glist = [9, 7, 10, 4]

# Tabular method: A of the animals, no inverse rules involved.
A = np.zeros((n + 1, n + 1))
for i in range(1, n + 1):
    s, d = ped[i - 1]
    for j in range(1, i):
        A[i, j] = A[j, i] = 0.5 * (A[j, s] + A[j, d])
    A[i, i] = 1 + 0.5 * A[s, d]
A[0, :] = 0
F = [0.0] + [A[i, i] - 1 for i in range(1, n + 1)]
g = np.array(glist)
A22 = A[np.ix_(g, g)]
print("F:", ", ".join(repr(x) for x in F))
print("inv(A22):", ", ".join(repr(x) for x in np.linalg.inv(A22).flatten(order="F")))
print("logdet(A22):", repr(np.linalg.slogdet(A22)[1]))


def henderson(pedg, F, ngroups, mf):
    """Dense A^-1 with group rows nanim+1.., unknown-parent groups (Quaas) or metafounders."""
    N = n + ngroups
    Ai = np.zeros((N + 1, N + 1))
    for i in range(1, n + 1):
        s, d = pedg[i - 1]
        den = 0.0
        for p in (s, d):
            if p == 0:
                den += (1.0 - F[0]) if mf else 2.0
            elif p > n and not mf:
                den += 2.0 * (1.0 - F[p])
            else:
                den += 1.0 - F[p]
        delta = 4.0 / den
        idx = [i, s, d]
        c = [1.0, -0.5, -0.5]
        for a in range(3):
            for b in range(3):
                if idx[a] and idx[b]:
                    Ai[idx[a], idx[b]] += c[a] * delta * c[b]
    return Ai[1:, 1:]


def schur(Ai, glist):
    gi = [x - 1 for x in glist]
    rest = [x for x in range(Ai.shape[0]) if x not in gi]
    A22 = Ai[np.ix_(gi, gi)]
    A21 = Ai[np.ix_(gi, rest)]
    A11 = Ai[np.ix_(rest, rest)]
    return A22 - A21 @ np.linalg.solve(A11, A21.T)


# Unknown-parent groups 11 and 12 (no metafounders): groups weighted as unknown parents.
pedg = [(11, 12), (11, 11), (1, 2), (1, 12), (3, 4), (3, 2), (5, 6), (5, 12), (7, 8), (6, 4)]
Fg = F + [0.0, 0.0]
S = schur(henderson(pedg, Fg, 2, False), glist)
print("upg:", ", ".join(repr(x) for x in S.flatten(order="F")))
# Metafounders 11 and 12 with Gamma-inverse added to the group block.
gam = np.array([[0.5, 0.1], [0.1, 0.4]])
gi = np.linalg.inv(gam)
Fm = F + [0.25, 0.2]
Ai = henderson(pedg, Fm, 2, True)
Ai[n:, n:] += gi
S = schur(Ai, glist)
print("gammainv:", ", ".join(repr(x) for x in gi.flatten(order="F")))
print("mf:", ", ".join(repr(x) for x in S.flatten(order="F")))

# A22 itself (the dense builder by pedigree products), by columns.
print("A22:", ", ".join(repr(x) for x in A22.flatten(order="F")))

# Genomic inverses times group contributions with the A22-inverse of the plain pedigree: Q2 holds
# the contributions of groups 11 and 12 to the genotyped animals 9, 7, 10, 4 under pedg (forward
# recursion Q(a) = (Q(s) + Q(d)) / 2, a group's own row its unit vector).
Q = np.zeros((n + 3, 2))
Q[n + 1, 0] = Q[n + 2, 1] = 1.0
for i in range(1, n + 1):
    s, d = pedg[i - 1]
    Q[i] = 0.5 * (Q[s] + Q[d])
Q2 = Q[glist]
Gi = np.array([[2.0, 0.3, -0.2, 0.1], [0.3, 1.5, 0.25, -0.1],
               [-0.2, 0.25, 1.8, 0.05], [0.1, -0.1, 0.05, 1.2]])
for wGi, wA22i in ((1.0, -1.0), (0.0, 0.5)):
    P = (wGi * Gi + wA22i * np.linalg.inv(A22)) @ Q2
    print("wGi %r wA22i %r" % (wGi, wA22i))
    print("  Q2:", ", ".join(repr(x) for x in Q2.flatten(order="F")))
    print("  P:", ", ".join(repr(x) for x in P.flatten(order="F")))
    print("  R:", ", ".join(repr(x) for x in (Q2.T @ P).flatten(order="F")))
