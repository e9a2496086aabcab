#!/usr/bin/python3
# Reference numbers for tests/hinverse: pedigree inverses of hand pedigrees by numpy's dense
# inverse, and A22 slices with their means from the tabular relationship matrix, standard and
# with metafounders. Needs the Debian package python3-numpy. Writes the C++ header
# tests/hinverse/hinverse_reference_values.h: python3 tests/tools/hinverse_reference.py > that file.
import numpy as np

np.set_printoptions(precision=17)


def cxx(name, a):
    a = np.atleast_2d(np.asarray(a, dtype=float))
    rows = ["{" + ", ".join(repr(float(x)) for x in r) + "}" for r in a]
    print(f"const std::vector<std::vector<double>> {name} = {{\n    " + ",\n    ".join(rows) + "};")


def tabular(ped, n_codes, gamma=None, mf_offset=None):
    """A over codes 1..n_codes by variances; ped[i] = (sire, dam) for animals 1..n; a parent
    code 0 (or a group code without gamma) is unknown. Metafounders mf_offset+k have Gamma."""
    A = np.zeros((n_codes + 1, n_codes + 1))
    if gamma is not None:
        m = gamma.shape[0]
        A[mf_offset + 1:mf_offset + m + 1, mf_offset + 1:mf_offset + m + 1] = gamma
    known = lambda c: c != 0 and (c <= len(ped) or gamma is not None)
    for i, (s, d) in enumerate(ped, start=1):
        for j in range(1, i):
            A[i, j] = A[j, i] = 0.5 * ((A[s, j] if known(s) else 0) + (A[d, j] if known(d) else 0))
        if gamma is not None:
            for k in range(mf_offset + 1, n_codes + 1):
                A[i, k] = A[k, i] = 0.5 * (A[s, k] + A[d, k])
        A[i, i] = 1.0 + (0.5 * A[s, d] if known(s) and known(d) else 0.0)
    return A[1:, 1:]


def henderson_dense(ped, n_codes, coef, w):
    """(I - P)' diag(c) (I - P) with the model's weights: an independent dense form to invert."""
    T = np.eye(n_codes)
    c = np.zeros(n_codes)
    for i, (s, d) in enumerate(ped, start=1):
        c[i - 1] = coef(s, d)
        if s: T[i - 1, s - 1] += w[1]
        if d: T[i - 1, d - 1] += w[2]
    return T, c


# Metafounders 11 and 12 related by Gamma; every parent known.
gamma = np.array([[0.6, 0.2], [0.2, 0.4]])
ped_mf = [(11, 11), (12, 12), (1, 2), (1, 12), (3, 4), (11, 2), (5, 6), (5, 3), (7, 8), (9, 4)]


def main():
    print("// Made by tests/tools/hinverse_reference.py (numpy); do not edit by hand.")
    print("#pragma once\n\n#include <vector>\n\nnamespace quarnel::hinverse_ref {\n")
    f43, f1611, f1615 = (float(np.float32(x)) for x in (4 / 3, 16 / 11, 16 / 15))

    # add_animal: parents never inbred, so the rules without inbreeding give A exactly; the
    # coefficients are the model's 4-byte constants, so A is T^-1 diag(1/c) T^-T.
    ped_animal = [(0, 0), (0, 0), (1, 2), (1, 0), (3, 4), (0, 4)]
    T, c = henderson_dense(ped_animal, 6, lambda s, d: 2.0 if s and d else (f43 if s or d else 1.0),
                           (1, -0.5, -0.5))
    Ti = np.linalg.inv(T)
    A = Ti @ np.diag(1 / c) @ Ti.T
    cxx("animal_ainv", np.linalg.inv(A))
    print("// largest difference to inv(tabular A), from the 4-byte coefficients:",
          np.abs(np.linalg.inv(A) - np.linalg.inv(tabular(ped_animal, 6))).max())

    # add_sire: animal, sire, maternal grandsire.
    ped_sire = [(0, 0), (0, 0), (1, 2), (1, 0), (0, 2), (3, 4)]
    T, c = henderson_dense(ped_sire, 6,
                           lambda s, d: f1611 if s and d else (f43 if s else (f1615 if d else 1.0)),
                           (1, -0.5, -0.25))
    Ti = np.linalg.inv(T)
    cxx("sire_ainv", np.linalg.inv(Ti @ np.diag(1 / c) @ Ti.T))

    Amf = tabular(ped_mf, 12, gamma, 10)
    F_mf = np.diag(Amf) - 1.0
    d_mf = np.array([0.5 - (F_mf[s - 1] + F_mf[d - 1]) / 4 for s, d in ped_mf])
    cxx("meta_d", d_mf)
    cxx("meta_gammainv", np.linalg.inv(gamma))
    cxx("meta_ainv", np.linalg.inv(Amf))

    # A22: standard pedigree with group code 11 as a parent (unknown), and the metafounder one.
    ped_std = [(0, 0), (0, 0), (1, 2), (1, 2), (3, 4), (11, 2), (5, 6), (5, 3), (7, 8), (9, 4)]
    Astd = tabular(ped_std, 10)
    geno = [10, 5, 8, 3, 9, 7]
    for tag, Afull in (("std", Astd), ("mf", Amf)):
        F = np.concatenate(([0.0], np.diag(Afull) - 1.0))
        cxx(f"{tag}_F", F)
        A22 = Afull[np.ix_([g - 1 for g in geno], [g - 1 for g in geno])]
        cxx(f"{tag}_a22", A22)
        ng = len(geno)
        print(f"const double {tag}_mean_diag = {np.trace(A22) / ng!r};")
        print(f"const double {tag}_mean_offdiag = {(A22.sum() - np.trace(A22)) / (ng * (ng - 1))!r};")
    print("\n}  // namespace quarnel::hinverse_ref")


if __name__ == "__main__":
    main()
