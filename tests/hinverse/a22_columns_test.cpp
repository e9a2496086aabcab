// A22 and its APY blocks by pedigree columns against numpy's tabular A
// (tests/tools/hinverse_reference.py), standard (with a group code as a parent) and with
// metafounders, at 1 and 4 threads; the block files decoded by a byte reader of this test.
#include "hinverse/relmat/a22_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/units.h"
#include "hinverse_reference_values.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Animal 6 has group code 11 as its sire: an unknown parent in the standard configuration.
const std::vector<std::pair<int, int>> ped_std = {{0, 0},  {0, 0}, {1, 2}, {1, 2}, {3, 4},
                                                  {11, 2}, {5, 6}, {5, 3}, {7, 8}, {9, 4}};
// Codes 11 and 12 lie just above the ten animals and stand for the two metafounders. Only animals
// 1, 2 and 4 have other parents than in the standard pedigree.
const std::vector<std::pair<int, int>> ped_mf = {{11, 11}, {12, 12}, {1, 2}, {1, 12}, {3, 4},
                                                 {11, 2},  {5, 6},   {5, 3}, {7, 8},  {9, 4}};
// Pedigree numbers of the genotyped animals, deliberately out of order. Rows and columns of A22
// follow the positions in this list, so row 1 is animal 10.
const Vec<int32_t> geno{10, 5, 8, 3, 9, 7};
// Holds positions in geno, not animal numbers: perm(1) = 3 leads to geno(3) = 8. The first nc
// entries are the core and the other nn, here animals 7, 5, 9 and 3, are the non-core.
const Vec<int32_t> perm{3, 1, 6, 2, 5, 4};  // core: 8 and 10
constexpr int32_t nc = 2, nn = 4;

// Inputs and expected results of one configuration. The a22 pointer refers to a reference table
// that the fixture does not own.
struct fixture {
    Mat<int32_t> ped;
    std::vector<double> F;
    Mat<double> gamma;
    int32_t m = 0;
    const std::vector<std::vector<double>>* a22 = nullptr;
    double mean_diag = 0, mean_off = 0;
    // Takes positions in geno counted from 1, as the matrices do, and shifts them to the table's
    // count from 0.
    double ref(int i, int j) const { return (*a22)[i - 1][j - 1]; }
};

fixture make(bool mf) {
    fixture f;
    const auto& p = mf ? ped_mf : ped_std;
    // One column per animal, with the first parent in row 1 and the second in row 2.
    f.ped.resize(2, 10);
    for (int i = 1; i <= 10; ++i) {
        f.ped(1, i) = p[i - 1].first;
        f.ped(2, i) = p[i - 1].second;
    }
    // F is indexed by the animal number itself, as in f.F[geno(...)] below, so it has one entry
    // ahead of animal 1 and needs n + m + 1 entries.
    f.F = (mf ? hinverse_ref::mf_F : hinverse_ref::std_F)[0];
    f.a22 = mf ? &hinverse_ref::mf_a22 : &hinverse_ref::std_a22;
    f.mean_diag = mf ? hinverse_ref::mf_mean_diag : hinverse_ref::std_mean_diag;
    f.mean_off = mf ? hinverse_ref::mf_mean_offdiag : hinverse_ref::std_mean_offdiag;
    // Without metafounders m stays 0 and gamma stays empty, and the builders accept that pair.
    if (mf) {
        f.m = 2;
        f.gamma.resize(2, 2);
        f.gamma(1, 1) = 0.6;
        f.gamma(1, 2) = f.gamma(2, 1) = 0.2;
        f.gamma(2, 2) = 0.4;
    }
    return f;
}

