// Supernodal factors built in the tests from a dense LDL' of small symmetric matrices, laid
// out in the solver's factor record with the layout helpers, and dense references.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "base/array.h"
#include "dense/blas_lapack.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/solve/sx2_invmf.h"

namespace quarnel::testing {

// A random symmetric positive definite n x n matrix with about `density` of its off-diagonal
// pairs set (diagonally dominant), seeded.
inline Mat<double> random_spd(int n, double density, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    Mat<double> A(n, n, 0.0);
    for (int j = 1; j <= n; ++j) {
        for (int i = j + 1; i <= n; ++i) {
            if (p(gen) < density) A(i, j) = A(j, i) = u(gen);
        }
    }
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int j = 1; j <= n; ++j) s += std::abs(A(i, j));
        A(i, i) = s + 0.5 + p(gen);
    }
    return A;
}

struct factor_recipe {
    std::vector<int> first_columns;  // first column of each supernode (1-based), ascending
    int panel_size = 2;
    bool cholesky = false;
    std::vector<int> perm;     // perm[j-1] = caller's equation at factor position j; empty: id
    std::vector<int> flagged;  // caller's equations constrained to zero
};

// Lays the factor of A out in the solver's module state at state 30. The structure of each
// supernode is the supernodal symbolic structure of P A P' (the rows of its columns in the
// matrix and the rows its children pass up), so it holds every fill entry; the values come
// from a dense LDL' without pivoting. Flagged equations get a unit pivot and empty rows and
// columns, as the numerical factorization leaves them.
inline void install_dense_factor(const Mat<double>& A, const factor_recipe& r) {
    const int n = static_cast<int>(A.rows());
    reset_kelpo_module();
    kelpo_set_defaults();
    kelpo_module_state& m = kelpo_module();
    sx2_factor& f = m.factor;
    f.perm.allocate(n);
    f.iperm.allocate(n);
    for (int j = 1; j <= n; ++j) f.perm(j) = r.perm.empty() ? j : r.perm[j - 1];
    for (int j = 1; j <= n; ++j) f.iperm(f.perm(j)) = j;
    f.iszero.allocate(n, flag_false);
    for (int e : r.flagged) f.iszero(f.iperm(e)) = flag_true;
    // B = P A P' with the flagged rows and columns replaced by unit ones.
    Mat<double> B(n, n, 0.0);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
            const bool z = flag_set(f.iszero(i)) || flag_set(f.iszero(j));
            B(i, j) = z ? (i == j ? 1.0 : 0.0) : A(f.perm(i), f.perm(j));
        }
    }
    // Dense LDL' of B.
    Mat<double> L(n, n, 0.0);
    Vec<double> D(n, 0.0);
    for (int j = 1; j <= n; ++j) {
        double d = B(j, j);
        for (int k = 1; k < j; ++k) d -= L(j, k) * L(j, k) * D(k);
        D(j) = d;
        L(j, j) = 1;
        for (int i = j + 1; i <= n; ++i) {
            double s = B(i, j);
            for (int k = 1; k < j; ++k) s -= L(i, k) * L(j, k) * D(k);
            L(i, j) = s / d;
        }
    }
    // Supernodal structure.
    const int ns = static_cast<int>(r.first_columns.size());
    f.snode.allocate(ns + 1);
    for (int s = 1; s <= ns; ++s) f.snode(s) = r.first_columns[s - 1];
    f.snode(ns + 1) = n + 1;
    f.sol2snode.allocate(n);
    for (int s = 1; s <= ns; ++s) {
        for (int j = f.snode(s); j < f.snode(s + 1); ++j) f.sol2snode(j) = s;
    }
    std::vector<std::set<int>> rows(ns + 1);
    f.snode_etree.allocate(ns, 0);
    for (int s = 1; s <= ns; ++s) {
        const int last = f.snode(s + 1) - 1;
        for (int j = f.snode(s); j <= last; ++j) {
            for (int i = last + 1; i <= n; ++i) {
                // The pattern of the matrix, whatever the flags: they change values only.
                if (A(f.perm(i), f.perm(j)) != 0) rows[s].insert(i);
            }
        }
        for (int c = 1; c < s; ++c) {
            if (f.snode_etree(c) != s) continue;
            for (int i : rows[c]) {
                if (i > last) rows[s].insert(i);
            }
        }
        if (!rows[s].empty()) f.snode_etree(s) = f.sol2snode(*rows[s].begin());
    }
    const int P = r.panel_size;
    f.panel_size = P;
    f.EXTLNZ.allocate(ns + 1);
    f.XBSUB.allocate(ns + 1);
    int64_t nlnz = 0, nbsub = 0;
    f.EXTLNZ(1) = 1;
    f.XBSUB(1) = 1;
    for (int s = 1; s <= ns; ++s) {
        const int64_t nt = f.snode(s + 1) - f.snode(s);
        const int64_t nb = static_cast<int64_t>(rows[s].size());
        const int64_t size = is_panel_supernode(nb, nt, P) ? panel_block_size(panel_count(nt, P), P)
                                                           : nt * nt + nt * nb;
        nlnz += size;
        nbsub += nb;
        f.EXTLNZ(s + 1) = f.EXTLNZ(s) + size;
        f.XBSUB(s + 1) = f.XBSUB(s) + nb;
    }
    f.BSUB.allocate(nbsub);
    for (int s = 1; s <= ns; ++s) {
        int64_t k = f.XBSUB(s);
        for (int i : rows[s]) f.BSUB(k++) = i;
    }
    f.EXIDIAG.allocate(n);
    find_exidiag(n, f.EXTLNZ, f.XBSUB, P, ns, f.snode, f.EXIDIAG);
    f.ELNZ.allocate(nlnz, 0.0);
    auto value = [&](int i, int j) {
        if (!r.cholesky) return i == j ? D(j) : L(i, j);
        const double sd = std::sqrt(std::max(D(j), 0.0));
        return i == j ? sd : L(i, j) * sd;
    };
    for (int s = 1; s <= ns; ++s) {
        for (int j = f.snode(s); j < f.snode(s + 1); ++j) {
            for (int i = j; i < f.snode(s + 1); ++i) {
                f.ELNZ(sx2_element_position(n, i, j, f.EXTLNZ, f.XBSUB, f.BSUB, P, f.sol2snode,
                                            f.snode)) = value(i, j);
            }
            for (int i : rows[s]) {
                f.ELNZ(sx2_element_position(n, i, j, f.EXTLNZ, f.XBSUB, f.BSUB, P, f.sol2snode,
                                            f.snode)) = value(i, j);
            }
        }
    }
    Vec<int64_t>& ip = m.kelpo_int_params;
    ip(IP_STATE) = STAT_NUMFAC;
    ip(IP_PANEL_SIZE) = P;
    ip(IP_FACTOR_TYPE) = r.cholesky ? type_LL : type_LDL;
    ip(IP_NEQ) = n;
    ip(IP_NS) = ns;
    ip(IP_NLNZ) = nlnz;
    ip(IP_NBSUB) = nbsub;
    ip(IP_CONSTRAINTS) = r.flagged.empty() ? 0 : 1;
}

