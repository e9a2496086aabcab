// The timed BLAS and LAPACK wrappers: report lines (through their formatter with given counts and
// times), limited reporting, the products and inverses they form, failure lines, the library
// stand-ins, and illegal arguments reported the BLAS way.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/listout.h"
#include "dense/blas_lapack.h"
#include "dense/mkl_standins.h"
#include "dense/timed_blas.h"
#include "dense/timed_lapack.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Console output with every elapsed time replaced by "T", so that lines can be compared whole.
std::string mask_times(const std::string& out) {
    // The pattern takes the blank after the colon and exactly ten characters, the width of the
    // time field. A time printed as asterisks is therefore masked too, and since the dot does not
    // match a newline, a match never runs into the next line. Text without this phrase passes
    // through unchanged.
    static const std::regex t(" Elapsed omp_get_time: .{10}");
    return std::regex_replace(out, t, " Elapsed omp_get_time: T");
}

// The report line the wrappers should print now, with the time masked.
std::string report(const std::string& text) {
    // The thread count is read at the moment of this call, so the OpenMP settings must still be
    // those under which the wrapper ran. The zero time has no effect after masking, and the
    // newline is added here because the formatter returns the line without one.
    return mask_times(timed_report_line(text, 1, region_thread_count(), 0.0)) + "\n";
}

