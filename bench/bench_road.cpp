// Phase-by-phase times and peak memory of an evaluation round on a generated population: the
// program's own steps on the default road and on the supernodal road, and CHOLMOD on the dump.
//
//   bench_road [options] [ANIMALS...]                  (default: 10000 100000)
//     --roads LIST         comma-separated, of default, kelpo, cholmod (default: all three)
//     --generations G      generations of the pedigree (default 8)
//     --animals-per-herd K one herd per K animals, at least 10 herds (default 400)
//     --sire-fraction F    sires per generation as a fraction of its males (default 0.05)
//     --seed S             seed of the population (default 20240601)
//     --ridge R            CHOLMOD only: adds R to every diagonal element (default 0)
//     --analyze-only       CHOLMOD only: the symbolic analyses alone (size and flops of L)
//     --max-memory GIB     address-space limit of each road (default: half the memory)
//     --folder PREFIX      scratch folders are PREFIX<ANIMALS> (default bench_road_)
//     --refactor-threads LIST  program roads: after the round, the numerical factorization again
//                          at each thread count of LIST (e.g. 1,8; wall seconds), each followed
//                          by the solve, whose solution must be the same bytes at every count
//     --cholmod-threads LIST  cholmod road: one child per thread count of LIST, with
//                          OMP_NUM_THREADS and OMP_THREAD_LIMIT set to it (default: one child
//                          under the driver's own settings)
//     --genotyped N        program roads: a single-step round, the youngest N animals
//                          gene-dropped and "OPTION SNP_file genotypes.snp" added to the
//                          parameter file (default 0: no genotypes)
//     --markers M          markers of the gene drop (default 10000)
//   Threads: OMP_NUM_THREADS (also set as OMP_THREAD_LIMIT for the children, which holds
//   CHOLMOD's own loops to it). Each road of each size runs in a child process of its own, so that
//   its peak memory (VmHWM) is its own; the children print their phases as they go and the
//   driver ends with one table per road. The roads of one size share a scratch folder:
//     default   the program's set-up, one round on the sparse package's own core, the dump of
//               the round's left-hand side ("xx_ija4.bin") and the core's permutation
//     kelpo     the same with the package handing its work to the supernodal solver
//               (use_kelpo), with the solver's own step times, the dump and its permutation
//     cholmod   CHOLMOD's supernodal factorization of the dumped matrix with the permutations
//               found in the folder, without and with supernode relaxation, and with its own
//               ordering; needs the dump of an earlier default or kelpo road (with --genotyped,
//               the single-step round's equations, the dense block of the genotyped animals
//               included)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/cmdline.h"
#include "base/console.h"
#include "base/records.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/units.h"
#include "genomic/setup/setup_driver.h"
#include "genomic/state/genomic_state.h"
#include "main/evaluation.h"
#include "model/structures.h"
#include "popgen/gene_drop.h"
#include "popgen/popgen.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixer4.h"
#include "supernodal/driver/kelpo_module.h"

#ifdef QUARNEL_BENCH_CHOLMOD
#include <cholmod.h>
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---- clocks, memory, machine ------------------------------------------------------------

double wall_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU seconds of the whole process, all threads.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A "VmXXX:" figure of /proc/self/status in KiB, 0 when absent.
long status_kib(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t len = std::strlen(key);
    while (std::getline(f, line)) {
        if (line.compare(0, len, key) == 0 && line.size() > len && line[len] == ':') {
            return std::atol(line.c_str() + len + 1);
        }
    }
    return 0;
}
long peak_kib() { return status_kib("VmHWM"); }

// Starts a new peak: VmHWM falls back to the current resident size.
[[maybe_unused]] void reset_peak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string threads_text() {
    const char* t = std::getenv("OMP_NUM_THREADS");
    return t ? t : "unset";
}

// ---- what a child records ------------------------------------------------------------------

// Rows of a road's results file: "T key wall cpu peak_kib" for a timed phase, "I key value" for
// a figure. The driver reads them back for its tables.
class results {
  public:
    explicit results(const std::string& path) : f_(path) {}
    void phase(const std::string& key, double wall, double cpu, long peak) {
        std::printf("  %-34s %10.3f s wall %10.3f s cpu %9.1f MiB peak\n", key.c_str(), wall, cpu,
                    peak / 1024.0);
        f_ << "T\t" << key << '\t' << wall << '\t' << cpu << '\t' << peak << '\n';
        f_.flush();
    }
    void figure(const std::string& key, double value) {
        std::printf("  %-34s %14.6g\n", key.c_str(), value);
        f_ << "I\t" << key << '\t' << value << '\n';
        f_.flush();
    }

