// APY G blocks from packed genotypes against numpy's VanRaden G with per-animal missing scaling
// (tests/tools/apy_packed_reference.py): the record builders, the dense builder, the block
// files with their update, shift and rescale, and the inverse kernel on the files.
#include "genomic/apy/apy_packed_g.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/runtime.h"
#include "base/units.h"
#include "genomic/apy/apy_block_files.h"
#include "genomic/apy/apy_inverse.h"
#include "genomic/apy/apy_inverse_files.h"
#include "genomic/apy/apy_packed_codes.h"
#include "genomic/apy/apy_packed_stats.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// The sizes tie the tables below to the fixture: animals 1 to 5 are core and 6 to 12 non-core.
// Changing any of them invalidates every expected number.
constexpr int32_t NC = 5, NY = 7, NM = 37;
const double want_sum2pq = 16.801498881960189;
// Stored column by column, so entry j * NC + i (both from 0) is row i, column j. Index 1 is animal
// 2 against animal 1, 0.184. Row and column 3 are zero because core animal 3 has no observed
// genotype.
const std::vector<double> want_Gpp = {
    1.1960803873900303,
    0.1843152501709969,
    0,
    -0.20649530450072467,
    -0.23994261720251697,
    0.1843152501709969,
    1.049524434767185,
    0,
    -0.33232110764710765,
    -0.090459514474238667,
    0,
    0,
    0,
    0,
    0,
    -0.20649530450072467,
    -0.33232110764710765,
    0,
    1.0404346787794005,
    -0.033180068792375124,
    -0.23994261720251697,
    -0.090459514474238667,
    0,
    -0.033180068792375124,
    1.0324165704973955,
};
// Five core rows for each of the seven non-core animals, again column by column. The third value
// of each group is zero (animal 3), and so is the whole fourth group (animal 9).
const std::vector<double> want_Gpy = {
    -0.090994513908706137,
    0.0074117542642341367,
    0,
    -0.084271207764326408,
    -0.31633991379460324,
    0.0023189399405908451,
    0.12178216889663576,
    0,
    -0.038632763187221662,
    0.078752151320368932,
    -0.39879586097853531,
    -0.41152080066549235,
    0,
    -0.0084093976749875839,
    -0.11722849163748576,
    0,
    0,
    0,
    0,
    0,
    -0.091341524031229776,
    -0.27771078479385741,
    0,
    -0.13044442989024391,
    -0.17086273556028592,
    -0.20318266905264806,
    -0.29730757712300393,
    0,
    -0.095716324184260709,
    -0.074180847583186493,
    -0.11382542587483886,
    0.077942824352508031,
    0,
    -0.12498069426925869,
    -0.074658221662683946,
};
// Only the diagonal of the non-core block is kept. The fourth entry is animal 5 + 4 = 9, which has
// no observed genotype, so its diagonal is 0.
const std::vector<double> want_gyy = {
    0.87034878476476474, 0.70193428843748062, 1.1273487361172274, 0,
    1.2463704197236145,  0.71779373655639478, 1.009362611048817,
};
// sumG_all, diag pp, offd pp, offd py, diag yy, offd yy
const std::vector<double> want_sums = {
    0.0030061623508759183, 4.3184560714340119, -1.4361667248919332,
    -5.6643926897250374,   5.6731585766482997, -2.888049071114466,
};

// The genotype generator of the reference script.
Mat<int32_t> generated(int32_t animals, int32_t nm, uint64_t seed) {
    // One column per animal. The random stream runs through all markers of an animal before the
    // next animal, so swapping the loops would give other genotypes and the expected tables would
    // no longer hold.
    Mat<int32_t> X(nm, animals);
    uint64_t x = seed;
    for (int32_t a = 1; a <= animals; ++a) {
        for (int32_t j = 1; j <= nm; ++j) {
            // Unsigned arithmetic wraps modulo 2^64, which the generator relies on; a signed type
            // would make the overflow undefined.
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const uint64_t r = (x >> 33) % 10;
            // Out of ten equally spaced remainders, 0-2 give genotype 0, 3-6 give 1, 7-8 give 2,
            // and 9 gives 5, the code for a missing genotype.
            X(j, a) = r <= 2 ? 0 : r <= 6 ? 1 : r <= 8 ? 2 : 5;
        }
    }
    return X;
}