// Compares bytes, not values, so a difference in the last bit or in the sign of a zero counts. A
// tolerance would hide sums added up in another order.
bool same_bits(const Mat<double>& a, const Mat<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(DenseA22, EqualsNumpyAtOneAndFourThreads) {
    for (bool mf : {false, true}) {
        const fixture f = make(mf);
        Mat<double> first;
        double d1 = 0, o1 = 0;
        for (int32_t threads : {1, 4}) {
            // No expected value is near -7, so an element that the builder fails to write shows up
            // in the comparison.
            Mat<double> a22(6, 6, -7.0);
            int32_t status = -1;
            double md = 0, mo = 0;
            run_captured([&] {
                COMPUTE_DENSE_A22_EX(6, geno, f.ped.ref(), f.F, f.m, f.gamma, a22, status, &md, &mo,
                                     threads, 0);
            });
            ASSERT_EQ(status, 0);
            for (int i = 1; i <= 6; ++i)
                for (int j = 1; j <= 6; ++j) EXPECT_NEAR(a22(i, j), f.ref(i, j), 1e-12) << mf;
            EXPECT_NEAR(md, f.mean_diag, 1e-12);
            EXPECT_NEAR(mo, f.mean_off, 1e-12);
            // The run with one thread comes first and becomes the reference; the run with four
            // must repeat the matrix and both means exactly.
            if (threads == 1) {
                first = a22;
                d1 = md;
                o1 = mo;
            } else {
                EXPECT_TRUE(same_bits(first, a22)) << "thread count changed the bits";
                EXPECT_EQ(d1, md);
                EXPECT_EQ(o1, mo);
            }
        }
    }
}

TEST(DenseA22, EntryCheckEdgesAndConsoleLines) {
    const fixture f = make(false);
    Mat<double> a22(6, 6, -7.0);
    int32_t status = -1;
    // F with exactly n + m entries, or a gamma that is not square: silent status 1.
    std::vector<double> shortF(f.F.begin(), f.F.end() - 1);
    // The first pass pairs the short F with a valid gamma, the second a full F with this 2 x 3
    // gamma, so each pass has one reason to be refused. The shape of gamma matters even though m
    // is 0.
    Mat<double> oblong(2, 3, 0.0);
    for (int k = 0; k < 2; ++k) {
        const auto out = run_captured([&] {
            COMPUTE_DENSE_A22_EX(
                6, geno, f.ped.ref(),
                k == 0 ? std::span<const double>(shortF) : std::span<const double>(f.F), 0,
                k == 0 ? f.gamma : oblong, a22, status);
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out.output, "");
        // The fill value is still there, so a refused call leaves the caller's matrix alone.
        EXPECT_EQ(a22(3, 3), -7.0);
    }
    // One animal: 1 + F; no off-diagonal mean (0/0); a larger array is zeroed beyond it.
    double md = 0, mo = 0;
    const auto out = run_captured([&] {
        COMPUTE_DENSE_A22_EX(1, Vec<int32_t>{8}, f.ped.ref(), f.F, 0, f.gamma, a22, status, &md,
                             &mo, 0);
    });
    EXPECT_EQ(status, 0);
    // Animal 8 has parents 5 and 3. Animal 5 comes from the full sibs 3 and 4, so its relationship
    // with 3 is (1 + 0.5) / 2 = 0.75, and F of animal 8 is half of that, 0.375. The sum is exact
    // in binary, hence no tolerance.
    EXPECT_EQ(a22(1, 1), 1.375);
    EXPECT_EQ(a22(2, 2), 0.0);
    EXPECT_EQ(md, 1.375);
    EXPECT_TRUE(std::isnan(mo));
    // The request for 0 threads is reported as 1 for this single animal.
    EXPECT_EQ(out.output, " configuration = standard\n Number of threads = 1\n");
    // The same animal twice gives equal rows and columns.
    Mat<double> twice(2, 2, 0.0);
    run_captured([&] {
        COMPUTE_DENSE_A22_EX(2, Vec<int32_t>{5, 5}, f.ped.ref(), f.F, 0, f.gamma, twice, status);
    });
    // The element between the two copies is the animal's relationship with itself, 1 + F = 1.25
    // for animal 5, and not that of two separate animals.
    EXPECT_EQ(twice(1, 2), twice(1, 1));
    EXPECT_EQ(twice(2, 1), twice(2, 2));
}

TEST(ApyBlocksA22, EqualNumpySlicesWithAndWithoutStatistics) {
    for (bool mf : {false, true}) {
        const fixture f = make(mf);
        Mat<double> pp1, py1;
        for (int32_t threads : {1, 4}) {
            for (bool stats : {false, true}) {
                // Only these blocks are returned: core by core, core by non-core, and for the
                // non-core animals just the diagonal.
                Mat<double> pp(nc, nc, -7.0), py(nc, nn, -7.0);
                Vec<double> yy(nn, -7.0);
                int32_t status = -1;
                double md = 0, mo = 0;
                const auto out = run_captured([&] {
                    // Null pointers for the means turn the statistics off. With them on, the
                    // elements between non-core animals are needed too, which belong to no block
                    // and are announced by the console line checked below.
                    COMPUTE_APYBLOCK_A22_EX(6, nc, perm, geno, f.ped.ref(), f.F, f.m, f.gamma, pp,
                                            yy, py, status, stats ? &md : nullptr,
                                            stats ? &mo : nullptr, threads, 1);
                });
                ASSERT_EQ(status, 0);
                for (int k = 1; k <= nc; ++k)
                    for (int u = 1; u <= nc; ++u)
                        EXPECT_NEAR(pp(k, u), f.ref(perm(k), perm(u)), 1e-12);
                for (int u = 1; u <= nc; ++u)
                    for (int k = 1; k <= nn; ++k)
                        EXPECT_NEAR(py(u, k), f.ref(perm(u), perm(nc + k)), 1e-12);
                // The diagonal is 1 + F without any summing, so it must match exactly. For k = 1,
                // perm(3) = 6 and geno(6) = 7, which gives 1 + F[7].
                for (int k = 1; k <= nn; ++k) EXPECT_EQ(yy(k), 1.0 + f.F[geno(perm(nc + k))]);
                EXPECT_EQ(out.output.find(" Computing remaining elements just for statistics") !=
                              std::string::npos,
                          stats);
                if (stats) {
                    // The means cover the whole of A22, as in the dense test, and not just the
                    // blocks returned.
                    EXPECT_NEAR(md, f.mean_diag, 1e-12);
                    EXPECT_NEAR(mo, f.mean_off, 1e-12);
                }
                // The first pass has one thread and no statistics; the other three must give the
                // same bits, so neither threads nor statistics may affect the blocks.
                if (threads == 1 && !stats) {
                    pp1 = pp;
                    py1 = py;
                } else {
                    EXPECT_TRUE(same_bits(pp, pp1) && same_bits(py, py1));
                }
            }
        }
    }
}

// Records of an unformatted sequential file, read with the byte counts around each.
std::vector<std::string> sequential_records(const std::string& path) {
    const std::string bytes = testing::read_file(path);
    std::vector<std::string> records;
    size_t p = 0;
    while (p + 4 <= bytes.size()) {
        int32_t len = 0, tail = 0;
        std::memcpy(&len, bytes.data() + p, 4);
        EXPECT_LE(p + 8 + len, bytes.size());
        records.push_back(bytes.substr(p + 4, len));
        std::memcpy(&tail, bytes.data() + p + 4 + len, 4);
        EXPECT_EQ(tail, len);
        // Each record takes its length plus two counts of 4 bytes: a core record of 24 bytes moves
        // the position on by 32. Ending exactly at the file size rules out stray bytes after the
        // last record.
        p += 8 + len;
    }
    EXPECT_EQ(p, bytes.size());
    return records;
}

// Here k counts 4-byte integers from 0, whereas real_at takes an offset in bytes. Both copy the
// bytes out because a position within a string need not be aligned for the type.
int32_t int_at(const std::string& r, size_t k) {
    int32_t v;
    std::memcpy(&v, r.data() + 4 * k, 4);
    return v;
}
double real_at(const std::string& r, size_t byte) {
    double v;
    std::memcpy(&v, r.data() + byte, 8);
    return v;
}

// Opens a run of consecutive units on files of its own, where unit first + k belongs to paths[k],
// and closes them at the end of the scope, so the next pass of a loop can open the same numbers
// again.
struct unit_files {
    std::string dir;
    std::vector<int> units;
    std::vector<std::string> paths;
    unit_files(int first, int count, bool sequential) : dir(testing::scratch_folder("hinverse")) {
        for (int k = 0; k < count; ++k) {
            units.push_back(first + k);
            paths.push_back(dir + "/u" + std::to_string(k) + ".bin");
            // Replacing the file means each pass starts from an empty one, so sizes and bytes
            // reflect a single call.
            open_unit(
                first + k, paths.back(),
                open_options{.status = file_status::replace,
                             .form = file_form::unformatted,
                             .access = sequential ? file_access::sequential : file_access::stream});
        }
    }
    ~unit_files() {
        for (int u : units) close_unit(u);
    }
    // The tests read the files by path while the units are still open, so buffered output has to
    // be written out first.
    void flush() {
        for (int u : units) flush_unit(u);
    }
};

TEST(ApyBlocksA22, OnePyFileRecordsDecodeToTheSlices) {
    for (bool mf : {false, true}) {
        const fixture f = make(mf);
        unit_files files(81, 3, true);
        int32_t status = -1;
        double md = 0;
        run_captured([&] {
            // Asks for the diagonal mean alone; either mean can be left out without the other.
            COMPUTE_APYBLOCK_A22_ONEPYFILE_EX(6, nc, perm, geno, f.ped.ref(), f.F, f.m, f.gamma, 81,
                                              82, 83, status, &md, nullptr, 3, 0);
        });
        ASSERT_EQ(status, 0);
        files.flush();
        const auto pp = sequential_records(files.paths[0]);
        const auto py = sequential_records(files.paths[1]);
        const auto yy = sequential_records(files.paths[2]);
        ASSERT_EQ(pp.size(), 2u);
        ASSERT_EQ(py.size(), 2u);
        ASSERT_EQ(yy.size(), 4u);
        for (size_t r = 0; r < 2; ++r) {
            // The core position comes from the record itself, so this test does not rely on the
            // order of the records, only on both files having the same one.
            const int32_t k = int_at(pp[r], 0);
            EXPECT_EQ(int_at(py[r], 0), k) << "the two files are not in step";
            EXPECT_EQ(int_at(pp[r], 1), perm(k));
            // Two integers of 4 bytes precede the values, so a core record has 8 + 16 = 24 bytes
            // and a py record 8 + 32 = 40. The first value therefore sits at byte 8, which is 8 *
            // i for i = 1.
            ASSERT_EQ(pp[r].size(), 8u + 8 * nc);
            ASSERT_EQ(py[r].size(), 8u + 8 * nn);
            for (int i = 1; i <= nc; ++i)
                EXPECT_NEAR(real_at(pp[r], 8 * i), f.ref(perm(i), perm(k)), 1e-12);
            for (int j = 1; j <= nn; ++j)
                EXPECT_NEAR(real_at(py[r], 8 * j), f.ref(perm(nc + j), perm(k)), 1e-12);
        }
        // The non-core diagonal has one record per animal in the order of perm, with the value at
        // byte 0 and no integers before it.
        for (int j = 1; j <= nn; ++j)
            EXPECT_EQ(real_at(yy[j - 1], 0), 1.0 + f.F[geno(perm(nc + j))]);
        EXPECT_NEAR(md, f.mean_diag, 1e-12);
    }
}

TEST(ApyBlocksA22, MultiPyFileBlocksHoldApyByColumns) {
    const fixture f = make(true);
    struct layout {
        int units;
        std::vector<int> counts;  // columns per record, one per unit (-1: no record)
        const char* line;
    };
    // Four non-core columns over 3 units give 1 each, with the remainder going to the last, and
    // the buffer fits the largest block, 2 x 2. With 5 units there are fewer columns than units,
    // so the first takes all four and the others stay empty.
    const std::vector<layout> layouts = {
        {3, {1, 1, 2}, " Building A22py with 3 blocks; buffer size 2 x 2"},
        {5, {4, -1, -1, -1, -1}, " Building A22py with 1 blocks; buffer size 2 x 4"},
        {1, {4}, " Building A22py with 1 blocks; buffer size 2 x 4"},
    };
    for (const layout& l : layouts) {
        unit_files files(81, 2 + l.units, false);
        Vec<int32_t> units(l.units);
        // Unit 81 takes the core block and 82 the non-core diagonal, so the py blocks start at 83
        // and block b, counted from 0, is in paths[2 + b].
        for (int b = 1; b <= l.units; ++b) units(b) = 82 + b;
        int32_t status = -1;
        double md = 0, mo = 0;
        const auto out = run_captured([&] {
            COMPUTE_APYBLOCK_A22_MULTIPYFILE_EX(6, nc, perm, geno, f.ped.ref(), f.F, f.m, f.gamma,
                                                81, units, 82, status, &md, &mo, 2, 1);
        });
        ASSERT_EQ(status, 0);
        EXPECT_NE(out.output.find(std::string(l.line) + "\n"), std::string::npos) << out.output;
        files.flush();
        // Runs on across the files, because each block continues with the non-core column after
        // the last one of the block before.
        int column = 0;
        for (int b = 0; b < l.units; ++b) {
            const std::string bytes = testing::read_file(files.paths[2 + b]);
            if (l.counts[b] < 0) {
                EXPECT_EQ(bytes.size(), 0u);
                continue;
            }
            // A stream file has no record counts and these blocks carry no integers, so the size
            // is the values alone: 32 bytes for the last block of the first layout.
            ASSERT_EQ(bytes.size(), 8u * nc * l.counts[b]) << "block " << b + 1;
            for (int j = 0; j < l.counts[b]; ++j, ++column)
                for (int i = 0; i < nc; ++i)
                    EXPECT_NEAR(real_at(bytes, 8 * (j * nc + i)),
                                f.ref(perm(i + 1), perm(nc + column + 1)), 1e-12);
        }
        EXPECT_EQ(column, nn);
        // Two records of 8 + 16 bytes make 48: the core block keeps its two leading integers here,
        // but has no counts around the records.
        EXPECT_EQ(testing::read_file(files.paths[0]).size(), 2u * (8 + 8 * nc));  // stream pp
        EXPECT_NEAR(md, f.mean_diag, 1e-12);
        EXPECT_NEAR(mo, f.mean_off, 1e-12);
    }
}

// The files are the same bytes at any thread count: the core records in column order, whichever
// thread made a column; and a failed allocation of the threads reaches the caller as
// std::bad_alloc before any core record is written.
TEST(ApyBlocksA22, BlockFilesAreTheSameAtAnyThreadCount) {
    const fixture f = make(true);
    // The same perm is split after its fifth entry, leaving only position 4, animal 3, as
    // non-core. Five columns do not divide evenly among 3 or 4 threads, so the threads get unequal
    // shares.
    const int32_t core = 5;  // five core columns, one non-core
    // Gives both file builders one call signature, so the same checks run on each. The second gets
    // a list with a single py unit and so also needs three files.
    struct builder {
        const char* name;
        int files;
        std::function<void(int32_t threads, int32_t& status)> run;
    };
    const std::vector<builder> builders = {
        {"one py file", 3,
         [&](int32_t threads, int32_t& status) {
             COMPUTE_APYBLOCK_A22_ONEPYFILE_EX(6, core, perm, geno, f.ped.ref(), f.F, f.m, f.gamma,
                                               81, 82, 83, status, nullptr, nullptr, threads, 0);
         }},
        {"py blocks", 3,
         [&](int32_t threads, int32_t& status) {
             COMPUTE_APYBLOCK_A22_MULTIPYFILE_EX(6, core, perm, geno, f.ped.ref(), f.F, f.m,
                                                 f.gamma, 81, Vec<int32_t>{82}, 83, status, nullptr,
                                                 nullptr, threads, 0);
         }},
    };
    for (const builder& b : builders) {
        SCOPED_TRACE(b.name);
        std::vector<std::string> first;
        for (int32_t threads : {1, 4, 3}) {
            unit_files files(81, b.files, true);
            int32_t status = -1;
            run_captured([&] { b.run(threads, status); });
            ASSERT_EQ(status, 0);
            files.flush();
            const auto pp = sequential_records(files.paths[0]);
            ASSERT_EQ(pp.size(), size_t{core});
            // Record k must hold core column k, even when a later column is finished first by
            // another thread.
            for (int32_t k = 1; k <= core; ++k) EXPECT_EQ(int_at(pp[k - 1], 0), k);
            std::vector<std::string> bytes;
            for (const std::string& path : files.paths) bytes.push_back(testing::read_file(path));
            // The first pass, with one thread, supplies the bytes that the runs with 4 and 3
            // threads have to match in all three files.
            if (first.empty()) {
                first = bytes;
            } else {
                EXPECT_TRUE(bytes == first) << "threads " << threads;
            }
        }
        for (int thread : {-1, 1}) {
            unit_files files(81, b.files, true);
            int32_t status = -1;
            {
                // The inner scope ends this object's life before the files are flushed and read
                // below.
                testing::failing_region_allocations refuse(thread);
                // An exception that escapes from a worker thread ends the program, so the failure
                // has to be carried over to the calling thread to be caught here.
                EXPECT_THROW(run_captured([&] { b.run(4, status); }), std::bad_alloc);
                // Confirms that an allocation really was refused, so the exception is tied to the
                // failure set up here.
                EXPECT_GT(refuse.refused(), 0);
            }
            files.flush();
            EXPECT_EQ(testing::read_file(files.paths[0]), "") << "thread " << thread;
        }
    }
}

TEST(ApyBlocksA22, UnitChecksRefuseSilentlyBeforeAnyRecord) {
    const fixture f = make(false);
    unit_files files(81, 3, true);
    const std::string text = files.dir + "/text.txt";
    open_unit(84, text, open_options{.status = file_status::replace});
    const std::string ro = files.dir + "/ro.bin";
    // The file has to exist beforehand, because a unit opened only for reading cannot create it.
    testing::write_file(ro, "");
    open_unit(85, ro, open_options{.form = file_form::unformatted, .action = file_action::read});
    struct units_case {
        const char* name;
        int pp, py, yy;
    };
    // Each row spoils one thing: a unit used twice, a number that was never opened (90), the text
    // file on 84 or the read-only file on 85.
    const std::vector<units_case> cases = {{"pp = yy", 81, 82, 81},
                                           {"pp = py", 81, 81, 83},
                                           {"not open", 81, 82, 90},
                                           {"formatted", 81, 84, 83},
                                           {"read only", 85, 82, 83}};
    for (const units_case& c : cases) {
        int32_t status = -1;
        const auto out = run_captured([&] {
            COMPUTE_APYBLOCK_A22_ONEPYFILE_EX(6, nc, perm, geno, f.ped.ref(), f.F, 0, f.gamma, c.pp,
                                              c.py, c.yy, status);
        });
        EXPECT_EQ(status, 2) << c.name;
        EXPECT_EQ(out.output, "") << c.name;
        // The same units go through the list interface, so a bad unit within the list must be
        // refused as well.
        Vec<int32_t> list{c.py};
        run_captured([&] {
            COMPUTE_APYBLOCK_A22_MULTIPYFILE_EX(6, nc, perm, geno, f.ped.ref(), f.F, 0, f.gamma,
                                                c.pp, list, c.yy, status);
        });
        EXPECT_EQ(status, 2) << c.name;
    }
    int32_t status = -1;
    run_captured([&] {
        COMPUTE_APYBLOCK_A22_MULTIPYFILE_EX(6, nc, perm, geno, f.ped.ref(), f.F, 0, f.gamma, 81,
                                            Vec<int32_t>{}, 83, status);
    });
    EXPECT_EQ(status, 2) << "an empty list of units";
    // A failed entry check comes first.
    std::vector<double> shortF(f.F.begin(), f.F.end() - 1);
    // Unit 81 given three times would be refused with status 2 by itself, so status 1 shows that
    // the inputs are checked before the units.
    COMPUTE_APYBLOCK_A22_ONEPYFILE_EX(6, nc, perm, geno, f.ped.ref(), shortF, 0, f.gamma, 81, 81,
                                      81, status);
    EXPECT_EQ(status, 1);
    files.flush();
    // All the refused calls shared these units, so empty files show that none of them wrote a
    // record before giving up.
    for (const std::string& p : files.paths) EXPECT_EQ(testing::read_file(p), "") << p;
    // These two were opened outside unit_files, whose destructor closes only its own units.
    close_unit(84);
    close_unit(85);
}

TEST(ApyBlocksA22, MendelianFactorsAndProgressLine) {
    const fixture f = make(false);
    Vec<double> d(10);
    mendelian_sampling_factors(10, f.ped.ref(), f.F, false, d);
    EXPECT_EQ(d(1), 1.0);                        // both parents unknown
    // (2 - 0 - 0) * 0.25 for two parents that are not inbred; each known parent takes a quarter
    // off the 1.0 of an animal without known parents.
    EXPECT_EQ(d(3), 0.5);                        // two known parents, not inbred
    EXPECT_EQ(d(6), 0.75);                       // group code 11: unknown, F 0
    EXPECT_EQ(d(7), (2.0 - 0.25 - 0.0) * 0.25);  // 5 is inbred
    const fixture g = make(true);
    // The flag selects the metafounder configuration, where codes 11 and 12 count as parents with
    // their own entries in F. Animal 1, with 11 on both sides, therefore no longer has the plain
    // 1.0.
    mendelian_sampling_factors(10, g.ped.ref(), g.F, true, d);
    EXPECT_NEAR(d(1), hinverse_ref::meta_d[0][0], 1e-15);

    // A last time of -100 puts the first call well past the interval of 30, so it prints. The
    // second stays silent because the first has brought last up to date.
    double last = -100.0, now = 0.0;
    int32_t count = 7;
    const auto out = run_captured([&] {
        print_progress(30.0, now - 1.0, last, now, &count);
        print_progress(30.0, 0.0, last, now, &count);  // within the interval: nothing
    });
    EXPECT_EQ(out.output.rfind(" Done 7 columns in ", 0), 0u) << out.output;
    // The only line feed is the final character, so exactly one line was printed by the two calls.
    EXPECT_EQ(out.output.find('\n'), out.output.size() - 1);
}

}  // namespace
}  // namespace quarnel
