// Test matrices for the supernodal factorization and the dense references they are checked
// against: symbolic elimination, reconstruction of L D L', dense log-determinants.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/array.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel::testing {

// A symmetric matrix as the solver takes it (upper triangle by rows, diagonal included unless a
// row is left empty) and densely.
struct sym_problem {
    std::string name;
    int32_t n = 0;
    Vec<int32_t> ia, ja;
    Vec<double> a;
    Mat<double> A;  // dense, both triangles

    Vec<int64_t> ia8() const {
        Vec<int64_t> r(ia.size());
        for (int64_t i = 1; i <= ia.size(); ++i) r(i) = ia(i);
        return r;
    }
    int64_t nnz() const { return ia(n + 1) - 1; }
};

// Builds the stored upper triangle from a dense matrix: every nonzero (i <= j), and every
// diagonal even when it is zero unless all_diagonals is false.
inline sym_problem from_dense(std::string name, const Mat<double>& A, bool all_diagonals = true) {
    sym_problem p;
    p.name = std::move(name);
    p.n = static_cast<int32_t>(A.rows());
    p.A = A;
    std::vector<int32_t> ja;
    std::vector<double> a;
    p.ia.assign(p.n + 1, 1);
    for (int32_t i = 1; i <= p.n; ++i) {
        for (int32_t j = i; j <= p.n; ++j) {
            if (A(i, j) != 0.0 || (j == i && all_diagonals)) {
                ja.push_back(j);
                a.push_back(A(i, j));
            }
        }
        p.ia(i + 1) = static_cast<int32_t>(ja.size()) + 1;
    }
    p.ja.assign(static_cast<int64_t>(ja.size()), 0);
    p.a.assign(static_cast<int64_t>(a.size()), 0.0);
    for (size_t k = 0; k < ja.size(); ++k) {
        p.ja(static_cast<int64_t>(k) + 1) = ja[k];
        p.a(static_cast<int64_t>(k) + 1) = a[k];
    }
    return p;
}

inline Mat<double> diagonal_matrix(int32_t n) {
    Mat<double> A(n, n, 0.0);
    for (int32_t i = 1; i <= n; ++i) A(i, i) = 1.0 + i;
    return A;
}
inline Mat<double> tridiagonal_matrix(int32_t n) {
    Mat<double> A(n, n, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        A(i, i) = 4.0;
        if (i < n) A(i, i + 1) = A(i + 1, i) = -1.0 - 0.01 * i;
    }
    return A;
}
// Seeded dense SPD matrix: B B' / n + I with B uniform in [-1, 1].
inline Mat<double> dense_spd_matrix(int32_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat<double> B(n, n);
    for (int64_t k = 0; k < B.size(); ++k) B.data()[k] = u(gen);
    Mat<double> A(n, n, 0.0);
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = j; i <= n; ++i) {
            double s = 0.0;
            for (int32_t k = 1; k <= n; ++k) s += B(i, k) * B(j, k);
            A(i, j) = A(j, i) = s / n + (i == j ? 1.0 : 0.0);
        }
    }
    return A;
}
// Diagonal plus a dense last row and column.
inline Mat<double> arrow_matrix(int32_t n) {
    Mat<double> A(n, n, 0.0);
    for (int32_t i = 1; i <= n; ++i) A(i, i) = 2.0 + 0.1 * i;
    for (int32_t i = 1; i < n; ++i) A(i, n) = A(n, i) = 1.0 / (1.0 + i);
    A(n, n) = 2.0 * n;
    return A;
}
// Seeded sparse SPD matrix: each pair present with the given probability, values in [-1, 1],
// diagonal dominant.
inline Mat<double> random_sparse_spd(int32_t n, double density, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    Mat<double> A(n, n, 0.0);
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = j + 1; i <= n; ++i) {
            if (coin(gen) < density) A(i, j) = A(j, i) = u(gen);
        }
    }
    for (int32_t i = 1; i <= n; ++i) {
        double s = 1.0;
        for (int32_t j = 1; j <= n; ++j) s += i == j ? 0.0 : std::abs(A(i, j));
        A(i, i) = s;
    }
    return A;
}