  private:
    std::ofstream f_;
};

// Times `step` in wall and CPU seconds and records it with the peak memory so far.
template <class F>
void timed(results& out, const std::string& key, F&& step) {
    const double w0 = wall_now(), c0 = cpu_now();
    step();
    out.phase(key, wall_now() - w0, cpu_now() - c0, peak_kib());
}

// ---- the matrix --------------------------------------------------------------------------

// y = A x for the upper triangle by rows (1-based), the symmetric matrix it stands for.
std::vector<double> symmetric_product(int32_t n, const int32_t* ia, const int32_t* ja,
                                      const double* a, const double* x) {
    std::vector<double> y(static_cast<size_t>(n), 0.0);
    for (int32_t i = 0; i < n; ++i) {
        for (int64_t k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const int32_t j = ja[k] - 1;
            y[i] += a[k] * x[j];
            if (j != i) y[j] += a[k] * x[i];
        }
    }
    return y;
}

// ||A x - b|| / ||b||.
double relative_residual(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                         const double* x, const double* b) {
    const std::vector<double> y = symmetric_product(n, ia, ja, a, x);
    double r = 0.0, s = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        r += (y[i] - b[i]) * (y[i] - b[i]);
        s += b[i] * b[i];
    }
    return s > 0.0 ? std::sqrt(r / s) : std::sqrt(r);
}

// FNV-1a over bytes: equal sums on two roads show that they solved the same left-hand side.
uint64_t fnv1a(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The checksum of a round's equations: compressed left-hand side and right-hand side.
uint64_t equations_checksum(const quarnel::main_equations& eq) {
    const quarnel::sparse_ija& A = eq.lhs_ija;
    uint64_t h = fnv1a(A.ia.data(), sizeof(int32_t) * A.ia.size());
    h = fnv1a(A.ja.data(), sizeof(int32_t) * A.ja.size(), h);
    h = fnv1a(A.a.data(), sizeof(double) * A.a.size(), h);
    return fnv1a(eq.rhs.data(), sizeof(double) * eq.rhs.size(), h);
}

void write_permutation(const std::string& path, const quarnel::Vec<int32_t>& perm) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    for (int64_t k = 1; k <= perm.size(); ++k) std::fprintf(f, "%d\n", perm(k));
    std::fclose(f);
}

[[maybe_unused]] std::vector<int32_t> read_permutation(const std::string& path) {
    std::vector<int32_t> perm;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return perm;
    int v = 0;
    while (std::fscanf(f, "%d", &v) == 1) perm.push_back(v);
    std::fclose(f);
    return perm;
}

// ---- the program's road ---------------------------------------------------------------------

const char* const dump_file = "xx_ija4.bin";

