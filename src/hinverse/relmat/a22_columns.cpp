// A22 and its APY blocks from Colleau columns of A, in memory or on caller-opened units.
#include "hinverse/relmat/a22_columns.h"

#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/region_exception.h"
#include "base/stop.h"
#include "base/units.h"
#include "pedigree/colleau.h"

namespace quarnel {

void mendelian_sampling_factors(int32_t n, MatRef<const int32_t> ped, std::span<const double> F,
                                bool with_metafounders, Vec<double>& d) {
    const int64_t nf = static_cast<int64_t>(F.size());
    const auto f_at = [&](int32_t code) { return code >= 0 && code < nf ? F[code] : 0.0; };
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t s = ped(1, i), t = ped(2, i);
        if (with_metafounders) {
            d(i) = 0.5 - (f_at(s) + f_at(t)) * 0.25;
        } else {
            // A code outside 1..n is an unknown parent (group codes too): its F counts 0.
            const bool ks = s >= 1 && s <= n, kt = t >= 1 && t <= n;
            const double k = 2.0 + (ks ? 0.0 : 1.0) + (kt ? 0.0 : 1.0);
            d(i) = (k - (ks ? F[s] : 0.0) - (kt ? F[t] : 0.0)) * 0.25;
        }
    }
}

void print_progress(double interval, double start, double& last, double& now,
                    const int32_t* count) {
    now = omp_get_wtime();
    if (!(now - last > interval)) return;
    last = now;
    if (count != nullptr)
        console_line(" Done " + fmt_I(*count, 0) + " columns in " + fmt_F(now - start, 8, 1) +
                     " sec.");
    else
        console_line(" Elapsed" + fmt_F(now - start, 8, 1) + " sec.");
}

