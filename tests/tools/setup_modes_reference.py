#!/usr/bin/python3
# Reference numbers of the set-up mode tests (tests/genomic/setup/setup_modes_test.cpp): A22 of
# the genotyped animals (genotype order) by the tabular method, exactly in fractions,
#  - with metafounders: the metafounders are the first ancestors, related among themselves by
#    Gamma; every other animal has A(i,i) = 1 + A(s,d)/2, A(i,j) = (A(s,j) + A(d,j))/2;
#  - with selfing variances: A = T D T' with D(i) = 1000 / x(i) from the pedigree's fourth field,
#    so A(i,i) = D(i) + (A(s,s) + A(d,d) + 2 A(s,d))/4 (unknown parents count 0).
# Run: python3 setup_modes_reference.py
from fractions import Fraction as Fr


def A_keys(A):
    return sorted({k[0] for k in A})


def show(title, A, genotyped):
    print(title)
    for i in genotyped:
        print(", ".join(repr(float(A[i, j])) for j in genotyped))


# Metafounders 6 and 7 of the pedigree "1 6 7, 2 6 6, 3 7 7, 4 1 2, 5 4 3".
gamma = {(6, 6): Fr(8, 10), (6, 7): Fr(3, 10), (7, 7): Fr(6, 10)}
mf_parents = {1: (6, 7), 2: (6, 6), 3: (7, 7), 4: (1, 2), 5: (4, 3)}
A = {}
for (i, j), v in gamma.items():
    A[i, j] = A[j, i] = v
for a in [1, 2, 3, 4, 5]:
    s, d = mf_parents[a]
    for j in A_keys(A):
        A[a, j] = A[j, a] = Fr(1, 2) * (A[s, j] + A[d, j])
    A[a, a] = 1 + Fr(1, 2) * A[s, d]
show("metafounders, genotyped 5 2 4:", A, [5, 2, 4])

# Selfing: "1 0 0 500, 2 1 1 1000, 3 1 2 2000, 4 2 3 1000, 5 0 0 1000".
self_ped = {1: (0, 0, 500), 2: (1, 1, 1000), 3: (1, 2, 2000), 4: (2, 3, 1000), 5: (0, 0, 1000)}
S = {}
for a, (s, d, x) in self_ped.items():
    for j in A_keys(S):
        S[a, j] = S[j, a] = Fr(1, 2) * (S.get((s, j), 0) + S.get((d, j), 0))
    S[a, a] = Fr(1000, x) + Fr(1, 4) * (
        S.get((s, s), 0) + S.get((d, d), 0) + 2 * S.get((s, d), 0))
show("selfing, genotyped 4 2 3:", S, [4, 2, 3])