// One round of the program on `par` in the current folder, phase by phase, on the default road
// or (kelpo) the supernodal road. The program's console goes to ROAD.log.
int program_road(const std::string& road, const std::string& par,
                 const std::vector<int>& refactor_threads) {
    using namespace quarnel;
    const bool kelpo = road == "kelpo";
    results out("results_" + road + ".txt");
    std::setlocale(LC_ALL, "C");
    flush_denormals();
    const char* argv[] = {"quarnel", par.c_str()};
    set_command_line(2, argv);
    tornixe().use_kelpo = kelpo;

    std::string log;
    int status = 0;
    {
        console_capture capture;
        try {
            main_equations eq;
            model_description& m = model_desc;
            bool genomic_first = true;
            double cpu_slots[4] = {0, 0, 0, 0};  // core: ordering, symbolic, numeric, solve
            auto core_slots = [&](double* v) {
                const tornix_record& rec = tornix_core().record;
                v[0] = rec.get_real(slot_ordering_time);
                v[1] = rec.get_real(slot_symbolic_time);
                v[2] = rec.get_real(slot_numeric_time);
                v[3] = rec.get_real(slot_solve_time);
            };
            const double round_w0 = wall_now(), round_c0 = cpu_now();
            timed(out, "set-up", [&] { set_up_evaluation("bench_road", eq); });
            // A second round's build follows the round, so the first keeps its rows as a run of
            // several rounds does.
            keep_round_rows(eq);
            eq.round = 1;
            const double build_w0 = wall_now(), build_c0 = cpu_now();
            // The single-step set-up runs once, inside the first round's build; it is timed on
            // its own here (just before that build, on the additive effect's pedigree unit).
            if (genomic().opt.H_method == 3) {
                for (int32_t e = 1; e <= m.neff; ++e) {
                    if (!is_additive_type(m.random_type(e))) continue;
                    timed(out, "genomic set-up (first round)", [&] { setup_genomic(e, 50 + e); });
                    genomic_first = false;
                    break;
                }
            }
            timed(out, "build lhs (hash)", [&] { build_round_equations(m, eq, genomic_first); });
            timed(out, "convert to IJA", [&] { convert_round_equations(eq); });
            // The package's own dump of the round's equations, before the factorization, so that
            // CHOLMOD can look at a large matrix while the package is still factorizing it.
            const double round_pause = wall_now(), round_pause_cpu = cpu_now();
            timed(out, "dump (not in the round)", [&] {
                TORNIXER4("dump", eq.lhs_ija, {.RS8 = strided_ref<const double>(eq.rhs)});
            });
            const double paused = wall_now() - round_pause,
                         paused_cpu = cpu_now() - round_pause_cpu;
            core_slots(cpu_slots);
            timed(out, "factorize", [&] { factorize_round(m, eq); });
            double after[4];
            core_slots(after);
            const kelpo_module_state& km = kelpo_module();
            auto slot_row = [&](const char* key, int cpu_slot, int core_index) {
                if (kelpo) {
                    out.phase(key, km.kelpo_real_params(cpu_slot + 1),
                              km.kelpo_real_params(cpu_slot), peak_kib());
                } else {
                    // The core keeps processor seconds only; it runs on one thread.
                    const double c = after[core_index] - cpu_slots[core_index];
                    out.phase(key, c, c, peak_kib());
                }
            };
            slot_row("  ordering (package)", RP_TIME_ORDERING, 0);
            slot_row("  symbolic (package)", RP_TIME_SYMFAC, 1);
            slot_row("  numeric (package)", RP_TIME_NUMFAC, 2);
            core_slots(cpu_slots);
            timed(out, "solve", [&] { solve_round(model_desc, eq); });
            core_slots(after);
            slot_row("  solve (package)", RP_TIME_SOLVE, 3);
            out.phase("round (build .. solve)", wall_now() - build_w0 - paused,
                      cpu_now() - build_c0 - paused_cpu, peak_kib());
            out.phase("set-up + round", wall_now() - round_w0 - paused,
                      cpu_now() - round_c0 - paused_cpu, peak_kib());

            sparse_ija& A = eq.lhs_ija;
            out.figure("equations", A.n);
            out.figure("stored entries of A (upper)", static_cast<double>(A.nel));
            // Shows that the round was single-step: the set-up read the genotypes.
            if (genomic().opt.H_method != 0) {
                out.figure("genotyped animals (single-step)", genomic().data.n_genotyped);
                out.figure("markers (single-step)", genomic().data.n_markers);
            }
            if (kelpo) {
                out.figure("entries of L (with diagonal)",
                           static_cast<double>(km.kelpo_int_params(IP_NL)));
                out.figure("values stored in the factor",
                           static_cast<double>(km.kelpo_int_params(IP_NLNZ)));
                out.figure("supernodes", static_cast<double>(km.kelpo_int_params(IP_NS)));
                out.figure("rank", static_cast<double>(km.kelpo_int_params(IP_RANK)));
            } else {
                out.figure("entries of L (with diagonal)",
                           A.n + static_cast<double>(tornix_core().record.get_int(slot_maxlnz)));
                out.figure("rank", tornixe().last_rank);
            }
            out.figure("relative residual of the solve",
                       relative_residual(A.n, A.ia.data(), A.ja.data(), A.a.data(),
                                         eq.solution.data(), eq.rhs.data()));
            std::printf("  left-hand side checksum %016llx (equal on every road)\n",
                        static_cast<unsigned long long>(equations_checksum(eq)));

            // The package's permutation, for CHOLMOD to use.
            Vec<int32_t> perm(A.n);
            TORNIXER4("perm", A, {.PERM = strided_ref<int32_t>(perm)});
            write_permutation("perm_" + road + ".txt", perm);
            // The round's numerical step again (the ordering and the structure are kept) at
            // each thread count, wall-clock, on the same equations; the solutions must agree to
            // the byte.
            uint64_t first_solution = 0;
            for (size_t r = 0; r < refactor_threads.size(); ++r) {
                const int t = refactor_threads[r];
                omp_set_threads(t);
                double before[4], after2[4];
                core_slots(before);
                const double w0 = wall_now();
                factorize_round(m, eq);
                const double w = wall_now() - w0;
                core_slots(after2);
                solve_round(model_desc, eq);
                const uint64_t hs = fnv1a(eq.solution.data(), sizeof(double) * eq.solution.size());
                if (r == 0) first_solution = hs;
                const std::string key = "numeric again, " + std::to_string(t) + " threads";
                out.phase(key, w, after2[2] - before[2], peak_kib());
                if (kelpo) {
                    out.phase("  numeric (package), " + std::to_string(t) + " threads",
                              km.kelpo_real_params(RP_TIME_NUMFAC + 1),
                              km.kelpo_real_params(RP_TIME_NUMFAC), peak_kib());
                }
                std::printf("  %s: wall %.3f s (ordering %.3f s), solution checksum %016llx%s\n",
                            key.c_str(), w, after2[0] - before[0],
                            static_cast<unsigned long long>(hs),
                            hs == first_solution ? "" : "  DIFFERS");
            }
            if (kelpo) {
                // The sparse inverse that standard errors need, on the same factor; it takes
                // the place of the matrix's values, so it comes last.
                timed(out, "sparse inverse (not in the round)", [&] { TORNIXER4("inverse", A); });
                out.phase("  sparse inverse (package)", km.kelpo_real_params(RP_TIME_SPINV + 1),
                          km.kelpo_real_params(RP_TIME_SPINV), peak_kib());
            }
            // The second round's equations (the threshold terms at the first round's solution),
            // built and converted after everything else (the round's matrix is then spent).
            eq.round = 2;
            timed(out, "build lhs, round 2", [&] { build_round_equations(m, eq, genomic_first); });
            timed(out, "convert to IJA, round 2", [&] { convert_round_equations(eq); });
            std::printf("  round 2 left-hand side checksum %016llx\n",
                        static_cast<unsigned long long>(equations_checksum(eq)));
            out.figure("peak memory MiB (VmHWM)", peak_kib() / 1024.0);
            out.figure("threads of the process", static_cast<double>(status_kib("Threads")));
        } catch (const stop_error& e) {
            status = e.status == 0 ? 0 : 1;
        } catch (const std::bad_alloc&) {
            std::printf("  out of memory within the limit (--max-memory)\n");
            status = 1;
        }
        log = capture.text();
    }
    std::ofstream(road + ".log") << log;
    if (status != 0) std::printf("  the program stopped; its console is in %s.log\n", road.c_str());
    return status;
}

