#!/usr/bin/python3
# Reference numbers of the genomic products for iteration on data, the right-hand-side update,
# the T factor and the M matrix (tests/genomic/mme/iod_reference.h), by dense Kronecker products.
# Needs python3-numpy (Debian). Run: python3 tests/tools/iod_products_reference.py > header
import numpy as np

ng, npc, nt = 4, 10, 2            # genotyped animals, max_ped_code, traits
gen_id = [9, 7, 10, 4]
nlev = npc + 2 * ng
neq = nlev * nt
# A22 of the ten-animal fixture (tests/genomic/a22inverse/a22i_fixture.h), genotype order.
A22 = np.array([1.1953125, 0.8046875, 0.4375, 0.34375, 0.8046875, 1.21875, 0.609375, 0.375,
                0.4375, 0.609375, 1.0625, 0.5625, 0.34375, 0.375, 0.5625, 1.0]).reshape(4, 4).T
x = np.array([((k * 37) % 11 - 5) / 4.0 for k in range(1, neq + 1)])
y0 = np.array([k / 8.0 for k in range(1, neq + 1)])
scale = 0.5
ginvs = {
    "full": np.array([[2.0, -0.5], [-0.5, 1.5]]),
    "diag": np.array([[2.0, 0.0], [0.0, 1.5]]),
    "zerodiag": np.array([[2.0, -0.5], [-0.5, 0.0]]),
    "nonsym": np.array([[2.0, -0.5], [0.25, 1.5]]),
}


def level(code, t):
    return {"0": gen_id[t], "A": npc + t + 1, "G": npc + ng + t + 1}[code]


def eq(lev, trait):  # one effect, offset 0; 0-based
    return (lev - 1) * nt + trait - 1


def block_form(code, ginv, solve, xv):
    # y_q += scale g(p, q) M x_p: the transposed Kronecker product on the stacked sources.
    src = [eq(level(code[1], t), k) for k in (1, 2) for t in range(ng)]
    dst = [eq(level(code[0], t), k) for k in (1, 2) for t in range(ng)]
    Mx = np.linalg.inv(A22) if solve else A22
    y = y0.copy()
    y[dst] += scale * np.kron(ginv.T, Mx) @ xv[src]
    return y


def column_form(ginv, solve, xv):
    gc = ginv.copy()
    gc[:, np.diag(ginv) == 0.0] = 0.0  # no column for a zero diagonal
    src = [eq(gen_id[t], k) for k in (1, 2) for t in range(ng)]
    Mx = np.linalg.inv(A22) if solve else A22
    y = y0.copy()
    y[src] += scale * np.kron(gc, Mx) @ xv[src]
    return y


# Bordered form: nb = 2 block levels 11, 12; B 4 x 2, S 2 x 2 with unequal triangles.
B = np.array([[0.5, -0.25], [0.125, 0.75], [-1.0, 0.5], [0.25, 0.0]])
S = np.array([[2.0, 0.5], [-0.75, 1.5]])  # lower (2,1) -0.75, upper (1,2) 0.5


def bordered(ginv, s_used):
    gc = ginv.copy()
    gc[:, np.diag(ginv) == 0.0] = 0.0
    rows = [gen_id[t] for t in range(ng)] + [11, 12]
    idx = [eq(lev, k) for k in (1, 2) for lev in rows]
    Mb = np.block([[np.zeros((ng, ng)), -B], [-B.T, s_used]])
    y = y0.copy()
    y[idx] += scale * np.kron(gc, Mb) @ x[idx]
    return y


def rhs_update(ginv, G, A, xv, gold, aold, wld=0.6):
    rhs = y0.copy()
    d = np.zeros(neq)
    pairs = []
    b = 0
    for k in (1, 2):
        g = ginv[k - 1, k - 1]
        if g == 0.0:
            continue
        idx = [eq(gen_id[t], k) for t in range(ng)]
        v = xv[idx]
        sG = wld * np.linalg.solve(G, v) + (1 - wld) * gold[b]
        sA = wld * np.linalg.solve(A, v) + (1 - wld) * aold[b]
        d[idx] = (sA - sG) * g
        rhs[idx] += d[idx]
        pairs.append((sA, sG))
        b += 1
    return rhs, d, pairs


def arr(name, v):
    v = np.asarray(v).ravel(order="F")
    body = ", ".join(repr(float(a)) for a in v)
    print(f"inline const double {name}[{len(v)}] = {{{body}}};")


print("// Made by tests/tools/iod_products_reference.py (numpy); do not edit.")
print("#pragma once")
print("namespace quarnel::testing {")
for code in ["00", "A0", "G0", "0A", "0G", "AA", "GG"]:
    arr(f"ref_block_{code}", block_form(code, ginvs["full"], False, x))
for kind in ["diag", "zerodiag", "nonsym"]:
    arr(f"ref_block00_{kind}", block_form("00", ginvs[kind], False, x))
    arr(f"ref_column_{kind}", column_form(ginvs[kind], False, x))
arr("ref_block00_full_solve", block_form("00", ginvs["full"], True, x))
arr("ref_column_full_solve", column_form(ginvs["full"], True, x))
# Solve mode with the trait-1 sources zero: the trait-2 sources still count.
x1 = x.copy()
x1[[eq(gen_id[t], 1) for t in range(ng)]] = 0.0
arr("ref_block00_full_solve_x1zero", block_form("00", ginvs["full"], True, x1))
arr("ref_bordered_full_lower", bordered(ginvs["full"], np.tril(S) + np.tril(S, -1).T))
arr("ref_bordered_full_all", bordered(ginvs["full"], S))
arr("ref_bordered_zerodiag_lower", bordered(ginvs["zerodiag"], np.tril(S) + np.tril(S, -1).T))
# Right-hand-side update: G = A22 + 0.3 I, two blocks (diagonal G0^-1), two rounds through the file.
G = A22 + 0.3 * np.eye(ng)
z = [np.zeros(ng), np.zeros(ng)]
rhs1, d1, p1 = rhs_update(ginvs["diag"], G, A22, x, z, z)
arr("ref_rhs1", rhs1)
arr("ref_d1", d1)
x2 = x * 0.5 + 0.25
rhs2, d2, p2 = rhs_update(ginvs["diag"], G, A22, x2, [p[1] for p in p1], [p[0] for p in p1])
arr("ref_rhs2", rhs2)
arr("ref_aold_block2", p2[1][0])
arr("ref_gold_block2", p2[1][1])
# T factor: Zt animals x markers; the blended inverses it must reproduce.
Zt = np.array([[1.0, -1.0, 0.0], [0.0, 1.0, -1.0], [-1.0, 0.0, 1.0], [1.0, 1.0, -1.0]])
arr("t_zt", Zt)
arr("ref_inv_blend_beta", np.linalg.inv(0.95 * Zt @ Zt.T + 0.05 * A22))
arr("ref_inv_blend_gamma", np.linalg.inv(0.95 * Zt @ Zt.T + 0.1 * np.eye(ng)))
# M = A22^-1 (G - A22) A22^-1 with G - A22 a symmetric difference P.
P = np.array([[0.2, -0.1, 0.05, 0.0], [-0.1, 0.3, 0.0, 0.1], [0.05, 0.0, -0.15, 0.02],
              [0.0, 0.1, 0.02, 0.25]])
arr("m_gma22", P)
Ai = np.linalg.inv(A22)
arr("ref_m", Ai @ P @ Ai)
print("}  // namespace quarnel::testing")
