// The APY block files: checks, value transfers, the new-file and update builders, shift and
// rescale, and the listing.
#include "genomic/apy/apy_block_files.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/units.h"
#include "genomic/apy/apy_inverse.h"
#include "genomic/apy/apy_packed_codes.h"
#include "genomic/state/apy_record.h"

namespace quarnel {

namespace {

// Builds, updates, shifts, rescales and lists a block matrix kept as headerless 8-byte doubles on
// three stream units. Gpp and gyy are held whole in memory, while Gpy passes through one buffer a
// few columns at a time. Both builders pack their arguments into a file_build, turn it into a plan
// and give build_apyg_blocks two callbacks that supply and store each Gpy block. Gpy is rewritten
// in place by noting the unit's position, reading a block and seeking back before the write. A
// failed check or a short read ends the run through stop.
void check_one(int32_t unit, int64_t values, std::string_view what) {
    const unit_inquiry u = inquire_unit(unit);
    if (!u.connected || u.form != file_form::unformatted || u.access != file_access::stream) {
        console_line("ERROR: the " + std::string(what) + " file on unit " + fmt_I(unit, 0) +
                     " must be open for unformatted stream access");
        stop(1);
    }
    // Files longer than needed pass, since just the leading values are used. For nc = 3 and ny = 5
    // the Gpy file needs 8 * 15 = 120 bytes.
    const int64_t need = 8 * values, have = unit_file_size(unit);
    if (have < need) {
        console_line("ERROR: the " + std::string(what) + " file \"" + u.name + "\" holds " +
                     fmt_I(have, 0) + " bytes; its counts need " + fmt_I(need, 0));
        stop(1);
    }
}

// The seconds come from the shared timer, not from an argument, so each stage calls
// apy_timer_start before its work.
void stage_time(std::string_view text) {
    double t = 0.0;
    apy_timer("stop", &t);
    console_line(std::string(text) + apy_seconds_field(t));
}

// Seconds of one write, from the 4-byte clock counts.
double timed_write(int32_t unit, const double* v, int64_t n) {
    const int32_t c0 = system_clock_count();
    write_apyg_values(unit, v, n);
    return apy_elapsed(c0, system_clock_count());
}

// The file builders: the plan of COMPUTE_DENSE_APYG with blocks held in work arrays.
struct file_build {
    int32_t nc, ny, nm;
    MatRef<const uint32_t> Mp;
    // Held by reference, as mult is, so the caller's vectors must outlive the struct.
    const Vec<double>& freq;
    double alpha;
    const Vec<double>& mult;
    int32_t B;
    const Vec<double>* weights;
    int32_t verbosity, threads;
};

// The caller owns centre and wcopy because the decoder is built on views of them. Both must stay
// alive and keep their size until build_apyg_blocks has returned.
apyg_build_plan file_plan(const file_build& f, Vec<double>& centre, Vec<double>& wcopy) {
    centre = Vec<double>(f.nm);
    // Twice the frequency is the mean allele count of a diploid genotype: a frequency of 0.3 gives
    // a centre of 0.6.
    for (int32_t k = 1; k <= f.nm; ++k) centre(k) = 2.0 * f.freq(k);
    if (f.weights) wcopy = *f.weights;
    apyg_build_plan plan;
    plan.nc = f.nc;
    plan.ny = f.ny;
    plan.nm = f.nm;
    plan.block = f.B >= 1 ? f.B : apy_file_block;
    // A request above the OpenMP limit is cut to it: 16 threads asked for where 8 are allowed
    // gives 8.
    plan.threads = std::min(f.threads, omp_max_threads());
    plan.verbosity = f.verbosity;
    plan.alpha = f.alpha;
    plan.with_io = true;
    plan.progress = f.verbosity >= 2;
    plan.decode =
        apyg_centred_decoder(f.nm, f.Mp, strided_ref<const double>(f.mult),
                             strided_ref<const double>(centre), f.weights ? wcopy.data() : nullptr);
    return plan;
}

}  // namespace

void check_apyg_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py, int32_t unit_yy) {
    // The product is formed in 64 bits, since nc = 50000 already gives 2.5e9 values, more than an
    // int32_t holds.
    check_one(unit_pp, int64_t(nc) * nc, "Gpp");
    check_one(unit_py, int64_t(nc) * ny, "Gpy");
    check_one(unit_yy, ny, "gyy");
}

