// G blocks from packed genotypes: column decoding (Zp on a team, Zy block by block), the shared
// build of Gpp, Gpy and gyy through the tiled products, and its builders.
#include "genomic/apy/apy_packed_g.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "genomic/apy/apy_packed_codes.h"
#include "genomic/apy/apy_tiles.h"

namespace quarnel {

namespace {

// Markers per range of the column-sum pass: one range's sums stay in the first-level cache.
constexpr int32_t colsum_range = 1024;
// Columns of Zy per block in COMPUTE_DENSE_APYG when its B is below 1.
constexpr int32_t default_dense_block = 2048;
// Block width of the plain and weighted record builds, which do not read the record's blksize.
constexpr int32_t record_block = 1024;
// Used by compute_apyg_packed_codes when the record's blksize is below 1.
constexpr int32_t default_codes_block = 4096;

using column_decoder = std::function<double(int32_t a, double* z)>;

// Z(:, j) := decode(j) for j = 1..ncol on `threads` threads; colsum(k) := sum of Z(k, 1..ncol)
// in column order; returns the decoders' sums of squares added in column order.
double decode_columns(int32_t threads, int32_t ncol, int32_t nm, MatRef<double> Z,
                      strided_ref<double> colsum, const column_decoder& decode) {
    const int t = std::max(1, threads);
    // One spare entry lets q be indexed by the 1-based column number.
    std::vector<double> q(size_t(std::max(ncol, 0)) + 1, 0.0);
#pragma omp parallel for num_threads(t) schedule(static) if (t >= 2)
    // Several threads may be inside decode at once, so a decoder must not write shared state. Each
    // iteration writes its own column of Z and its own q[j].
    for (int32_t j = 1; j <= ncol; ++j) q[j] = decode(j, Z.col(j));
    // For nm = 2500 there are 2499/1024 + 1 = 3 ranges, the last with 452 markers.
    const int32_t ranges = nm > 0 ? (nm - 1) / colsum_range + 1 : 0;
#pragma omp parallel for num_threads(t) schedule(static) if (t >= 2)
    // The threads divide the markers, not the columns. Each entry of colsum is thus written by one
    // thread and summed over columns 1 to ncol in order, which makes the result independent of the
    // thread count.
    for (int32_t r = 0; r < ranges; ++r) {
        const int32_t k0 = r * colsum_range, m = std::min(colsum_range, nm - k0);
        double acc[colsum_range] = {};
        for (int32_t j = 1; j <= ncol; ++j) {
            const double* z = Z.col(j) + k0;
            for (int32_t k = 0; k < m; ++k) acc[k] += z[k];
        }
        // Assigned, not accumulated: old contents of colsum are replaced, and ncol = 0 leaves
        // zeros.
        for (int32_t k = 0; k < m; ++k) colsum(k0 + k + 1) = acc[k];
    }
    // Added serially after the parallel loop, because a parallel reduction could change the order
    // of additions and with it the rounding.
    double ss = 0.0;
    for (int32_t j = 1; j <= ncol; ++j) ss += q[j];
    return ss;
}

// Decodes non-core columns j0 to j0+w-1 into columns 1 to w of Zy. Unlike decode_columns it adds
// to colsum, so the sums grow over successive blocks and the caller must clear them before the
// first.
void zy_block(int32_t j0, int32_t w, int32_t nc, int32_t nm, double alpha, MatRef<double> Zy,
              double beta, double* gyy, double* colsum, double& diagsum,
              const column_decoder& decode) {
    for (int32_t i = 1; i <= w; ++i) {
        double* z = Zy.col(i);
        // Animals are numbered core first: with nc = 100, j0 = 5 and i = 1 the decoder gets animal
        // 105.
        const double q = decode(nc + j0 + i - 1, z);
        for (int32_t k = 0; k < nm; ++k) colsum[k] += z[k];
        double& g = gyy[j0 + i - 2];
        // The old g is read even when beta is 0, and 0 times NaN or infinity is NaN, so gyy must
        // hold finite values on entry.
        g = alpha * q + beta * g;
        // Takes the new contribution alone, without beta * g, so the diagonal sum describes this
        // build and not what gyy held before.
        diagsum += alpha * q;
    }
}

}  // namespace

column_decoder apyg_centred_decoder(int32_t nm, MatRef<const uint32_t> Mp,
                                    strided_ref<const double> mult,
                                    strided_ref<const double> centre, const double* weights) {
    // The closure copies the views and the weight pointer, not the arrays behind them; those must
    // outlive the returned decoder. A null weights pointer selects the unweighted form.
    return [=](int32_t a, double* z) {
        double s = 0.0;
        const code_factors f = missing_code_factors(mult(a));
        const strided_ref<const uint32_t> col(Mp.col(a));
        if (weights) {
            decode_centred_weighted_genotypes32(col, 0, nm, f, centre, strided_ref(weights),
                                                strided_ref(z), s);
        } else {
            decode_centred_genotypes32(col, 0, nm, f, centre, strided_ref(z), s);
        }
        return s;
    };
}

namespace {

// Applied to marker sums over animals, this gives the sum of all elements of Z'Z without forming
// it. One marker with values 1 and 2 has sum 3, and 9 = 1 + 2 + 2 + 4.
double sum_of_squares(const Vec<double>& v) {
    double s = 0.0;
    for (int64_t k = 1; k <= v.size(); ++k) s += v(k) * v(k);
    return s;
}

void time_line(double seconds) {
    console_line("     elapsed time = " + apy_seconds_field(seconds));
}

double stopwatch_seconds() {
    double t = 0.0;
    apy_timer("stop", &t);
    return t;
}

// Record builders (plain, weighted, codes): everything but the decoder and the scale.
struct record_build {
    double alpha = 0.0;
    double sum2pq = 0.0;
    double mean_denom = 0.0;
    int32_t block = record_block;
    // Changes the messages and the timing line, not the arithmetic, which is settled by alpha and
    // decode.
    bool codes = false;
    bool weighted = false;
    column_decoder decode;
};

// Runs the shared build on the blocks inside the record, then derives the record's summary sums.
// Gpp, Gpy and gyy must already be allocated, since the plan writes through pointers to them.
void build_on_record(apy_record& apy, const record_build& rb) {
    const int32_t nc = apy.nCore, ny = apy.nNoncore;
    list_write("sum2pq=", rb.sum2pq, rb.mean_denom);
    apyg_build_plan plan;
    plan.nc = nc;
    plan.ny = ny;
    plan.nm = apy.nSnp;
    plan.block = rb.block;
    plan.alpha = rb.alpha;
    plan.decode = rb.decode;
    plan.Gpp = apy.Gpp.data();
    plan.gyy = apy.gyy.data();
    // Hands out the record's own column, so the product lands in place with no copy. The lambda
    // holds apy by reference and is used only during the call of build_apyg_blocks below.
    plan.gpy_block = [&](int32_t j, int32_t) { return apy.Gpy.col(j); };
    plan.dgemm_timed = !rb.codes;
    if (rb.weighted) {
        plan.zp_text = "  decoding Zp with marker weights";
        plan.zy_text = "  decoding Zy' with weights and computing Gpy & Gyy";
    }
    if (rb.codes) {
        plan.gpp_text = "  computing Gpp = Zp*Zp";
    } else {
        // This total of Gpp comes from the marker sums, so it can be printed before Gpp has been
        // computed.
        plan.after_zp = [&](const Vec<double>& colsum) {
            list_write("sumG(pp)", rb.alpha * sum_of_squares(colsum));
        };
    }
    const apyg_build_sums s = build_apyg_blocks(plan);
    apy.sumG_all = s.grand_total;
    if (rb.codes) {
        list_write(rb.alpha, apy.sumG_all);
    } else {
        list_write("weight,sumG(all)", apy.weight, apy.sumG_all);
    }
    // The block sums of the blocks as they now stand.
    double dpp = 0.0, opp = 0.0, opy = 0.0, dyy = 0.0;
    // Reads the diagonal and the strict lower triangle, the part the rank-k update fills; the
    // doubling below accounts for the upper half.
    for (int32_t j = 1; j <= nc; ++j) {
        dpp += apy.Gpp(j, j);
        for (int32_t i = j + 1; i <= nc; ++i) opp += apy.Gpp(i, j);
    }
    for (int32_t j = 1; j <= ny; ++j) {
        for (int32_t i = 1; i <= nc; ++i) opy += apy.Gpy(i, j);
        dyy += apy.gyy(j);
    }
    apy.sum_diag_pp = dpp;
    apy.sum_offd_pp = 2.0 * opp;
    apy.sum_offd_py = 2.0 * opy;
    apy.sum_diag_yy = dyy;
    // Off-diagonals among non-core animals are not formed, so their sum is what remains of the
    // total. With Gpp = 2, Gpy = (1, 0.5), gyy = (3, 4) and total 12.5, it is 12.5 - 2 - 0 - 3 - 7
    // = 0.5. This holds when the blocks contain this build alone.
    apy.sum_offd_yy =
        apy.sumG_all - apy.sum_diag_pp - apy.sum_offd_pp - apy.sum_offd_py - apy.sum_diag_yy;
    if (!rb.codes && !rb.weighted) {
        list_write("Gpp sumG(diag),sumG(offdiag)", apy.sum_diag_pp, apy.sum_offd_pp);
        list_write("Gpy sumG(diag)              ", apy.sum_offd_py);
        list_write("Gyy sumG(diag),sumG(offdiag)", apy.sum_diag_yy, apy.sum_offd_yy);
    }
}

double mean_of(const Vec<double>& v, int32_t n) {
    double s = 0.0;
    for (int32_t i = 1; i <= n; ++i) s += v(i);
    return s / double(n);
}

void record_centred(apy_record& apy, bool weighted) {
    record_build rb;
    rb.alpha = apy.weight;
    rb.sum2pq = apy.sum2pq;
    rb.mean_denom = mean_of(apy.denom, apy.nGen);
    rb.weighted = weighted;
    const int32_t nm = apy.nSnp;
    auto centre = std::make_shared<Vec<double>>(nm);
    for (int32_t k = 1; k <= nm; ++k) (*centre)(k) = 2.0 * apy.freq(k);
    std::shared_ptr<Vec<double>> w;
    if (weighted) {
        // Starting from ones means that a record without marker weights gives the same values as
        // the unweighted build.
        w = std::make_shared<Vec<double>>(nm, 1.0);
        if (apy.snp_weight.size() > 0)
            for (int32_t k = 1; k <= nm; ++k) (*w)(k) = apy.snp_weight(k);
    }
    const column_decoder d =
        apyg_centred_decoder(nm, apy.Mp.ref(), strided_ref<const double>(apy.factor),
                             strided_ref<const double>(*centre), w ? w->data() : nullptr);
    // d holds bare views of centre and w. Capturing the shared pointers beside it keeps both
    // vectors alive as long as any copy of rb.decode exists.
    rb.decode = [d, centre, w](int32_t a, double* z) { return d(a, z); };
    build_on_record(apy, rb);
}

}  // namespace

void DO_DECODE_ZP(int32_t threads, int32_t ncol, int32_t nm, int32_t, MatRef<const uint32_t> Mp,
                  strided_ref<const double> mult, strided_ref<const double> centre,
                  MatRef<double> Z, strided_ref<double> colsum, double& ss, const double* weights) {
    // ss is added to, whereas colsum is overwritten by decode_columns; a caller wanting this
    // call's sum alone must zero ss first.
    ss += decode_columns(threads, ncol, nm, Z, colsum,
                         apyg_centred_decoder(nm, Mp, mult, centre, weights));
}

// Counterpart of zy_block for callers with strided gyy and colsum. colsum, diagsum and, through
// beta, gyy carry over from the previous call, so blocks can be fed one after another.
void decode_zy_block(int32_t j0, int32_t w, int32_t nc, int32_t nm, int32_t,
                     MatRef<const uint32_t> Mp, double alpha, strided_ref<const double> mult,
                     strided_ref<const double> centre, MatRef<double> Zy, double beta,
                     strided_ref<double> gyy, strided_ref<double> colsum, double& diagsum,
                     const double* weights) {
    const column_decoder d = apyg_centred_decoder(nm, Mp, mult, centre, weights);
    for (int32_t i = 1; i <= w; ++i) {
        double* z = Zy.col(i);
        const double q = d(nc + j0 + i - 1, z);
        for (int32_t k = 1; k <= nm; ++k) colsum(k) += z[k - 1];
        gyy(j0 + i - 1) = alpha * q + beta * gyy(j0 + i - 1);
        diagsum += alpha * q;
    }
}

// Decodes all core columns and forms Gpp, then walks the non-core columns block by block for gyy
// and Gpy. Zp stays in memory throughout because every Gpy block is a product with it. Marker sums
// gathered on the way yield the totals of G.
apyg_build_sums build_apyg_blocks(const apyg_build_plan& p) {
    const int32_t nc = p.nc, ny = p.ny, nm = p.nm;
    // Must be at least 1, since the block loop advances by it; the builders in this module replace
    // smaller values before they get here.
    const int32_t B = p.block;
    // BLAS-style routines require a leading dimension of at least 1, even with no markers.
    const int64_t ldz = std::max(nm, 1);
    const bool talk = p.verbosity > 0;
    Mat<double> Zp(ldz, std::max(nc, 0));
    Mat<double> Zy(ldz, ny > 0 ? std::min(B, ny) : 0);
    Vec<double> core_sum(nm, 0.0), noncore_sum(nm, 0.0);
    apyg_build_sums s;

    apy_timer_start("start");
    if (talk) list_write(p.zp_text);
    const double core_ss =
        decode_columns(p.threads, nc, nm, Zp.ref(), strided_ref<double>(core_sum), p.decode);
    const double t_zp = stopwatch_seconds();
    if (talk) time_line(t_zp);
    s.core_diag = p.alpha * core_ss;
    // Taken while core_sum still covers the core alone; the non-core sums are added into it at the
    // end.
    s.core_total = p.alpha * sum_of_squares(core_sum);
    if (p.after_zp) p.after_zp(core_sum);

    apy_timer_start("start");
    if (talk) list_write(p.gpp_text);
    // N, K: Zp is nm x nc; lower triangle of Gpp (nc x nc)
    apy_tiled_dsyrk_t(nc, nm, p.alpha, Zp.data(), ldz, p.beta_pp, p.Gpp, std::max(nc, 1));
    if (talk) time_line(stopwatch_seconds());

    const double t0 = wall_seconds();
    double last_report = t0;
    apy_timer_start("start");
    if (talk) list_write(p.zy_text);
    double dgemm_seconds = 0.0, io_seconds = 0.0;
    for (int32_t j = 1; j <= ny; j += B) {
        // The last block takes what is left: ny = 2500 with B = 1024 gives widths 1024, 1024 and
        // 452.
        const int32_t w = std::min(ny - j + 1, B);
        zy_block(j, w, nc, nm, p.alpha, Zy.ref(), p.beta_yy, p.gyy, noncore_sum.data(),
                 s.noncore_diag, p.decode);
        // Asks for the destination after decoding. It must have room for nc x w values with
        // columns nc apart, and hold the old values if beta_py is not 0.
        double* C = p.gpy_block(j, w);
        // The clock brackets the product alone, so time spent in gpy_block falls into the
        // expansion figure below.
        const int32_t c0 = system_clock_count();
        // M, N, K: Zp' is nc x nm, the block of Zy is nm x w; C is nc x w
        apy_tiled_dgemm('T', 'N', nc, w, nm, p.alpha, Zp.data(), ldz, Zy.data(), ldz, p.beta_py, C,
                        std::max(nc, 1));
        const int32_t c1 = system_clock_count();
        dgemm_seconds += apy_elapsed(c0, c1);
        // Called once the block is complete; the seconds it returns are reported as I/O and
        // removed from the expansion time.
        if (p.gpy_done) io_seconds += p.gpy_done(j, w);
        if (p.progress) {
            const double now = wall_seconds();
            if (now - last_report > 60.0) {
                console_line(" Done " + fmt_I(j + w - 1, 0) + " columns in " +
                             apy_seconds_field(now - t0) + " sec.");
                last_report = now;
            }
        }
    }
    const double T = stopwatch_seconds();
    if (talk) {
        if (!p.dgemm_timed) {
            time_line(T);
        } else {
            // Expansion is the remainder: 10 s in all, with 6 s of products and 1 s of I/O, prints
            // 3 s.
            std::string line = "     elapsed time = " + apy_seconds_field(T) +
                               " (expansion:" + apy_seconds_field(T - dgemm_seconds - io_seconds) +
                               " + dgemm:" + apy_seconds_field(dgemm_seconds);
            if (p.with_io) line += " + I/O" + apy_seconds_field(io_seconds);
            console_line(line + ")");
        }
    }
    s.noncore_total = p.alpha * sum_of_squares(noncore_sum);
    // From here core_sum covers all animals, so both partial totals must have been taken already.
    // For one marker with sums 3 and 2, the grand total 25 exceeds 9 + 4 by 12, twice the Gpy sum
    // of 6.
    for (int32_t k = 1; k <= nm; ++k) core_sum(k) += noncore_sum(k);
    s.grand_total = p.alpha * sum_of_squares(core_sum);
    return s;
}

apyg_statistics apyg_statistics_of(const apyg_build_sums& s, int32_t nGen) {
    apyg_statistics st;
    // Going to double first keeps n (n - 1) from overflowing: 100000 animals already give about
    // 1e10. The off-diagonal average needs at least two animals.
    const double n = double(nGen);
    st.avg_diag = (s.core_diag + s.noncore_diag) / n;
    st.avg_offd = (s.grand_total - s.core_diag - s.noncore_diag) / (n * (n - 1.0));
    // Ordered pp, py, yy. The rectangular py block has no diagonal, hence the 0; its off-diagonal
    // sum counts both Gpy and its transpose.
    st.diag_sums = {s.core_diag, 0.0, s.noncore_diag};
    st.offd_sums = {s.core_total - s.core_diag, s.grand_total - s.core_total - s.noncore_total,
                    s.noncore_total - s.noncore_diag};
    return st;
}

void compute_apyg_packed(apy_record& apy) { record_centred(apy, false); }
void compute_apyg_packed_weighted(apy_record& apy) { record_centred(apy, true); }

void compute_apyg_packed_codes(apy_record& apy, const Vec<double>& p, const Vec<double>& d, int32_t,
                               double c) {
    const int32_t nc = apy.nCore, ny = apy.nNoncore, n = apy.nGen, nm = apy.nSnp;
    // Blocks already allocated are kept with their values, not cleared here.
    if (apy.Gpp.size() == 0) apy.Gpp = Mat<double>(nc, nc, 0.0);
    if (apy.Gpy.size() == 0) apy.Gpy = Mat<double>(nc, ny, 0.0);
    if (apy.gyy.size() == 0) apy.gyy = Vec<double>(ny, 0.0);
    record_build rb;
    // A marker with p = 0.5 adds 0.5, while one with p = 0 or 1 adds nothing. At least one marker
    // must vary, because the sum is a divisor below.
    for (int32_t k = 1; k <= nm; ++k) rb.sum2pq += 2.0 * p(k) * (1.0 - p(k));
    rb.alpha = c / rb.sum2pq;
    rb.mean_denom = mean_of(d, n);
    rb.block = apy.blksize >= 1 ? apy.blksize : default_codes_block;
    rb.codes = true;
    auto factor = std::make_shared<Vec<double>>(n);
    // The sum cancels against alpha, leaving element (i, j) scaled by c / sqrt(d(i) d(j)). With
    // sum 100, c = 1 and both d = 25, the factors are 2 and 2 * 2 * 0.01 = 1/25. Each d(i) must be
    // positive.
    for (int32_t i = 1; i <= n; ++i) (*factor)(i) = std::sqrt(rb.sum2pq / d(i));
    auto twop = std::make_shared<Vec<double>>(nm);
    for (int32_t k = 1; k <= nm; ++k) (*twop)(k) = 2.0 * p(k);
    const MatRef<const uint32_t> Mp = apy.Mp.ref();
    // Copying the shared pointers into the closure keeps factor and twop alive with it. Mp is just
    // a view, so the record's packed matrix must stay in place during the build.
    rb.decode = [=](int32_t a, double* z) {
        // One buffer per thread, sized once: the decoder may run on several threads.
        thread_local std::vector<int8_t> codes;
        codes.resize(size_t(std::max(nm, 0)));
        decode_packed_genotypes32_i1(strided_ref<const uint32_t>(Mp.col(a)), 0,
                                     strided_ref<int8_t>(codes.data()), nm);
        const double f = (*factor)(a);
        double s = 0.0;
        for (int32_t k = 0; k < nm; ++k) {
            // Decoding yields 5 for every missing genotype, whatever code the caller uses.
            const double v = codes[k] == 5 ? 0.0 : (double(codes[k]) - (*twop)(k + 1)) * f;
            z[k] = v;
            s += v * v;
        }
        return s;
    };
    build_on_record(apy, rb);
}

void COMPUTE_DENSE_APYG(int32_t nc, int32_t ny, int32_t nm, int32_t, MatRef<const uint32_t> Mp,
                        const Vec<double>& freq, double alpha, const Vec<double>& mult, int32_t B,
                        MatRef<double> Gpp, MatRef<double> Gpy, strided_ref<double> gyy,
                        const Vec<double>* weights, apyg_statistics* stats,
                        std::optional<int32_t> verbosity, std::optional<int32_t> threads) {
    const int32_t v = verbosity.value_or(1);
    Vec<double> centre(nm);
    for (int32_t k = 1; k <= nm; ++k) centre(k) = 2.0 * freq(k);
    Vec<double> wcopy;
    if (weights) wcopy = *weights;
    apyg_build_plan plan;
    plan.nc = nc;
    plan.ny = ny;
    plan.nm = nm;
    plan.block = B >= 1 ? B : default_dense_block;
    // An absent count means one thread, and a request above the OpenMP maximum is cut to it;
    // decode_columns raises values below 1.
    plan.threads = std::min(threads.value_or(1), omp_max_threads());
    plan.verbosity = v;
    plan.alpha = alpha;
    plan.decode =
        apyg_centred_decoder(nm, Mp, strided_ref<const double>(mult),
                             strided_ref<const double>(centre), weights ? wcopy.data() : nullptr);
    plan.Gpp = Gpp.data();
    // The bare pointer drops the stride, so gyy must be contiguous. Likewise the products use nc
    // as leading dimension, so the columns of Gpp and Gpy must lie nc apart.
    plan.gyy = gyy.p;
    plan.gpy_block = [&](int32_t j, int32_t) { return Gpy.col(j); };
    plan.progress = v >= 2;
    const apyg_build_sums s = build_apyg_blocks(plan);
    list_write(s.noncore_diag, s.noncore_diag);
    if (stats) *stats = apyg_statistics_of(s, nc + ny);
}

}  // namespace quarnel