// x = A^-1 b by Gaussian elimination with partial pivoting, with the equations in `zero`
// (caller's numbers) removed from the system and given x = 0.
inline std::vector<double> dense_solve(const Mat<double>& A, std::vector<double> b,
                                       const std::vector<int>& zero = {}) {
    const int n = static_cast<int>(A.rows());
    Mat<double> M = A;
    for (int e : zero) {
        for (int k = 1; k <= n; ++k) M(e, k) = M(k, e) = 0;
        M(e, e) = 1;
        b[e - 1] = 0;
    }
    std::vector<int> piv(n);
    for (int k = 1; k <= n; ++k) {
        int p = k;
        for (int i = k + 1; i <= n; ++i) {
            if (std::abs(M(i, k)) > std::abs(M(p, k))) p = i;
        }
        for (int j = 1; j <= n; ++j) std::swap(M(k, j), M(p, j));
        std::swap(b[k - 1], b[p - 1]);
        for (int i = k + 1; i <= n; ++i) {
            const double l = M(i, k) / M(k, k);
            for (int j = k; j <= n; ++j) M(i, j) -= l * M(k, j);
            b[i - 1] -= l * b[k - 1];
        }
    }
    std::vector<double> x(n);
    for (int i = n; i >= 1; --i) {
        double s = b[i - 1];
        for (int j = i + 1; j <= n; ++j) s -= M(i, j) * x[j - 1];
        x[i - 1] = s / M(i, i);
    }
    return x;
}