int count_lines(const std::string& s) {
    // Counts newline characters, so a last line without its newline would not be counted.
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

TEST(TimedReport, LineLayout) {
    struct row {
        const char* text;
        int32_t mkl, region;
        double seconds;
        const char* line;
    } rows[] = {
        {"    Dgemm MKL #threads= ", 1, 8, 1.5,
         "    Dgemm MKL #threads=     1    8 Elapsed omp_get_time:     1.5000"},
        {" Rank-k Update DSYRK LAPACK MKL #threads=", 1, 1, 0.00004,
         " Rank-k Update DSYRK LAPACK MKL #threads=    1    1 Elapsed omp_get_time:     0.0000"},
        // Too wide for the fields: asterisks.
        {" Dgemv MKL #threads=", 123456, 2, 100000.0,
         " Dgemv MKL #threads=*****    2 Elapsed omp_get_time: **********"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(timed_report_line(r.text, r.mkl, r.region, r.seconds), r.line);
    }
}

// What a parallel region really gets.
int32_t measured_region() {
    // Shared by the team but written by the master thread alone, so there is no race. The barrier
    // that ends the parallel region comes before the value is returned.
    int32_t count = 0;
#pragma omp parallel
    {
#pragma omp master
        count = omp_get_num_threads();
    }
    return count;
}

// Checks the predicted region size against a region actually opened, then under dynamic
// adjustment, and finally from inside a running team.
TEST(TimedReport, RegionSizeIsWhatARegionGets) {
    const int saved = omp_get_max_threads();
    for (int t : {1, 3}) {
        omp_set_num_threads(t);
        EXPECT_EQ(region_thread_count(), measured_region());
        EXPECT_EQ(region_thread_count(), t);
        // With dynamic adjustment on, the runtime may give a region fewer threads than asked for,
        // so only the upper bound t can be tested.
        omp_set_dynamic(1);
        EXPECT_LE(region_thread_count(), t);
        // Turned off again because the next pass expects exactly t threads.
        omp_set_dynamic(0);
    }
    omp_set_num_threads(3);
    int32_t inside = 0;
#pragma omp parallel
    {
#pragma omp master
        // Asked by the master of a team that is already running: the answer concerns a region
        // nested in this one, which gets a single thread, not the three of the outer team.
        inside = region_thread_count();
    }
    EXPECT_EQ(inside, 1);  // nesting off
    omp_set_num_threads(saved);
}

TEST(MklStandIns, AnswerOneThreadLinkedAndBlankVersion) {
    const char* omp = std::getenv("OMP_NUM_THREADS");
    // The value is copied before setenv changes the variable, since the text that getenv points to
    // may not survive that change.
    const std::string saved = omp ? omp : "";
    setenv("OMP_NUM_THREADS", "8", 1);
    setenv("MKL_MAX_THREADS", "4", 1);
    EXPECT_EQ(mkl_max_threads_stub(), 1);
    EXPECT_EQ(mkl_thread_count(), 1);
    EXPECT_TRUE(mkl_is_linked());
    unsetenv("MKL_MAX_THREADS");
    // Only whether the pointer is null is tested here, which tells a variable that was unset from
    // one that was set to an empty value.
    if (omp) {
        setenv("OMP_NUM_THREADS", saved.c_str(), 1);
    } else {
        unsetenv("OMP_NUM_THREADS");
    }
    // Starts at a value other than the expected 1, so that a call which wrote nothing would be
    // noticed.
    int32_t count = 77;
    mkl_max_threads_out_stub(count);
    EXPECT_EQ(count, 1);
    std::string text = "abc";
    text.resize(198, 'x');
    // The text is blanked over its present length: 198 characters stay 198, and an empty string
    // stays empty instead of growing.
    mkl_version_text(text);
    EXPECT_EQ(text, std::string(198, ' '));
    std::string empty;
    mkl_version_text(empty);
    EXPECT_EQ(empty, "");
}

TEST(ProductWrappers, MmpAddsTheCrossProductAndReports) {
    const std::vector<double> x = {1, 2};
    std::vector<double> c = {1, 0, 0, 1};
    // The arguments after the arrays are the order 2 and the single column of x. The product x x'
    // = ((1, 2), (2, 4)) is added to the identity in c, giving ((2, 2), (2, 5)).
    const auto r = testing::run_captured([&] { MMP(c.data(), x.data(), 2, 1); });
    EXPECT_EQ(mask_times(r.output), report("    Dgemm MKL #threads= "));
    EXPECT_EQ(c, (std::vector<double>{2, 2, 2, 5}));
    // MMP_MP with x as the 1 x 2 matrix: the same product, no line.
    std::vector<double> c2(4, 0.0);
    const auto r2 = testing::run_captured([&] { MMP_MP(c2.data(), x.data(), 2, 1); });
    EXPECT_EQ(r2.output, "");
    EXPECT_EQ(c2, (std::vector<double>{1, 2, 2, 4}));
    // An empty matrix is no illegal argument.
    const auto r3 = testing::run_captured([&] { MMP(c2.data(), x.data(), 0, 0); });
    EXPECT_FALSE(r3.stopped);
}

TEST(ProductWrappers, SymmetricProductAndRankUpdateUseOneTriangle) {
    // a = ((2, *), (1, 3)) with garbage above the diagonal; b = identity: c = ((2, 1), (1, 3)).
    const std::vector<double> a = {2, 1, 99, 3}, b = {1, 0, 0, 1};
    std::vector<double> c(4, -7.0);
    // The 99 is a's element in row 1, column 2; it would show up in c if the upper triangle were
    // read. The -7 values in c must vanish, because the product replaces c and is not added to it.
    const auto r = testing::run_captured([&] { MYDSYMMLL(a.data(), b.data(), c.data(), 2, 2); });
    EXPECT_EQ(mask_times(r.output), report(" Multiplication DSYMM LAPACK MKL #threads="));
    EXPECT_EQ(c, (std::vector<double>{2, 1, 1, 3}));

    const std::vector<double> x = {1, 2};
    std::vector<double> g = {0, 0, 42, 0};
    // Only the lower triangle of x x' is written, 1, 2 and 4; the 42 marks the element above the
    // diagonal.
    const auto r2 = testing::run_captured([&] { MULTDSYRKBLAS(x.data(), g.data(), 2, 1); });
    EXPECT_EQ(mask_times(r2.output), report(" Rank-k Update DSYRK LAPACK MKL #threads="));
    EXPECT_EQ(g, (std::vector<double>{1, 2, 42, 4}));  // strict upper triangle kept
}

TEST(ProductWrappers, MatrixVectorFormsAgree) {
    // The report counters outlive a single test, so each test that depends on them starts and ends
    // with a reset.
    reset_product_wrappers();
    // a = ((1, 2), (3, 4)) general; symmetric forms read the upper triangle ((1, 2), (2, 4)).
    const std::vector<double> a = {1, 3, 2, 4}, x = {1, 1};
    std::vector<double> y = {9, 9};
    testing::run_captured([&] { MYMULT(a.data(), x.data(), 2, y.data(), 0); });
    EXPECT_EQ(y, (std::vector<double>{3, 7}));
    testing::run_captured([&] { MYMULTSYMM(a.data(), x.data(), 2, y.data(), 0); });
    EXPECT_EQ(y, (std::vector<double>{3, 6}));
    std::vector<double> z = {1, 1};
    // Input and output are the same array. If the first result, 3, replaced z(1) before the second
    // was formed, that one would come out as 3*3 + 4*1 = 13 instead of 7.
    testing::run_captured([&] { MYMULT_MV(a.data(), z.data(), 2, z.data(), 0); });  // x == y
    EXPECT_EQ(z, (std::vector<double>{3, 7}));
    z = {1, 1};
    testing::run_captured([&] { MYMULTSYMM_MV(a.data(), z.data(), 2, z.data(), 0); });
    EXPECT_EQ(z, (std::vector<double>{3, 6}));
    const std::vector<double> zero(4, 0.0);
    // Nonzero starting values show that y is overwritten even when the product is zero.
    y = {5, 5};
    testing::run_captured([&] { MYMULT(zero.data(), x.data(), 2, y.data(), 0); });
    EXPECT_EQ(y, (std::vector<double>{0, 0}));
}

TEST(ProductWrappers, LimitedReporting) {
    const std::vector<double> a = {1, 0, 0, 1}, x = {1, 2};
    std::vector<double> y(2);
    reset_product_wrappers();
    const auto r = testing::run_captured([&] {
        for (int i = 0; i < 60; ++i) MYMULTSYMM(a.data(), x.data(), 2, y.data(), 1);
    });
    // Sixty calls that ask for a report print 51 lines; the calls after that are silent.
    EXPECT_EQ(count_lines(r.output), 51);
    // Compares the first line only, by cutting the output to the length of the expected line.
    EXPECT_EQ(mask_times(r.output).substr(0, report(" Dsymv MKL #threads=").size()),
              report(" Dsymv MKL #threads="));
    reset_product_wrappers();
    const auto r2 = testing::run_captured([&] {
        // Neither this call, which passes 0 as its last argument, nor the ten after it, which pass
        // 1, may print a line.
        MYMULT_MV(a.data(), x.data(), 2, y.data(), 0);
        for (int i = 0; i < 10; ++i) MYMULT_MV(a.data(), x.data(), 2, y.data(), 1);
    });
    EXPECT_EQ(r2.output, "");
    // Each wrapper keeps its own counter.
    const auto r3 = testing::run_captured([&] { MYMULT(a.data(), x.data(), 2, y.data(), 1); });
    EXPECT_EQ(mask_times(r3.output), report(" Dgemv MKL #threads="));
    reset_product_wrappers();
}

TEST(ProductWrappers, InterfaceFormsPassTheirArgumentsThrough) {
    // A = (1, 2; 3, 4), B = identity: A'B with alpha 2 and beta 1 added to C = 1.
    const std::vector<double> A = {1, 3, 2, 4}, B = {1, 0, 0, 1};
    std::vector<double> C(4, 1.0);
    const auto r = testing::run_captured([&] {
        // A' is stored by columns as 1, 2, 3, 4. Doubled and added to the ones in C it gives 3, 5,
        // 7, 9, so a dropped alpha, beta or transposition would change the result.
        INTERFACE_BLAS_DGEMM('T', 'N', 2, 2, 2, 2.0, A.data(), 2, B.data(), 2, 1.0, C.data(), 2);
    });
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(C, (std::vector<double>{3, 5, 7, 9}));
    std::vector<double> S(4, 0.0);
    // A'A has 10 and 20 on the diagonal and 14 beside it. The element below the diagonal keeps its
    // starting 0, because only the upper triangle is written.
    INTERFACE_BLAS_DSYRK('U', 'T', 2, 2, 1.0, A.data(), 2, 0.0, S.data(), 2);
    EXPECT_EQ(S, (std::vector<double>{10, 0, 14, 20}));  // upper triangle of A'A
    std::vector<double> P(4, 0.0);
    // Reading the upper triangle ignores the 3 in A and uses the 2 in its place.
    INTERFACE_BLAS_DSYMM('R', 'U', 2, 2, 1.0, A.data(), 2, B.data(), 2, 0.0, P.data(), 2);
    EXPECT_EQ(P, (std::vector<double>{1, 2, 2, 4}));  // B * sym(upper A) = ((1, 2), (2, 4))
    std::vector<double> D(6, 0.0);
    // A column of two times a row of three, with inner dimension 1. The temporary vectors live
    // until the end of the full expression, so their pointers stay valid during the call.
    dgemm_product(2, 3, 1, std::vector<double>{1, 2}.data(), std::vector<double>{1, 2, 3}.data(),
                  D.data());
    EXPECT_EQ(D, (std::vector<double>{1, 2, 2, 4, 3, 6}));
}

// The number reported is the position in the argument list of the BLAS or LAPACK routine. In
// DGEMM, for example, the leading dimension of the first matrix is the eighth argument, and 3 is
// too small for four rows. MMP called with order -1 is reported as DGEMM's third argument, the row
// count.
TEST(IllegalArguments, ReportedTheBlasWayAndStop) {
    std::vector<double> a(16, 0.0), c(16, 0.0), w(4);
    int32_t info = 0;
    struct row {
        std::function<void()> call;
        const char* line;
    } rows[] = {
        {[&] {
             INTERFACE_BLAS_DGEMM('N', 'N', 4, 4, 4, 1.0, a.data(), 3, a.data(), 4, 0.0, c.data(),
                                  4);
         },
         " ** On entry to DGEMM parameter number  8 had an illegal value\n"},
        {[&] {
             INTERFACE_BLAS_DGEMM('X', 'N', 4, 4, 4, 1.0, a.data(), 4, a.data(), 4, 0.0, c.data(),
                                  4);
         },
         " ** On entry to DGEMM parameter number  1 had an illegal value\n"},
        {[&] { INTERFACE_BLAS_DSYRK('L', 'N', 4, -1, 1.0, a.data(), 4, 0.0, c.data(), 4); },
         " ** On entry to DSYRK parameter number  4 had an illegal value\n"},
        {[&] {
             INTERFACE_BLAS_DSYMM('L', 'L', 4, 4, 1.0, a.data(), 4, a.data(), 4, 0.0, c.data(), 2);
         },
         " ** On entry to DSYMM parameter number 12 had an illegal value\n"},
        {[&] { INTERFACE_BLAS_DPOTRF('Q', 4, a.data(), 4, info); },
         " ** On entry to DPOTRF parameter number  1 had an illegal value\n"},
        {[&] { INTERFACE_BLAS_DTRTRI('L', 'X', 4, a.data(), 4, info); },
         " ** On entry to DTRTRI parameter number  2 had an illegal value\n"},
        {[&] { INTERFACE_LAPACK_DSYEV('X', 'U', 4, a.data(), 4, w.data(), info); },
         " ** On entry to DSYEV parameter number  1 had an illegal value\n"},
        {[&] { MMP(c.data(), a.data(), -1, 2); },
         " ** On entry to DGEMM parameter number  3 had an illegal value\n"},
    };
    for (const auto& r : rows) {
        const auto out = testing::run_captured(r.call);
        EXPECT_TRUE(out.stopped) << r.line;
        EXPECT_EQ(out.output, r.line);
    }
}

TEST(IllegalArguments, OurErrorHandlerStopsCallsMadeStraightToTheLibrary) {
    // Past our own checks, the library's call of xerbla_ reaches ours.
    std::vector<double> a(4, 0.0);
    const blas_int n = 2, bad = 1;
    blas_int info = 0;
    // The leading dimension 1 is less than the order 2, and it is the fourth argument of DPOTRF.
    // The final 1 is the hidden length of the character argument in the Fortran calling
    // convention.
    const auto out = testing::run_captured([&] { dpotrf_("L", &n, a.data(), &bad, &info, 1); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.output, " ** On entry to DPOTRF parameter number  4 had an illegal value\n");
}

// Column-major 2 x 2 from rows (a b) and (c d).
std::vector<double> m2(double a, double b, double c, double d) { return {a, c, b, d}; }

void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    // Guards the indexing below: on a size mismatch this helper returns at once, although the
    // calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

TEST(InverseWrappers, PositiveDefiniteInverseAndLogDeterminant) {
    reset_inverse_wrappers();
    std::vector<double> a = m2(4, 1e300, 2, 3);  // above the diagonal: never read
    int32_t status = 9;
    double logdet = 0;
    // The lower triangle describes ((4, 2), (2, 3)) with determinant 8. Its inverse is ((3, -2),
    // (-2, 4)) / 8, and the log-determinant is log 8.
    const auto r = testing::run_captured([&] { GETINVERSE(a.data(), 2, status, &logdet); });
    EXPECT_EQ(mask_times(r.output), report("    Inverse LAPACK MKL dpotrf/i  #threads="));
    expect_near(a, m2(0.375, -0.25, -0.25, 0.5), 1e-15);
    // Compared exactly, without a tolerance: both triangles of the inverse must hold the same
    // value.
    EXPECT_EQ(a[1], a[2]);
    EXPECT_NEAR(logdet, std::log(8.0), 1e-14);
    EXPECT_EQ(status, 0);
    reset_inverse_wrappers();
}

// Five inversions through two different wrappers print three lines in all, so the call of
// BLASINVERSESYM finds the limit already used up. The matrix is built afresh for each call because
// the inverse overwrites it.
TEST(InverseWrappers, ThreeReportsShared) {
    reset_inverse_wrappers();
    const auto r = testing::run_captured([] {
        for (int i = 0; i < 4; ++i) {
            std::vector<double> a = m2(4, 2, 2, 3);
            int32_t status = 0;
            GETINVERSE(a.data(), 2, status);
        }
        std::vector<double> a = m2(4, 2, 2, 3);
        BLASINVERSESYM(a.data(), 2);
    });
    EXPECT_EQ(count_lines(r.output), 3);
    reset_inverse_wrappers();
}

// Each failure must stop the run and leave its exact text. The rows with a null output print the
// current thread count, so their expected text is built at the check instead of in the table.
TEST(InverseWrappers, FailureLines) {
    reset_inverse_wrappers();
    struct row {
        std::function<void()> call;
        const char* output;
    } rows[] = {
        {[] {
             std::vector<double> a = m2(1, 2, 2, 1);
             BLASINVERSESYM(a.data(), 2);
         },
         " Matrix not positive-definte - info           2\n"},
        {[] {
             std::vector<double> a = m2(1, 2, 2, 4);
             BLASINVERSE(a.data(), 2);
         },
         nullptr},
        {[] {
             std::vector<double> ap = {1, 2, 1};  // ((1, 2), (2, 1)): DPPTRF fails
             BLASINVERSESYMP(ap.data(), 2);
         },
         nullptr},
    };
    const auto r0 = testing::run_captured(rows[0].call);
    EXPECT_TRUE(r0.stopped);
    // In ((1, 2), (2, 1)) the second pivot is 1 - 2*2 = -3, hence the order 2 in the message. No
    // report line comes before it.
    EXPECT_EQ(r0.output, rows[0].output);
    // GETINVERSE on a singular matrix: the factorisation meets a zero pivot in column 2.
    const auto rs = testing::run_captured([] {
        std::vector<double> a = m2(1, 1, 1, 1);
        int32_t status = 0;
        GETINVERSE(a.data(), 2, status);
    });
    EXPECT_TRUE(rs.stopped);
    EXPECT_EQ(rs.output, rows[0].output);
    const auto r1 = testing::run_captured(rows[1].call);
    EXPECT_TRUE(r1.stopped);
    // The matrix ((1, 2), (2, 4)) is singular: elimination leaves exactly 0 as the second pivot.
    // The thread line is printed before the failure is found, with the constant 1 first and the
    // region size second; the packed form below prints them the other way round.
    EXPECT_EQ(r1.output, list_text("   Inverse LAPACK MKL #threads=", 1, region_thread_count()) +
                             "\n wrong inverse from blas\n");
    const auto r2 = testing::run_captured(rows[2].call);
    EXPECT_TRUE(r2.stopped);
    EXPECT_EQ(r2.output, list_text("Inverse LAPACK MKL #threads=", region_thread_count(), 1) +
                             "\n error in inverse\n");
    reset_inverse_wrappers();
}

TEST(InverseWrappers, GeneralAndPackedInverses) {
    // The zero in the first diagonal place forces a row exchange. This matrix is its own inverse,
    // so the result must equal the input.
    std::vector<double> a = m2(0, 1, 1, 0);
    testing::run_captured([&] { BLASINVERSE(a.data(), 2); });
    EXPECT_EQ(a, m2(0, 1, 1, 0));
    std::vector<double> b = m2(2, 1, 0, 1);  // not symmetric
    testing::run_captured([&] { BLASINVERSE(b.data(), 2); });
    // The determinant is 2 and the inverse ((1, -1), (0, 2)) / 2. Treating the matrix as symmetric
    // would give a different answer.
    expect_near(b, m2(0.5, -0.5, 0, 1), 1e-15);
    // The packed form of ((4, 2), (2, 3)) holds one triangle in three elements, and the inverse
    // comes back in the same layout.
    std::vector<double> ap = {4, 2, 3};
    const auto r = testing::run_captured([&] { BLASINVERSESYMP(ap.data(), 2); });
    EXPECT_EQ(r.output, list_text("Inverse LAPACK MKL #threads=", region_thread_count(), 1) + "\n");
    expect_near(ap, {0.375, -0.25, 0.5}, 1e-15);
}

TEST(EigenWrappers, DecompositionReportsEveryCall) {
    std::vector<double> a = m2(3, 0, 0, 1), w(2);
    const auto r = testing::run_captured([&] { MYEIGEN(a.data(), w.data(), 2); });
    EXPECT_EQ(mask_times(r.output), report(" Eigenvalue Decomposition DSYEV LAPACK MKL #threads="));
    // Eigenvalues come in ascending order, so 1 precedes 3 although 3 stands first on the
    // diagonal. The vectors replace a column by column in the same order, and their signs are
    // arbitrary, hence the absolute values below.
    EXPECT_EQ(w, (std::vector<double>{1, 3}));
    EXPECT_EQ(std::fabs(a[1]), 1.0);  // first vector along the second axis
    EXPECT_EQ(std::fabs(a[2]), 1.0);
}

TEST(EigenWrappers, SingularValues) {
    // A = (3 0; 0 -2; 0 0), 3 x 2: singular values 3 and 2.
    std::vector<double> a = {3, 0, 0, 0, -2, 0}, s(2), u(9), vt(4);
    int32_t info = -5;
    const auto r = testing::run_captured([&] {
        // Asking for all vectors on both sides needs a 3 x 3 u and a 2 x 2 vt, which are the sizes
        // 9 and 4 given above. The singular value for the entry -2 is 2, since its sign goes into
        // the vectors.
        INTERFACE_LAPACK_DGESVD('A', 'A', 3, 2, a.data(), 3, s.data(), u.data(), 3, vt.data(), 2,
                                info);
    });
    EXPECT_EQ(info, 0);
    EXPECT_EQ(s, (std::vector<double>{3, 2}));
    const std::string out = mask_times(r.output);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
    // amount of memory after it is not compared.
    EXPECT_EQ(out.rfind("    DGESVD: memory needed=", 0), 0u) << out;
    EXPECT_NE(
        out.find("\n" + report("    Singular Value Decomposition DGESV LAPACK MKL #threads=")),
        std::string::npos)
        << out;
}

TEST(FactorWrappers, PotrfAndTrtriReturnTheirStatus) {
    std::vector<double> a = m2(4, 0, 2, 5);
    int32_t info = -1;
    // The factor is ((2, 0), (1, 2)): 2 is the root of 4, 1 is 2/2, and the last 2 is the root of
    // 5 - 1*1. It stays in a as the input of the triangular inverse below, whose off-diagonal
    // element is -1/(2*2) = -0.25.
    INTERFACE_BLAS_DPOTRF('L', 2, a.data(), 2, info);
    EXPECT_EQ(info, 0);
    expect_near(a, m2(2, 0, 1, 2), 1e-15);
    INTERFACE_BLAS_DTRTRI('L', 'N', 2, a.data(), 2, info);
    EXPECT_EQ(info, 0);
    expect_near(a, m2(0.5, 0, -0.25, 0.5), 1e-15);
    std::vector<double> s = m2(1, 2, 2, 1);
    // Unlike BLASINVERSESYM on the same matrix, this wrapper does not stop: the failing order 2
    // comes back in info, and the caller has to test it.
    INTERFACE_BLAS_DPOTRF('L', 2, s.data(), 2, info);
    EXPECT_EQ(info, 2);
}

}  // namespace
}  // namespace quarnel