// The fixture genotypes (markers x animals, block order): marker 5 missing everywhere, animals
// 3 (core) and 9 (non-core) missing at every marker.
Mat<int32_t> fixture_genotypes() {
    Mat<int32_t> X = generated(NC + NY, NM, 11);
    // The overwrites come after generation, so they don't disturb the random stream for the other
    // cells.
    for (int32_t a = 1; a <= NC + NY; ++a) X(5, a) = 5;
    for (int32_t j = 1; j <= NM; ++j) X(j, 3) = X(j, 9) = 5;
    return X;
}

// Packs markers first to first + count - 1 (first counts from 1) into one column of words per
// animal. Packing always starts at position 0 of the result: with first = 21 and count = 17,
// marker 21 becomes marker 1 of the packed matrix, so frequencies must be sliced to match.
Mat<uint32_t> pack_rows(const Mat<int32_t>& X, int32_t first, int32_t count) {
    const int32_t n = int32_t(X.cols());
    Mat<uint32_t> Mp(packed_words32(count), n);
    for (int32_t a = 1; a <= n; ++a)
        encode_packed_genotypes32(strided_ref<uint32_t>(Mp.col(a)), 0,
                                  strided_ref<const int32_t>(X.col(a) + first - 1), count);
    return Mp;
}

// The record as the genotype preparation leaves it: frequencies, sum2pq, denominators,
// factors, weight, and zeroed blocks.
apy_record fixture_record() {
    // The steps depend on each other: the frequencies need the packed genotypes, sum2pq needs the
    // frequencies, the denominators need both, and the factors and the weight come last.
    apy_record apy;
    apy.nCore = NC;
    apy.nNoncore = NY;
    apy.nGen = NC + NY;
    apy.nSnp = NM;
    apy.nWords = packed_words32(NM);
    apy.Mp = pack_rows(fixture_genotypes(), 1, NM);
    apy.freq = Vec<double>(NM);
    // Frequencies are taken over all 12 animals, core and non-core together, so both groups are
    // centred alike.
    COMPUTE_FREQ_WITH_PACKED_GENOTYPES32(apy.nGen, NM, apy.nWords, apy.Mp.ref(),
                                         strided_ref<double>(apy.freq));
    // Accumulates into the field's initial value, which has to be zero. A marker with frequency
    // 0.5 adds 2 * 0.5 * 0.5 = 0.5.
    for (int32_t j = 1; j <= NM; ++j) apy.sum2pq += 2.0 * apy.freq(j) * (1.0 - apy.freq(j));
    apy.denom = Vec<double>(apy.nGen);
    // The call needs a variable for its count; the fixture doesn't use the value.
    int64_t missing = 0;
    COMPUTE_DENOMY_WITH_PACKED_GENOTYPES32(apy.nGen, NM, apy.nWords, 5, apy.Mp.ref(),
                                           strided_ref<const double>(apy.freq),
                                           strided_ref<double>(apy.denom), apy.sum2pq, missing);
    apy.factor = Vec<double>(apy.nGen);
    // An animal whose denominator equals sum2pq gets factor 1; one with half of it gets sqrt(2),
    // about 1.414. With the weight 1 / sum2pq, the factors of animals i and j combine to 1 /
    // sqrt(denom(i) * denom(j)).
    for (int32_t i = 1; i <= apy.nGen; ++i) apy.factor(i) = std::sqrt(apy.sum2pq / apy.denom(i));
    apy.weight = 1.0 / apy.sum2pq;
    // The builders add to what the blocks already hold, so they have to start at zero.
    apy.Gpp = Mat<double>(NC, NC, 0.0);
    apy.Gpy = Mat<double>(NC, NY, 0.0);
    apy.gyy = Vec<double>(NY, 0.0);
    return apy;
}

// All three pointers address column-major storage, whether from memory or read back from a file.
// The scale applies to the expected values only; the tolerance stays absolute. Of Gpp just the
// diagonal and lower triangle are compared, since the builders leave the strict upper triangle as
// they found it.
void expect_blocks(const double* Gpp, const double* Gpy, const double* gyy, double scale = 1.0,
                   double tol = 1e-12) {
    for (int32_t j = 0; j < NC; ++j)
        for (int32_t i = j; i < NC; ++i)
            EXPECT_NEAR(Gpp[j * NC + i], scale * want_Gpp[size_t(j * NC + i)], tol) << i << j;
    for (size_t k = 0; k < want_Gpy.size(); ++k) EXPECT_NEAR(Gpy[k], scale * want_Gpy[k], tol) << k;
    for (size_t k = 0; k < want_gyy.size(); ++k) EXPECT_NEAR(gyy[k], scale * want_gyy[k], tol) << k;
}

