// The package's kept factorisation: in memory ("savem"/"loadm"), in the factor file
// ("sfi"/"lfi", byte for byte, on its own file or a caller's unit, refused when it does not fit),
// and the matrix dump file.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/listout.h"
#include "base/units.h"
#include "sparsepack/package_fixture.h"
#include "sparsepack/tornix_ordering_file.h"

namespace quarnel::testing {
namespace {

// One unformatted record: its length, the bytes, the length again.
std::string record(const void* data, size_t n) {
    const int32_t len = static_cast<int32_t>(n);
    std::string r(reinterpret_cast<const char*>(&len), 4);
    r.append(static_cast<const char*>(data), n);
    r.append(reinterpret_cast<const char*>(&len), 4);
    return r;
}
template <class T>
std::string value_record(T v) {
    return record(&v, sizeof v);
}

// [[5 1] [1 1]]: the ordering takes equation 2 first (both have one neighbour; the last one
// put in its degree list comes out first), so P A P' = [[1 1] [1 5]] = L D L' with
// L(2,1) = 1 and D = (1, 4).
sparse_ija two_by_two() {
    Mat<double> D(2, 2);
    D(1, 1) = 5, D(1, 2) = D(2, 1) = 1, D(2, 2) = 1;
    return to_ija(upper_from_dense(D));
}

Vec<double> solve(sparse_ija& A, const Vec<double>& b) {
    Vec<double> x(A.n);
    TORNIXER4("solve", A, {.RS8 = b, .SOL8 = x});
    return x;
}

TEST_F(PackageTest, FactorFileOfOrderTwoByteForByte) {
    sparse_ija A = two_by_two();
    TORNIXER4("factorize", A);
    Vec<int32_t> perm(2);
    TORNIXER4("perm", A, {.PERM = perm});
    ASSERT_EQ(perm, (Vec<int32_t>{2, 1}));
    // The CPU-time slots get known values; the file holds them as they stand before the save.
    tornix_record& rec = tornix_core().record;
    const int time_slots[] = {20, 21, 22, 24, 25, 26, 27};
    for (int k : time_slots) rec.set_real(k, 0.125 * k);
    TORNIXER4("sfi", A);
    EXPECT_EQ(tornixe().saved_stage, tornixe_stage::factorised);

    std::array<uint64_t, 50> w{};
    auto set_int = [&](int k, int32_t v) { std::memcpy(&w[k - 1], &v, 4); };
    auto set_real = [&](int k, double v) { std::memcpy(&w[k - 1], &v, 8); };
    set_int(1, 1);   // compressed subscripts
    set_int(2, 1);   // off-diagonal values of L
    set_int(3, 35);  // the largest need: the numeric factorisation's permuted copy
    set_int(4, 3);   // stored elements of A
    set_real(11, 1.0);
    for (int k : time_slots) set_real(k, 0.125 * k);
    std::string expected;
    for (uint64_t word : w) expected += value_record(word);
    for (int32_t v : {2, 1, 2, 1}) expected += value_record(v);           // perm, iperm
    for (int32_t v : {1, 2, 2, 1, 1, 1, 2}) expected += value_record(v);  // starts, subscripts
    // 1/D = (1, 0.25) and -L = -1, each real as its low and high four bytes.
    for (double v : {1.0, 0.25, -1.0}) {
        uint32_t half[2];
        std::memcpy(half, &v, 8);
        expected += value_record(half[0]) + value_record(half[1]);
    }
    const std::string file = bytes_of("tornixe.fac");
    EXPECT_EQ(file.size(), 1004u);
    EXPECT_EQ(file, expected);
    const std::string group7 = file.substr(800 + 11 * 12, 24);
    EXPECT_EQ(group7, std::string("\4\0\0\0\0\0\0\0\4\0\0\0\4\0\0\0\0\0\xF0\x3F\4\0\0\0", 24));
}

TEST_F(PackageTest, FactorFileRestoresTheFactorOnce) {
    const mme_builder b = random_mme(4, 70, 17);
    sparse_ija A = to_ija(b.matrix(3));
    const Vec<double> before = solve(A, b.rhs);
    const int32_t size_at_save = tornixe().work_size;
    TORNIXER4("sfi", A);
    ASSERT_TRUE(exists("tornixe.fac"));

    // Another matrix in between, then the kept factor of A without factorising again.
    TORNIXER4("reset", A);
    const mme_builder c = random_mme(2, 30, 18);
    sparse_ija B = to_ija(c.matrix());
    solve(B, c.rhs);
    const double numeric = tornix_core().record.get_real(slot_numeric_calls);
    TORNIXER4("lfi", A);
    EXPECT_FALSE(exists("tornixe.fac")) << "the default file is a one-time hand-over";
    EXPECT_EQ(tornixe().stage, tornixe_stage::factorised);
    EXPECT_EQ(tornixe().work_size, size_at_save);
    EXPECT_TRUE(solve(A, b.rhs) == before);
    EXPECT_EQ(tornix_core().record.get_real(slot_numeric_calls), 1.0) << "the file's counters";
    EXPECT_LT(tornix_core().record.get_real(slot_numeric_calls), numeric + 1.0);

    // A second load finds no file.
    const stop_result r = run_captured([&] { TORNIXER4("lfi", A); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, list_text("TORNIXE: no intermediate results") + "\n" +
                            list_text("tornix: unknown error flag: ", 1) + "\n");
}

TEST_F(PackageTest, FactorFileOnACallersUnitStaysAndIsReadAgain) {
    const mme_builder b = random_mme(3, 40, 19);
    sparse_ija A = to_ija(b.matrix(1));
    const Vec<double> before = solve(A, b.rhs);
    const int unit = 77;
    open_unit(unit, "mine.fac", {file_status::replace, file_form::unformatted});
    TORNIXER4("sfi", A, {.unit = unit});
    EXPECT_FALSE(exists("tornixe.fac"));
    TORNIXER4("reset", A);
    const mme_builder c = random_mme(2, 30, 20);
    sparse_ija B = to_ija(c.matrix());
    solve(B, c.rhs);
    for (int round = 0; round < 2; ++round) {
        TORNIXER4("lfi", A, {.unit = unit});
        EXPECT_EQ(unit_tell(unit), 0) << "left rewound";
        EXPECT_TRUE(solve(A, b.rhs) == before) << round;
        EXPECT_EQ(tornix_core().record.get_real(slot_numeric_calls), 1.0) << "not refactorised";
    }
    // In a new run nothing says the file's stage, so the factor is made again, but the load
    // itself sizes the work vector from the file.
    reset_tornixe_state();
    TORNIXER4("lfi", A, {.unit = unit});
    EXPECT_EQ(tornixe().stage, tornixe_stage::none);
    EXPECT_TRUE(solve(A, b.rhs) == before);
    close_unit(unit);

    // A unit that is not connected for unformatted records is refused.
    const stop_result r = run_captured([&] { TORNIXER4("lfi", A, {.unit = 78}); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, list_text("TORNIXE: unit", 78,
                                  " is not connected for unformatted sequential access") +
                            "\n");
}

TEST_F(PackageTest, FactorFilesThatDoNotFitAreRefusedBeforeReading) {
    sparse_ija A = two_by_two();
    TORNIXER4("sfi", A);
    const std::string good = bytes_of("tornixe.fac");
    const Vec<double> b = {1.0, 2.0};
    const Vec<double> before = solve(A, b);
    struct bad_file {
        std::string bytes;
        int32_t order;
    } cases[] = {
        {good.substr(0, good.size() - 12), 2},  // one record short
        {good + good.substr(800, 12), 2},       // one record too many
        {good, 3},                              // written for another order
    };
    for (const auto& c : cases) {
        write_file(dir() + "/tornixe.fac", c.bytes);
        Mat<double> D(c.order, c.order, 0.0);
        for (int i = 1; i <= c.order; ++i) D(i, i) = 5;
        D(1, 2) = D(2, 1) = 1;
        sparse_ija M = c.order == 2 ? two_by_two() : to_ija(upper_from_dense(D));
        const std::vector<uint64_t> work = tornixe().work;
        const stop_result r = run_captured([&] { TORNIXER4("lfi", M); });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output.find(" TORNIXE: the factor file does not hold a factor of order"), 0u)
            << r.output;
        EXPECT_TRUE(tornixe().work == work) << "work untouched";
    }
    // A file of the right length whose permutation is not one.
    std::string broken = good;
    const int32_t zero = 0;
    std::memcpy(broken.data() + 800 + 4, &zero, 4);
    write_file(dir() + "/tornixe.fac", broken);
    sparse_ija M = two_by_two();
    const stop_result r = run_captured([&] { TORNIXER4("lfi", M); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              list_text("TORNIXE: the factor file does not hold a factor of order", 2) + "\n");
    (void)before;
}

// Files of the folder named "<file>.<suffix>": temporary files of `file` left behind.
std::vector<std::string> temporaries_of(const std::string& dir, const std::string& file) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename();
        if (name.size() > file.size() && name.starts_with(file + ".")) names.push_back(name);
    }
    return names;
}

// The ordering step of a first factorisation grows the work vector and runs again; the ordering
// file takes its name once, when the whole ordering is in it. A growth that the memory limit
// refuses stops the run with the earlier file as it was.
TEST_F(PackageTest, OrderingFileTakesItsNameWhenWhole) {
    const std::string earlier = "an earlier ordering file\n";
    write_file(dir() + "/tornixe.ord", earlier);
    const mme_builder b = random_mme(3, 40, 31);
    sparse_ija A = to_ija(b.matrix());
    ASSERT_EQ(tornixe().work_size, 100);
    const stop_result r = run_captured([&] { TORNIXER4("factorize", A, {.max_memory = 150}); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output.find(" TORNIXE: memory needed:"), 0u) << r.output;
    EXPECT_EQ(bytes_of("tornixe.ord"), earlier);
    EXPECT_EQ(temporaries_of(dir(), "tornixe.ord"), std::vector<std::string>{});

    reset_tornixe_state();
    TORNIXER4("factorize", A);
    const int unit = 81;
    open_unit(unit, "tornixe.ord", {file_status::old});
    Vec<int32_t> perm(A.n), iperm(A.n);
    int32_t maxsub = -1;
    EXPECT_EQ(tornix_read_ordering(unit, console_unit, A.n, perm.data(), iperm.data(), maxsub), 0);
    close_unit(unit);
    EXPECT_EQ(temporaries_of(dir(), "tornixe.ord"), std::vector<std::string>{});
}

// A save on the package's own file that fails (here a factor whose positions pass the core's
// limit) leaves the earlier factor file as it was.
TEST_F(PackageTest, FailedSaveKeepsTheEarlierFactorFile) {
    sparse_ija A = two_by_two();
    TORNIXER4("factorize", A);
    const std::string earlier = "an earlier factor file\n";
    write_file(dir() + "/tornixe.fac", earlier);
    tornix_core().record.set_int(slot_maxlnz, 1 << 30);
    const stop_result r = run_captured([&] { TORNIXER4("sfi", A); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output.find(" TORNIXE (tornix): Too many non-zero elements"), 0u) << r.output;
    EXPECT_EQ(bytes_of("tornixe.fac"), earlier);
    EXPECT_EQ(temporaries_of(dir(), "tornixe.fac"), std::vector<std::string>{});
}

TEST_F(PackageTest, KeptInMemoryForOneRestore) {
    const mme_builder b = random_mme(4, 60, 23);
    sparse_ija A = to_ija(b.matrix(2));
    const Vec<double> before = solve(A, b.rhs);
    const int32_t size_at_save = tornixe().work_size;
    TORNIXER4("sme", A);
    solve(A, b.rhs);
    solve(A, b.rhs);
    TORNIXER4("reset", A);
    const mme_builder c = random_mme(2, 25, 24);
    sparse_ija B = to_ija(c.matrix());
    solve(B, c.rhs);
    TORNIXER4("lme", A);
    EXPECT_EQ(tornixe().stage, tornixe_stage::factorised);
    EXPECT_EQ(tornixe().work_size, size_at_save);
    // The counters are those of the moment of the save: one factorisation, one solve.
    EXPECT_EQ(tornix_core().record.get_real(slot_solve_calls), 1.0);
    EXPECT_TRUE(solve(A, b.rhs) == before);
    EXPECT_EQ(tornix_core().record.get_real(slot_numeric_calls), 1.0) << "no factorisation";

    // The copy served its restore: a second one finds nothing and goes on.
    const stop_result r = run_captured([&] { TORNIXER4("lme", A); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, list_text("TORNIXE: no intermediate results") + "\n");
    EXPECT_TRUE(solve(A, b.rhs) == before);

    // A kept factor is for the order it was made for.
    TORNIXER4("sme", A);
    const stop_result other = run_captured([&] { TORNIXER4("lme", B); });
    EXPECT_TRUE(other.stopped);
    EXPECT_EQ(other.output, list_text("TORNIXE: the factorization kept in memory is of order", A.n,
                                      "; the matrix is of order", B.n) +
                                "\n");
    // ... and for the structure: the same order with other stored elements is refused too.
    TORNIXER4("sme", A);
    sparse_ija C = to_ija(random_mme(4, 60, 99).matrix());
    ASSERT_EQ(C.n, A.n);
    ASSERT_NE(C.nel, A.nel);
    const stop_result same_order = run_captured([&] { TORNIXER4("lme", C); });
    EXPECT_TRUE(same_order.stopped);
    EXPECT_EQ(same_order.output,
              list_text("TORNIXE: the factorization kept in memory is of a matrix with", A.nel,
                        " stored elements; the matrix has", C.nel) +
                  "\n");
}

TEST_F(PackageTest, NothingKeptLeavesTheFactorThatIsHeld) {
    const mme_builder b = random_mme(3, 40, 26);
    sparse_ija A = to_ija(b.matrix());
    const Vec<double> before = solve(A, b.rhs);
    TORNIXER4("sme", A);
    TORNIXER4("lme", A);
    // The copy is used up; meanwhile the package works on a matrix of another order.
    TORNIXER4("reset", A);
    const mme_builder c = random_mme(2, 20, 27);
    sparse_ija B = to_ija(c.matrix());
    solve(B, c.rhs);
    run_captured([&] { TORNIXER4("lme", A); });
    EXPECT_EQ(tornixe().stage, tornixe_stage::to_order) << "A must be factorised anew";
    EXPECT_LE(max_abs_diff(solve(A, b.rhs), before), 1e-12 * max_abs(before));
    // After a reset there is no factor at all.
    TORNIXER4("reset", A);
    run_captured([&] { TORNIXER4("lme", A); });
    EXPECT_EQ(tornixe().stage, tornixe_stage::none);
    EXPECT_LE(max_abs_diff(solve(A, b.rhs), before), 1e-12 * max_abs(before));
}

TEST_F(PackageTest, NothingKeptAtTheStartOfARun) {
    const mme_builder b = random_mme(2, 20, 25);
    sparse_ija A = to_ija(b.matrix());
    const stop_result r = run_captured([&] { TORNIXER4("lme", A); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, list_text("TORNIXE: no intermediate results") + "\n");
    EXPECT_EQ(tornixe().stage, tornixe_stage::none);
    EXPECT_FALSE(tornixe().has_work());
    Vec<double> x = solve(A, b.rhs);  // factorises from the start
    EXPECT_EQ(tornixe().stage, tornixe_stage::factorised);
}

TEST_F(PackageTest, DumpOfTheMatrixAndItsRightHandSide) {
    Mat<double> one(1, 1, 2.0);
    sparse_ija A = to_ija(upper_from_dense(one));
    stop_result r = run_captured([&] { TORNIXER4("dump", A); });
    EXPECT_EQ(r.output, "");
    const int32_t head[6] = {1, 1, 4, 4, 8, 0};
    const int32_t ia[2] = {1, 2};
    const std::string matrix = record(ia, 8) + value_record(int32_t{1}) + value_record(2.0);
    const std::string expected = record("ija4", 4) + record(head, 24) + matrix;
    EXPECT_EQ(bytes_of("xx_ija4.bin").size(), 88u);
    EXPECT_EQ(bytes_of("xx_ija4.bin"), expected);
    EXPECT_EQ(tornixe().stage, tornixe_stage::none);
    EXPECT_FALSE(tornixe().has_work());

    // With RS alone the right-hand side goes as 4-byte reals; with both, RS8 wins.
    const Vec<float> rs = {1.5f};
    const Vec<double> rs8 = {-3.0};
    r = run_captured([&] { TORNIXER4("dum", A, {.RS = rs, .msg_level = 1, .unit = 12}); });
    EXPECT_EQ(r.output, " tornixe: dump ija to \"xx_ija4.bin\"\n");
    const int32_t head4[6] = {1, 1, 4, 4, 8, 4};
    EXPECT_EQ(bytes_of("xx_ija4.bin"),
              record("ija4", 4) + record(head4, 24) + matrix + value_record(1.5f));
    TORNIXER4("dump", A, {.RS = rs, .RS8 = rs8});
    const std::string both = bytes_of("xx_ija4.bin");
    EXPECT_EQ(bytes_at<int32_t>(both, 4 + 8 + 4 + 20), 8);
    EXPECT_EQ(both.substr(both.size() - 16), value_record(-3.0));
}

}  // namespace
}  // namespace quarnel::testing