void read_apyg_values(int32_t unit, double* v, int64_t n, std::string_view what) {
    // A zero count leaves the unit alone, so ny = 0 needs no special case in the callers.
    if (n <= 0) return;
    if (stream_read(unit, v, size_t(n) * 8) != iostat_ok) {
        console_line("ERROR: end of the " + std::string(what) + " file \"" + unit_name(unit) +
                     "\" before its " + fmt_I(n, 0) + " values");
        stop(1);
    }
}

void write_apyg_values(int32_t unit, const double* v, int64_t n) {
    if (n > 0) write_bytes(unit, v, size_t(n) * 8);
}

void COMPUTE_NEWFILE_APYG(int32_t nc, int32_t ny, int32_t nm, int32_t, MatRef<const uint32_t> Mp,
                          const Vec<double>& freq, double alpha, const Vec<double>& mult, int32_t B,
                          int32_t unit_pp, int32_t unit_py, int32_t unit_yy,
                          const Vec<double>* weights, apyg_statistics* stats,
                          std::optional<int32_t> verbosity, std::optional<int32_t> threads) {
    const file_build f{
        nc, ny, nm, Mp, freq, alpha, mult, B, weights, verbosity.value_or(1), threads.value_or(1)};
    Vec<double> centre, wcopy;
    apyg_build_plan plan = file_plan(f, centre, wcopy);
    // The zeros matter beyond the sums: the whole square is written out below, with whatever its
    // upper triangle holds.
    Mat<double> Gpp(nc, nc, 0.0);
    Vec<double> gyy(ny, 0.0);
    // One buffer serves every Gpy block. It is never wider than Gpy itself: ny = 300 with a block
    // of 2048 allocates 300 columns.
    Mat<double> block(nc, ny > 0 ? std::min(plan.block, ny) : 0);
    plan.Gpp = Gpp.data();
    plan.beta_pp = 0.0;
    plan.gyy = gyy.data();
    plan.beta_py = 0.0;
    // The same memory is handed out for each block, so gpy_done has to write it before the next
    // request.
    plan.gpy_block = [&](int32_t, int32_t) { return block.data(); };
    plan.gpy_done = [&](int32_t, int32_t w) {
        return timed_write(unit_py, block.data(), int64_t(nc) * w);
    };
    const apyg_build_sums s = build_apyg_blocks(plan);
    write_apyg_values(unit_pp, Gpp.data(), Gpp.size());
    write_apyg_values(unit_yy, gyy.data(), ny);
    if (stats) *stats = apyg_statistics_of(s, nc + ny);
}