namespace {

constexpr double progress_interval = 30.0;

// What every builder shares: the pedigree, the factors, the genotyped animals and their block
// order, the per-column statistics (added in column order at the end) and the progress count.
struct a22_context {
    int32_t n = 0, m = 0;
    MatRef<const int32_t> ped;
    const Mat<double>* gamma = nullptr;
    Vec<double> d;
    int32_t n_geno = 0;
    const Vec<int32_t>* geno_ids = nullptr;
    const Vec<int32_t>* perm = nullptr;  // block place -> position in geno_ids; null: identity
    int32_t verbosity = 1;
    int32_t threads = 1;
    Vec<double> diag_part, off_part;  // (1:n_geno) by block place
    int32_t done = 0;                 // columns finished by all threads
    int write_failure = 0;            // first failed write (an errno), reported after the team
};

// One thread's column and work vectors and its progress clock, kept across the team's regions.
struct a22_thread {
    Vec<double> col, work;
    double start = 0.0, last = 0.0;
    bool reporter = false;
    bool started = false;
};

// The entry check, the configuration and the factors; false when the inputs are refused.
bool prepare(a22_context& c, int32_t n_geno, const Vec<int32_t>& geno_ids, const Vec<int32_t>* perm,
             MatRef<const int32_t> ped, std::span<const double> inb, int32_t n_mf,
             const Mat<double>& gamma, std::optional<int32_t> n_threads,
             std::optional<int32_t> verbosity) {
    c.n = static_cast<int32_t>(ped.ncol);
    c.m = std::max(n_mf, 0);
    if (static_cast<int64_t>(inb.size()) <= int64_t{c.n} + c.m) return false;
    if (gamma.rows() != gamma.cols()) return false;
    c.ped = ped;
    c.gamma = &gamma;
    c.n_geno = std::max(n_geno, 0);
    c.geno_ids = &geno_ids;
    c.perm = perm;
    c.threads = std::max(n_threads.value_or(1), 1);
    c.verbosity = verbosity.value_or(1);
    c.d.assign(c.n, 0.0);
    mendelian_sampling_factors(c.n, ped, inb, c.m >= 1, c.d);
    c.diag_part.assign(c.n_geno, 0.0);
    c.off_part.assign(c.n_geno, 0.0);
    return true;
}

void configuration_line(const a22_context& c, bool files) {
    if (c.verbosity <= 0) return;
    std::string line = c.m >= 1 ? " configuration = metafounders" : " configuration = standard";
    if (files) line += " with files";
    console_line(line);
}

void start_thread(const a22_context& c, a22_thread& t, const char* building) {
    const int64_t len = std::max<int64_t>(int64_t{c.n} + c.m, c.n_geno);
    t.col.assign(len, 0.0);
    t.work.assign(len, 0.0);
    t.start = t.last = omp_get_wtime();
    t.reporter = omp_get_thread_num() == 0;
    t.started = true;
    if (t.reporter && c.verbosity > 0) {
        console_line(" Number of threads = " + fmt_I(omp_get_num_threads(), 0));
        if (building != nullptr) console_line(building);
    }
}

// The A22 column of the animal at block place `place`, in block order at positions 1..n_geno
// of the returned 0-based array (the thread's work vector without a block order).
const double* a22_column(const a22_context& c, a22_thread& t, int32_t place) {
    const Vec<int32_t>& ids = *c.geno_ids;
    const int32_t s = ids(c.perm ? (*c.perm)(place) : place);
    if (c.m >= 1)
        colleau_a_column_mf(c.n, c.ped, c.d, s, t.col, t.work, c.m, *c.gamma);
    else
        colleau_a_column(c.n, c.ped, c.d, s, t.col, t.work, 0, *c.gamma);
    double* col = t.col.data();
    double* work = t.work.data();
    for (int32_t i = 0; i < c.n_geno; ++i) work[i] = col[ids.data()[i] - 1];
    if (c.perm == nullptr) return work;
    const int32_t* p = c.perm->data();
    for (int32_t k = 0; k < c.n_geno; ++k) col[k] = work[p[k] - 1];
    return col;
}

// Statistics of the column at block place `place` (diagonal at the same place), the count and
// the progress line.
void finish_column(a22_context& c, a22_thread& t, int32_t place, const double* col) {
    double sum = 0.0;
    for (int32_t i = 0; i < c.n_geno; ++i) sum += col[i];
    c.diag_part(place) = col[place - 1];
    c.off_part(place) = sum - col[place - 1];
    int32_t seen;
#pragma omp atomic capture
    seen = ++c.done;
    if (t.reporter && c.verbosity >= 2) {
        double now = 0.0;
        print_progress(progress_interval, t.start, t.last, now, &seen);
    }
}

// The threads of the builders, one state per thread of a region of c.threads; made on the
// caller, so that a region only fills them.
std::vector<a22_thread> thread_states(const a22_context& c) {
    return std::vector<a22_thread>(static_cast<size_t>(c.threads));
}

// body(t, failure) on every thread of a region of c.threads, each with its state in `team`
// (started on the first region: vectors, clock, the thread lines). body runs its own
// worksharing loops and every piece of work that can throw through failure.run; the first
// exception of the region is thrown here after it (no exception may leave a region).
template <class Body>
void on_team(const a22_context& c, std::vector<a22_thread>& team, const char* building,
             const Body& body) {
    region_exception failure;
#pragma omp parallel num_threads(c.threads)
    {
        a22_thread& t = team[static_cast<size_t>(omp_get_thread_num())];
        if (!t.started) failure.run([&] { start_thread(c, t, building); });
        body(t, failure);
    }
    failure.rethrow_if_any();
}

// Columns first..last (block places) on the team, keep(place, col) for each; a thread whose
// start failed, or any thread once one failed, takes no more columns.
template <class Keep>
void team_columns(a22_context& c, a22_thread& t, region_exception& failure, int32_t first,
                  int32_t last, const Keep& keep) {
#pragma omp for schedule(static)
    for (int32_t place = first; place <= last; ++place) {
        if (!t.started) continue;
        failure.run([&] {
            const double* col = a22_column(c, t, place);
            keep(place, col);
            finish_column(c, t, place, col);
        });
    }
}

void store_means(const a22_context& c, double* mean_diag, double* mean_offdiag) {
    double diag = 0.0, off = 0.0;
    for (int32_t k = 1; k <= c.n_geno; ++k) {
        diag += c.diag_part(k);
        off += c.off_part(k);
    }
    const double ng = c.n_geno;
    if (mean_diag != nullptr) *mean_diag = diag / ng;
    if (mean_offdiag != nullptr) *mean_offdiag = off / (ng * (double(c.n_geno) - 1.0));
}

// Remaining non-core columns, for the statistics only.
void remaining_columns(a22_context& c, a22_thread& t, region_exception& failure, int32_t n_core) {
    if (t.reporter && c.verbosity > 0) {
        failure.run([] { console_line(" Computing remaining elements just for statistics"); });
    }
    team_columns(c, t, failure, n_core + 1, c.n_geno, [](int32_t, const double*) {});
}

// Core columns a batch holds: two per thread (a buffer no larger than the threads' own vectors).
int32_t batch_columns(const a22_context& c) { return std::max(2 * c.threads, 1); }

void write_guarded(a22_context& c, int unit, std::initializer_list<record_piece> pieces) {
    int io = 0;
    write_record(unit, pieces, &io);
    if (io != 0 && c.write_failure == 0) c.write_failure = io;
}

void stop_on_write_failure(const a22_context& c) {
    if (c.write_failure != 0)
        stop_with("ERROR: writing a file of the A22 blocks failed, iostat =", c.write_failure);
}

bool unit_takes_blocks(int unit) {
    const unit_inquiry q = inquire_unit(unit);
    return q.connected && q.form == file_form::unformatted && q.action != file_action::read;
}

void write_yy_file(a22_context& c, std::span<const double> inb, int32_t n_core, int unit_yy) {
    for (int32_t j = n_core + 1; j <= c.n_geno; ++j) {
        const double v = inb[(*c.geno_ids)((*c.perm)(j))] + 1.0;
        write_guarded(c, unit_yy, {record_piece(v)});
    }
}

}  // namespace

