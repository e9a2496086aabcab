// The shared frame of the Krylov solvers: storage adapters, preconditioners, dot products, the
// opening and closing of a solve.
#include "sparse/krylov_frame.h"

#include <algorithm>

#include "base/listout.h"
#include "dense/generalized_inverse.h"
#include "sparse/sortmat.h"
#include "sparse/sparsem_options.h"
#include "sparsepack/sparse_products.h"

namespace quarnel {

// Provides the building blocks of an iterative solve: build a preconditioner from single element
// reads, apply it to a vector each round, combine vectors, and close by releasing storage. The two
// adapters give dense and hash matrices the same order, element and times calls, so one template
// serves both. The blocks flag of the preconditioner decides which of its two stores is read. The
// vector helpers take their length from one argument and do not compare it with the others, so
// lengths must be checked before the rounds begin.
double densem_system::element(int32_t i, int32_t j) const { return GET_ELEMENT_DENSEM(i, j, a); }

Vec<double> densem_system::times(const Vec<double>& x) const {
    return MULT_DENSEM_VECTOR(a, x.data());
}

double hashm_system::element(int32_t i, int32_t j) const { return GET_ELEMENT_HASHM(i, j, a); }

Vec<double> hashm_system::times(const Vec<double>& x) const {
    return MULT_HASHM_VECTOR(a, x.data());
}

template <class System>
krylov_preconditioner build_preconditioner(const System& system, std::optional<int32_t> block_size,
                                           const char* routine) {
    const int32_t n = system.order();
    krylov_preconditioner m;
    if (!block_size || *block_size == 1) {
        m.inverse_diagonal.assign(n, 0.0);
        for (int32_t i = 1; i <= n; ++i) {
            const double d = system.element(i, i);
            // A zero diagonal element keeps the 0 from the assign above, so that component of the
            // preconditioned vector becomes 0 instead of infinite. A diagonal of 4 gives 0.25.
            if (d != 0.0) m.inverse_diagonal(i) = 1.0 / d;
        }
        return m;
    }
    const int32_t s = *block_size;
    if (s < 1) stop_with(routine, ": block_size below 1:", s);
    // Every position of each block's upper triangle, zeros included, so that the inverse has a
    // place for each of its elements.
    sparse_hashm work;
    INIT_SPARSE_HASHM8(work, n);
    // The counters are 64-bit because lo + s can pass the 32-bit range when block_size is large.
    // With n = 10 and s = 4 the blocks are 1..4, 5..8 and 9..10.
    for (int64_t lo = 1; lo <= n; lo += s) {
        const int64_t hi = std::min<int64_t>(lo + s - 1, n);
        for (int64_t i = lo; i <= hi; ++i) {
            for (int64_t j = i; j <= hi; ++j) {
                const int32_t r = static_cast<int32_t>(i), c = static_cast<int32_t>(j);
                ADD_ELEMENT_HASHM(system.element(r, c), r, c, work);
            }
        }
    }
    // The hash matrix must live until its elements are in compressed rows; the inversion then
    // works on the rows alone.
    CONVERT_HASH_IJA(m.block_inverse, work);
    DESTROY_SPARSE_HASHM(work);
    invert_diagonal_blocks(m.block_inverse, s);
    // This switches apply_preconditioner to the block product; inverse_diagonal stays empty on
    // this path.
    m.blocks = true;
    return m;
}

// The template body is in this source file, so other sources can link only to the instantiations
// listed here. A further storage type needs its own line.
template krylov_preconditioner build_preconditioner(const densem_system&, std::optional<int32_t>,
                                                    const char*);
template krylov_preconditioner build_preconditioner(const hashm_system&, std::optional<int32_t>,
                                                    const char*);

void apply_preconditioner(const krylov_preconditioner& m, const Vec<double>& v, Vec<double>& out) {
    if (m.blocks) {
        // The product replaces out as a whole, whereas the diagonal path below writes into storage
        // that out must already have.
        out = MULT_IJA_VECTOR(m.block_inverse, v.data());
        return;
    }
    const int64_t n = m.inverse_diagonal.size();
    const double* d = m.inverse_diagonal.data();
    const double* x = v.data();
    double* y = out.data();
    for (int64_t i = 0; i < n; ++i) y[i] = d[i] * x[i];
}

void release_preconditioner(krylov_preconditioner& m) {
    m.inverse_diagonal.clear();
    DESTROY_IJA(m.block_inverse);
    m.blocks = false;
}

void invert_diagonal_blocks(sparse_ija& blocks, int32_t block_size) {
    const int64_t n = blocks.n;
    const int64_t s = block_size;
    Mat<double> d;
    for (int64_t lo = 1; lo <= n; lo += s) {
        const int64_t hi = std::min(lo + s - 1, n);
        const int64_t m = hi - lo + 1;
        d.resize(m, m, 0.0);
        for (int64_t i = lo; i <= hi; ++i) {
            // Row i occupies positions ia(i) to ia(i + 1) - 1, counted from 1.
            for (int64_t p = blocks.ia(i); p < blocks.ia(i + 1); ++p) {
                const int64_t j = blocks.ja(p);
                if (j < lo || j > hi) continue;
                // Only the upper triangle is stored, so each value is mirrored to give the
                // inversion a full symmetric block. In the block starting at 5, element (5, 7)
                // goes to d(1, 3) and d(3, 1).
                d(i - lo + 1, j - lo + 1) = blocks.a(p);
                d(j - lo + 1, i - lo + 1) = blocks.a(p);
            }
        }
        generalized_inverse_in_place_r8(d);
        for (int64_t i = lo; i <= hi; ++i) {
            for (int64_t p = blocks.ia(i); p < blocks.ia(i + 1); ++p) {
                const int64_t j = blocks.ja(p);
                // The inverse goes back only into positions that already exist, so ia and ja stay
                // unchanged. Elements outside the block are passed over here as in the gathering
                // loop.
                if (j >= lo && j <= hi) blocks.a(p) = d(i - lo + 1, j - lo + 1);
            }
        }
    }
    blocks.inverted = true;
}

double krylov_dot(const Vec<double>& x, const Vec<double>& y) {
    const int64_t n = x.size();
    const double* a = x.data();
    const double* b = y.data();
    double s = 0.0;
    for (int64_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

void krylov_axpy(double alpha, const Vec<double>& x, Vec<double>& y) {
    const int64_t n = x.size();
    const double* a = x.data();
    double* b = y.data();
    for (int64_t i = 0; i < n; ++i) b[i] += alpha * a[i];
}

void krylov_xpby(const Vec<double>& z, double beta, Vec<double>& p) {
    const int64_t n = z.size();
    const double* a = z.data();
    double* b = p.data();
    // The old p is read and overwritten in the same step, so no work vector is needed.
    for (int64_t i = 0; i < n; ++i) b[i] = a[i] + beta * b[i];
}

void krylov_difference(const Vec<double>& rhs, const Vec<double>& ax, Vec<double>& r) {
    const int64_t n = rhs.size();
    const double* a = rhs.data();
    const double* b = ax.data();
    double* c = r.data();
    for (int64_t i = 0; i < n; ++i) c[i] = a[i] - b[i];
}

void check_krylov_lengths(const char* routine, int32_t n, const Vec<double>& rhs,
                          const Vec<double>& solution) {
    if (rhs.size() != n || solution.size() != n) {
        stop_with(routine, ": right-hand side or solution of another length than the order", n);
    }
}

krylov_result krylov_settings::initial_result() const {
    krylov_result out;
    // The count is at least 1 because close_krylov_solve divides by it.
    out.rounds = max_rounds < 1 ? 1 : max_rounds;
    return out;
}

krylov_settings open_krylov_solve(const char* routine, int32_t n, const Vec<double>& rhs,
                                  const Vec<double>& solution) {
    list_write("Solving by ", routine);
    check_krylov_lengths(routine, n, rhs, solution);
    krylov_settings s;
    s.criterion = static_cast<double>(sparsem_options.conv_criterion);
    s.max_rounds = sparsem_options.max_rounds;
    return s;
}

void krylov_breakdown(const char* message, Vec<double>& solution, int32_t k, krylov_result& out) {
    list_write(message);
    // The partial solution is discarded, while the measure in out stays as the caller last set it.
    solution.fill(0.0);
    out.rounds = k;
    out.end = krylov_end::breakdown;
}

void close_krylov_solve(krylov_preconditioner& m, std::initializer_list<Vec<double>*> work,
                        float t0, const krylov_result& out, krylov_result* result) {
    // The clock is read before anything is freed, so the time per round leaves out the clean-up.
    const float t1 = cpu_seconds2();
    release_preconditioner(m);
    for (Vec<double>* v : work) v->clear();
    const float per_round = (t1 - t0) / static_cast<float>(out.rounds);
    list_write(out.rounds, " iterations,   convergence criterion=", out.measure,
               " sec/round=", per_round);
    if (result) *result = out;
}

}  // namespace quarnel
