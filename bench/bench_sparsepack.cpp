// Timings of the sparse core on mixed-model equations of 10^4 and 10^5 unknowns: the ordering,
// the symbolic and numeric factorisations and the sparse inverse, with nnz(L), flops and the
// fill of a nested-dissection ordering (METIS) as a yardstick for the ordering.
// The equations are the two-trait animal model (herd-year fixed, animal random) of populations
// from the repository's population generator (bench/popgen: 10 generations, 1 % of males as
// sires, herds of about 500 animals a generation, 8 % unknown parents, 85 % recorded).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/runtime.h"
#include "popgen/popgen_mme.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_inverse.h"
#include "sparsepack/tornix_numeric.h"
#include "supernodal/ordering/mmd_core.h"
#include "sparsepack/tornix_symbolic.h"
#ifdef QUARNEL_HAVE_METIS
#include <metis.h>
#endif

using namespace quarnel;
using popgen::mme_system;

namespace {

// Runs a sparse direct solver's stages one after another on two generated systems and prints
// times, operation counts and fill for each. The order found by minimum degree drives the symbolic
// step, whose structure sizes the factor; the numeric factor then feeds the sparse inverse, so the
// stages cannot be reordered. The kernels work on 1-based indices held in ordinary 0-based
// vectors, hence the many shifts by one. Where METIS is built in, its ordering goes through the
// same symbolic step, giving comparable fill. A final line compares the growth of cost between the
// two sizes.
struct run_figures {
    int32_t n = 0, nza = 0, maxsub = 0, rank = 0;
    int64_t maxlnz = 0;
    double t_order = 0, t_symbolic = 0, t_numeric = 0, t_inverse = 0;
    double flops_numeric = 0, flops_inverse = 0;
    int64_t metis_lnz = -1;
};

// A column has two starts: xlnz for its values and xnzsub for its row numbers in nzsub. Keeping
// them apart lets nzsub be shorter than the number of values.
struct symbolic_result {
    std::vector<int32_t> xlnz, xnzsub, nzsub;
    int32_t maxlnz = 0, maxsub = 0, flag = 0;
};

// Builds its own graph from M, so a caller that times this call counts the graph building and the
// allocations too. The maxsub argument is the room for nzsub; a nonzero flag in the result means
// the other fields must not be used.
symbolic_result symbolic(const mme_system& M, const std::vector<int32_t>& perm,
                         const std::vector<int32_t>& iperm, int32_t maxsub) {
    const size_t n = static_cast<size_t>(M.n);
    const int32_t nza = static_cast<int32_t>(M.nnz());
    // Each stored entry off the diagonal can appear under both of its ends, so twice the stored
    // count is enough room.
    std::vector<int32_t> xadj(n + 1), adj(static_cast<size_t>(2 * nza)), w1(n), w2(n), w3(n);
    BUILD_ADJACENCY(M.n, M.ia.data(), M.ja.data(), xadj.data(), adj.data(), w1.data());
    symbolic_result s;
    s.xlnz.resize(n + 1);
    s.xnzsub.resize(n + 1);
    s.nzsub.resize(static_cast<size_t>(std::max(maxsub, 1)));
    s.maxsub = maxsub;
    SYMBOLIC_FACTOR(M.n, xadj.data(), adj.data(), perm.data(), iperm.data(), s.xlnz.data(),
                    s.maxlnz, s.xnzsub.data(), s.nzsub.data(), s.maxsub, w1.data(), w2.data(),
                    w3.data(), s.flag);
    return s;
}

#ifdef QUARNEL_HAVE_METIS
// Returns the off-diagonal count of L under the METIS ordering, or -1 when METIS fails or no
// permitted room suffices.
int64_t metis_fill(const mme_system& M) {
    const size_t n = static_cast<size_t>(M.n);
    const int32_t nza = static_cast<int32_t>(M.nnz());
    std::vector<int32_t> xadj(n + 1), adj(static_cast<size_t>(2 * nza)), w(n);
    BUILD_ADJACENCY(M.n, M.ia.data(), M.ja.data(), xadj.data(), adj.data(), w.data());
    // Only the first xadj[n] - 1 places of adj are in use, so a0 is cut to that length.
    std::vector<idx_t> x0(n + 1), a0(static_cast<size_t>(xadj[n] - 1)), perm(n), iperm(n);
    // METIS counts from 0 here, so pointers and neighbours both drop by one; the permutations get
    // it back below.
    for (size_t v = 0; v <= n; ++v) x0[v] = xadj[v] - 1;
    for (size_t p = 0; p < a0.size(); ++p) a0[p] = adj[p] - 1;
    idx_t nv = M.n;
    if (METIS_NodeND(&nv, x0.data(), a0.data(), nullptr, nullptr, perm.data(), iperm.data()) !=
        METIS_OK) {
        return -1;
    }
    std::vector<int32_t> p1(n), i1(n);
    for (size_t v = 0; v < n; ++v) {
        p1[v] = static_cast<int32_t>(perm[v]) + 1;
        i1[v] = static_cast<int32_t>(iperm[v]) + 1;
    }
    // The subscripts' room doubles until it suffices: the dense bound n (n - 1) / 2 would take
    // gigabytes at 10^5 equations.
    const int64_t bound = std::min<int64_t>(int64_t{M.n} * (M.n - 1) / 2, INT32_MAX);
    for (int64_t room = std::min<int64_t>(16 * (int64_t{nza} + M.n), bound);; room *= 2) {
        // Clamping makes the last attempt use exactly the bound, which is what lets the test below
        // end the loop.
        room = std::min(room, bound);
        const symbolic_result s = symbolic(M, p1, i1, static_cast<int32_t>(room));
        if (s.flag == 0) return s.maxlnz;
        if (room == bound) return -1;
    }
}
#endif

run_figures run(const mme_system& input) {
    // The kernels receive writable pointers into this copy, so the caller's system stays intact
    // for metis_fill.
    mme_system M = input;
    run_figures f;
    const int32_t nza = static_cast<int32_t>(M.nnz());
    f.n = M.n;
    f.nza = nza;
    const size_t n = static_cast<size_t>(M.n);

    // Ordering: graph and minimum degree.
    double t0 = wall_seconds();
    std::vector<int32_t> xadj(n + 1), adj(static_cast<size_t>(2 * nza)), perm(n), iperm(n);
    std::vector<int32_t> dhead(n), qsize(n), llist(n), marker(n);
    BUILD_ADJACENCY(M.n, M.ia.data(), M.ja.data(), xadj.data(), adj.data(), dhead.data());
    // Set by the ordering and then passed on as the room for the subscripts.
    int32_t maxsub = 0;
    MULTIPLE_MINIMUM_DEGREE(M.n, xadj.data(), adj.data(), iperm.data(), perm.data(), 0,
                            dhead.data(), qsize.data(), llist.data(), marker.data(), 9999999,
                            maxsub);
    f.t_order = wall_seconds() - t0;

    t0 = wall_seconds();
    symbolic_result s = symbolic(M, perm, iperm, maxsub);
    f.t_symbolic = wall_seconds() - t0;
    f.maxlnz = s.maxlnz;
    f.maxsub = s.maxsub;

    // Numeric factorisation.
    std::vector<int32_t> rowptr(n + 1), cols(static_cast<size_t>(nza)), link(n), next(n);
    std::vector<double> vals(static_cast<size_t>(nza)), dval(n), acc(n), t2(n);
    // The extra element keeps the array non-empty when L has nothing off its diagonal.
    std::vector<double> lval(static_cast<size_t>(s.maxlnz) + 1);
    // The clock starts after the workspaces are allocated, but covers permuting, loading and the
    // LDL conversion as well as the factorisation. The printed rate therefore divides
    // factorisation flops by more than factorisation time.
    t0 = wall_seconds();
    PERMUTE_UPPER(M.n, M.ia.data(), M.ja.data(), M.a.data(), rowptr.data(), cols.data(),
                  vals.data(), dval.data(), iperm.data(), link.data());
    LOAD_FACTOR(M.n, rowptr.data(), cols.data(), vals.data(), s.xlnz.data(), s.nzsub.data(),
                s.xnzsub.data(), lval.data(), acc.data());
    NUMERIC_FACTOR(M.n, s.xlnz.data(), lval.data(), s.xnzsub.data(), s.nzsub.data(), dval.data(),
                   link.data(), next.data(), acc.data(), tornix_tolerance, f.rank);
    FACTOR_TO_LDL(M.n, s.xlnz.data(), lval.data(), dval.data());
    f.t_numeric = wall_seconds() - t0;

    // Flops: a column of c entries costs c^2 + c in the updates it sends and 2c for its scaling;
    // in the inverse, each row r of column k costs 4 per entry of column r, plus 3 per entry.
    for (size_t k = 0; k < n; ++k) {
        // Held as double so that c * c cannot overflow an int32_t. A column with c = 3 adds 9 + 9
        // = 18 flops to the factorisation.
        const double c = s.xlnz[k + 1] - s.xlnz[k];
        f.flops_numeric += c * c + 3 * c;
        f.flops_inverse += 3 * c;
        for (int32_t p = s.xlnz[k]; p < s.xlnz[k + 1]; ++p) {
            // With xlnz[k] = 11, xnzsub[k] = 7 and p = 12, the row number is the 8th subscript, at
            // index 7. The result r is 1-based, so column r spans xlnz[r - 1] to xlnz[r].
            const int32_t r = s.nzsub[static_cast<size_t>(s.xnzsub[k] + p - s.xlnz[k] - 1)];
            f.flops_inverse +=
                4.0 * (s.xlnz[static_cast<size_t>(r)] - s.xlnz[static_cast<size_t>(r - 1)]);
        }
    }

    std::vector<int32_t> target(static_cast<size_t>(nza));
    t0 = wall_seconds();
    // Takes the factor as FACTOR_TO_LDL left it, and reuses acc and link, whose contents are no
    // longer needed.
    SPARSE_INVERSE(M.n, perm.data(), iperm.data(), dval.data(), s.xnzsub.data(), s.nzsub.data(),
                   s.xlnz.data(), lval.data(), acc.data(), t2.data(), link.data(), target.data(),
                   M.ia.data(), M.ja.data(), M.a.data());
    f.t_inverse = wall_seconds() - t0;
#ifdef QUARNEL_HAVE_METIS
    f.metis_lnz = metis_fill(input);
#endif
    return f;
}

}  // namespace