// ---- CHOLMOD on the dump ----------------------------------------------------------------------

// The dumped equations: upper triangle by rows, 1-based, and the right-hand side.
struct dumped_matrix {
    int32_t n = 0, nel = 0;
    std::vector<int32_t> ia, ja;
    std::vector<double> a, rhs;
};

bool read_dump(const std::string& path, dumped_matrix& m) {
    using namespace quarnel;
    int ios = 0;
    const int unit = open_new_unit(path, {file_status::old, file_form::unformatted}, &ios);
    if (ios != 0) return false;
    char tag[4];
    int32_t head[6];
    bool ok = read_record_array(unit, tag, 4) == iostat_ok &&
              read_record_array(unit, head, 6) == iostat_ok && std::memcmp(tag, "ija4", 4) == 0;
    if (ok) {
        m.n = head[0];
        m.nel = head[1];
        m.ia.resize(static_cast<size_t>(m.n) + 1);
        m.ja.resize(static_cast<size_t>(m.nel));
        m.a.resize(static_cast<size_t>(m.nel));
        ok = read_record_array(unit, m.ia.data(), m.ia.size()) == iostat_ok &&
             read_record_array(unit, m.ja.data(), m.ja.size()) == iostat_ok &&
             read_record_array(unit, m.a.data(), m.a.size()) == iostat_ok;
        if (ok && head[5] == 8) {
            m.rhs.resize(static_cast<size_t>(m.n));
            ok = read_record_array(unit, m.rhs.data(), m.rhs.size()) == iostat_ok;
        }
    }
    close_unit(unit);
    if (ok && m.rhs.empty()) m.rhs.assign(static_cast<size_t>(m.n), 1.0);
    return ok;
}

#ifdef QUARNEL_BENCH_CHOLMOD
// Row i of the upper triangle by rows is column i of the lower triangle by columns.
cholmod_sparse* to_cholmod(const dumped_matrix& m, double ridge, cholmod_common* c) {
    cholmod_sparse* A = cholmod_l_allocate_sparse(m.n, m.n, m.nel, 0, 1, -1, CHOLMOD_REAL, c);
    auto* p = static_cast<SuiteSparse_long*>(A->p);
    auto* i = static_cast<SuiteSparse_long*>(A->i);
    auto* x = static_cast<double*>(A->x);
    for (int32_t r = 0; r <= m.n; ++r) p[r] = m.ia[static_cast<size_t>(r)] - 1;
    for (int32_t r = 0; r < m.n; ++r) {
        for (int64_t k = p[r]; k < p[r + 1]; ++k) {
            i[k] = m.ja[static_cast<size_t>(k)] - 1;
            x[k] = m.a[static_cast<size_t>(k)] + (i[k] == r ? ridge : 0.0);
        }
    }
    return A;
}