void COMPUTE_DENSE_A22_EX(int32_t n_geno, const Vec<int32_t>& geno_ids, MatRef<const int32_t> ped,
                          std::span<const double> inb, int32_t n_mf, const Mat<double>& gamma,
                          Mat<double>& a22, int32_t& status, double* mean_diag,
                          double* mean_offdiag, std::optional<int32_t> n_threads,
                          std::optional<int32_t> verbosity) {
    status = 1;
    a22_context c;
    if (!prepare(c, n_geno, geno_ids, nullptr, ped, inb, n_mf, gamma, n_threads, verbosity)) return;
    a22.fill(0.0);
    configuration_line(c, false);
    std::vector<a22_thread> team = thread_states(c);
    on_team(c, team, nullptr, [&](a22_thread& t, region_exception& failure) {
        team_columns(c, t, failure, 1, c.n_geno, [&](int32_t j, const double* col) {
            std::copy(col, col + c.n_geno, &a22(1, j));
        });
    });
    store_means(c, mean_diag, mean_offdiag);
    status = 0;
}

void COMPUTE_APYBLOCK_A22_EX(int32_t n_geno, int32_t n_core, const Vec<int32_t>& perm,
                             const Vec<int32_t>& geno_ids, MatRef<const int32_t> ped,
                             std::span<const double> inb, int32_t n_mf, const Mat<double>& gamma,
                             Mat<double>& a_pp, Vec<double>& a_yy_diag, Mat<double>& a_py,
                             int32_t& status, double* mean_diag, double* mean_offdiag,
                             std::optional<int32_t> n_threads, std::optional<int32_t> verbosity) {
    status = 1;
    a22_context c;
    if (!prepare(c, n_geno, geno_ids, &perm, ped, inb, n_mf, gamma, n_threads, verbosity)) return;
    const int32_t nc = n_core, nn = c.n_geno - n_core;
    const bool stats = mean_diag != nullptr || mean_offdiag != nullptr;
    a_pp.fill(0.0);
    a_yy_diag.fill(0.0);
    a_py.fill(0.0);
    configuration_line(c, false);
    for (int32_t k = 1; k <= nn; ++k) a_yy_diag(k) = inb[geno_ids(perm(nc + k))] + 1.0;
    std::vector<a22_thread> team = thread_states(c);
    on_team(c, team, " Building App and Apy", [&](a22_thread& t, region_exception& failure) {
        team_columns(c, t, failure, 1, nc, [&](int32_t u, const double* col) {
            std::copy(col, col + nc, &a_pp(1, u));
            for (int32_t k = 1; k <= nn; ++k) a_py(u, k) = col[nc + k - 1];
        });
        if (stats) remaining_columns(c, t, failure, nc);
    });
    store_means(c, mean_diag, mean_offdiag);
    status = 0;
}