inline std::vector<int32_t> identity_perm(int32_t n) {
    std::vector<int32_t> p(static_cast<size_t>(n));
    std::iota(p.begin(), p.end(), 1);
    return p;
}
inline std::vector<int32_t> random_perm(int32_t n, uint32_t seed) {
    std::vector<int32_t> p = identity_perm(n);
    std::mt19937 gen(seed);
    std::shuffle(p.begin(), p.end(), gen);
    return p;
}

// A fresh solver at the ordered state: perm(k) = equation at position k, neq and nnz recorded.
// Further integer slots (e.g. the panel size) may be set by the caller afterwards.
inline void install_ordering(const sym_problem& p, const std::vector<int32_t>& perm) {
    reset_kelpo_module();
    kelpo_set_defaults();
    kelpo_module_state& m = kelpo_module();
    m.factor.perm.allocate(p.n);
    m.factor.iperm.allocate(p.n);
    for (int32_t k = 1; k <= p.n; ++k) {
        m.factor.perm(k) = perm[static_cast<size_t>(k - 1)];
        m.factor.iperm(perm[static_cast<size_t>(k - 1)]) = k;
    }
    m.kelpo_int_params(IP_STATE) = STAT_ORD;
    m.kelpo_int_params(IP_NEQ) = p.n;
    m.kelpo_int_params(IP_NNZ) = p.nnz();
}

// P A P': element (iperm(i), iperm(j)) = A(i, j).
inline Mat<double> permuted_dense(const Mat<double>& A, const Vec<int32_t>& iperm) {
    const int64_t n = A.rows();
    Mat<double> B(n, n, 0.0);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) B(iperm(i), iperm(j)) = A(i, j);
    }
    return B;
}

// Structure of L by dense symbolic elimination of a pattern: S(i, j) for i >= j.
inline std::vector<std::vector<char>> symbolic_elimination(const Mat<double>& B) {
    const int64_t n = B.rows();
    std::vector<std::vector<char>> S(static_cast<size_t>(n + 1),
                                     std::vector<char>(static_cast<size_t>(n + 1), 0));
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = j; i <= n; ++i) S[i][j] = (i == j || B(i, j) != 0.0) ? 1 : 0;
    }
    for (int64_t k = 1; k <= n; ++k) {
        std::vector<int64_t> rows;
        for (int64_t i = k + 1; i <= n; ++i) {
            if (S[i][k]) rows.push_back(i);
        }
        for (size_t a = 0; a < rows.size(); ++a) {
            for (size_t b = a; b < rows.size(); ++b) S[rows[b]][rows[a]] = 1;
        }
    }
    return S;
}

// The factor's values (filler places and places above the diagonal left out), in order.
inline std::vector<double> factor_values(const sx2_factor& f, const std::vector<double>& E,
                                         int32_t ns) {
    std::vector<double> v;
    const int32_t P = f.panel_size;
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(f.snode, f.XBSUB, s, P);
        const double* b = E.data() + (f.EXTLNZ(s) - 1);
        for (int64_t d = 1; d <= sh.ncols; ++d) {
            for (int64_t r = d; r <= sh.ncols; ++r) {
                v.push_back(b[sh.panel ? panel_offset(r, d, sh.npanels, P)
                                       : column_offset(r, d, sh.ncols)]);
            }
            for (int64_t k = 1; k <= sh.nrows_below; ++k) {
                v.push_back(b[below_offset(k, d, sh.ncols, sh.nrows_below)]);
            }
        }
    }
    return v;
}

// The solver's factor as dense L (lower triangle, the stored diagonal included) through the
// element location of the factor record.
inline Mat<double> dense_factor(const sx2_factor& f, int32_t neq) {
    Mat<double> L(neq, neq, 0.0);
    for (int32_t j = 1; j <= neq; ++j) {
        for (int32_t i = j; i <= neq; ++i) {
            const int64_t pos = sx2_element_position(neq, i, j, f.EXTLNZ, f.XBSUB, f.BSUB,
                                                     f.panel_size, f.sol2snode, f.snode);
            if (pos > 0) L(i, j) = f.ELNZ(pos);
        }
    }
    return L;
}