// Runs three builders on separate fixture records and holds each to the same reference tables,
// then runs the first builder again on its own result.
TEST(ApyPackedG, RecordBuildersEqualVanRaden) {
    apy_record apy = fixture_record();
    EXPECT_NEAR(apy.sum2pq, want_sum2pq, 1e-13);
    // Marks in the strict upper triangle of Gpp must survive.
    for (int32_t j = 2; j <= NC; ++j) apy.Gpp(1, j) = 42.0;
    // Running under capture turns a program stop into the stopped flag and keeps the printed text,
    // so the test can check both.
    const auto r = run_captured([&] { compute_apyg_packed(apy); });
    ASSERT_FALSE(r.stopped) << r.output;
    expect_blocks(apy.Gpp.data(), apy.Gpy.data(), apy.gyy.data());
    EXPECT_EQ(apy.Gpp(1, 2), 42.0);
    // The five partial sums add up to sumG_all, because each off-diagonal sum counts both
    // triangles. The elements of Gpy sum to about -2.832, and sum_offd_py is twice that, -5.664.
    EXPECT_NEAR(apy.sumG_all, want_sums[0], 1e-12);
    EXPECT_NEAR(apy.sum_diag_pp, want_sums[1], 1e-12);
    EXPECT_NEAR(apy.sum_offd_pp, want_sums[2], 1e-12);
    EXPECT_NEAR(apy.sum_offd_py, want_sums[3], 1e-12);
    EXPECT_NEAR(apy.sum_diag_yy, want_sums[4], 1e-12);
    EXPECT_NEAR(apy.sum_offd_yy, want_sums[5], 1e-12);
    for (const char* text : {"sum2pq=", "  decoding Zp", "sumG(pp)", "  computing Gpp = Zp*Zp'",
                             "  decoding Zy' and computing Gpy & Gyy",
                             "(expansion:", "weight,sumG(all)", "Gyy sumG(diag),sumG(offdiag)"})
        EXPECT_NE(r.output.find(text), std::string::npos) << text;

    // The all-ones weighted build and the code build (with another missing code) give the same.
    apy_record w = fixture_record();
    // Unit weights must leave every marker's contribution as it was, so the same tables apply.
    w.snp_weight = Vec<double>(NM, 1.0);
    run_captured([&] { compute_apyg_packed_weighted(w); });
    expect_blocks(w.Gpp.data(), w.Gpy.data(), w.gyy.data());
    EXPECT_NEAR(w.sum_offd_yy, want_sums[5], 1e-12);

    // The blocks are emptied here, so this builder has to size them itself before expect_blocks
    // reads them.
    apy_record c = fixture_record();
    c.Gpp = Mat<double>();
    c.Gpy = Mat<double>();
    c.gyy = Vec<double>();
    c.blksize = 0;  // below 1: the default width
    // The last argument, 2.0, multiplies the blocks, hence the scale of 2 in the check that
    // follows.
    run_captured([&] { compute_apyg_packed_codes(c, c.freq, c.denom, 9, 2.0); });
    expect_blocks(c.Gpp.data(), c.Gpy.data(), c.gyy.data(), 2.0);

    // A second call adds: twice the blocks, sumG_all of one call.
    run_captured([&] { compute_apyg_packed(apy); });
    expect_blocks(apy.Gpp.data(), apy.Gpy.data(), apy.gyy.data(), 2.0);
    EXPECT_NEAR(apy.sumG_all, want_sums[0], 1e-12);
}