// One CHOLMOD factorization: the analysis (with the given permutation, 1-based, or CHOLMOD's own
// ordering when empty), the numerical factorization and one solve, each timed with its peak.
void cholmod_variant(results& out, const std::string& name, const dumped_matrix& m,
                     const std::vector<int32_t>& perm, bool relax, double ridge,
                     bool analyze_only) {
    cholmod_common c;
    cholmod_l_start(&c);
    c.supernodal = CHOLMOD_SUPERNODAL;
    if (!perm.empty()) {
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_GIVEN;
        c.postorder = false;
    }
    if (!relax) {
        c.nrelax[0] = c.nrelax[1] = c.nrelax[2] = 0;
        c.zrelax[0] = c.zrelax[1] = c.zrelax[2] = 0.0;
    }
    std::printf(" CHOLMOD %s\n", name.c_str());
    reset_peak();
    cholmod_sparse* A = to_cholmod(m, ridge, &c);
    std::vector<SuiteSparse_long> P(perm.begin(), perm.end());
    for (auto& v : P) v -= 1;
    cholmod_factor* L = nullptr;
    timed(out, name + ": analyze", [&] {
        L = P.empty() ? cholmod_l_analyze(A, &c) : cholmod_l_analyze_p(A, P.data(), nullptr, 0, &c);
    });
    if (L == nullptr) {
        out.figure(name + ": analyze failed, status", c.status);
        cholmod_l_free_sparse(&A, &c);
        cholmod_l_finish(&c);
        return;
    }
    if (P.empty()) {
        const int ord = c.method[c.selected].ordering;
        std::printf("  ordering chosen: %s\n", ord == CHOLMOD_AMD      ? "AMD"
                                               : ord == CHOLMOD_METIS  ? "METIS"
                                               : ord == CHOLMOD_NESDIS ? "NESDIS"
                                                                       : "other");
    }
    const double flops = c.fl;
    if (analyze_only) {
        out.figure(name + ": entries of L", c.lnz);
        out.figure(name + ": values stored", static_cast<double>(L->xsize));
        out.figure(name + ": GFLOP of the numeric step", flops * 1e-9);
        cholmod_l_free_factor(&L, &c);
        cholmod_l_free_sparse(&A, &c);
        cholmod_l_finish(&c);
        return;
    }
    double factor_wall = 0.0;
    {
        const double w0 = wall_now(), c0 = cpu_now();
        cholmod_l_factorize(A, L, &c);
        factor_wall = wall_now() - w0;
        out.phase(name + ": numeric", factor_wall, cpu_now() - c0, peak_kib());
    }
    if (c.status != CHOLMOD_OK || L->minor < L->n) {
        out.figure(name + ": not positive definite at column", static_cast<double>(L->minor + 1));
        std::printf("  (rerun with --ridge R to add R to the diagonal)\n");
    } else {
        cholmod_dense* b = cholmod_l_allocate_dense(m.n, 1, m.n, CHOLMOD_REAL, &c);
        std::copy(m.rhs.begin(), m.rhs.end(), static_cast<double*>(b->x));
        cholmod_dense* x = nullptr;
        timed(out, name + ": solve", [&] { x = cholmod_l_solve(CHOLMOD_A, L, b, &c); });
        // The residual is against the dumped matrix, without a ridge.
        out.figure(name + ": relative residual",
                   relative_residual(m.n, m.ia.data(), m.ja.data(), m.a.data(),
                                     static_cast<const double*>(x->x), m.rhs.data()));
        cholmod_l_free_dense(&x, &c);
        cholmod_l_free_dense(&b, &c);
    }
    out.figure(name + ": entries of L", c.lnz);
    out.figure(name + ": values stored", static_cast<double>(L->xsize));
    out.figure(name + ": supernodes", static_cast<double>(L->nsuper));
    out.figure(name + ": GFLOP/s numeric", flops / std::max(factor_wall, 1e-9) * 1e-9);
    out.figure(name + ": peak MiB (VmHWM)", peak_kib() / 1024.0);
    cholmod_l_free_factor(&L, &c);
    cholmod_l_free_sparse(&A, &c);
    cholmod_l_finish(&c);
}
#endif

