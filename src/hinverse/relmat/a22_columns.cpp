// A22 and its APY blocks from Colleau columns of A, in memory or on caller-opened units.
#include "hinverse/relmat/a22_columns.h"

#include <omp.h>

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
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

// One thread's column and work vectors and its progress clock.
struct a22_thread {
    Vec<double> col, work;
    double start = 0.0, last = 0.0;
    bool reporter = false;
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
void remaining_columns(a22_context& c, a22_thread& t, int32_t n_core) {
    if (t.reporter && c.verbosity > 0)
        console_line(" Computing remaining elements just for statistics");
#pragma omp for schedule(static)
    for (int32_t y = n_core + 1; y <= c.n_geno; ++y) finish_column(c, t, y, a22_column(c, t, y));
}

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
#pragma omp parallel num_threads(c.threads)
    {
        a22_thread t;
        start_thread(c, t, nullptr);
#pragma omp for schedule(static)
        for (int32_t j = 1; j <= c.n_geno; ++j) {
            const double* col = a22_column(c, t, j);
            std::copy(col, col + c.n_geno, &a22(1, j));
            finish_column(c, t, j, col);
        }
    }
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
#pragma omp parallel num_threads(c.threads)
    {
        a22_thread t;
        start_thread(c, t, " Building App and Apy");
#pragma omp for schedule(static)
        for (int32_t u = 1; u <= nc; ++u) {
            const double* col = a22_column(c, t, u);
            std::copy(col, col + nc, &a_pp(1, u));
            for (int32_t k = 1; k <= nn; ++k) a_py(u, k) = col[nc + k - 1];
            finish_column(c, t, u, col);
        }
        if (stats) remaining_columns(c, t, nc);
    }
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
#pragma omp parallel num_threads(c.threads)
    {
        a22_thread t;
        start_thread(c, t, " Building A22pp and A22py");
#pragma omp for schedule(static)
        for (int32_t k = 1; k <= nc; ++k) {
            const double* col = a22_column(c, t, k);
            const int32_t pk = perm(k);
#pragma omp critical
            {
                write_guarded(c, unit_pp,
                              {record_piece(k), record_piece(pk), record_piece(col, nc)});
                write_guarded(c, unit_py,
                              {record_piece(k), record_piece(pk), record_piece(col + nc, nn)});
            }
            finish_column(c, t, k, col);
        }
        if (stats) remaining_columns(c, t, nc);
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
#pragma omp parallel num_threads(c.threads)
    {
        a22_thread t;
        start_thread(c, t, " Building A22pp");
#pragma omp for schedule(static)
        for (int32_t k = 1; k <= nc; ++k) {
            const double* col = a22_column(c, t, k);
            const int32_t pk = perm(k);
#pragma omp critical
            write_guarded(c, unit_pp, {record_piece(k), record_piece(pk), record_piece(col, nc)});
            finish_column(c, t, k, col);
        }
        Mat<double> buffer(nc, longest, 0.0);
        if (t.reporter && c.verbosity > 0)
            console_line(" Building A22py with " + fmt_I(n_blocks, 0) + " blocks; buffer size " +
                         fmt_I(nc, 0) + " x " + fmt_I(longest, 0));
#pragma omp for schedule(static)
        for (int32_t b = 1; b <= n_blocks; ++b) {
            const int32_t count = last(b) - first(b) + 1;
            for (int32_t j = 1; j <= count; ++j) {
                const int32_t place = nc + first(b) + j - 1;
                const double* col = a22_column(c, t, place);
                std::copy(col, col + nc, buffer.data() + int64_t{j - 1} * nc);
                finish_column(c, t, place, col);
            }
#pragma omp critical
            write_guarded(c, units_py(b),
                          {record_piece(buffer.data(), static_cast<size_t>(int64_t{nc} * count))});
        }
    }
    stop_on_write_failure(c);
    store_means(c, mean_diag, mean_offdiag);
    status = 0;
}

}  // namespace quarnel