// Repeats the dense build over block widths and thread counts; the blocks and statistics must
// agree with the reference for every combination.
TEST(ApyPackedG, DenseBuilderAnyWidthAndThreadCount) {
    const apy_record apy = fixture_record();
    std::vector<double> first;
    // Width 3 divides none of 5, 7 and 37, so it leaves a partial last block whichever dimension
    // is split; 100 exceeds all of them. Zero must stay first in this list, and 1 first in the
    // thread list, because the first run supplies the bits compared below.
    for (int32_t B : {0, 1, 3, 7, 100}) {
        for (int32_t threads : {1, 4}) {
            // Fresh zero blocks for every run; reused ones would accumulate the results of earlier
            // runs.
            Mat<double> Gpp(NC, NC, 0.0), Gpy(NC, NY, 0.0);
            Vec<double> gyy(NY, 0.0);
            apyg_statistics st;
            const auto r = run_captured([&] {
                COMPUTE_DENSE_APYG(NC, NY, NM, apy.nWords, apy.Mp.ref(), apy.freq, apy.weight,
                                   apy.factor, B, Gpp.ref(), Gpy.ref(), strided_ref<double>(gyy),
                                   nullptr, &st, 0, threads);
            });
            ASSERT_FALSE(r.stopped) << r.output;
            expect_blocks(Gpp.data(), Gpy.data(), gyy.data());
            const double n = NC + NY;
            // The two diagonal sums over 12 animals give 9.9916 / 12, about 0.8326. Animals 3 and
            // 9 still count in n although their diagonals are zero.
            EXPECT_NEAR(st.avg_diag, (want_sums[1] + want_sums[4]) / n, 1e-12);
            // What is left of the total after the diagonals is spread over 12 * 11 = 132 ordered
            // pairs: -9.9886 / 132, about -0.0757.
            EXPECT_NEAR(st.avg_offd, (want_sums[0] - want_sums[1] - want_sums[4]) / (n * (n - 1)),
                        1e-12);
            EXPECT_NEAR(st.offd_sums[0], want_sums[2], 1e-12);
            EXPECT_NEAR(st.offd_sums[1], want_sums[3], 1e-12);
            // Index 1 is the Gpy block, as offd_sums[1] above shows. It pairs core with non-core
            // animals and so has no diagonal; the zero is exact.
            EXPECT_EQ(st.diag_sums[1], 0.0);
            // Verbosity 0: only the free-format line of the non-core diagonal sum.
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1);
            std::vector<double> all(Gpp.data(), Gpp.data() + Gpp.size());
            all.insert(all.end(), Gpy.data(), Gpy.data() + Gpy.size());
            // Filled once, by the run with width 0 and one thread. Other widths are held only to
            // the tolerance, since a different summation order can change the last bits.
            if (first.empty()) first = all;
            if (B == 0) {
                EXPECT_EQ(all, first);  // the same bits at any thread count
            }
        }
    }
}

// Three block files on units 71..73 (74..76 and so on for later sets of the same test) under a
// scratch folder.
struct block_files {
    // Number of sets now alive, which is also the index of the next one. Sets must be destroyed in
    // reverse order of creation, as locals are: if set 0 went while set 1 lived, the next set
    // would get index 1 again and clash with its units.
    static inline int32_t sets = 0;
    std::string dir;
    int32_t pp, py, yy;
    explicit block_files(const std::string& name) {
        const int32_t k = sets++;
        // Three consecutive units per set: index 0 gives 71, 72, 73 and index 1 gives 74, 75, 76.
        pp = 71 + 3 * k, py = pp + 1, yy = pp + 2;
        // The index is part of the folder name, so two live sets with the same name don't share
        // files.
        dir = testing::scratch_folder(name + "_" + std::to_string(k));
        open_options o;
        // Unformatted stream access stores bare doubles with no record marks, which is what lets
        // values() take the file size divided by 8 as the number of values.
        o.form = file_form::unformatted;
        o.access = file_access::stream;
        o.status = file_status::replace;
        open_unit(pp, dir + "/Gpp", o);
        open_unit(py, dir + "/Gpy", o);
        open_unit(yy, dir + "/gyy", o);
    }
    ~block_files() {
        --sets;
        close_unit(pp);
        close_unit(py);
        close_unit(yy);
    }
    // Reads a file back through its name rather than its unit, so buffered writes have to be
    // flushed first. The unit's position is not moved by the read. Bytes beyond a multiple of 8
    // are dropped, and an empty file gives an empty vector.
    std::vector<double> values(int32_t unit) {
        flush_unit(unit);
        const std::string bytes = testing::read_file(unit_name(unit));
        std::vector<double> v(bytes.size() / 8);
        std::memcpy(v.data(), bytes.data(), v.size() * 8);
        return v;
    }
    // A snapshot of all three files for before-and-after comparison. Comparing bytes rather than
    // doubles also catches a change that keeps values equal, such as 0.0 becoming -0.0.
    std::string bytes() {
        flush_unit(pp), flush_unit(py), flush_unit(yy);
        return testing::read_file(dir + "/Gpp") + "|" + testing::read_file(dir + "/Gpy") + "|" +
               testing::read_file(dir + "/gyy");
    }
};

// Mp, nm and freq may cover just a range of markers, while weight and factor always come from the
// whole record. That common scaling is what makes blocks from separate marker ranges add up to the
// blocks of all markers.
void newfile(const apy_record& apy, block_files& f, MatRef<const uint32_t> Mp, int32_t nm,
             const Vec<double>& freq, int32_t B) {
    run_captured([&] {
        COMPUTE_NEWFILE_APYG(NC, NY, nm, 0, Mp, freq, apy.weight, apy.factor, B, f.pp, f.py, f.yy,
                             nullptr, nullptr, 2, 2);
    });
}

