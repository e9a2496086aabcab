"""The inverse of the additive relationship matrix by Henderson's rules without inbreeding, as
the program builds it for the animal effect."""
import numpy as np


def henderson_inverse(ped, n):
    """ped: (animal, sire, dam) with 1-based numbers and 0 for an unknown parent; n animals."""
    A = np.zeros((n, n))
    for a, s, d in ped:
        known = [x - 1 for x in (s, d) if x]
        w = {0: 1.0, 1: 4.0 / 3.0, 2: 2.0}[len(known)]
        idx = [a - 1] + known
        coef = [1.0] + [-0.5] * len(known)
        for i, ci in zip(idx, coef):
            for j, cj in zip(idx, coef):
                A[i, j] += w * ci * cj
    return A
