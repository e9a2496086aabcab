#!/usr/bin/python3
# Reference numbers of the small symmetric kernels and the one-effect canonical transformation
# (Debian package python3-scipy): eigenvalues of a 4 x 4 matrix and the generalised eigenvalues
# of G v = lambda R v, whose reciprocals are the canonical variance ratios.
import numpy as np
import scipy.linalg

a = np.array([[4.0, 1.0, -2.0, 0.5],
              [1.0, 3.0, 0.0, 1.0],
              [-2.0, 0.0, 5.0, -1.0],
              [0.5, 1.0, -1.0, 2.0]])
print("eig4", [repr(x) for x in np.linalg.eigvalsh(a)])

r = np.array([[4.0, 1.2, 0.6], [1.2, 3.0, 0.9], [0.6, 0.9, 2.0]])
g = np.array([[1.0, 0.3, -0.2], [0.3, 0.8, 0.1], [-0.2, 0.1, 0.5]])
lam = scipy.linalg.eigh(g, r, eigvals_only=True)
print("ratios", [repr(x) for x in sorted(1.0 / lam)])
