// Exact diagonals of A22^-1 by forward half-solves with the factor of Ai11, and the dispatcher.
#include "genomic/a22inverse/a22i_diag_exact.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/region_exception.h"
#include "base/runtime.h"
#include "genomic/a22inverse/a22i_diag_sampling.h"
#include "genomic/state/genomic_state.h"
#include "sparse/exported_factor_solve.h"
#include "sparse/sort_utils.h"
#include "sparsepack/sparse_products.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

namespace {

// Computes a diagonal element of the inverse as Ai22(i, i) minus a sum of squares: row i of Ai21
// is spread into a zeroed vector in factor order, solved forward through the factor of Ai11, then
// squared and summed. The single and blocked methods share these steps and differ in how many rows
// go through one solve. calculate_a22i_diagonals picks the method from the genomic module's
// option. The work storage has to be zero before a row is spread into it, so the summing step also
// clears it. A thread setting below 2 means one thread.
int team_threads(int32_t setting) { return setting >= 2 ? std::max(omp_max_threads(), 1) : 1; }

void banner(const char* text, int team) {
    console_line(std::string(text) + fmt_I(omp_get_num_procs(), 4) + fmt_I(team, 4));
}

// The banner with the size of the team that a region of T threads gets, printed by its thread 0.
void team_banner(const char* text, int T) {
    region_exception failure;  // the line is made inside the region
#pragma omp parallel num_threads(T) if (T > 1)
    {
        const int t = T > 1 ? omp_get_thread_num() : 0;
        const int team = T > 1 ? omp_get_num_threads() : 1;
        // An exception may not leave an OpenMP region, so it is held here and thrown again after
        // the region.
        if (t == 0) failure.run([&] { banner(text, team); });
    }
    failure.rethrow_if_any();
}

// A22iD(i) := Ai22(i, i); a NaN stops the run when `check` is set.
void diagonal_of_ai22(Vec<double>& A22iD, const sparse_ija& Ai22, bool check) {
    for (int32_t i = 1; i <= Ai22.n; ++i) {
        A22iD(i) = GET_ELEMENT_IJA(i, i, Ai22);
        if (check && std::isnan(A22iD(i))) stop_with("NaN column=", i);
    }
}

// Scatters row i of Ai21 into w at the factor positions; returns the first position written
// (1 for an empty row).
int32_t scatter_row(const sparse_ija& Ai21, const Vec<int32_t>& iperm, int32_t i, double* w,
                    int64_t stride) {
    // 0 marks that no position has been seen, as positions start at 1. The smallest has to be
    // searched for because iperm need not keep column order: columns 2 and 5 at positions 7 and 3
    // give 3.
    int32_t s = 0;
    for (int32_t k = Ai21.ia(i); k < Ai21.ia(i + 1); ++k) {
        const int32_t pos = iperm(Ai21.ja(k));
        // With stride 4, position 3 lands at index 8, which leaves room for four interleaved
        // right-hand sides.
        w[(pos - 1) * stride] = Ai21.a(k);
        s = s == 0 ? pos : std::min(s, pos);
    }
    return s == 0 ? 1 : s;
}

// Sum of w(s..n)^2, clearing what it adds.
double take_squares(double* w, int32_t s, int32_t n) {
    double q = 0.0;
    for (int32_t j = s; j <= n; ++j) {
        q += w[j - 1] * w[j - 1];
        // Clearing here leaves w zero for the next row without a full refill; the half-solve
        // starting at s put nothing before s.
        w[j - 1] = 0.0;
    }
    return q;
}

}  // namespace