// Counts from 1: first = 21 and count = 17 give elements 21 to 37.
Vec<double> slice(const Vec<double>& v, int32_t first, int32_t count) {
    Vec<double> s(count);
    for (int32_t k = 1; k <= count; ++k) s(k) = v(first + k - 1);
    return s;
}

// Checks the stored layout of new files, then uses the update in both roles: adding markers to
// existing blocks and replacing the blocks outright.
TEST(ApyPackedG, BlockFilesNewAndUpdate) {
    const apy_record apy = fixture_record();
    block_files all("apy_packed_files");
    newfile(apy, all, apy.Mp.ref(), NM, apy.freq, 3);
    const std::vector<double> pp = all.values(all.pp), py = all.values(all.py),
                              yy = all.values(all.yy);
    // Gpp is stored as a full square, 25 values, although only its lower triangle is computed; Gpy
    // has 35 values and gyy 7.
    ASSERT_EQ(pp.size(), size_t(NC * NC));
    ASSERT_EQ(py.size(), size_t(NC * NY));
    ASSERT_EQ(yy.size(), size_t(NY));
    expect_blocks(pp.data(), py.data(), yy.data());
    // Here j is the column and i < j lies above the diagonal. That part of the file must hold
    // exact zeros, not leftovers from a buffer.
    for (int32_t j = 1; j < NC; ++j)
        for (int32_t i = 0; i < j; ++i) EXPECT_EQ(pp[size_t(j * NC + i)], 0.0);

    // Markers 1..20 into new files, then markers 21..37 added by the update (beta 1): the files
    // of all markers. Then beta 0 with markers 21..37 alone gives the files of those markers.
    const Mat<int32_t> X = fixture_genotypes();
    // The ranges 1-20 and 21-37 don't overlap and together cover all 37 markers, so each marker is
    // counted once in the sum.
    const Mat<uint32_t> A = pack_rows(X, 1, 20), Bm = pack_rows(X, 21, 17);
    block_files two("apy_packed_files");
    newfile(apy, two, A.ref(), 20, slice(apy.freq, 1, 20), 2);
    auto r = run_captured([&] {
        COMPUTE_UPDATEDFILE_APYG(NC, NY, 17, 0, Bm.ref(), slice(apy.freq, 21, 17), apy.weight,
                                 apy.factor, 3, 1.0, two.pp, two.py, two.yy);
    });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("  reading Gpp and Gyy"), std::string::npos);
    EXPECT_NE(r.output.find(" + I/O"), std::string::npos);
    const std::vector<double> pp2 = two.values(two.pp), py2 = two.values(two.py);
    expect_blocks(pp2.data(), py2.data(), two.values(two.yy).data());
    for (int32_t j = 1; j < NC; ++j)
        for (int32_t i = 0; i < j; ++i) EXPECT_EQ(pp2[size_t(j * NC + i)], 0.0);

    // A separate build from markers 21-37 serves as the reference, because the tables above
    // describe all markers only.
    block_files onlyB("apy_packed_files");
    newfile(apy, onlyB, Bm.ref(), 17, slice(apy.freq, 21, 17), 4);
    r = run_captured([&] {
        // At this point the files hold the blocks of all markers. With beta 0 those contributions
        // must vanish completely, which the comparison of Gpy with the separate build shows.
        COMPUTE_UPDATEDFILE_APYG(NC, NY, 17, 0, Bm.ref(), slice(apy.freq, 21, 17), apy.weight,
                                 apy.factor, 0, 0.0, two.pp, two.py, two.yy, nullptr, nullptr, 0);
    });
    ASSERT_FALSE(r.stopped) << r.output;
    const std::vector<double> b1 = two.values(two.py), b2 = onlyB.values(onlyB.py);
    ASSERT_EQ(b1.size(), b2.size());
    for (size_t k = 0; k < b1.size(); ++k) EXPECT_NEAR(b1[k], b2[k], 1e-13);
}

