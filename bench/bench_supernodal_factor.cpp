// Times the supernodal symbolic and numerical factorization on mixed-model-shaped matrices
// against CHOLMOD's supernodal factorization under the same ordering, when CHOLMOD is present.
// Usage: bench_supernodal_factor [--big] [--single-step] [--equations n] [--genotyped g]
//                                [--threads 1,8] [--cholmod-threads 1] [--ours-only]
//   default: one MME of about 10^5 equations; --big adds 10^6 equations and a single-step-like
//   MME with a dense block of 5,000 genotyped animals; --single-step runs only that one (n
//   equations, g genotyped). Ours runs at each of --threads, CHOLMOD at each of
//   --cholmod-threads (its threads are those of BLAS); a table closes the run. --ours-only
//   times ours alone (CHOLMOD only orders, the multifrontal variants are not run), e.g. under a
//   profiler.
//
// The matrices are the two-trait mixed model equations of populations from the repository's
// population generator (bench/popgen): herd-year fixed and animal random, of full rank.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/console.h"
#include "popgen/popgen.h"
#include "popgen/popgen_mme.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor/numfac.h"
#include "supernodal/factor/symfac.h"
// The multifrontal block.
#include "supernodal/diagnostics/factor_load.h"
#include "supernodal/factor/multifrontal.h"

#ifdef QUARNEL_BENCH_CHOLMOD
#include <cholmod.h>
#endif