void CALCULATEA22IDIAGONALSEXACT1A(Vec<double>& A22iD, const sparse_ija& Ai11f,
                                   const sparse_ija& Ai21, const sparse_ija& Ai22,
                                   const Vec<int32_t>& iperm, int32_t threads) {
    const int32_t ng = std::max(Ai22.n, 0), nn = static_cast<int32_t>(iperm.size());
    const int T = team_threads(threads);
    team_banner("    Exact method 1a (thread-safe) using OpenMP; proc num threads=", T);
    diagonal_of_ai22(A22iD, Ai22, true);
    // Without block 1 there is nothing to subtract, and the diagonal of Ai22 is the answer.
    if (nn == 0) return;
    region_exception failure;  // each thread's vector is made inside the region
#pragma omp parallel num_threads(T) if (T > 1)
    {
        Vec<double> w;
        // The solve overwrites w, so each thread needs its own.
        failure.run([&] { w.assign(nn, 0.0); });
#pragma omp for schedule(static)
        for (int32_t i = 1; i <= ng; ++i) {
            if (failure.failed()) continue;  // w may not be there
            const int32_t s = scatter_row(Ai21, iperm, i, w.data(), 1);
            FSOLVE_FACTOR_IJA(nn, Ai11f.ia.data(), Ai11f.ja.data(), Ai11f.a.data(),
                              strided_ref<double>(w), s);
            // Each i belongs to one thread, so the subtraction needs no lock.
            A22iD(i) -= take_squares(w.data(), s, nn);
        }
    }
    failure.rethrow_if_any();
}

void CALCULATEA22IDIAGONALSEXACT1(Vec<double>& A22iD, sparse_ija& Ai11, const sparse_ija& Ai21,
                                  const sparse_ija& Ai22, const Vec<int32_t>& iperm,
                                  int32_t /*threads*/) {
    // The package's products are taken on the calling thread only: its entry keeps state of
    // the call between tasks, and one thread gives the same diagonal as any other count.
    const int32_t ng = std::max(Ai22.n, 0), nn = static_cast<int32_t>(iperm.size());
    banner("    Exact method 1 using OpenMP; proc num threads=", 1);
    diagonal_of_ai22(A22iD, Ai22, true);
    if (nn == 0) return;
    Vec<double> w(nn, 0.0);
    for (int32_t i = 1; i <= ng; ++i) {
        const int32_t s = scatter_row(Ai21, iperm, i, w.data(), 1);
        // scatter_row has already put the row in factor order, hence 0 for both permutation
        // settings. w is right-hand side and solution at once.
        TORNIXER4("mninverse", Ai11, {.RS8 = w, .SOL8 = w, .pre_perm = 0, .post_perm = 0});
        A22iD(i) -= take_squares(w.data(), s, nn);
        // Positions before s stay zero: the half-solve of a vector zero above s is zero there.
    }
}

