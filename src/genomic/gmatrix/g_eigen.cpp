// Spectra of the genotypes and of relationship matrices: eigenvalues of Z'Z, singular values of
// Z with Z kept in memory or in a scratch file, eigenvalues of a dense matrix, and the
// principal components of G with their data files and plotting scripts.
#include "genomic/gmatrix/g_eigen.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/files.h"
#include "base/format.h"
#include "base/line_input.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/matrix_print.h"
#include "dense/timed_blas.h"
#include "dense/timed_lapack.h"
#include "genomic/gmatrix/plot_launch.h"
#include "genomic/state/genomic_timers.h"
#include "records/db_hash.h"

namespace quarnel {

namespace {

// Computes eigenvalues or singular values of genotype and relationship matrices, writes them to
// result files with their shares of variation, and plots the first two principal components of G.
// Both genotype routes end in the same variation table, which needs its values in descending
// order; the symmetric solver returns ascending values, so its callers reverse them or index from
// the end. The decompositions overwrite their input, so each routine works on a copy, a freshly
// formed product or a saved Z. The component route also fills a category table that outlives the
// call and can be reached through its accessor.
int open_output(std::string_view name) { return open_new_unit(name, result_file_options()); }

// The table of shares of variation of the values d (descending), with sv(r) in the
// singular-value column, into `file`, and the counts that reach 90 to 99 percent.
void variation_table(const std::vector<double>& d, const std::vector<double>& sv,
                     std::string_view file, bool from_singular_values) {
    // Two totals are kept because rounding can leave small negative values: s_all takes every
    // value, s_pos just the positive ones.
    double s_all = 0.0, s_pos = 0.0;
    for (double v : d) {
        s_all += v;
        if (v > 0.0) s_pos += v;
    }
    const int u = open_output(file);
    write_format(u, "(a7,a14,a10,a12,a,a)",
                 fmt_list("Number", "singular_val", "eigZ'Z", "eigZ'Z%", "cum_eigZ'Z%",
                          " excluding_zero_eigenvalues"));
    const double targets[4] = {90.0, 95.0, 98.0, 99.0};
    int32_t all_at[4] = {0, 0, 0, 0}, pos_at[4] = {0, 0, 0, 0};
    double cum = 0.0, p_pos = 0.0, cum_pos = 0.0;
    // The format is compiled once, since the loop writes one row per value and there may be as
    // many rows as markers.
    const auto row = compile_format("(i7,es14.5,es14.5,es10.2,f12.5,es10.2,f12.5)");
    for (size_t r = 0; r < d.size(); ++r) {
        const int32_t rank = static_cast<int32_t>(r + 1);
        const double p = 100.0 * d[r] / s_all;
        cum += p;
        if (d[r] > 0.0) {
            p_pos = 100.0 * d[r] / s_pos;
            cum_pos += p_pos;
        }
        write_format(u, *row, fmt_list(rank, sv[r], d[r], p, cum, p_pos, cum_pos));
        for (int t = 0; t < 4; ++t) {
            // A 0 means that the target has not been reached, so the first rank that reaches it is
            // kept. Values 6, 3, 1, 0 accumulate to 60, 90, 100 and 100 percent: rank 2 is stored
            // for 90 percent and rank 3 for the other targets.
            if (all_at[t] == 0 && cum >= targets[t]) all_at[t] = rank;
            if (pos_at[t] == 0 && cum >= targets[t] && d[r] > 0.0) pos_at[t] = rank;
        }
    }
    close_unit(u);
    console_line("    Number of the largest eigenvalues [EVs] of Z'Z explaining xx% of variation:");
    if (from_singular_values) {
        console_line("    NOTE: The eigenvalues are calculated as the squared singlar values.");
    }
    list_write();
    write_format(6, "(13x,a22,1x,a22)", fmt_list("All EVs incl.zero", "Positive EVs excl.zero"));
    const char* labels[4] = {"    EIG 90%  ", "    EIG 95%  ", "    EIG 98%  ", "    EIG 99%  "};
    for (int t = 0; t < 4; ++t) {
        write_format(6, "(a,i22,1x,i22)", fmt_list(labels[t], all_at[t], pos_at[t]));
    }
}

// An element takes 8 bytes and a GB here is 2^30 bytes, hence the factor 2^-27. A square matrix of
// order 50000 has 2.5e9 elements, about 18.6 GB. The count is a double so that the product of the
// two sides cannot overflow an integer.
double gb_of(double elements) { return elements * std::ldexp(1.0, -27); }

// The values of v above n x the rounding unit x the largest |value|: the numerical rank of a
// matrix of order n from its eigenvalues (or of a matrix of largest side n from its singular
// values). A value that is 0 in exact arithmetic comes out of the decomposition as rounding of
// that size, of either sign, so a count of the values above 0 counts half the null space.
int32_t count_above_rounding(const double* v, int32_t count, int32_t n, double& tolerance) {
    // With n = 1000 and a largest value of 500 the bound is about 1000 x 2.2e-16 x 500 = 1.1e-10.
    // If all values are 0 the bound is 0 too, and the strict comparison counts none of them.
    double largest = 0.0;
    for (int32_t r = 0; r < count; ++r) largest = std::max(largest, std::fabs(v[r]));
    tolerance = static_cast<double>(n) * std::numeric_limits<double>::epsilon() * largest;
    return static_cast<int32_t>(
        std::count_if(v, v + count, [&](double x) { return x > tolerance; }));
}

// The line under a count of positive values: the bound they were counted against.
void rounding_bound_line(double tolerance, int32_t n) {
    write_format(
        6, "(a,es9.3,a,i0,a)",
        fmt_list("    (counted above ", tolerance, ", ", n,
                 " x the rounding unit x the largest: smaller ones are rounding of zero)"));
}

// Kept at file level so that the categories of the last grouped component plot remain after
// calculate_pca returns.
db_table category_table;

}  // namespace

// Returns a reference to the one shared table, not a copy; a later calculate_pca with extra
// information empties and refills it.
db_table& pca_category_table() { return category_table; }

// Forms the marker-by-marker product and takes its eigenvalues. With transposed set, Z holds
// markers in rows and animals in columns; otherwise the reverse. A failed decomposition returns
// without writing snp_eigen.
void calculate_zz_eigenvalues(const Mat<double>& Z, std::optional<bool> transposed) {
    const bool by_marker = transposed.value_or(false);
    const int32_t m = static_cast<int32_t>(by_marker ? Z.rows() : Z.cols());
    const int32_t k = static_cast<int32_t>(by_marker ? Z.cols() : Z.rows());
    list_write();
    write_format(6, "(a,f6.1,a)",
                 fmt_list(" Calculating Z'Z; extra memory requiment=",
                          gb_of(static_cast<double>(m) * m), " GB"));
    Mat<double> zz(m, m, 0.0);
    if (m > 0) {
        if (by_marker) {
            // Markers in rows need Z times its transpose, markers in columns the transpose times
            // Z; both give a matrix of order m. Just the lower triangle is filled, which is why
            // the eigenvalue call below must also be given 'L'.
            INTERFACE_BLAS_DSYRK('L', 'N', m, k, 1.0, Z.data(), m, 0.0, zz.data(), m);
        } else {
            // BLAS requires a leading dimension of at least 1, even when there are no animals.
            INTERFACE_BLAS_DSYRK('L', 'T', m, k, 1.0, Z.data(), std::max(k, 1), 0.0, zz.data(), m);
        }
    }
    console_line(" Calculating eigenvalues for Z'Z");
    std::vector<double> w(static_cast<size_t>(m));
    int32_t info = 0;
    INTERFACE_LAPACK_DSYEV('N', 'L', m, zz.data(), std::max(m, 1), w.data(), info);
    if (info != 0) return;
    // With 'N' the solver returns no vectors and leaves nothing useful in zz, so the matrix can be
    // dropped before the tables are built.
    zz.clear();
    double tolerance = 0.0;
    const int32_t positive = count_above_rounding(w.data(), m, m, tolerance);
    write_format(6, "(a,i0,a,i0)",
                 fmt_list("    Number of positive eigenvalues: ", positive, " out of ", m));
    rounding_bound_line(tolerance, m);
    console_line(" Saving eigenvalues to \"snp_eigen\"");
    // The solver gives ascending eigenvalues, but the ranks and cumulative shares in the table
    // assume the largest comes first.
    std::reverse(w.begin(), w.end());
    std::vector<double> sv(w.size());
    // An eigenvalue slightly below 0 would give NaN under the root, so its singular value is set
    // to 0; the eigenvalue itself goes to the table unchanged.
    for (size_t r = 0; r < w.size(); ++r) sv[r] = w[r] < 0.0 ? 0.0 : std::sqrt(w[r]);
    variation_table(w, sv, "snp_eigen", false);
}

// Takes the singular values from Z directly, without forming Z'Z. The decomposition destroys Z, so
// svd_mode decides what follows: 1 restores it from a copy in memory, 2 from a scratch file, and
// any other value ends the run once the results are written.
void calculate_z_singular_values(Mat<double>& Z) {
    const int32_t mode = genomic().opt.svd_mode;
    const int32_t nr = static_cast<int32_t>(Z.rows()), nc = static_cast<int32_t>(Z.cols());
    list_write();
    console_line(" Computing singular values of Z");
    std::vector<double> s(static_cast<size_t>(std::max(nr, nc)), 0.0);
    const double gb = gb_of(static_cast<double>(nr) * nc);
    Mat<double> copy;
    // Unit 0 means that no scratch file was opened; the error path tests this before closing it.
    int scratch = 0;
    if (mode == 1) {
        write_format(
            6, "(a,f6.1,a)",
            fmt_list("    Evacuating Z to temporary memory; extra memory requiment =", gb, " GB"));
        copy = Z;
    } else if (mode == 2) {
        write_format(
            6, "(a,f6.1,a)",
            fmt_list("    Evacuating Z to a temporary file; extra disk requiment =", gb, " GB"));
        // A private scratch file (unique name, removed when closed) instead of a fixed name.
        open_options o;
        o.form = file_form::unformatted;
        scratch = find_free_unit();
        open_scratch(scratch, o);
        // The whole of Z goes out as a single unformatted record and has to be read back as one
        // with the same element count.
        write_record(scratch, {record_piece(Z.data(), static_cast<size_t>(Z.size()))});
    }
    int32_t info = 0;
    double dummy = 0.0;
    // No singular vectors are requested, so the dummy arguments stand in for both vector arrays
    // with leading dimensions of 1.
    INTERFACE_LAPACK_DGESVD('N', 'N', nr, nc, Z.data(), std::max(nr, 1), s.data(), &dummy, 1,
                            &dummy, 1, info);
    if (info != 0) {
        if (scratch != 0) close_unit(scratch, close_mode::remove);
        stop(1);
    }
    // A matrix of nr rows and nc columns has min(nr, nc) singular values; the further slots of s
    // are not used.
    const int32_t q = std::min(nr, nc);
    if (q <= 10) {
        fmt_list values;
        for (int32_t r = 0; r < q; ++r) values << s[r];
        write_format(6, "(100es12.3)", values);
    }
    double tolerance = 0.0;
    const int32_t positive = count_above_rounding(s.data(), q, std::max(nr, nc), tolerance);
    write_format(6, "(a,i0,a,i0)",
                 fmt_list("    Number of positive singular values: ", positive, " out of ", q));
    rounding_bound_line(tolerance, std::max(nr, nc));
    console_line(" Saving singular values to \"snp_svd\"");
    std::vector<double> d(static_cast<size_t>(q)), sv(static_cast<size_t>(q));
    for (int32_t r = 0; r < q; ++r) {
        sv[r] = s[r];
        // The squared singular values are the eigenvalues of Z'Z, so a singular value of 3 enters
        // the table as 9. They are already in descending order and need no reversal.
        d[r] = s[r] * s[r];
    }
    variation_table(d, sv, "snp_svd", true);
    if (mode == 1) {
        list_write();
        console_line(" Recovering the original Z from memory.");
        // Moving the copy back avoids holding a third matrix of this size.
        Z = std::move(copy);
    } else if (mode == 2) {
        list_write();
        console_line(" Recovering the original Z from a file; the file will be removed.");
        rewind_unit(scratch);
        const int st = read_record_array(scratch, Z.data(), static_cast<size_t>(Z.size()));
        // The scratch file is removed before the status is tested, so it does not stay behind when
        // the read fails.
        close_unit(scratch, close_mode::remove);
        if (st != iostat_ok) stop_with("ERROR: Z could not be read back from its scratch file");
    } else {
        list_write();
        console_line("Program stops; The Z matrix was destroyed with the svd computations.");
        console_line("This is the intended stop.");
        // Z no longer holds genotypes here, so returning would hand the caller a destroyed matrix.
        // The exit code is 0 because this end is expected.
        stop(0);
    }
}

// Writes the eigenvalues of one matrix, largest first, to a file named after its descriptor, and
// reports how many of them reach 90, 95 and 99 percent of the variation. Shares are relative to
// the sum of the nonnegative eigenvalues. A failed decomposition returns before the file is
// opened.
void calculate_eigenvalues(const densem& m, const matrix_descriptor& d) {
    const int32_t n = m.n;
    const std::string fname(trim(d.fname));
    list_write();
    console_line(" Calculating eigenvalues for " + std::string(trim(d.description)));
    console_line(" NOTE: the matrix " + fname +
                 " is duplicated; this would consume a lot of memory.");
    // The solver overwrites its input, so it gets a copy and the caller's matrix stays intact.
    Mat<double> c = m.x;
    if (genomic().opt.msg >= 1 && n < 15) write_matrix_r8(c, "G:");
    std::vector<double> w(static_cast<size_t>(n));
    int32_t info = 0;
    INTERFACE_LAPACK_DSYEV('N', 'U', n, c.data(), std::max(n, 1), w.data(), info);
    if (info != 0) return;
    c.clear();
    std::reverse(w.begin(), w.end());
    double U = 0.0;
    int32_t negative = 0;
    for (double e : w) {
        if (e >= 0.0) U += e;
        if (e < 0.0) ++negative;
    }
    console_line(" Eigenvalues stored in \"" + fname + "_eigenvalues\"");
    const int u = open_output(fname + "_eigenvalues");
    const auto row = compile_format("(i8,es12.4,f10.4)");
    double run = 0.0;
    for (int32_t r = 0; r < n; ++r) {
        // Negative eigenvalues are listed but add nothing to the running sum. Values 5, 4, 1 and
        // -0.5 give U = 10 and cumulative shares 0.5, 0.9, 1.0 and 1.0.
        if (w[r] >= 0.0) run += w[r];
        write_format(u, *row, fmt_list(r + 1, w[r], run / U));
    }
    close_unit(u);
    write_format(6, "(a,i10)", fmt_list("   Total number of eigenvalues       =", n));
    write_format(6, "(a,i10)", fmt_list("   Number of negative eigenvalues    =", negative));
    // Zeros count as nonnegative here; no rounding bound is applied as in the genotype routines.
    write_format(6, "(a,i10)", fmt_list("   Nonnegative number of eigenvalues =", n - negative));
    if (n > 0) {
        write_format(6, "(a,es12.4)", fmt_list("   the maximum eigenvalue            =", w[0]));
        write_format(6, "(a,es12.4)", fmt_list("   the minimum eigenvalue            =", w[n - 1]));
    }
    list_write();
    console_line("   Statistics based on the nonnegative eigenvalues:");
    const double levels[3] = {0.90, 0.95, 0.99};
    const char* names[3] = {"90%", "95%", "99%"};
    bool done[3] = {false, false, false};
    double frac = 0.0;
    for (int32_t r = 0; r < n; ++r) {
        if (w[r] < 0.0) continue;
        frac += w[r] / U;
        for (int t = 0; t < 3; ++t) {
            // Each level is reported once, but one eigenvalue can pass several: with 98 and 2, the
            // first passes 90% and 95% and the second passes 99%. The negated test also skips a
            // NaN share, which arises when U is 0.
            if (done[t] || !(frac >= levels[t])) continue;
            done[t] = true;
            write_format(6, "(a,i10,a)",
                         fmt_list("   The first", r + 1,
                                  std::string(" eigenvalues accounted for ") + names[t] +
                                      " of variation in " + fname));
        }
    }
    list_write();
}

// Decomposes G, prints the leading components and writes the data and script files for a plot of
// the first against the second. Without extra_info_pca it writes one plain series and returns
// early. With it, the information file is read twice: first to collect the distinct categories,
// then to attach a category number to each animal. The plot argument decides whether the scripts
// are also launched.
void calculate_pca(const densem& G, bool plot) {
    const auto& opt = genomic().opt;
    const int32_t n = G.n;
    Mat<double> V = G.x;
    Vec<double> lambda(n, 0.0);
    wall_timer_start("start");
    list_write();
    list_write("Calculating PCA ");
    // V enters as a copy of G and is read afterwards as eigenvectors by column. The largest
    // eigenvalue is taken from the last position, so the first component is column n.
    if (n > 0) MYEIGEN(V.data(), lambda.data(), n);
    double total = 0.0;
    for (double e : lambda) total += e;
    if (opt.msg >= 1) write_format(6, "(a,f10.2)", fmt_list(" Sum Eigenvalues", total));
    list_write("First 6 PC");
    list_write("         Eigenvalue  % Explained");
    for (int32_t k = 1; k <= std::min(6, n); ++k) {
        // For n = 3 the loop reads lambda(3), lambda(2) and lambda(1); an order below 6 shortens
        // the list.
        const double e = lambda(n - k + 1);
        write_format(6, "(a,i6,2g11.4)", fmt_list("   PC:", k, e, 100.0 * e / total));
    }
    double seconds = 0.0;
    wall_timer("stop", &seconds);
    list_write("  PCA elapsed time:", seconds);
    // First and second components of animal i; a G of order 1 has no second one.
    const auto pc1 = [&](int32_t i) { return V(i, n); };
    const auto pc2 = [&](int32_t i) { return n >= 2 ? V(i, n - 1) : 0.0; };
    const std::string pause = "pause " + fmt_I(opt.graphics_time, 0);

    if (!opt.extra_info_pca) {
        int u = open_output("pc1vspc2");
        for (int32_t i = 1; i <= n; ++i) write_line(u, list_text(pc1(i), pc2(i)));
        close_unit(u);
        u = open_output("f2");
        write_line(u, "set title '  PC1 vs PC2'");
        write_line(u, list_text("set nokey"));
        write_line(u, fit("plot 'pc1vspc2'", 24) + " using 1:2 w points pt 6 ps .5 t '");
        write_line(u, pause);
        write_line(u, list_text("exit"));
        close_unit(u);
        if (plot) launch_plot("f2");
        return;
    }

    db_table& t = pca_category_table();
    // The table survives between calls, so it is emptied first; otherwise categories of an earlier
    // run would appear in this plot.
    t = db_table{};
    init_db(t);
    add_fields(t, "key", "char", 20);
    add_fields(t, "seqno", "int");
    set_index(t, "key");
    dbase(t, 100);
    open_options in;
    in.status = file_status::old;
    in.action = file_action::read;
    const int info_unit = open_new_unit(trim(opt.pca_info_file), in);
    const int32_t column = opt.pca_info_column;
    Vec<std::string> fields(20, std::string(20, ' '));
    int32_t nf = 0;
    // Both passes must build the key in the same way, or the lookup in the second would miss. A
    // column outside 1 to 20 gives an empty key, which keeps the index inside the 20 slots of
    // fields.
    const auto key_of = [&](const std::string& line) {
        nums2(fit(line, 1024), nf, nullptr, &fields);
        return column >= 1 && column <= 20 ? std::string(trim(fields(column))) : std::string();
    };
    std::string line;
    int32_t rows = 0, short_rows = 0, first_short = 0;
    while (read_text_line(info_unit, line) == iostat_ok) {
        ++rows;
        const std::string key = key_of(line);
        // nf was set by the key_of call just above, so the order of these lines matters. With
        // column 3, a line of two fields counts as short, and the first such line is remembered
        // for the warning.
        if (nf < column && ++short_rows == 1) first_short = rows;
        // A key is inserted once, so the table ends with one record per distinct category.
        if (!find_rec_char(t, key)) insert_el_char(t, "key", key);
    }
    if (opt.msg >= 1) {
        list_write("number of rows from extra information file:", rows, "   items:", t.nfilled);
    }
    // Row i of the file is taken as animal i, so a different count would attach categories to the
    // wrong animals. The test comes before any grouped output file is opened.
    if (rows != genomic().data.n_genotyped) {
        close_unit(info_unit);
        stop_with(
            "Error number of rows from extra information file for PCA does not match "
            "number of Genotyped Animals");
    }
    // A line without the column gives its animal the class of an empty field: all such animals
    // would share one class with an empty name, unseen.
    if (short_rows > 0) {
        list_write("Warning: OPTION extra_info_pca: " + std::to_string(short_rows) + " of the " +
                   std::to_string(rows) + " lines of file " + std::string(trim(opt.pca_info_file)) +
                   " have no field " + std::to_string(column) + " (the first is line " +
                   std::to_string(first_short) +
                   "): their animals are plotted as one class with an empty name");
    }
    // Numbering waits until all keys are in; these numbers become the third data column, which the
    // plot commands select on.
    number_records(t, "seqno");
    rewind_unit(info_unit);
    const bool all = opt.plotpca_all;
    const int kept = open_output("pc1vspc2t");
    // A unit of 0 means that the file with all animals was not requested, so every also serves as
    // the flag below.
    const int every = all ? open_output("pc1vspc2t_all") : 0;
    const auto row = compile_format("(2(g11.4,1x),2(i0,1x),a)");
    const Vec<int32_t>& status = genomic().data.animal_status;
    for (int32_t i = 1; i <= rows && read_text_line(info_unit, line) == iostat_ok; ++i) {
        // The lookup also selects the record from which seqno is read next. A key missing in the
        // second pass removes the partial data files before the stop.
        if (!find_rec_char(t, key_of(line))) {
            close_unit(info_unit);
            close_unit(kept, close_mode::remove);
            if (every) close_unit(every, close_mode::remove);
            stop_with("error not found index");
        }
        int32_t c = 0;
        get_el_int(t, "seqno", c);
        // An animal beyond the end of the status vector counts as retained.
        const int32_t s = i <= status.size() ? status(i) : 0;
        // The index is limited to n so that the eigenvector access stays within the order of G.
        const fmt_list items(pc1(std::min(i, n)), pc2(std::min(i, n)), c, s,
                             std::string(trim(line)));
        if (s == 0) write_format(kept, *row, items);
        if (every) write_format(every, *row, items);
    }
    // The data files are closed before any script is launched, so the plotting program finds them
    // complete.
    close_unit(kept);
    if (every) close_unit(every);

    // One series per category, in the table's own record order; keys from the file are reduced
    // to characters that cannot end the quoted title and turn into plot commands.
    const auto plot_line = [&](const char* data) {
        std::string p = fit("plot ", 24);
        bool more = move_rec(t, "first");
        while (more) {
            std::string key(20, ' ');
            int32_t c = 0;
            get_el_char(t, "key", key);
            get_el_int(t, "seqno", c);
            // In gnuplot 1/0 is an undefined value and the point is not drawn. For category 2, a
            // row with 1 in column 3 gives 1/0, so each series shows just its own animals.
            p += std::string(" '") + data + "' u 1:(($3==" + fmt_I(c, 0) +
                 " ) ? $2 : 1/0) w points pt 6 ps 1 t '" + plot_safe_text(trim(key));
            more = move_rec(t, "next");
            // The quote opened before the title is closed here, followed by a comma when another
            // series comes.
            p += more ? "' , " : "' ";
        }
        return p;
    };
    // Writes one script and closes it before the optional launch. f3 and f4 share this body and
    // differ in their title and data file.
    const auto script = [&](const char* name, const char* title, const char* data) {
        const int u = open_output(name);
        write_line(u, title);
        write_line(u, plot_line(data));
        write_line(u, pause);
        write_line(u, list_text("exit"));
        close_unit(u);
        if (plot) launch_plot(name);
    };
    script("f3", "set title '  PC1 vs PC2'", "pc1vspc2t");
    if (all)
        script("f4", "set title '  PC1 vs PC2 (included removed individuals)'", "pc1vspc2t_all");
    close_unit(info_unit);
}

}  // namespace quarnel