// Differs from the new-file builder in that the old contents enter through beta. The Gpy file
// changes block by block during the build, while Gpp and gyy are rewritten after it has finished.
void COMPUTE_UPDATEDFILE_APYG(int32_t nc, int32_t ny, int32_t nm, int32_t,
                              MatRef<const uint32_t> Mp, const Vec<double>& freq, double alpha,
                              const Vec<double>& mult, int32_t B, double beta, int32_t unit_pp,
                              int32_t unit_py, int32_t unit_yy, const Vec<double>* weights,
                              apyg_statistics* stats, std::optional<int32_t> verbosity,
                              std::optional<int32_t> threads) {
    // Every check comes before the first write, so a stop leaves the files as they were.
    check_apyg_files(nc, ny, unit_pp, unit_py, unit_yy);
    const file_build f{
        nc, ny, nm, Mp, freq, alpha, mult, B, weights, verbosity.value_or(1), threads.value_or(1)};
    Vec<double> centre, wcopy;
    apyg_build_plan plan = file_plan(f, centre, wcopy);
    Mat<double> Gpp(nc, nc);
    Vec<double> gyy(ny);
    Mat<double> block(nc, ny > 0 ? std::min(plan.block, ny) : 0);

    apy_timer_start("start");
    if (f.verbosity > 0) list_write("  reading Gpp and Gyy");
    rewind_unit(unit_pp);
    read_apyg_values(unit_pp, Gpp.data(), Gpp.size(), "Gpp");
    rewind_unit(unit_yy);
    read_apyg_values(unit_yy, gyy.data(), ny, "gyy");
    if (f.verbosity > 0) stage_time("     elapsed time = ");

    // Shared by the two callbacks: the byte position of the block in work, set before its read and
    // used again for its write.
    int64_t position = 0;
    plan.Gpp = Gpp.data();
    plan.beta_pp = beta;
    plan.gyy = gyy.data();
    plan.beta_yy = beta;
    plan.beta_py = beta;
    plan.gpy_block = [&](int32_t j, int32_t w) {
        // The unit is rewound for the first block alone. Later blocks start where the previous
        // write ended, so blocks must be requested in column order, each written before the next
        // is read.
        if (j == 1) rewind_unit(unit_py);
        position = unit_tell(unit_py);
        read_apyg_values(unit_py, block.data(), int64_t(nc) * w, "Gpy");
        return block.data();
    };
    plan.gpy_done = [&](int32_t, int32_t w) {
        // The read left the unit behind the block. Seeking back lays the new values over the old
        // ones, and the write then ends at the start of the next block. With nc = 3 and w = 2 the
        // step back is 48 bytes.
        unit_seek(unit_py, position);
        return timed_write(unit_py, block.data(), int64_t(nc) * w);
    };
    const apyg_build_sums s = build_apyg_blocks(plan);
    // The earlier read left the unit past the Gpp values; without the rewind the new ones would
    // land behind the old.
    rewind_unit(unit_pp);
    write_apyg_values(unit_pp, Gpp.data(), Gpp.size());
    rewind_unit(unit_yy);
    write_apyg_values(unit_yy, gyy.data(), ny);
    if (stats) *stats = apyg_statistics_of(s, nc + ny);
}

namespace {

// The shared passes of shift and rescale: x := ft(x) on Gpp (with dg added to its diagonal
// first), gyy and, when gpy_too, every Gpy block.
template <class F>
void transform_apyg_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py, int32_t unit_yy,
                          int32_t B, double dg, bool gpy_too, int32_t verbosity, F&& ft) {
    check_apyg_files(nc, ny, unit_pp, unit_py, unit_yy);
    const bool talk = verbosity >= 1;
    // Capping at ny keeps the buffer no wider than Gpy, and makes W 0 when there are no non-core
    // animals.
    const int32_t W = std::min(B >= 1 ? B : apy_file_block, ny);
    Mat<double> Gpp(nc, nc);
    Vec<double> gyy(ny);
    apy_timer_start("start");
    if (talk) list_write(" ... reading and scaling Gpp and Gyy");
    rewind_unit(unit_pp);
    read_apyg_values(unit_pp, Gpp.data(), Gpp.size(), "Gpp");
    // The diagonal addend goes in before ft, so a diagonal value receives both. With dg = 0.5 and
    // a shift of 0.25 for every element, a diagonal 1 becomes 1.75 and an off-diagonal 0 becomes
    // 0.25.
    if (dg != 0.0)
        for (int32_t i = 1; i <= nc; ++i) Gpp(i, i) += dg;
    for (int64_t k = 0; k < Gpp.size(); ++k) Gpp.data()[k] = ft(Gpp.data()[k]);
    rewind_unit(unit_yy);
    read_apyg_values(unit_yy, gyy.data(), ny, "gyy");
    // gyy holds diagonal elements alone, so dg applies to each of its values.
    for (int32_t j = 1; j <= ny; ++j) gyy(j) = ft(dg != 0.0 ? gyy(j) + dg : gyy(j));
    if (talk) stage_time("     elapsed time = ");

    apy_timer_start("start");
    if (talk) list_write(" ... writing Gpp and Gyy to files");
    rewind_unit(unit_pp);
    write_apyg_values(unit_pp, Gpp.data(), Gpp.size());
    rewind_unit(unit_yy);
    write_apyg_values(unit_yy, gyy.data(), ny);
    if (talk) stage_time("     elapsed time = ");
    // Gpy has no diagonal elements, so a shift of the diagonal alone ends here without reading
    // that file.
    if (!gpy_too || W < 1) return;

    apy_timer_start("start");
    if (talk) list_write(" ... reading, scaling, and writing Gpy");
    Mat<double> block(nc, W);
    rewind_unit(unit_py);
    // The last block may be narrower: ny = 5000 and W = 2048 give blocks of 2048, 2048 and 904
    // columns.
    for (int32_t c0 = 0; c0 < ny; c0 += W) {
        const int64_t n = int64_t(nc) * std::min(W, ny - c0);
        const int64_t position = unit_tell(unit_py);
        read_apyg_values(unit_py, block.data(), n, "Gpy");
        for (int64_t k = 0; k < n; ++k) block.data()[k] = ft(block.data()[k]);
        unit_seek(unit_py, position);
        write_apyg_values(unit_py, block.data(), n);
    }
    if (talk) stage_time("     elapsed time = ");
}

}  // namespace