namespace {

using quarnel::Vec;

bool ours_only = false;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Upper triangle by rows (ascending columns, diagonal first), 1-based.
using csr_matrix = quarnel::popgen::mme_system;

// The two-trait MME of a generated population (the shared builder of bench/popgen): herd-year
// fixed and animal random, of full rank; `genotyped` > 0 adds the dense genomic-like block.
csr_matrix mme(int64_t equations, int32_t genotyped, uint64_t seed) {
    return quarnel::popgen::generate_mme(equations, genotyped, seed);
}

struct our_result {
    double symfac = 0, numfac = 0, logdet = 0;
    int64_t L0 = 0, nLNZ = 0, ns = 0, maxMEM = 0;
    int32_t status_sym = -1, status_num = -1, rank = 0;
};

our_result run_ours(const csr_matrix& m, const std::vector<int32_t>& perm) {
    using namespace quarnel;
    reset_kelpo_module();
    kelpo_set_defaults();
    kelpo_module_state& st = kelpo_module();
    st.factor.perm.allocate(m.n);
    st.factor.iperm.allocate(m.n);
    for (int32_t k = 1; k <= m.n; ++k) {
        st.factor.perm(k) = perm[static_cast<size_t>(k - 1)];
        st.factor.iperm(perm[static_cast<size_t>(k - 1)]) = k;
    }
    st.kelpo_int_params(IP_STATE) = STAT_ORD;
    st.kelpo_int_params(IP_NEQ) = m.n;
    st.kelpo_int_params(IP_NNZ) = m.ia(m.n + 1) - 1;
    st.kelpo_int_params(IP_WANT_LOGDET) = 1;
    our_result r;
    double t0 = now();
    kelpo_symfac(m.n, m.ia, m.ja, r.status_sym);
    r.symfac = now() - t0;
    if (r.status_sym != 0) return r;
    t0 = now();
    KELPO_FAC_SNLL(m.n, m.ia, m.ja, m.a, r.rank, r.status_num, &r.logdet);
    r.numfac = now() - t0;
    r.L0 = st.kelpo_int_params(IP_NL);
    r.nLNZ = st.kelpo_int_params(IP_NLNZ);
    r.ns = st.kelpo_int_params(IP_NS);
    r.maxMEM = st.kelpo_int_params(IP_MAXMEM);
    reset_kelpo_module();
    return r;
}

// ---- The multifrontal variants, one thread ------------------------------------------------
// Both factorise the loaded matrix with the Kachman test as the solver's default does; they need
// a postordered supernodal tree, which the ordering gives when it is a postorder of its
// elimination tree (checked: a subtree of every supernode numbered consecutively).
struct mf_result {
    double seconds = 0;
    int32_t status = -1, rank = 0;
    bool postordered = true;
};

bool supernodes_postordered(const quarnel::Vec<int32_t>& parent, int32_t ns) {
    std::vector<int32_t> size(static_cast<size_t>(ns) + 1, 1);
    for (int32_t s = 1; s <= ns; ++s) {
        if (parent(s) > 0) size[static_cast<size_t>(parent(s))] += size[static_cast<size_t>(s)];
    }
    // A postorder numbers the subtree of s as s - size(s) + 1 .. s: every child's range lies in
    // its parent's, and the children's ranges then tile it.
    for (int32_t s = 1; s <= ns; ++s) {
        const int32_t p = parent(s);
        if (p <= 0) continue;
        if (p <= s) return false;
        if (s - size[static_cast<size_t>(s)] < p - size[static_cast<size_t>(p)]) return false;
    }
    return true;
}

mf_result run_multifrontal(const csr_matrix& m, const std::vector<int32_t>& perm, int variant) {
    using namespace quarnel;
    reset_kelpo_module();
    kelpo_set_defaults();
    kelpo_module_state& st = kelpo_module();
    st.factor.perm.allocate(m.n);
    st.factor.iperm.allocate(m.n);
    for (int32_t k = 1; k <= m.n; ++k) {
        st.factor.perm(k) = perm[static_cast<size_t>(k - 1)];
        st.factor.iperm(perm[static_cast<size_t>(k - 1)]) = k;
    }
    st.kelpo_int_params(IP_STATE) = STAT_ORD;
    st.kelpo_int_params(IP_NEQ) = m.n;
    st.kelpo_int_params(IP_NNZ) = m.ia(m.n + 1) - 1;
    mf_result r;
    kelpo_symfac(m.n, m.ia, m.ja, r.status);
    if (r.status != 0) return r;
    load_matrix_to_sx2_factor(m.n, m.ia, m.ja, m.a, r.status);
    if (r.status != 0) return r;
    sx2_factor& f = st.factor;
    const int32_t ns = static_cast<int32_t>(st.kelpo_int_params(IP_NS));
    const int32_t P = f.panel_size, t = P;
    r.postordered = supernodes_postordered(f.snode_etree, ns);
    if (!r.postordered) return r;
    mf_workspace w;
    int32_t sim = 0;
    mf_simulate_workspace(f.XBSUB, ns, f.snode, f.snode_etree, P, variant == 1 ? 2147483647 : t, w,
                          sim);
    int64_t largest_nr = 0;
    for (int32_t s = 1; s <= ns; ++s)
        largest_nr = std::max(largest_nr, f.XBSUB(s + 1) - f.XBSUB(s));
    const double tol_abs = st.kelpo_real_params(RP_TOL_ABS),
                 tol_rel = st.kelpo_real_params(RP_TOL_REL);
    const int32_t bs = static_cast<int32_t>(st.kelpo_int_params(IP_KACHMAN_BLOCK));
    const kelpo_routines rt = kelpo_routine_table();
    console_capture quiet;  // the variants' stage report
    const double t0 = now();
    if (variant == 1) {
        supernodal_sx2_mf_v1(m.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, P, f.iszero,
                             static_cast<int32_t>(largest_nr), ns, f.snode, true, tol_abs, tol_rel,
                             f.snode_etree, bs, w.largest_update, w.stack_depth, w.index_extent,
                             w.value_extent, w.largest_nc, rt, r.rank, r.status);
    } else {
        supernodal_sx2_mf_v2(m.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, P, f.iszero,
                             static_cast<int32_t>(largest_nr), ns, f.snode, true, tol_abs, tol_rel,
                             f.snode_etree, bs, t, w.Lw, w.stack_depth, w.index_extent,
                             w.value_extent, w.largest_nc, rt, r.rank, r.status);
    }
    r.seconds = now() - t0;
    reset_kelpo_module();
    return r;
}
// ---- end of the multifrontal block ---------------------------------------------------------

#ifdef QUARNEL_BENCH_CHOLMOD
struct cholmod_result {
    double analyze = 0, factorize = 0, logdet = 0;
    double lnz = 0, xsize = 0;
    int64_t nsuper = 0;
    int status = 0;
};

// The matrix as CHOLMOD's lower triangle by columns: row i of our upper triangle is column i.
cholmod_sparse* to_cholmod(const csr_matrix& m, cholmod_common* c) {
    const int64_t nnz = m.ia(m.n + 1) - 1;
    cholmod_sparse* A = cholmod_allocate_sparse(m.n, m.n, nnz, 1, 1, -1, CHOLMOD_REAL, c);
    int* p = static_cast<int*>(A->p);
    int* i = static_cast<int*>(A->i);
    double* x = static_cast<double*>(A->x);
    for (int32_t r = 0; r <= m.n; ++r) p[r] = m.ia(r + 1) - 1;
    for (int64_t k = 0; k < nnz; ++k) {
        i[k] = m.ja(k + 1) - 1;
        x[k] = m.a(k + 1);
    }
    return A;
}

// CHOLMOD's own choice of ordering (the permutation of its supernodal analysis, 1-based).
std::vector<int32_t> cholmod_ordering(const csr_matrix& m) {
    cholmod_common c;
    cholmod_start(&c);
    c.supernodal = CHOLMOD_SUPERNODAL;
    cholmod_sparse* A = to_cholmod(m, &c);
    cholmod_factor* L = cholmod_analyze(A, &c);
    std::vector<int32_t> perm(static_cast<size_t>(m.n));
    const int* P = static_cast<const int*>(L->Perm);
    for (int32_t k = 0; k < m.n; ++k) perm[static_cast<size_t>(k)] = P[k] + 1;
    std::printf("  CHOLMOD ordering: %s\n", c.method[c.selected].ordering == CHOLMOD_AMD ? "AMD"
                                            : c.method[c.selected].ordering == CHOLMOD_METIS
                                                ? "METIS"
                                                : "other");
    cholmod_free_factor(&L, &c);
    cholmod_free_sparse(&A, &c);
    cholmod_finish(&c);
    return perm;
}

cholmod_result run_cholmod(const csr_matrix& m, const std::vector<int32_t>& perm, bool relax,
                           int threads) {
    cholmod_common c;
    cholmod_start(&c);
    (void)threads;  // CHOLMOD threads through BLAS, which follows the OpenMP count
    c.supernodal = CHOLMOD_SUPERNODAL;
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_GIVEN;
    c.postorder = false;
    if (!relax) {
        c.nrelax[0] = c.nrelax[1] = c.nrelax[2] = 0;
        c.zrelax[0] = c.zrelax[1] = c.zrelax[2] = 0.0;
    }
    cholmod_sparse* A = to_cholmod(m, &c);
    std::vector<int> P(static_cast<size_t>(m.n));
    for (int32_t k = 0; k < m.n; ++k) P[static_cast<size_t>(k)] = perm[static_cast<size_t>(k)] - 1;
    cholmod_result r;
    double t0 = now();
    cholmod_factor* L = cholmod_analyze_p(A, P.data(), nullptr, 0, &c);
    r.analyze = now() - t0;
    t0 = now();
    cholmod_factorize(A, L, &c);
    r.factorize = now() - t0;
    r.status = c.status;
    r.lnz = c.lnz;
    r.xsize = static_cast<double>(L->xsize);
    r.nsuper = static_cast<int64_t>(L->nsuper);
    // log det from the supernodal diagonal: 2 sum ln L(j, j).
    const int* super = static_cast<const int*>(L->super);
    const int* pi = static_cast<const int*>(L->pi);
    const int* px = static_cast<const int*>(L->px);
    const double* x = static_cast<const double*>(L->x);
    for (size_t s = 0; s < L->nsuper; ++s) {
        const int nc = super[s + 1] - super[s], nr = pi[s + 1] - pi[s];
        for (int j = 0; j < nc; ++j) r.logdet += 2.0 * std::log(x[px[s] + j * nr + j]);
    }
    cholmod_free_factor(&L, &c);
    cholmod_free_sparse(&A, &c);
    cholmod_finish(&c);
    return r;
}
#endif

// One row of the closing table.
struct table_row {
    std::string name;
    int32_t n = 0;
    std::vector<double> ours;      // numerical factorization per thread count
    std::vector<double> cm_plain;  // CHOLMOD without relaxation per thread count
    std::vector<double> cm_relax;  // default CHOLMOD per thread count
    bool same_bits = true;         // our factor's log-determinant identical at every count
    double mf[2] = {std::nan(""), std::nan("")};  // multifrontal variants 1 and 2, one thread
};

std::vector<int> thread_counts = {1, 8};
std::vector<int> cholmod_threads = {1};

// t threads for what follows; at 1 every parallel region is inactive, CHOLMOD's loops with
// their own thread counts included, so that a 1-thread run is one.
void use_threads(int t) {
    omp_set_max_active_levels(t > 1 ? 1 : 0);
    omp_set_num_threads(t);
}
std::vector<table_row> table;

void bench_case(const char* name, const csr_matrix& m) {
    const int64_t nnz = m.ia(m.n + 1) - 1;
    std::printf("\n%s: %d equations, %lld stored entries (upper triangle)\n", name, m.n,
                static_cast<long long>(nnz));
    table_row row;
    row.name = name;
    row.n = m.n;
    std::vector<int32_t> perm;
    use_threads(1);
#ifdef QUARNEL_BENCH_CHOLMOD
    perm = cholmod_ordering(m);
#else
    perm.resize(static_cast<size_t>(m.n));
    for (int32_t k = 0; k < m.n; ++k) perm[static_cast<size_t>(k)] = k + 1;
    std::printf("  CHOLMOD not found: natural order, no reference\n");
#endif
    double logdet0 = 0.0;
    for (size_t t = 0; t < thread_counts.size(); ++t) {
        use_threads(thread_counts[t]);
        const our_result o = run_ours(m, perm);
        if (o.status_sym != 0 || o.status_num != 0) {
            std::printf("  ours: status %d / %d\n", o.status_sym, o.status_num);
            return;
        }
        std::printf(
            "  ours     %d thr  symbolic %8.3f s  numerical %8.3f s  nnz(L) %12lld  stored %12lld"
            "  supernodes %lld  maxMEM %lld  rank %d  logdet %.17e\n",
            thread_counts[t], o.symfac, o.numfac, static_cast<long long>(o.L0),
            static_cast<long long>(o.nLNZ), static_cast<long long>(o.ns),
            static_cast<long long>(o.maxMEM), o.rank, o.logdet);
        row.ours.push_back(o.numfac);
        if (t == 0) logdet0 = o.logdet;
        if (std::memcmp(&logdet0, &o.logdet, sizeof(double)) != 0) row.same_bits = false;
    }
    use_threads(1);
    for (int variant : {1, 2}) {
        if (ours_only) break;
        const mf_result r = run_multifrontal(m, perm, variant);
        if (!r.postordered) {
            std::printf("  multifrontal v%d: supernodes not postordered, not run\n", variant);
            continue;
        }
        std::printf("  multifrontal v%d 1 thr  numerical %8.3f s  status %d  rank %d\n", variant,
                    r.seconds, r.status, r.rank);
        if (r.status == 0) row.mf[variant - 1] = r.seconds;
    }
#ifdef QUARNEL_BENCH_CHOLMOD
    if (!ours_only) {
        for (bool relax : {false, true}) {
            for (int t : cholmod_threads) {
                use_threads(t);
                const cholmod_result c = run_cholmod(m, perm, relax, t);
                std::printf(
                    "  CHOLMOD %s %d thr  analyze %8.3f s  factorize %8.3f s  nnz(L) %12.0f"
                    "  stored %12.0f  supernodes %lld  status %d  logdet %.17e\n",
                    relax ? "default " : "no relax", t, c.analyze, c.factorize, c.lnz, c.xsize,
                    static_cast<long long>(c.nsuper), c.status, c.logdet);
                (relax ? row.cm_relax : row.cm_plain).push_back(c.factorize);
            }
        }
    }
#endif
    table.push_back(row);
}

void print_table() {
    std::printf(
        "\nnumerical factorization, seconds (ratio = ours / CHOLMOD at the same threads)\n");
    std::printf("%-40s %9s", "case", "eqs");
    for (int t : thread_counts) std::printf("  ours %dt", t);
    for (int t : cholmod_threads) std::printf("  noRlx %dt  ratio", t);
    for (int t : cholmod_threads) std::printf("  dflt %dt  ratio", t);
    std::printf("  same bits  mf1 1t  /ours1t  mf2 1t  /ours1t\n");
    for (const table_row& r : table) {
        std::printf("%-40s %9d", r.name.c_str(), r.n);
        for (double v : r.ours) std::printf("  %7.2f", v);
        // The ratio is taken to our time at the same thread count, when we ran at it.
        auto ours_at = [&](int t) {
            for (size_t i = 0; i < thread_counts.size(); ++i) {
                if (thread_counts[i] == t) return r.ours[i];
            }
            return std::nan("");
        };
        for (size_t t = 0; t < r.cm_plain.size(); ++t) {
            std::printf("  %8.2f  %5.2f", r.cm_plain[t],
                        ours_at(cholmod_threads[t]) / r.cm_plain[t]);
        }
        for (size_t t = 0; t < r.cm_relax.size(); ++t) {
            std::printf("  %7.2f  %5.2f", r.cm_relax[t],
                        ours_at(cholmod_threads[t]) / r.cm_relax[t]);
        }
        std::printf("  %s", r.same_bits ? "yes      " : "NO       ");
        for (double v : r.mf) std::printf("  %6.2f  %6.2f", v, v / ours_at(1));
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool big = false, single_step = false;
    int64_t equations = 100000;
    int32_t genotyped = 5000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--big") == 0) big = true;
        if (std::strcmp(argv[i], "--single-step") == 0) single_step = true;
        if (std::strcmp(argv[i], "--ours-only") == 0) ours_only = true;
        if (std::strcmp(argv[i], "--equations") == 0 && i + 1 < argc) {
            equations = std::atoll(argv[++i]);
        }
        if (std::strcmp(argv[i], "--genotyped") == 0 && i + 1 < argc) {
            genotyped = std::atoi(argv[++i]);
        }
        const bool ours = std::strcmp(argv[i], "--threads") == 0;
        if ((ours || std::strcmp(argv[i], "--cholmod-threads") == 0) && i + 1 < argc) {
            std::vector<int>& v = ours ? thread_counts : cholmod_threads;
            v.clear();
            for (const char* p = argv[++i]; *p;) {
                v.push_back(std::max(1, std::atoi(p)));
                while (*p && *p != ',') ++p;
                if (*p == ',') ++p;
            }
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("supernodal factorization of two-trait MME, threads");
    for (int t : thread_counts) std::printf(" %d", t);
    std::printf("\n");
    if (single_step) {
        bench_case("single-step-like MME", mme(equations, genotyped, 3));
    } else {
        bench_case("MME", mme(equations, 0, 1));
        if (big) {
            bench_case("MME 10^6", mme(1000000, 0, 2));
            bench_case("single-step-like MME, 5000 genotyped", mme(equations, 5000, 3));
        }
    }
    print_table();
    return 0;
}