// Runs four routines on a set whose Gpy file is too short. Each must stop with a message naming
// that file and leave all three files byte for byte as they were.
TEST(ApyPackedG, UpdateAndShiftStopBeforeWritingOnShortFiles) {
    const apy_record apy = fixture_record();
    block_files f("apy_packed_files");
    newfile(apy, f, apy.Mp.ref(), NM, apy.freq, 3);
    // Cut the Gpy file by one value: every check comes before the first write.
    close_unit(f.py);
    std::string py = testing::read_file(f.dir + "/Gpy");
    // Eight bytes are one double, so the file shrinks from 35 values (280 bytes) to 34 (272
    // bytes).
    testing::write_file(f.dir + "/Gpy", py.substr(0, py.size() - 8));
    open_options o;
    // No replace status this time: it would empty the file that was just cut. The unit number
    // stays the same, so the destructor still closes it.
    o.form = file_form::unformatted;
    o.access = file_access::stream;
    open_unit(f.py, f.dir + "/Gpy", o);
    const std::string before = f.bytes();
    // The second call shifts only the diagonal and has no need to change Gpy, yet it too must
    // check that file's length before touching Gpp and gyy.
    const std::vector<std::function<void()>> calls = {
        [&] {
            COMPUTE_UPDATEDFILE_APYG(NC, NY, NM, 0, apy.Mp.ref(), apy.freq, apy.weight, apy.factor,
                                     3, 1.0, f.pp, f.py, f.yy);
        },
        [&] { shift_apyg_files(NC, NY, f.pp, f.py, f.yy, 2, 0.5, 0.0); },
        [&] { rescale_apyg_files(NC, NY, f.pp, f.py, f.yy, 2, 0.0, 2.0); },
        [&] { apy_inverse_kernel_v1_files(NC, NY, f.pp, f.py, f.yy, 2); },
    };
    // The calls share one set of files. That works only because each leaves them unchanged, which
    // the last check in the loop confirms before the next call.
    for (const auto& call : calls) {
        const auto r = run_captured(call);
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.output.find("ERROR: the Gpy file"), std::string::npos) << r.output;
        EXPECT_EQ(f.bytes(), before);
    }
}

// Follows the same files through a chain of operations, comparing each state with values computed
// from the previous one.
TEST(ApyPackedG, ShiftAndRescale) {
    const apy_record apy = fixture_record();
    block_files f("apy_packed_files");
    newfile(apy, f, apy.Mp.ref(), NM, apy.freq, 3);
    const std::vector<double> pp = f.values(f.pp), py = f.values(f.py), yy = f.values(f.yy);
    const std::string start = f.bytes();
    // No-op values touch nothing and print nothing.
    for (auto call : std::vector<std::function<void()>>{
             [&] { shift_apyg_files(NC, NY, f.pp, f.py, f.yy, 2, 0.0, 0.0, 2); },
             [&] { rescale_apyg_files(NC, NY, f.pp, f.py, f.yy, 2, 0.0, 1.0, 2); }}) {
        const auto r = run_captured(call);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(f.bytes(), start);
    }
    // Diagonal only: the Gpy file is left alone and two time lines are printed.
    auto r = run_captured([&] { shift_apyg_files(NC, NY, f.pp, f.py, f.yy, 2, 0.5, 0.0); });
    // A shift that is zero off the diagonal must leave Gpy with identical values, so the check is
    // exact. Later steps can therefore start from py for this block.
    EXPECT_EQ(f.values(f.py), py);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 4);
    // These become the starting values for the next two operations.
    std::vector<double> pp1 = f.values(f.pp), yy1 = f.values(f.yy);
    for (int32_t j = 0; j < NC; ++j)
        for (int32_t i = 0; i < NC; ++i)
            EXPECT_EQ(pp1[size_t(j * NC + i)], pp[size_t(j * NC + i)] + (i == j ? 0.5 : 0.0));
    for (int32_t j = 0; j < NY; ++j) EXPECT_EQ(yy1[size_t(j)], yy[size_t(j)] + 0.5);
    // Then every element + 0.1, then 2x + 0.5: all three files, the upper triangle too.
    run_captured([&] { shift_apyg_files(NC, NY, f.pp, f.py, f.yy, 0, 0.0, 0.1, 0); });
    // The addend comes first and the factor second: x becomes 0.5 + 2.0 * x. A zero from the upper
    // triangle of Gpp goes to 0.1 in the shift and to 0.7 here.
    run_captured([&] { rescale_apyg_files(NC, NY, f.pp, f.py, f.yy, 3, 0.5, 2.0, 0); });
    const std::vector<double> pp2 = f.values(f.pp), py2 = f.values(f.py), yy2 = f.values(f.yy);
    // Exact equality holds only while the expression uses the same operations in the same order as
    // the routines; folding it into 2 * x + 0.7 could change the last bit.
    for (size_t k = 0; k < pp.size(); ++k) EXPECT_EQ(pp2[k], 0.5 + 2.0 * (pp1[k] + 0.1));
    for (size_t k = 0; k < py.size(); ++k) EXPECT_EQ(py2[k], 0.5 + 2.0 * (py[k] + 0.1));
    for (size_t k = 0; k < yy.size(); ++k) EXPECT_EQ(yy2[k], 0.5 + 2.0 * (yy1[k] + 0.1));
}