void shift_apyg_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py, int32_t unit_yy,
                      int32_t B, double diag_addend, double all_addend,
                      std::optional<int32_t> verbosity) {
    // Returns before the file checks, so a shift by nothing does not look at the units at all.
    if (diag_addend == 0.0 && all_addend == 0.0) return;
    // The diagonal addend first, then the one of every element, as two separate additions.
    transform_apyg_files(nc, ny, unit_pp, unit_py, unit_yy, B, diag_addend, all_addend != 0.0,
                         verbosity.value_or(1),
                         [&](double x) { return all_addend != 0.0 ? x + all_addend : x; });
}

void rescale_apyg_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py, int32_t unit_yy,
                        int32_t B, double addend, double multiplier,
                        std::optional<int32_t> verbosity) {
    if (addend == 0.0 && multiplier == 1.0) return;
    // The whole map is in ft, so dg is 0 and Gpy is included. The multiplier acts before the
    // addend: addend 0.1 and multiplier 0.9 take 2 to 1.9.
    transform_apyg_files(nc, ny, unit_pp, unit_py, unit_yy, B, 0.0, true, verbosity.value_or(1),
                         [&](double x) { return addend + multiplier * x; });
}

// Sizes are not checked beforehand: a short file stops the run at the read that fails, after the
// earlier parts have been printed. The units are left where the last read ended.
void print_apyg_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py, int32_t unit_yy,
                      int32_t B, int32_t mode) {
    Mat<double> Gpp(nc, nc);
    Vec<double> gyy(ny);
    rewind_unit(unit_pp);
    read_apyg_values(unit_pp, Gpp.data(), Gpp.size(), "Gpp");
    print_apy_matrix(nc, nc, Gpp.data(), "Gpp");
    console_line("Gyy");
    rewind_unit(unit_yy);
    read_apyg_values(unit_yy, gyy.data(), ny, "gyy");
    for (int32_t j = 1; j <= ny; ++j) console_line(fmt_ES(gyy(j), 13, 5));
    rewind_unit(unit_py);
    if (mode >= 2) {
        Mat<double> Gpy(nc, ny);
        read_apyg_values(unit_py, Gpy.data(), Gpy.size(), "Gpy");
        print_apy_matrix(nc, ny, Gpy.data(), "Gpy");
        return;
    }
    const int32_t W = std::min(B >= 1 ? B : apy_file_block, ny);
    if (W < 1) return;
    Mat<double> block(nc, W);
    // Nothing is written back, so consecutive reads walk through the file without any seek.
    for (int32_t c0 = 0; c0 < ny; c0 += W) {
        const int32_t w = std::min(W, ny - c0);
        read_apyg_values(unit_py, block.data(), int64_t(nc) * w, "Gpy");
        print_apy_matrix(nc, w, block.data(), "Gpy block");
    }
}

}  // namespace quarnel