int main() {
    // Line buffering shows each row as soon as its size is finished, even when output goes to a
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("sparse core on animal-model equations (single thread, wall seconds)\n");
    std::printf("%8s %9s %10s %9s | %8s %8s %8s %8s | %9s %9s | %7s %7s | %10s\n", "n", "nnz(A)",
                "nnz(L)", "lsub", "order", "symbolic", "numeric", "inverse", "Mflop fac",
                "Mflop inv", "fac MF/s", "inv MF/s", "METIS nnzL");
    std::vector<run_figures> all;
    for (int64_t equations : {10000, 100000}) {
        const mme_system M = popgen::build_mme(
            popgen::generate(popgen::mme_population_params(equations, 20240601u)));
        const run_figures f = run(M);
        all.push_back(f);
        std::printf(
            "%8d %9d %10lld %9d | %8.3f %8.3f %8.3f %8.3f | %9.1f %9.1f | %7.0f %7.0f | %10lld\n",
            f.n, f.nza, static_cast<long long>(f.maxlnz), f.maxsub, f.t_order, f.t_symbolic,
            f.t_numeric, f.t_inverse, f.flops_numeric / 1e6, f.flops_inverse / 1e6,
            f.flops_numeric / 1e6 / std::max(f.t_numeric, 1e-9),
            f.flops_inverse / 1e6 / std::max(f.t_inverse, 1e-9),
            static_cast<long long>(f.metis_lnz));
        // Printed only when the rank differs from the number of equations.
        if (f.rank != f.n) std::printf("  rank %d of %d\n", f.rank, f.n);
        std::fflush(stdout);
    }
    if (all.size() == 2) {
        const run_figures &a = all[0], &b = all[1];
        // Yardstick for the ratios after it: a stage whose time grows by more than this is
        // costlier than linear in the stored entries. Flops growing x20 against time x25 would
        // mean the rate fell to 0.8 of its former value.
        const double size_ratio = double(b.nza + b.maxlnz) / (a.nza + a.maxlnz);
        std::printf(
            "growth 10^4 -> 10^5: nnz(A)+nnz(L) x%.1f; order x%.1f, symbolic x%.1f; "
            "flops fac x%.1f, numeric x%.1f; flops inv x%.1f, inverse x%.1f\n",
            size_ratio, b.t_order / a.t_order, b.t_symbolic / a.t_symbolic,
            b.flops_numeric / a.flops_numeric, b.t_numeric / a.t_numeric,
            b.flops_inverse / a.flops_inverse, b.t_inverse / a.t_inverse);
    }
    return 0;
}