int cholmod_road(const std::string& tag, double ridge, [[maybe_unused]] bool analyze_only) {
    results out("results_" + tag + ".txt");
    dumped_matrix m;
    const double w0 = wall_now(), c0 = cpu_now();
    if (!read_dump(dump_file, m)) {
        std::printf("  no readable %s here: run the default or the kelpo road first\n", dump_file);
        return 1;
    }
    out.phase("read the dump", wall_now() - w0, cpu_now() - c0, peak_kib());
    out.figure("equations", m.n);
    out.figure("stored entries of A (upper)", m.nel);
    if (ridge != 0.0) std::printf("  ridge %g added to every diagonal element\n", ridge);
#ifdef QUARNEL_BENCH_CHOLMOD
    for (const char* road : {"kelpo", "default"}) {
        const std::vector<int32_t> perm = read_permutation(std::string("perm_") + road + ".txt");
        if (perm.size() != static_cast<size_t>(m.n)) continue;
        for (bool relax : {false, true}) {
            cholmod_variant(out, std::string(road) + " order, " + (relax ? "relaxed" : "no relax"),
                            m, perm, relax, ridge, analyze_only);
        }
    }
    cholmod_variant(out, "own order, relaxed", m, {}, true, ridge, analyze_only);
    out.figure("threads of the process", static_cast<double>(status_kib("Threads")));
    return 0;
#else
    std::printf("  CHOLMOD was not found when the bench was built\n");
    return 1;
#endif
}

// ---- the driver --------------------------------------------------------------------------------

struct options {
    std::vector<int32_t> sizes;
    std::vector<std::string> roads = {"default", "kelpo", "cholmod"};
    int32_t generations = 8;
    int32_t animals_per_herd = 400;
    double sire_fraction = 0.05;
    uint64_t seed = 20240601;
    double ridge = 0.0;
    bool analyze_only = false;
    double max_memory_gib = 0.0;  // address-space limit of a child; 0: half the machine's memory
    std::string prefix = "bench_road_";
    std::vector<int> refactor_threads;  // program roads: numeric step again at these counts
    std::vector<int> cholmod_threads;   // cholmod road: one child per count
    int32_t genotyped = 0;              // program roads: single-step with this many genotyped
    int32_t markers = 10000;            // markers of their gene drop
    std::string tag;                    // child: stem of its results file (default: the road)
};