void CALCULATEA22IDIAGONALSEXACT2(Vec<double>& A22iD, const sparse_ija& Ai11f,
                                  const sparse_ija& Ai21, const sparse_ija& Ai22,
                                  const Vec<int32_t>& iperm, int32_t k, int32_t threads) {
    const int32_t ng = std::max(Ai22.n, 0), nn = static_cast<int32_t>(iperm.size());
    const int32_t kb = std::max(k, 1);
    const int T = team_threads(threads);
    team_banner("    Exact method 2 (thread-safe) using OpenMP; proc num threads=", T);
    // No NaN check here, unlike the single right-hand-side methods: a NaN in Ai22 is carried into
    // A22iD.
    diagonal_of_ai22(A22iD, Ai22, false);
    if (nn == 0 || ng == 0) return;
    Vec<int32_t> first(ng), order(ng);
    for (int32_t i = 1; i <= ng; ++i) {
        order(i) = i;
        int32_t s = 0;
        for (int32_t e = Ai21.ia(i); e < Ai21.ia(i + 1); ++e) {
            const int32_t pos = iperm(Ai21.ja(e));
            s = s == 0 ? pos : std::min(s, pos);
        }
        // An empty row counts as starting at 1, the same value scatter_row returns for it.
        first(i) = s >= 1 && s <= nn ? s : 1;
    }
    // One start position serves a whole block, so rows with similar starts are grouped: a row
    // starting at 900 beside one starting at 2 would be solved through 898 needless positions.
    // order keeps the animal numbers.
    sort_i4_with_companion(ng, first.data(), order.data());
    // Rounds up: ng = 10 and kb = 4 give 3 blocks, the last with m = 2.
    const int32_t nblocks = (ng + kb - 1) / kb;
    region_exception failure;  // each thread's block and the solves' rows allocate in the region
#pragma omp parallel num_threads(T) if (T > 1)
    {
        Vec<double> W, acc;
        failure.run([&] {
            W.assign(int64_t{kb} * nn, 0.0);
            acc.assign(kb, 0.0);
        });
#pragma omp for schedule(static)
        for (int32_t b = 0; b < nblocks; ++b) {
            failure.run([&] {
                const int32_t t0 = kb * b, m = std::min(kb, ng - t0);
                int32_t s = nn + 1;
                for (int32_t r = 1; r <= m; ++r) {
                    // Right-hand side r takes lane r - 1 of W, so one factor position holds kb
                    // neighbouring values.
                    scatter_row(Ai21, iperm, order(t0 + r), W.data() + (r - 1), kb);
                    s = std::min(s, first(t0 + r));
                }
                if (s < 1 || s > nn) s = 1;
                FSOLVE_FACTOR_IJA_MULTI(nn, Ai11f.ia.data(), Ai11f.ja.data(), Ai11f.a.data(),
                                        W.data(), kb, m, s);
                acc.fill(0.0);
                // Going by position and then by lane follows the storage order and clears the
                // block for the next one; lanes beyond m were not filled.
                for (int32_t j = s; j <= nn; ++j) {
                    double* col = W.data() + int64_t{j - 1} * kb;
                    for (int32_t r = 1; r <= m; ++r) {
                        acc(r) += col[r - 1] * col[r - 1];
                        col[r - 1] = 0.0;
                    }
                }
                // order turns the sorted place back into the animal. Its entries are distinct, so
                // threads write different elements.
                for (int32_t r = 1; r <= m; ++r) A22iD(order(t0 + r)) -= acc(r);
            });
        }
    }
    failure.rethrow_if_any();
}

void calculate_a22i_diagonals(Vec<double>& A22iD, sparse_ija& Ai11, const sparse_ija& Ai21,
                              const sparse_ija& Ai22, const sparse_ija& Ai11f,
                              const Vec<int32_t>& iperm, int32_t threads, int32_t nsamples,
                              int32_t k) {
    const int32_t code = genomic().opt.whichA22iDiag;
    const int32_t ng = std::max(Ai22.n, 0);
    const std::string mc = "    Monre Carlo Approximation (xorshift) rounds=" + fmt_I(nsamples, 8);
    const std::string mrhs = " (multiple-rhs = " + fmt_I(k, 0) + " )";
    switch (code) {
        case 0:
            console_line("    No A22i diagonals");
            for (int32_t i = 1; i <= ng; ++i) A22iD(i) = 0.0;
            return;
        case 2:
            console_line("    Exact computation using repeated solutions" + mrhs);
            CALCULATEA22IDIAGONALSEXACT2(A22iD, Ai11f, Ai21, Ai22, iperm, k, threads);
            return;
        case 3:
            // A22iD keeps what it held on entry, and no line is printed.
            return;
        case 4:
            console_line(mc);
            CALCULATEA22IDIAGONALSMONTECARLO1A(A22iD, Ai11f, Ai21, Ai22, iperm, nsamples, threads);
            return;
        case 5:
            console_line(mc + mrhs);
            CALCULATEA22IDIAGONALSMONTECARLO2(A22iD, Ai11f, Ai21, Ai22, iperm, nsamples, k,
                                              threads);
            return;
        default:
            console_line("    Exact computation using repeated solutions (single-rhs)");
            // The package route works from the factor the package still holds for Ai11; the other
            // uses the exported factor Ai11f for the same quantity.
            if (tornixe().use_kelpo && KELPO_AVAILABLE()) {
                CALCULATEA22IDIAGONALSEXACT1(A22iD, Ai11, Ai21, Ai22, iperm, threads);
            } else {
                CALCULATEA22IDIAGONALSEXACT1A(A22iD, Ai11f, Ai21, Ai22, iperm, threads);
            }
            return;
    }
}

}  // namespace quarnel