// The stored blocks after a shift by 1.0 on the diagonal (positive definite), in memory.
void shifted_blocks(const apy_record& apy, Mat<double>& Gpp, Mat<double>& Gpy, Vec<double>& gyy) {
    // The builder adds to its output, so the caller's blocks are replaced by zeroed ones of the
    // right size.
    Gpp = Mat<double>(NC, NC, 0.0);
    Gpy = Mat<double>(NC, NY, 0.0);
    gyy = Vec<double>(NY, 0.0);
    run_captured([&] {
        COMPUTE_DENSE_APYG(NC, NY, NM, 0, apy.Mp.ref(), apy.freq, apy.weight, apy.factor, 3,
                           Gpp.ref(), Gpy.ref(), strided_ref<double>(gyy), nullptr, nullptr, 0);
    });
    // Animal 3 has an all-zero row in Gpp, so the unshifted core block is singular and can't be
    // inverted. Adding 1 gives that animal a diagonal of 1; animal 9 gets the same in gyy.
    for (int32_t i = 1; i <= NC; ++i) Gpp(i, i) += 1.0;
    for (int32_t j = 1; j <= NY; ++j) gyy(j) += 1.0;
}

// The in-memory kernel supplies the reference, and the file kernel must reproduce it for each
// block width.
TEST(ApyPackedG, FileKernelEqualsMemoryKernel) {
    const apy_record apy = fixture_record();
    Mat<double> Gpp, Gpy, want_pp, want_py;
    Vec<double> gyy, want_yy;
    shifted_blocks(apy, Gpp, Gpy, gyy);
    want_pp = Gpp, want_py = Gpy, want_yy = gyy;
    // The kernel works in place: after this call the three want blocks hold the inverse, no longer
    // the shifted G.
    run_captured([&] { apy_inverse_kernel_v1(NC, NY, want_pp, want_py, want_yy, 2, 0); });
    for (int32_t B : {1, 3, 7, 10, 0}) {
        SCOPED_TRACE(B);
        // The file kernel overwrites its input too, so every width needs newly built and shifted
        // files. The set is local to the loop body, so its units are free again for the next turn.
        block_files f("apy_packed_kernel");
        newfile(apy, f, apy.Mp.ref(), NM, apy.freq, 3);
        run_captured([&] { shift_apyg_files(NC, NY, f.pp, f.py, f.yy, 2, 1.0, 0.0, 0); });
        const auto r =
            run_captured([&] { apy_inverse_kernel_v1_files(NC, NY, f.pp, f.py, f.yy, B, 1); });
        ASSERT_FALSE(r.stopped) << r.output;
        // The printed width is the one really used: 3 stays 3, 10 is cut to the 7 non-core
        // animals, and 0 also means all 7.
        EXPECT_NE(r.output.find(" Kernel of APY-inverse [v1] with files; block size = " +
                                std::to_string(B >= 1 ? std::min(B, NY) : NY)),
                  std::string::npos);
        const std::vector<double> pp = f.values(f.pp), py = f.values(f.py), yy = f.values(f.yy);
        // Compares the lower triangle only. Element (4, 2) is found at (2 - 1) * 5 + 4 - 1 = 8 in
        // the file.
        for (int32_t j = 1; j <= NC; ++j)
            for (int32_t i = j; i <= NC; ++i)
                EXPECT_NEAR(pp[size_t((j - 1) * NC + i - 1)], want_pp(i, j), 1e-12);
        for (size_t k = 0; k < py.size(); ++k) EXPECT_NEAR(py[k], want_py.data()[k], 1e-12);
        for (size_t k = 0; k < yy.size(); ++k) EXPECT_NEAR(yy[k], want_yy.data()[k], 1e-12);
    }
}