// The stem of a road's results file: the cholmod road run at `threads` threads is one of its own.
std::string results_tag(const std::string& road, int threads) {
    return threads > 0 ? road + "_" + std::to_string(threads) : road;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep)) {
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Runs this program as a child in `folder` for one road, with OMP_NUM_THREADS and
// OMP_THREAD_LIMIT set to `threads` when positive; returns its exit status.
int run_child(const std::string& folder, const std::string& road, const options& o,
              int threads = 0) {
    // The running program itself, also when its file has been rebuilt meanwhile.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    if (!fs::exists(self)) self = "/proc/self/exe";
    const std::string ridge = std::to_string(o.ridge);
    std::vector<std::string> args = {self, "--child", road, folder, "--ridge", ridge};
    if (o.analyze_only) args.push_back("--analyze-only");
    if (threads > 0) {
        args.push_back("--tag");
        args.push_back(results_tag(road, threads));
    }
    args.push_back("--max-memory");
    args.push_back(std::to_string(o.max_memory_gib));
    if (!o.refactor_threads.empty()) {
        std::string list;
        for (const int t : o.refactor_threads)
            list += (list.empty() ? "" : ",") + std::to_string(t);
        args.push_back("--refactor-threads");
        args.push_back(list);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (threads > 0 &&
            (v.rfind("OMP_NUM_THREADS=", 0) == 0 || v.rfind("OMP_THREAD_LIMIT=", 0) == 0)) {
            continue;
        }
        env_text.push_back(v);
    }
    if (threads > 0) {
        env_text.push_back("OMP_NUM_THREADS=" + std::to_string(threads));
        env_text.push_back("OMP_THREAD_LIMIT=" + std::to_string(threads));
    }
    std::vector<char*> env;
    for (auto& v : env_text) env.push_back(v.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    std::printf("  [%s: exit %d, max resident %.1f MiB, load %s]\n", road.c_str(),
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, ru.ru_maxrss / 1024.0,
                load_average().c_str());
    std::fflush(stdout);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct result_row {
    bool timed = false;
    double wall = 0, cpu = 0, value = 0;
    long peak = 0;
};

// The rows of a results file in their order.
std::vector<std::pair<std::string, result_row>> read_results(const std::string& path) {
    std::vector<std::pair<std::string, result_row>> rows;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        const std::vector<std::string> p = split(line, '\t');
        result_row r;
        if (p.size() == 5 && p[0] == "T") {
            r.timed = true;
            r.wall = std::atof(p[2].c_str());
            r.cpu = std::atof(p[3].c_str());
            r.peak = std::atol(p[4].c_str());
        } else if (p.size() == 3 && p[0] == "I") {
            r.value = std::atof(p[2].c_str());
        } else {
            continue;
        }
        rows.emplace_back(p[1], r);
    }
    return rows;
}

// One table per road: its rows, a column per size with "wall / cpu" seconds or the figure.
void print_tables(const options& o) {
    // (title, results stem, threads of a cholmod child) of every table.
    std::vector<std::tuple<std::string, std::string, int>> tables;
    for (const std::string& road : o.roads) {
        if (road == "cholmod" && !o.cholmod_threads.empty()) {
            for (const int t : o.cholmod_threads) {
                tables.emplace_back(road + " road, " + std::to_string(t) + " threads",
                                    results_tag(road, t), t);
            }
        } else {
            tables.emplace_back(road + " road", road, 0);
        }
    }
    for (const auto& [title, tag, threads] : tables) {
        std::vector<std::string> keys;
        std::map<std::pair<std::string, int32_t>, result_row> cells;
        for (int32_t n : o.sizes) {
            for (const auto& [key, row] :
                 read_results(o.prefix + std::to_string(n) + "/results_" + tag + ".txt")) {
                if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
                cells[{key, n}] = row;
            }
        }
        if (keys.empty()) continue;
        std::printf("\n%s (seconds wall / cpu)\n%-38s", title.c_str(), "animals");
        for (int32_t n : o.sizes) std::printf(" %22d", n);
        std::printf("\n");
        for (const std::string& key : keys) {
            std::printf("%-38s", key.c_str());
            for (int32_t n : o.sizes) {
                const auto it = cells.find({key, n});
                char cell[64] = "-";
                if (it != cells.end() && it->second.timed) {
                    std::snprintf(cell, sizeof cell, "%9.3f / %9.3f", it->second.wall,
                                  it->second.cpu);
                } else if (it != cells.end()) {
                    std::snprintf(cell, sizeof cell, "%.6g", it->second.value);
                }
                std::printf(" %22s", cell);
            }
            std::printf("\n");
        }
    }
    // The supernodal numerical factorization against CHOLMOD's on the same matrix and order.
    for (int32_t n : o.sizes) {
        const std::string folder = o.prefix + std::to_string(n);
        const std::vector<std::pair<std::string, result_row>> kelpo_rows =
            read_results(folder + "/results_kelpo.txt");
        // Ours at `threads` (the repeated step at that count; 0: the round's own step).
        auto ours_at = [&](int threads) {
            const std::string want =
                threads > 0 ? "  numeric (package), " + std::to_string(threads) + " threads"
                            : "  numeric (package)";
            for (const auto& [key, row] : kelpo_rows) {
                if (key == want) return row.wall;
            }
            return 0.0;
        };
        for (const auto& [title, tag, threads] : tables) {
            if (tag.rfind("cholmod", 0) != 0) continue;
            const double ours = ours_at(threads);
            if (ours <= 0.0) continue;
            for (const auto& [key, row] : read_results(folder + "/results_" + tag + ".txt")) {
                if (key.rfind("kelpo order", 0) != 0 ||
                    key.find(": numeric") == std::string::npos) {
                    continue;
                }
                const std::string variant = key.substr(13, key.find(':') - 13);
                if (threads > 0) {
                    std::printf(
                        "%d animals, %d threads: supernodal numeric / CHOLMOD numeric (%s) = "
                        "%.3f / %.3f = %.2f\n",
                        n, threads, variant.c_str(), ours, row.wall, ours / row.wall);
                } else {
                    std::printf("%d animals: supernodal numeric / CHOLMOD numeric (%s) = %.2f\n", n,
                                variant.c_str(), ours / row.wall);
                }
            }
        }
    }
}

int driver(const options& o) {
    // CHOLMOD's own parallel loops take a fixed number of threads whatever OMP_NUM_THREADS says;
    // a thread limit holds them to the count the run asks for (inherited by the children).
    const char* threads = std::getenv("OMP_NUM_THREADS");
    if (threads != nullptr && std::getenv("OMP_THREAD_LIMIT") == nullptr) {
        setenv("OMP_THREAD_LIMIT", threads, 1);
    }
    std::printf("bench_road: OMP_NUM_THREADS=%s, %ld processors, load %s\n", threads_text().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), load_average().c_str());
    for (int32_t n : o.sizes) {
        const std::string folder = o.prefix + std::to_string(n);
        fs::create_directories(folder);
        quarnel::popgen::population_params p;
        p.animals = n;
        p.generations = o.generations;
        p.herds = std::max(10, n / o.animals_per_herd);
        p.sire_fraction = o.sire_fraction;
        p.seed = o.seed;
        const double w0 = wall_now();
        const quarnel::popgen::population pop = quarnel::popgen::generate(p);
        quarnel::popgen::write_population(pop, folder, 1);
        // A dump or a permutation of an earlier run must not stand in for this population's.
        const bool program_roads = std::any_of(o.roads.begin(), o.roads.end(),
                                               [](const std::string& r) { return r != "cholmod"; });
        if (program_roads) {
            for (const char* f : {"xx_ija4.bin", "perm_default.txt", "perm_kelpo.txt"}) {
                fs::remove(fs::path(folder) / f);
            }
        }
        std::printf("\n== %d animals, %d generations, %d herd-years, %d groups: %s (%.1f s)\n", n,
                    o.generations, pop.herd_years, pop.groups, folder.c_str(), wall_now() - w0);
        if (o.genotyped > 0 && program_roads) {
            const double g0 = wall_now();
            const quarnel::popgen::gene_drop_result gd = quarnel::popgen::write_genotyped_case(
                pop, o.genotyped, o.markers, folder, "animal.par", "animal.par");
            std::printf(
                "   single-step: the youngest %zu animals genotyped on %d markers (%.1f s)\n",
                gd.genotyped.size(), gd.markers, wall_now() - g0);
        }
        std::fflush(stdout);
        for (const std::string& road : o.roads) {
            if (road == "cholmod" && !o.cholmod_threads.empty()) {
                for (const int t : o.cholmod_threads) run_child(folder, road, o, t);
            } else {
                run_child(folder, road, o);
            }
        }
    }
    print_tables(o);
    return 0;
}

int child(const std::string& road, const std::string& folder, const options& o) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The machine has no swap and is shared: a road that outgrows its limit fails on its own
    // allocation instead of waking the kernel's out-of-memory killer.
    const double gib = o.max_memory_gib > 0.0
                           ? o.max_memory_gib
                           : 0.5 * static_cast<double>(sysconf(_SC_PHYS_PAGES)) *
                                 static_cast<double>(sysconf(_SC_PAGESIZE)) / 1073741824.0;
    const rlim_t bytes = static_cast<rlim_t>(gib * 1073741824.0);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    fs::current_path(folder);
    std::printf("\n-- %s road in %s (OMP_NUM_THREADS=%s, load %s, address space %.1f GiB)\n",
                road.c_str(), folder.c_str(), threads_text().c_str(), load_average().c_str(), gib);
    if (road == "cholmod")
        return cholmod_road(o.tag.empty() ? road : o.tag, o.ridge, o.analyze_only);
    return program_road(road, "animal.par", o.refactor_threads);
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    std::string child_road, child_folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--child" && i + 2 < argc) {
            child_road = argv[++i];
            child_folder = argv[++i];
        } else if (a == "--roads" && more) {
            o.roads = split(argv[++i], ',');
        } else if (a == "--generations" && more) {
            o.generations = std::atoi(argv[++i]);
        } else if (a == "--animals-per-herd" && more) {
            o.animals_per_herd = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--sire-fraction" && more) {
            o.sire_fraction = std::atof(argv[++i]);
        } else if (a == "--seed" && more) {
            o.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--ridge" && more) {
            o.ridge = std::atof(argv[++i]);
        } else if (a == "--max-memory" && more) {
            o.max_memory_gib = std::atof(argv[++i]);
        } else if (a == "--analyze-only") {
            o.analyze_only = true;
        } else if (a == "--refactor-threads" && more) {
            for (const std::string& t : split(argv[++i], ',')) {
                o.refactor_threads.push_back(std::max(1, std::atoi(t.c_str())));
            }
        } else if (a == "--cholmod-threads" && more) {
            for (const std::string& t : split(argv[++i], ',')) {
                o.cholmod_threads.push_back(std::max(1, std::atoi(t.c_str())));
            }
        } else if (a == "--genotyped" && more) {
            o.genotyped = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--markers" && more) {
            o.markers = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--tag" && more) {
            o.tag = argv[++i];
        } else if (a == "--folder" && more) {
            o.prefix = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            o.sizes.push_back(std::atoi(a.c_str()));
        } else {
            std::fprintf(stderr, "bench_road: unknown or incomplete option %s\n", a.c_str());
            return 2;
        }
    }
    for (const std::string& r : o.roads) {
        if (r != "default" && r != "kelpo" && r != "cholmod") {
            std::fprintf(stderr, "bench_road: unknown road %s\n", r.c_str());
            return 2;
        }
    }
    if (!child_road.empty()) return child(child_road, child_folder, o);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (o.sizes.empty()) o.sizes = {10000, 100000};
    return driver(o);
}