// L D L' from a dense LDL factor (unit diagonal implied, D in the diagonal places), or L L'
// from a Cholesky factor; rows and columns with skip(j) set are left out of the sums.
inline Mat<double> reconstruct(const Mat<double>& F, bool ldl, const std::vector<char>& skip = {}) {
    const int64_t n = F.rows();
    Mat<double> R(n, n, 0.0);
    for (int64_t k = 1; k <= n; ++k) {
        if (!skip.empty() && skip[static_cast<size_t>(k)]) continue;
        const double d = ldl ? F(k, k) : 1.0;
        for (int64_t j = k; j <= n; ++j) {
            const double ljk = j == k ? (ldl ? 1.0 : F(k, k)) : F(j, k);
            if (ljk == 0.0) continue;
            for (int64_t i = j; i <= n; ++i) {
                const double lik = i == k ? (ldl ? 1.0 : F(k, k)) : F(i, k);
                R(i, j) += lik * d * ljk;
            }
        }
    }
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = j + 1; i <= n; ++i) R(j, i) = R(i, j);
    }
    return R;
}

// max |X - Y| over the entries not skipped, relative to max |Y|.
inline double relative_difference(const Mat<double>& X, const Mat<double>& Y,
                                  const std::vector<char>& skip = {}) {
    double diff = 0.0, scale = 0.0;
    for (int64_t j = 1; j <= X.cols(); ++j) {
        for (int64_t i = 1; i <= X.rows(); ++i) {
            if (!skip.empty() && (skip[static_cast<size_t>(i)] || skip[static_cast<size_t>(j)])) {
                continue;
            }
            diff = std::max(diff, std::abs(X(i, j) - Y(i, j)));
            scale = std::max(scale, std::abs(Y(i, j)));
        }
    }
    return scale > 0.0 ? diff / scale : diff;
}

// log det of a dense SPD matrix by a plain Cholesky; NaN when it is not positive definite.
inline double dense_logdet(Mat<double> A) {
    const int64_t n = A.rows();
    double sum = 0.0;
    for (int64_t j = 1; j <= n; ++j) {
        double d = A(j, j);
        for (int64_t k = 1; k < j; ++k) d -= A(j, k) * A(j, k);
        if (!(d > 0.0)) return std::nan("");
        d = std::sqrt(d);
        A(j, j) = d;
        for (int64_t i = j + 1; i <= n; ++i) {
            double s = A(i, j);
            for (int64_t k = 1; k < j; ++k) s -= A(i, k) * A(j, k);
            A(i, j) = s / d;
        }
        sum += 2.0 * std::log(d);
    }
    return sum;
}

// A matrix with the ordering it is factorised under.
struct ordered_problem {
    sym_problem p;
    std::vector<int32_t> perm;
};

// The shapes every structural and numerical check runs on: diagonal, tridiagonal, a dense 300
// (one panel-layout supernode at P = 256), arrows with the dense row last and first, seeded
// sparse matrices under random orderings.
inline std::vector<ordered_problem> standard_problems() {
    std::vector<ordered_problem> v;
    v.push_back({from_dense("diagonal", diagonal_matrix(12)), identity_perm(12)});
    v.push_back({from_dense("tridiagonal", tridiagonal_matrix(15)), identity_perm(15)});
    v.push_back({from_dense("tridiagonal shuffled", tridiagonal_matrix(15)), random_perm(15, 3)});
    v.push_back({from_dense("dense 300", dense_spd_matrix(300, 7)), identity_perm(300)});
    v.push_back({from_dense("arrow", arrow_matrix(20)), identity_perm(20)});
    std::vector<int32_t> reversed = identity_perm(20);
    std::reverse(reversed.begin(), reversed.end());
    v.push_back({from_dense("arrow reversed", arrow_matrix(20)), reversed});
    v.push_back({from_dense("random 60", random_sparse_spd(60, 0.08, 11)), random_perm(60, 5)});
    v.push_back({from_dense("random 120", random_sparse_spd(120, 0.03, 13)), random_perm(120, 9)});
    v.push_back(
        {from_dense("random 120 natural", random_sparse_spd(120, 0.02, 17)), identity_perm(120)});
    return v;
}

}  // namespace quarnel::testing