void COMPUTE_APYBLOCK_A22_ONEPYFILE_EX(int32_t n_geno, int32_t n_core, const Vec<int32_t>& perm,
                                       const Vec<int32_t>& geno_ids, MatRef<const int32_t> ped,
                                       std::span<const double> inb, int32_t n_mf,
                                       const Mat<double>& gamma, int32_t unit_pp, int32_t unit_py,
                                       int32_t unit_yy, int32_t& status, double* mean_diag,
                                       double* mean_offdiag, std::optional<int32_t> n_threads,
                                       std::optional<int32_t> verbosity) {
    status = 1;
    a22_context c;
    if (!prepare(c, n_geno, geno_ids, &perm, ped, inb, n_mf, gamma, n_threads, verbosity)) return;
    status = 2;
    if (unit_pp == unit_yy || unit_pp == unit_py || unit_py == unit_yy) return;
    for (int u : {unit_pp, unit_py, unit_yy})
        if (!unit_takes_blocks(u)) return;
    for (int u : {unit_pp, unit_py, unit_yy}) rewind_unit(u);
    const int32_t nc = n_core, nn = c.n_geno - n_core;
    const bool stats = mean_diag != nullptr || mean_offdiag != nullptr;
    configuration_line(c, true);
    write_yy_file(c, inb, nc, unit_yy);
    // Batches of core columns made on the team, written on this thread in column order.
    std::vector<a22_thread> team = thread_states(c);
    const auto no_work = [](a22_thread&, region_exception&) {};
    on_team(c, team, " Building A22pp and A22py", no_work);
    const int32_t batch = batch_columns(c);
    Mat<double> buffer(std::max(c.n_geno, 1), std::min(batch, std::max(nc, 1)));
    for (int32_t first = 1; first <= nc; first += batch) {
        const int32_t last = std::min(nc, first + batch - 1);
        on_team(c, team, nullptr, [&](a22_thread& t, region_exception& failure) {
            team_columns(c, t, failure, first, last, [&](int32_t k, const double* col) {
                std::copy(col, col + c.n_geno, buffer.col(k - first + 1));
            });
        });
        for (int32_t k = first; k <= last; ++k) {
            const double* col = buffer.col(k - first + 1);
            const int32_t pk = perm(k);
            write_guarded(c, unit_pp, {record_piece(k), record_piece(pk), record_piece(col, nc)});
            write_guarded(c, unit_py,
                          {record_piece(k), record_piece(pk), record_piece(col + nc, nn)});
        }
    }
    if (stats) {
        on_team(c, team, nullptr, [&](a22_thread& t, region_exception& failure) {
            remaining_columns(c, t, failure, nc);
        });
    }
    stop_on_write_failure(c);
    store_means(c, mean_diag, mean_offdiag);
    status = 0;
}