// First a case small enough to invert by hand, then the handling of a negative Mendelian sampling
// term under three methods.
TEST(ApyPackedG, FileKernelOneByOneAndStops) {
    // [a b; b c]: the exact inverse.
    block_files f("apy_packed_kernel");
    // s is what remains of c after regression on a: 1.5 - 0.25 / 2 = 1.375. The expected inverse
    // is then 0.7273 for yy, -0.1818 for py and 0.5455 for pp.
    const double a = 2.0, b = 0.5, c = 1.5, s = c - b * b / a;
    write_apyg_values(f.pp, &a, 1);
    write_apyg_values(f.py, &b, 1);
    write_apyg_values(f.yy, &c, 1);
    run_captured([&] { apy_inverse_kernel_v1_files(1, 1, f.pp, f.py, f.yy, 1, 0); });
    EXPECT_NEAR(f.values(f.yy)[0], 1.0 / s, 1e-15);
    EXPECT_NEAR(f.values(f.py)[0], -(b / a) / s, 1e-15);
    EXPECT_NEAR(f.values(f.pp)[0], 1.0 / a + (b / a) * (b / a) / s, 1e-15);

    // A negative term in the last column under method 0, and under a method that keeps it:
    // both stop with the three files as they were.
    const apy_record apy = fixture_record();
    // The first set is still alive, so this one gets units 74 to 76.
    block_files g("apy_packed_kernel");
    newfile(apy, g, apy.Mp.ref(), NM, apy.freq, 3);
    run_captured([&] { shift_apyg_files(NC, NY, g.pp, g.py, g.yy, 2, 1.0, 0.0, 0); });
    std::vector<double> yy = g.values(g.yy);
    // A term is the diagonal less a non-negative part explained by the core, so a diagonal of
    // -0.25 ensures a negative term. With width 3 the last animal sits alone in the third block,
    // so the kernel must have passed over two good blocks without writing them.
    yy[NY - 1] = -0.25;
    // Writing continues from the unit's current position, so it has to go back to the start for
    // the seven values to replace the old ones.
    rewind_unit(g.yy);
    write_apyg_values(g.yy, yy.data(), NY);
    const std::string before = g.bytes();
    auto r = run_captured([&] { apy_inverse_kernel_v1_files(NC, NY, g.pp, g.py, g.yy, 3, 0); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("zero or negative Mendelian sampling=         1"), std::string::npos)
        << r.output;
    EXPECT_EQ(g.bytes(), before);
    // The last argument selects the method; the call above left it at its default.
    r = run_captured([&] { apy_inverse_kernel_v1_files(NC, NY, g.pp, g.py, g.yy, 3, 0, 2); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(g.bytes(), before);
    // Method 1 replaces it and reports the count.
    r = run_captured([&] { apy_inverse_kernel_v1_files(NC, NY, g.pp, g.py, g.yy, 3, 0, 1); });
    EXPECT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("number of such young animals =         1"), std::string::npos);
    // The kernel stores the reciprocal of the term, as 1 / s in the one-by-one case, so a result
    // of exactly 1.0 corresponds to a replaced term of 1.
    EXPECT_EQ(g.values(g.yy)[NY - 1], 1.0);
}

// Prints small hand-written blocks in both layouts of the listing and compares the text literally,
// spacing included.
TEST(ApyPackedG, ListingOfTheBlockFiles) {
    block_files f("apy_packed_list");
    // Values are in column order: pp has columns (1, 2) and (3, 4), so its first printed row is 1
    // and 3. The three columns of py are (1, 2), (3, 4) and (5, 6).
    const double pp[4] = {1, 2, 3, 4}, py[6] = {1, 2, 3, 4, 5, 6}, yy[3] = {0.5, 0.25, 1e-3};
    write_apyg_values(f.pp, pp, 4);
    write_apyg_values(f.py, py, 6);
    write_apyg_values(f.yy, yy, 3);
    flush_unit(f.pp), flush_unit(f.py), flush_unit(f.yy);
    // Layout 1 prints Gpy in blocks of two columns, so three columns give one block of two and one
    // of a single column.
    auto r = run_captured([&] { print_apyg_files(2, 3, f.pp, f.py, f.yy, 2, 1); });
    EXPECT_EQ(r.output,
              "Gpp\n  1.0000E+00  3.0000E+00\n  2.0000E+00  4.0000E+00\nGyy\n  5.00000E-01\n"
              "  2.50000E-01\n  1.00000E-03\nGpy block\n  1.0000E+00  3.0000E+00\n"
              "  2.0000E+00  4.0000E+00\nGpy block\n  5.0000E+00\n  6.0000E+00\n");
    // With 2 as the last argument Gpy comes out in one piece, each row running over all three
    // columns whatever the block width.
    r = run_captured([&] { print_apyg_files(2, 3, f.pp, f.py, f.yy, 2, 2); });
    EXPECT_NE(r.output.find("Gpy\n  1.0000E+00  3.0000E+00  5.0000E+00\n"), std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace quarnel
