// The rounds' sparse solver on the kernels of the sparse factorisation package: multiple minimum
// degree ordering, symbolic and left-looking numeric factorisation, solves, sparse inverse.
#include "main/equation_solver.h"

#include <algorithm>
#include <vector>

#include "base/listout.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_inverse.h"
#include "sparsepack/tornix_numeric.h"
#include "sparsepack/tornix_ordering.h"
#include "sparsepack/tornix_solve.h"
#include "sparsepack/tornix_symbolic.h"
#include "sparsepack/tornix_vectors.h"

namespace quarnel {

namespace {

// Largest marker tag of the minimum degree ordering.
constexpr int32_t ordering_maxint = 9999999;

// The adjacency graph of a's structure (both directions, no diagonal).
void build_graph(const sparse_ija& a, std::vector<int32_t>& start, std::vector<int32_t>& adj) {
    const int32_t n = a.n;
    const int64_t offdiag = static_cast<int64_t>(a.ia(n + 1) - 1) - n;
    start.assign(static_cast<std::size_t>(n) + 1, 0);
    adj.assign(static_cast<std::size_t>(std::max<int64_t>(2 * offdiag, 1)), 0);
    std::vector<int32_t> count(static_cast<std::size_t>(n), 0);
    BUILD_ADJACENCY(n, a.ia.data(), a.ja.data(), start.data(), adj.data(), count.data());
}

void order_equations(const sparse_ija& a, equation_factor& f) {
    const int32_t n = a.n;
    std::vector<int32_t> start, adj;
    build_graph(a, start, adj);
    std::vector<int32_t> dhead(n), qsize(n), llist(n), marker(n);
    f.perm.assign(n, 0);
    f.iperm.assign(n, 0);
    int32_t maxsub = 0;
    MULTIPLE_MINIMUM_DEGREE(n, start.data(), adj.data(), f.iperm.data(), f.perm.data(), 0,
                            dhead.data(), qsize.data(), llist.data(), marker.data(),
                            ordering_maxint, maxsub);
    f.maxsub = maxsub;
    f.n = n;
}

// False when the subscripts outgrow the ordering's bound (a structure other than the one the
// held ordering was made for).
bool symbolic_factor(const sparse_ija& a, equation_factor& f) {
    const int32_t n = a.n;
    std::vector<int32_t> start, adj;
    build_graph(a, start, adj);
    std::vector<int32_t> link(n), merge(n), marker(n);
    f.lcol_start.assign(static_cast<int64_t>(n) + 1, 0);
    f.lsub_start.assign(static_cast<int64_t>(n) + 1, 0);
    // The ordering's bound on the subscripts suffices; the symbolic step reports the count used.
    f.lsub.assign(std::max(f.maxsub, 1), 0);
    int32_t maxsub = f.maxsub, maxlnz = 0, flag = 0;
    SYMBOLIC_FACTOR(n, start.data(), adj.data(), f.perm.data(), f.iperm.data(), f.lcol_start.data(),
                    maxlnz, f.lsub_start.data(), f.lsub.data(), maxsub, link.data(), merge.data(),
                    marker.data(), flag);
    if (flag != 0) return false;
    f.lval.assign(std::max(maxlnz, 1), 0.0);
    return true;
}

void numeric_factor(const sparse_ija& a, equation_factor& f) {
    const int32_t n = a.n;
    const int32_t nza = a.ia(n + 1) - 1;
    std::vector<int32_t> rowptr(static_cast<std::size_t>(n) + 1), cols(std::max(nza, 1));
    std::vector<double> vals(std::max(nza, 1)), acc(n);
    std::vector<int32_t> count(n), link(n), next(n);
    f.dval.assign(n, 0.0);
    f.lval.fill(0.0);
    PERMUTE_UPPER(n, a.ia.data(), a.ja.data(), a.a.data(), rowptr.data(), cols.data(), vals.data(),
                  f.dval.data(), f.iperm.data(), count.data());
    LOAD_FACTOR(n, rowptr.data(), cols.data(), vals.data(), f.lcol_start.data(), f.lsub.data(),
                f.lsub_start.data(), f.lval.data(), acc.data());
    NUMERIC_FACTOR(n, f.lcol_start.data(), f.lval.data(), f.lsub_start.data(), f.lsub.data(),
                   f.dval.data(), link.data(), next.data(), acc.data(), tornix_tolerance, f.rank);
    FACTOR_TO_LDL(n, f.lcol_start.data(), f.lval.data(), f.dval.data());
}

}  // namespace

void factorize_equations(const sparse_ija& a, equation_factor& f) {
    if (f.n != a.n) order_equations(a, f);
    if (!symbolic_factor(a, f)) {
        order_equations(a, f);
        if (!symbolic_factor(a, f))
            stop_with("symbolic factorisation: subscript storage too small");
    }
    numeric_factor(a, f);
}

void solve_equations(const equation_factor& f, const Vec<double>& rhs, Vec<double>& x) {
    const int32_t n = f.n;
    std::vector<double> y(static_cast<std::size_t>(n));
    // Into the permuted numbering, solve, and back.
    SCATTER_REALS(n, rhs.data(), y.data(), f.iperm.data());
    FACTOR_SOLVE(n, f.lcol_start.data(), f.lsub.data(), f.lsub_start.data(), f.lval.data(),
                 f.dval.data(), y.data());
    x.assign(n, 0.0);
    SCATTER_REALS(n, y.data(), x.data(), f.perm.data());
}

void invert_equations(sparse_ija& a, equation_factor& f) {
    factorize_equations(a, f);
    const int32_t n = a.n;
    const int32_t nza = a.ia(n + 1) - 1;
    std::vector<double> t1(n), t2(n);
    std::vector<int32_t> count(n), target(std::max(nza, 1));
    SPARSE_INVERSE(n, f.perm.data(), f.iperm.data(), f.dval.data(), f.lsub_start.data(),
                   f.lsub.data(), f.lcol_start.data(), f.lval.data(), t1.data(), t2.data(),
                   count.data(), target.data(), a.ia.data(), a.ja.data(), a.a.data());
    a.inverted = true;
    // The factor now holds the inverse's elements: a later solve must refactorise.
    f.dval.fill(0.0);
}

}  // namespace quarnel