void COMPUTE_APYBLOCK_A22_MULTIPYFILE_EX(int32_t n_geno, int32_t n_core, const Vec<int32_t>& perm,
                                         const Vec<int32_t>& geno_ids, MatRef<const int32_t> ped,
                                         std::span<const double> inb, int32_t n_mf,
                                         const Mat<double>& gamma, int32_t unit_pp,
                                         const Vec<int32_t>& units_py, int32_t unit_yy,
                                         int32_t& status, double* mean_diag, double* mean_offdiag,
                                         std::optional<int32_t> n_threads,
                                         std::optional<int32_t> verbosity) {
    status = 1;
    a22_context c;
    if (!prepare(c, n_geno, geno_ids, &perm, ped, inb, n_mf, gamma, n_threads, verbosity)) return;
    status = 2;
    if (!unit_takes_blocks(unit_pp)) return;
    rewind_unit(unit_pp);
    if (!unit_takes_blocks(unit_yy)) return;
    rewind_unit(unit_yy);
    // Without a unit there is no block to cut the non-core animals into.
    if (units_py.empty()) return;
    for (int32_t u : units_py) {
        if (!unit_takes_blocks(u)) return;
        if (unit_pp == unit_yy || u == unit_pp || u == unit_yy) return;
        rewind_unit(u);
    }
    const int32_t nc = n_core, nn = c.n_geno - n_core;
    const int32_t n_units = static_cast<int32_t>(units_py.size());
    Vec<int32_t> first, last;
    if (nn < n_units) {
        first = {1};
        last = {nn};
    } else {
        const int32_t size = nn / n_units;
        first.assign(n_units, 0);
        last.assign(n_units, 0);
        for (int32_t b = 1; b <= n_units; ++b) {
            first(b) = (b - 1) * size + 1;
            last(b) = b * size;
        }
        if (n_units > 1) last(n_units) = nn;
    }
    const int32_t n_blocks = static_cast<int32_t>(first.size());
    int32_t longest = 0;
    for (int32_t b = 1; b <= n_blocks; ++b) longest = std::max(longest, last(b) - first(b) + 1);

    configuration_line(c, true);
    write_yy_file(c, inb, nc, unit_yy);
    // Batches of core columns, then one block of non-core columns at a time, made on the team
    // and written on this thread in column order.
    std::vector<a22_thread> team = thread_states(c);
    const auto no_work = [](a22_thread&, region_exception&) {};
    on_team(c, team, " Building A22pp", no_work);
    {
        const int32_t batch = batch_columns(c);
        Mat<double> columns(std::max(nc, 1), std::min(batch, std::max(nc, 1)));
        for (int32_t lo = 1; lo <= nc; lo += batch) {
            const int32_t hi = std::min(nc, lo + batch - 1);
            on_team(c, team, nullptr, [&](a22_thread& t, region_exception& failure) {
                team_columns(c, t, failure, lo, hi, [&](int32_t k, const double* col) {
                    std::copy(col, col + nc, columns.col(k - lo + 1));
                });
            });
            for (int32_t k = lo; k <= hi; ++k) {
                const int32_t pk = perm(k);
                write_guarded(
                    c, unit_pp,
                    {record_piece(k), record_piece(pk), record_piece(columns.col(k - lo + 1), nc)});
            }
        }
    }
    if (c.verbosity > 0)
        console_line(" Building A22py with " + fmt_I(n_blocks, 0) + " blocks; buffer size " +
                     fmt_I(nc, 0) + " x " + fmt_I(longest, 0));
    Mat<double> buffer(nc, longest, 0.0);
    for (int32_t b = 1; b <= n_blocks; ++b) {
        const int32_t count = last(b) - first(b) + 1, place0 = nc + first(b);
        on_team(c, team, nullptr, [&](a22_thread& t, region_exception& failure) {
            team_columns(c, t, failure, place0, place0 + count - 1,
                         [&](int32_t place, const double* col) {
                             std::copy(col, col + nc, buffer.col(place - place0 + 1));
                         });
        });
        write_guarded(c, units_py(b),
                      {record_piece(buffer.data(), static_cast<size_t>(int64_t{nc} * count))});
    }
    stop_on_write_failure(c);
    store_means(c, mean_diag, mean_offdiag);
    status = 0;
}

}  // namespace quarnel