// The inverse of A with the equations in `zero` removed (zero rows and columns there).
inline Mat<double> dense_inverse(const Mat<double>& A, const std::vector<int>& zero = {}) {
    const int n = static_cast<int>(A.rows());
    Mat<double> Z(n, n, 0.0);
    for (int c = 1; c <= n; ++c) {
        if (std::find(zero.begin(), zero.end(), c) != zero.end()) continue;
        std::vector<double> e(n, 0.0);
        e[c - 1] = 1;
        const std::vector<double> x = dense_solve(A, e, zero);
        for (int i = 1; i <= n; ++i) Z(i, c) = x[i - 1];
    }
    return Z;
}

// The settings of the sparse inverse's product paths that a test runs it with.
struct inverse_path {
    const char* name;
    int panel_size;  // of the installed factor
    int limC, blksz, spdopt;
};

// The path's limC, blksz and spdopt into the installed factor's parameters.
inline void set_inverse_path(const inverse_path& p) {
    Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
    ip(IP_LIMC) = p.limC;
    ip(IP_BLKSZ) = p.blksz;
    ip(IP_SPDOPT) = p.spdopt;
}

// The work sizes of the sparse inverse of the installed factor, with its parameters.
inline invmf_sizes installed_inverse_sizes() {
    const sx2_factor& f = kelpo_module().factor;
    const Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
    int32_t flag = -1;
    const invmf_sizes z =
        invmf_work_sizes(f.XBSUB, f.panel_size, static_cast<int32_t>(ip(IP_NS)), f.snode, true,
                         ip(IP_LIMC), ip(IP_BLKSZ), ip(IP_SPDOPT), flag);
    EXPECT_EQ(flag, 0);
    return z;
}

// The sparse inverse of the factor in `factored` by supernodal_sx2_invmf with `threads` OpenMP
// threads, every supernode worth a thread; flag 0 expected. The factor's layout.
inline Vec<double> sweep_inverse(const kelpo_module_state& factored, int threads) {
    kelpo_module() = factored;
    sx2_factor& f = kelpo_module().factor;
    const Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
    const int32_t ns = static_cast<int32_t>(ip(IP_NS));
    const invmf_sizes z = installed_inverse_sizes();
    int32_t flag = -1;
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    supernodal_sx2_invmf(static_cast<int32_t>(ip(IP_NEQ)), f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ,
                         f.panel_size, f.iszero, ns, f.snode, true, f.sol2snode, ip(IP_LIMC),
                         static_cast<int32_t>(ip(IP_BLKSZ)), ip(IP_SPDOPT), z,
                         kelpo_routine_table(), flag, 0.0);
    omp_set_num_threads(before);
    EXPECT_EQ(flag, 0);
    return f.ELNZ;
}

// LAPACK's inverse of the positive definite A (DPOTRF and DPOTRI on one thread: the library's
// own threads are slow on small matrices); the lower triangle holds it.
inline Mat<double> lapack_inverse(const Mat<double>& A) {
    Mat<double> Z = A;
    const blas_int n = static_cast<blas_int>(A.rows());
    blas_int info = 0, info2 = 0;
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    dpotrf_("L", &n, Z.data(), &n, &info, 1);
    dpotri_("L", &n, Z.data(), &n, &info2, 1);
    omp_set_num_threads(before);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(info2, 0);
    return Z;
}

}  // namespace quarnel::testing
