// Relationship matrices, inbreeding and Colleau products against dense references made by the
// tabular recursion in numpy (tests/tools/pedigree_reference.py), and the worked cases.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pedigree/colleau.h"
#include "pedigree/meuwissen_luo.h"
#include "pedigree/pedigree_fixtures.h"
#include "pedigree/renumbering.h"
#include "pedigree/sub_pedigree.h"
#include "pedigree/tabular.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using pedtest::close12;
using pedtest::data_path;
using pedtest::ped_of;
using pedtest::read_matrix;
using pedtest::read_numbers;
using pedtest::read_ped;
using pedtest::ref_x;

// An empty Gamma means that there are no metafounders; it goes with a metafounder count of 0 in
// the column calls.
const Mat<double> no_gamma;

// Meuwissen-Luo inbreeding of a parents-first pedigree (codes 0..n), F[0..n].
std::vector<double> ml_inbreeding(const Mat<int32_t>& ped) {
    const int32_t n = static_cast<int32_t>(ped.cols());
    // The routine may swap the parents within a column (InbreedingMethods checks that the larger
    // code ends up first), so it works on a copy and the caller's pedigree stays as it was.
    Mat<int32_t> work = ped;
    std::vector<double> F(static_cast<size_t>(n) + 1, 0.0);
    int32_t status = -1;
    inbreeding_meuwissen_luo_std(n, work, F, status);
    EXPECT_EQ(status, 0);
    return F;
}

// Mendelian factors by the k rule: (2 + unknown parents - F(s) - F(d)) / 4, codes known in 1..top.
Vec<double> mendelian_factors(const Mat<int32_t>& ped, const std::vector<double>& F, int64_t top) {
    Vec<double> D(ped.cols());
    for (int64_t i = 1; i <= ped.cols(); ++i) {
        const int32_t s = ped(1, i), d = ped(2, i);
        // With non-inbred parents two known ones give 2/4, one gives 3/4 and none gives 1. With
        // top = n a code above n counts as unknown; with top = n + m a metafounder is known, and a
        // gamma of 0.6 for both parents gives (2 + 0.4 + 0.4) / 4 = 0.7. F is read for unknown
        // codes too, so it needs slot 0 and a slot for each group code in use.
        const int k = 2 + !(s >= 1 && s <= top) + !(d >= 1 && d <= top);
        D(i) = (k - F[s] - F[d]) / 4;
    }
    return D;
}

// A times this vector is column j of A, so the product routines can be checked against single
// columns.
Vec<double> unit(int64_t size, int64_t j) {
    Vec<double> e(size, 0.0);
    e(j) = 1.0;
    return e;
}

// Every way of getting A on a small parents-first pedigree against the full reference A.
void check_full_reference(const Mat<int32_t>& ped, const Mat<double>& ref, const char* what) {
    const int32_t n = static_cast<int32_t>(ped.cols());
    Mat<double> A;
    relationship_matrix_tabular(ped.ref(), A);
    const std::vector<double> F = ml_inbreeding(ped);
    // -7 is no possible inbreeding coefficient, so an entry that the routine leaves out fails the
    // comparison.
    std::vector<double> Ftab(n + 1, -7.0);
    int32_t status = -1;
    inbreeding_tabular(n, ped.ref(), Ftab, status);
    const Vec<double> D = mendelian_factors(ped, F, n);
    Vec<double> y(n), w(n), yc(n), wc(n);
    // Column j is obtained in four ways: from the dense matrix, as A times a unit vector with
    // factors worked out from F, by the column routine with the factors given in D, and pair by
    // pair. The diagonal also checks F, since a(j, j) = 1 + F(j).
    for (int32_t j = 1; j <= n; ++j) {
        EXPECT_TRUE(close12(F[j], ref(j, j) - 1)) << what << " ML " << j;
        EXPECT_TRUE(close12(Ftab[j], ref(j, j) - 1)) << what << " tabular " << j;
        colleau_a_times_x(n, ped.ref(), F, y, unit(n, j), w);
        colleau_a_column(n, ped.ref(), D, j, yc, wc, 0, no_gamma);
        for (int32_t i = 1; i <= n; ++i) {
            EXPECT_TRUE(close12(A(i, j), ref(i, j))) << what << " A " << i << "," << j;
            EXPECT_TRUE(close12(y(i), ref(i, j))) << what << " product " << i << "," << j;
            EXPECT_TRUE(close12(yc(i), ref(i, j))) << what << " column " << i << "," << j;
            EXPECT_TRUE(close12(tabular_relationship(i, j, ped.ref()), ref(i, j))) << what;
        }
    }
}

TEST(References, MrodeExample) {
    const Mat<int32_t> ped =
        read_ped(std::string(QUARNEL_TEST_DATA) + "/../../e2e/mrode/mrode31.ped");
    ASSERT_EQ(ped.cols(), 8);
    check_full_reference(ped, read_matrix(data_path("mrode31_A.txt"), 8, 8), "mrode");
}

TEST(References, HandPedigreeWithSelfingAndCloseMatings) {
    const Mat<int32_t> ped = read_ped(data_path("hand.ped"));
    check_full_reference(ped, read_matrix(data_path("hand_A.txt"), 10, 10), "hand");
}

// The shuffled 2000-animal pedigree renumbered parents first by one rule.
struct renumbered {
    const char* rule;
    Vec<int32_t> newid;
};

// Callers pick by position: slot 1 (within family) and slot 2 (lap) are used on their own further
// down, so the order must stay. A count of n shows that no animal was left without a number.
std::vector<renumbered> every_rule(const Mat<int32_t>& ped) {
    const int32_t n = static_cast<int32_t>(ped.cols());
    std::vector<int32_t> ptr;
    Vec<int32_t> prog, gen;
    int32_t status = -1, count = -1;
    make_progeny_list(n, ped.ref(), ptr, prog);
    assign_generations(n, ped.ref(), ptr, prog, gen, status);
    EXPECT_EQ(status, 0);
    std::vector<renumbered> out(5);
    out[0].rule = "by generation";
    renumber_by_generation(n, gen, out[0].newid, count);
    EXPECT_EQ(count, n);
    out[1].rule = "within family";
    renumber_within_family(n, ped.ref(), out[1].newid, count);
    EXPECT_EQ(count, n);
    out[2].rule = "within family lap";
    renumber_within_family_lap(n, ped.ref(), gen, out[2].newid, count);
    EXPECT_EQ(count, n);
    out[3].rule = "within family by generation";
    renumber_within_family_by_generation(n, ped.ref(), gen, out[3].newid, count);
    EXPECT_EQ(count, n);
    out[4].rule = "sub-pedigree of every animal";
    Vec<int32_t> all(n);
    // Lists the animals from last to first, so the parents-first order has to come from the
    // ancestor walk and not from the list.
    for (int32_t i = 1; i <= n; ++i) all(i) = n + 1 - i;
    EXPECT_EQ(number_sub_pedigree(all, ped.ref(), out[4].newid, false), 0);
    return out;
}

struct random_reference {
    // The references follow the animal numbers of the file, so results from a renumbered pedigree
    // are read at newid(i). F and Ax hold animal i at index i - 1, unlike the F[0..n] of the
    // routines. picks names the animals whose columns of A are stored in cols.
    Mat<int32_t> ped = read_ped(data_path("random2000.ped"));
    std::vector<double> F = read_numbers(data_path("random2000_F.txt"));
    std::vector<double> Ax = read_numbers(data_path("random2000_Ax.txt"));
    Mat<double> cols = read_matrix(data_path("random2000_cols.txt"), 2000, 3);
    const int32_t picks[3] = {1, 1000, 2000};
};

TEST(References, RandomPedigreeUnderEveryNumbering) {
    const random_reference ref;
    const int32_t n = 2000;
    ASSERT_EQ(ref.ped.cols(), n);
    for (const renumbered& r : every_rule(ref.ped)) {
        SCOPED_TRACE(r.rule);
        Mat<int32_t> rped;
        apply_numbering(n, r.newid, ref.ped.ref(), rped);
        const std::vector<double> F = ml_inbreeding(rped);
        Vec<double> x(n), y(n), w(n);
        // The vector moves with its animals. Renumbering just reorders the rows and columns of A,
        // so y(newid(i)) must equal the reference product of animal i whatever the rule.
        for (int32_t i = 1; i <= n; ++i) x(r.newid(i)) = ref_x(i);
        colleau_a_times_x(n, rped.ref(), F, y, x, w);
        int bad = 0;
        for (int32_t i = 1; i <= n; ++i) {
            bad += !close12(F[r.newid(i)], ref.F[i - 1]);
            bad += !close12(y(r.newid(i)), ref.Ax[i - 1]);
        }
        EXPECT_EQ(bad, 0);
        const Vec<double> D = mendelian_factors(rped, F, n);
        for (int c = 0; c < 3; ++c) {
            colleau_a_column(n, rped.ref(), D, r.newid(ref.picks[c]), y, w, 0, no_gamma);
            for (int32_t i = 1; i <= n; ++i) bad += !close12(y(r.newid(i)), ref.cols(i, c + 1));
        }
        EXPECT_EQ(bad, 0);

        // Unknown parents as group codes 2001..2003: products, columns and the dense matrix see
        // them as unknown; F holds 0 for the groups.
        Mat<int32_t> grouped = ref.ped;
        for (int32_t i = 1; i <= n; ++i) {
            for (int k = 1; k <= 2; ++k) {
                if (grouped(k, i) == 0) grouped(k, i) = n + 1 + i % 3;
            }
        }
        Mat<int32_t> gped;
        apply_numbering_keep_codes(n, r.newid, grouped.ref(), gped, 0);
        std::vector<double> Fg = F;
        // The factors look up F at the parent code, so slots 0 to 2003 are needed, n + 4 in all.
        Fg.resize(n + 4, 0.0);
        // x and the references are those of the pedigree with zeros for unknown parents: a group
        // code must act exactly like 0.
        colleau_a_times_x(n, gped.ref(), Fg, y, x, w);
        for (int32_t i = 1; i <= n; ++i) bad += !close12(y(r.newid(i)), ref.Ax[i - 1]);
        const Vec<double> Dg = mendelian_factors(gped, Fg, n);
        colleau_a_column(n, gped.ref(), Dg, r.newid(1000), y, w, 0, no_gamma);
        for (int32_t i = 1; i <= n; ++i) bad += !close12(y(r.newid(i)), ref.cols(i, 2));
        EXPECT_EQ(bad, 0);
    }
}

TEST(References, RandomPedigreeDenseAndTabular) {
    const random_reference ref;
    const int32_t n = 2000;
    const renumbered r = every_rule(ref.ped)[2];
    Mat<int32_t> rped, gped, grouped = ref.ped;
    apply_numbering(n, r.newid, ref.ped.ref(), rped);
    for (int32_t i = 1; i <= n; ++i) {
        for (int k = 1; k <= 2; ++k) {
            if (grouped(k, i) == 0) grouped(k, i) = n + 1 + i % 3;
        }
    }
    apply_numbering_keep_codes(n, r.newid, grouped.ref(), gped, 0);
    for (const Mat<int32_t>* p : {&rped, &gped}) {
        Mat<double> A;
        relationship_matrix_tabular(p->ref(), A);
        int bad = 0;
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t a = r.newid(i);
            bad += !close12(A(a, a) - 1, ref.F[i - 1]);
            double ax = 0;
            for (int32_t j = 1; j <= n; ++j) ax += A(a, r.newid(j)) * ref_x(j);
            bad += !close12(ax, ref.Ax[i - 1]);
            for (int c = 0; c < 3; ++c)
                bad += !close12(A(a, r.newid(ref.picks[c])), ref.cols(i, c + 1));
        }
        EXPECT_EQ(bad, 0);
    }
    std::vector<double> F(n + 1), Fs(n + 1);
    // No extra generations of selfing for any animal, so the selfing routine has to give the
    // ordinary coefficients.
    Vec<int32_t> T(n, 0);
    Vec<double> R(n);
    int32_t status = -1;
    inbreeding_tabular(n, rped.ref(), F, status);
    inbreeding_tabular_selfing(n, rped.ref(), Fs, T, R, status);
    int bad = 0;
    for (int32_t i = 1; i <= n; ++i) {
        bad += !close12(F[r.newid(i)], ref.F[i - 1]);
        bad += !close12(Fs[r.newid(i)], ref.F[i - 1]);
    }
    EXPECT_EQ(bad, 0);
}

TEST(References, GenericSweepsOnATableWithInterleavedVectors) {
    // The hand pedigree as a table of rows (position, sire, dam), column-major, and two vectors
    // interleaved (width 2) one animal position further on (offset 1): each value must come out
    // as the plain product of its own vector.
    const Mat<int32_t> ped = read_ped(data_path("hand.ped"));
    const Mat<double> ref = read_matrix(data_path("hand_A.txt"), 10, 10);
    const int32_t n = 10;
    Mat<int32_t> table(n, 3);
    for (int32_t i = 1; i <= n; ++i) {
        table(i, 1) = i;
        table(i, 2) = ped(1, i);
        table(i, 3) = ped(2, i);
    }
    const pedigree_view v{n, strided_ref<const int32_t>(table.col(2)), strided_ref<const int32_t>(table.col(3)),
                         strided_ref<const int32_t>(table.col(1))};
    const std::vector<double> F = ml_inbreeding(ped);
    const colleau_layout lay{2, 1};
    // Animal 10 ends at index 2 * 10 + 1 = 21, so the arrays need 2 * (n + 1) = 22 values, and the
    // first pair belongs to no animal. The -9 in y shows at the end whether that pair was written.
    std::vector<double> x(2 * (n + 1), 0.0), y(x.size(), -9.0), w(x.size(), 0.0);
    for (int32_t a = 1; a <= n; ++a) {
        x[2 * a] = ref_x(a);          // value 1 of animal a at (a - 1 + 1) * 2 + 1
        x[2 * a + 1] = ref_x(3 * a);  // value 2
    }
    // The backward sweep goes from progeny to parents and collects x into w. The forward sweep
    // goes from parents to progeny, scales w by the factors worked out from F and leaves A x in y.
    // It needs the finished w, so the two calls cannot be swapped.
    colleau_backward_sweep(v, parent_codes::nonzero, 1, n, x.data(), w.data(), lay);
    colleau_forward_sweep(v, parent_codes::nonzero, F.data(), nullptr, forward_sum::sum_of_halves,
                          w.data(), y.data(), lay);
    for (int32_t i = 1; i <= n; ++i) {
        double a1 = 0, a2 = 0;
        for (int32_t j = 1; j <= n; ++j) {
            a1 += ref(i, j) * ref_x(j);
            a2 += ref(i, j) * ref_x(3 * j);
        }
        EXPECT_TRUE(close12(y[2 * i], a1)) << i;
        EXPECT_TRUE(close12(y[2 * i + 1], a2)) << i;
    }
    EXPECT_EQ(y[0], -9.0);  // the positions before the offset are not touched
    EXPECT_EQ(y[1], -9.0);
}

struct mf_reference {
    Mat<int32_t> ped = read_ped(data_path("mf200.ped"));
    Mat<double> Gamma = read_matrix(data_path("mf200_gamma.txt"), 3, 3);
    std::vector<double> diag = read_numbers(data_path("mf200_diag.txt"));
    std::vector<double> Ax = read_numbers(data_path("mf200_Ax.txt"));
    Mat<double> cols = read_matrix(data_path("mf200_cols.txt"), 203, 4);
    // Positions 1 to 200 are animals and 201 to 203 metafounders, so pick 202 is the second
    // metafounder.
    const int32_t picks[4] = {1, 100, 200, 202};
    // F[0] = 0, F[i] = A(i, i) - 1 for animals and metafounders alike.
    std::vector<double> F() const {
        // diag holds A(i, i), so 1 is taken off. For a metafounder this gives Gkk - 1, which is
        // negative when gamma is below 1.
        std::vector<double> f(204, 0.0);
        for (int i = 1; i <= 203; ++i) f[i] = diag[i - 1] - 1;
        return f;
    }
};

TEST(References, Metafounders) {
    const mf_reference ref;
    const int32_t n = 200, m = 3, top = n + m;
    const std::vector<double> F = ref.F();
    int bad = 0;
    // Inbreeding and the dense matrix with the metafounders last.
    std::vector<double> Ft(n + 1);
    int32_t status = -1;
    inbreeding_tabular_mf(n, ref.ped.ref(), Ft, status, &ref.Gamma);
    Mat<double> A;
    // The dense matrix has n + m rows and columns. Gamma is its last block, and animals are
    // related to the metafounders through their parents.
    relationship_matrix_tabular(ref.ped.ref(), A, &ref.Gamma);
    for (int32_t i = 1; i <= top; ++i) {
        if (i <= n) bad += !close12(Ft[i], F[i]);
        double ax = 0;
        for (int32_t j = 1; j <= top; ++j) ax += A(i, j) * ref_x(j);
        bad += !close12(ax, ref.Ax[i - 1]);
        for (int c = 0; c < 4; ++c) bad += !close12(A(i, ref.picks[c]), ref.cols(i, c + 1));
    }
    EXPECT_EQ(bad, 0);

    // Products: one vector, and a block of two (the vector and a unit vector).
    Vec<double> x(top), y(top), w(top);
    for (int32_t i = 1; i <= top; ++i) x(i) = ref_x(i);
    colleau_a_times_x_mf(n, ref.ped.ref(), F, y, x, w, ref.Gamma);
    for (int32_t i = 1; i <= top; ++i) bad += !close12(y(i), ref.Ax[i - 1]);
    const Vec<double> D = mendelian_factors(ref.ped, F, top);
    // In the block form a vector is a row and a position a column, so the values of one animal for
    // all vectors lie next to each other in memory.
    Mat<double> X(2, top, 0.0), Y(2, top), W(2, top);
    for (int32_t i = 1; i <= top; ++i) X(1, i) = x(i);
    X(2, 100) = 1.0;
    colleau_a_times_block_mf(n, ref.ped.ref(), D, 2, Y, X, W, ref.Gamma);
    for (int32_t i = 1; i <= top; ++i) {
        bad += !close12(Y(1, i), ref.Ax[i - 1]);
        bad += !close12(Y(2, i), ref.cols(i, 2));
    }
    // Columns one at a time and as a block.
    Vec<int32_t> list(4);
    for (int c = 0; c < 4; ++c) {
        list(c + 1) = ref.picks[c];
        colleau_a_column_mf(n, ref.ped.ref(), D, ref.picks[c], y, w, m, ref.Gamma);
        Vec<double> y2(top), w2(top);
        colleau_a_column_2(n, ref.ped.ref(), D, ref.picks[c], y2, w2, m, ref.Gamma);
        // The two column routines have to agree exactly, not just within the tolerance used for
        // the references.
        EXPECT_TRUE(y2 == y);
        for (int32_t i = 1; i <= top; ++i) bad += !close12(y(i), ref.cols(i, c + 1));
    }
    Mat<double> Yc(4, top), Wc(4, top);
    colleau_a_columns_mf(n, ref.ped.ref(), D, 4, list, Yc, Wc, ref.Gamma);
    for (int c = 1; c <= 4; ++c) {
        for (int32_t i = 1; i <= top; ++i) bad += !close12(Yc(c, i), ref.cols(i, c));
    }
    EXPECT_EQ(bad, 0);

    // With the metafounders numbered first (codes 1..3, animal i coded 3 + i).
    Vec<int32_t> identity(n);
    // The animals keep their order and are only shifted: animal i becomes 3 + i, and codes 201 to
    // 203 become 1 to 3. Parents still come first, and the metafounders now precede all animals.
    for (int32_t i = 1; i <= n; ++i) identity(i) = i;
    Mat<int32_t> first;
    apply_numbering_mf(n, identity, ref.ped.ref(), first, m);
    for (int32_t i : {1, 57, 100, 200}) {
        EXPECT_TRUE(close12(tabular_relationship_mf(m + i, m + i, first.ref(), m, ref.Gamma),
                            ref.diag[i - 1]));
        // The second metafounder is code 2 in this layout and n + 2 = 202 in the other; both must
        // give column 4 of the reference.
        EXPECT_TRUE(
            close12(tabular_relationship_mf(m + i, 2, first.ref(), m, ref.Gamma), ref.cols(i, 4)));
        EXPECT_TRUE(close12(tabular_relationship_mf_last(i, n + 2, ref.ped.ref(), ref.Gamma),
                            ref.cols(i, 4)));
    }
    EXPECT_EQ(tabular_relationship_mf(1, 3, first.ref(), m, ref.Gamma), ref.Gamma(1, 3));
}

// The column routines may share nothing between calls that run at the same time. The columns are
// computed with one thread and with four and compared byte by byte, since a tolerance could hide a
// race that changes the last digits.
TEST(Concurrency, ColumnsFromParallelLoopsEqualTheSerialOnes) {
    const random_reference ref;
    const int32_t n = 2000;
    Mat<int32_t> rped;
    apply_numbering(n, every_rule(ref.ped)[1].newid, ref.ped.ref(), rped);
    const Vec<double> D = mendelian_factors(rped, ml_inbreeding(rped), n);
    const mf_reference mf;
    const Vec<double> Dmf = mendelian_factors(mf.ped, mf.F(), 203);
    const int32_t ncol = 400;
    auto run = [&](int threads, bool metafounders) {
        const int32_t size = metafounders ? 203 : n;
        Mat<double> out(size, ncol);
#pragma omp parallel num_threads(threads)
        {
            // Declared inside the parallel region, so each thread has its own y and w; shared ones
            // would be overwritten by the other threads.
            Vec<double> y(size), w(size);
#pragma omp for schedule(static)
            for (int32_t c = 1; c <= ncol; ++c) {
                if (metafounders) {
                    colleau_a_column_mf(200, mf.ped.ref(), Dmf, (c - 1) % size + 1, y, w, 3,
                                        mf.Gamma);
                } else {
                    // 7 and 2000 have no common factor, so the 400 columns are all different; c =
                    // 1 gives column 8.
                    colleau_a_column(n, rped.ref(), D, (c * 7) % n + 1, y, w, 0, no_gamma);
                }
                // c belongs to one thread and names one column of out, so the copies need no lock.
                std::memcpy(out.col(c), y.data(), sizeof(double) * size);
            }
        }
        return out;
    };
    for (bool metafounders : {false, true}) {
        const Mat<double> serial = run(1, metafounders);
        const Mat<double> parallel = run(4, metafounders);
        EXPECT_EQ(std::memcmp(serial.data(), parallel.data(), sizeof(double) * serial.size()), 0)
            << metafounders;
    }
}

TEST(WorkedCases, ColleauProducts) {
    const Mat<int32_t> trio = ped_of({{0, 0}, {0, 0}, {1, 2}});
    const std::vector<double> F0(4, 0.0);
    Vec<double> y(3), w(3);
    // Going backward, animal 3 passes half of its 1 to each parent. Going forward, the founders
    // have factor 1, so y1 = y2 = 0.5; animal 3 has factor 0.5, so y3 = 0.5 * 1 + (0.5 + 0.5) / 2
    // = 1.
    colleau_a_times_x(3, trio.ref(), F0, y, unit(3, 3), w);
    EXPECT_TRUE(w == (Vec<double>{0.5, 0.5, 1}));
    EXPECT_TRUE(y == (Vec<double>{0.5, 0.5, 1}));
    colleau_a_times_x(3, trio.ref(), F0, y, Vec<double>(3, 0.0), w);
    EXPECT_TRUE(y == Vec<double>(3, 0.0));
    // Selfing: 2 <- (1, 1).
    const Mat<int32_t> selfed = ped_of({{0, 0}, {1, 1}});
    Vec<double> y2(2), w2(2);
    // Both halves go to the same parent, so w1 = 1 and y1 = 1. Then y2 = 0.5 * 1 + (1 + 1) / 2 =
    // 1.5, which is 1 + F for F = 0.5.
    colleau_a_times_x(2, selfed.ref(), F0, y2, unit(2, 2), w2);
    EXPECT_TRUE(w2 == (Vec<double>{1, 1}));
    EXPECT_TRUE(y2 == (Vec<double>{1, 1.5}));
    // A sire coded 3 above n = 2: it receives nothing, counts as unknown, F[3] enters the factor.
    const Mat<int32_t> group = ped_of({{0, 0}, {3, 1}});
    const std::vector<double> Fg = {0, 0, 0, 0.2};
    colleau_a_times_x(2, group.ref(), Fg, y2, unit(2, 2), w2);
    EXPECT_TRUE(w2 == (Vec<double>{0.5, 1}));
    EXPECT_DOUBLE_EQ(y2(1), 0.5);
    // The known parent passes on half of its 0.5, and the factor is (2 + 1 - 0.2 - 0) / 4 = 0.7,
    // together 0.95.
    EXPECT_DOUBLE_EQ(y2(2), 0.25 + (3 - 0.2) / 4);
    // n <= 0 touches nothing.
    Vec<double> yy(1, 7.0), ww(1, 7.0);
    colleau_a_times_x(0, Mat<int32_t>(2, 0).ref(), F0, yy, Vec<double>(1, 1.0), ww);
    EXPECT_EQ(yy(1), 7.0);
    EXPECT_EQ(ww(1), 7.0);

    // One metafounder gamma; one animal whose parents are both the metafounder (code 2).
    const double g = 0.6;
    const Mat<double> G(1, 1, g);
    const Mat<int32_t> mf1 = ped_of({{2, 2}});
    const std::vector<double> Fm = {0, 0.5 * g, g - 1};
    // The metafounder collects 0.5 + 0.5 = 1, and Gamma turns this into w2 = g = 0.6. The animal's
    // factor is (2 + 0.4 + 0.4) / 4 = 0.7, so y1 = 0.7 + 0.6 = 1.3 = 1 + g / 2.
    colleau_a_times_x_mf(1, mf1.ref(), Fm, y2, unit(2, 1), w2, G);
    EXPECT_TRUE(w2 == (Vec<double>{1, g}));
    EXPECT_DOUBLE_EQ(y2(2), g);
    EXPECT_DOUBLE_EQ(y2(1), 1 + g / 2);
    // No animals: y = (4 - 2 F[0]) / 4 Gamma x.
    const Mat<double> G2 = [] {
        Mat<double> m(2, 2);
        m(1, 1) = 0.5, m(1, 2) = 0.25, m(2, 1) = 0.25, m(2, 2) = 1.0;
        return m;
    }();
    const std::vector<double> Fz = {0.5, 0, 0};
    // F[0] is really used here: 0.5 makes the factor (4 - 1) / 4 = 0.75. Gamma x is (1, 2.25), so
    // y is (0.75, 1.6875).
    colleau_a_times_x_mf(0, Mat<int32_t>(2, 0).ref(), Fz, y2, Vec<double>{1, 2}, w2, G2);
    EXPECT_DOUBLE_EQ(y2(1), 0.75 * (0.5 + 0.5));
    EXPECT_DOUBLE_EQ(y2(2), 0.75 * (0.25 + 2));
    // An empty Gamma gives the plain product.
    Vec<double> y3(3), w3(3);
    colleau_a_times_x_mf(3, trio.ref(), F0, y3, Vec<double>{0.3, -1, 2}, w3, no_gamma);
    colleau_a_times_x(3, trio.ref(), F0, y, Vec<double>{0.3, -1, 2}, w);
    EXPECT_TRUE(y3 == y);
    // The block form with nv = 1 and the k-rule factors is the one-vector form.
    Mat<double> X(1, 2), Y(1, 2), W(1, 2);
    X(1, 1) = 0.7, X(1, 2) = -0.2;
    colleau_a_times_block_mf(1, mf1.ref(), Vec<double>{(2 - 2 * (g - 1)) / 4}, 1, Y, X, W, G);
    colleau_a_times_x_mf(1, mf1.ref(), Fm, y2, Vec<double>{0.7, -0.2}, w2, G);
    EXPECT_EQ(Y(1, 1), y2(1));
    EXPECT_EQ(Y(1, 2), y2(2));
}

TEST(WorkedCases, ColleauColumnsAndKernels) {
    const Mat<int32_t> trio = ped_of({{0, 0}, {0, 0}, {1, 2}});
    const Vec<double> D = {1, 1, 0.5};
    Vec<double> y(3), w(3);
    colleau_a_column(3, trio.ref(), D, 3, y, w, 0, no_gamma);
    EXPECT_TRUE(w == (Vec<double>{0.5, 0.5, 1}));
    EXPECT_TRUE(y == (Vec<double>{0.5, 0.5, 1}));
    // What column 3 left in w must be gone. Animal 1 has no parents to pass to, and going forward
    // animal 3 takes half of y1.
    colleau_a_column(3, trio.ref(), D, 1, y, w, 0, no_gamma);
    EXPECT_TRUE(w == (Vec<double>{1, 0, 0}));
    EXPECT_TRUE(y == (Vec<double>{1, 0, 0.5}));
    // A parent coded above n neither receives nor contributes.
    const Mat<int32_t> group = ped_of({{0, 0}, {3, 1}});
    Vec<double> y2(2), w2(2);
    colleau_a_column(2, group.ref(), Vec<double>{1, 0.75}, 2, y2, w2, 0, no_gamma);
    EXPECT_TRUE(w2 == (Vec<double>{0.5, 1}));
    EXPECT_TRUE(y2 == (Vec<double>{0.5, 1}));
    // One metafounder: column 1 = (1 + g/2, g), column 2 (the metafounder) = (g, g).
    const double g = 0.6;
    const Mat<double> G(1, 1, g);
    const Mat<int32_t> mf1 = ped_of({{2, 2}});
    const Vec<double> Dm = {(2 - 2 * (g - 1)) / 4};
    colleau_a_column_mf(1, mf1.ref(), Dm, 1, y2, w2, 1, G);
    EXPECT_DOUBLE_EQ(y2(1), 1 + g / 2);
    EXPECT_DOUBLE_EQ(y2(2), g);
    // The column of a metafounder starts from Gamma, with nothing collected from the animals.
    // Animal 1 then takes (g + g) / 2 = g from its two parent slots.
    colleau_a_column_mf(1, mf1.ref(), Dm, 2, y2, w2, 1, G);
    EXPECT_TRUE(w2 == (Vec<double>{0, g}));
    EXPECT_DOUBLE_EQ(y2(1), g);
    Mat<double> Y(1, 2), W(1, 2);
    colleau_a_columns_mf(1, mf1.ref(), Dm, 1, Vec<int32_t>{2}, Y, W, G);
    EXPECT_EQ(Y(1, 1), y2(1));
    EXPECT_EQ(Y(1, 2), y2(2));

    // Kernels: hi < lo changes nothing; a zero w(i) passes nothing; NaN counts as nonzero.
    Vec<double> k = {0, 0, 0};
    colleau_backward_add(3, trio.ref(), 3, 2, 1.0, k);
    EXPECT_TRUE(k == Vec<double>(3, 0.0));
    colleau_backward_add(3, trio.ref(), 3, 3, 2.0, k);
    EXPECT_TRUE(k == (Vec<double>{1, 1, 2}));
    Vec<double> z = {0, 0, 0};
    colleau_backward_pass(3, trio.ref(), 1, 3, z);
    EXPECT_TRUE(z == Vec<double>(3, 0.0));
    Vec<double> nan = {0, 0, std::nan("")};
    // NaN compares unequal to 0, so skipping zeros does not skip it, and it spreads to both
    // parents instead of being lost.
    colleau_backward_pass(3, trio.ref(), 1, 3, nan);
    EXPECT_TRUE(std::isnan(nan(1)) && std::isnan(nan(2)));
    // The _mf kernels pass to metafounder codes too.
    Vec<double> wm = {0, 0};
    colleau_backward_add_mf(1, mf1.ref(), 1, 1, 1.0, wm);
    EXPECT_TRUE(wm == (Vec<double>{1, 1}));
    Vec<double> wp = {2, 0};
    colleau_backward_pass_mf(1, mf1.ref(), 1, 1, wp);
    EXPECT_TRUE(wp == (Vec<double>{2, 2}));
    Vec<double> wa = {2, 0};
    // The plain kernel takes code 2, above n = 1, as unknown and passes nothing, where the _mf
    // kernel just gave the metafounder 2.
    colleau_backward_pass(1, mf1.ref(), 1, 1, wa);
    EXPECT_TRUE(wa == (Vec<double>{2, 0}));
}

TEST(WorkedCases, InbreedingMethods) {
    // The expected values are fractions that a double holds exactly, so they are compared for
    // equality. Full sibs 3 and 4 of unrelated founders have a(3, 4) = (1 + 0 + 0 + 1) / 4 = 0.5,
    // so their progeny has F = 0.25. In the second row animal 3 has F = 0 although its sire is
    // inbred, because its other parent is unknown.
    struct row {
        const char* what;
        Mat<int32_t> ped;
        std::vector<double> F;
    } rows[] = {
        {"full-sib mating",
         ped_of({{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}}),
         {0, 0, 0, 0, 0, 0.25}},
        {"one known parent", ped_of({{0, 0}, {1, 1}, {2, 0}}), {0, 0, 0.5, 0}},
        {"parent-offspring", ped_of({{0, 0}, {0, 0}, {1, 2}, {3, 1}}), {0, 0, 0, 0, 0.25}},
        {"parent order given reversed",
         ped_of({{0, 0}, {0, 0}, {2, 1}, {1, 3}}),
         {0, 0, 0, 0, 0.25}},
        {"selfing", ped_of({{0, 0}, {1, 1}}), {0, 0, 0.5}},
        {"no animals", Mat<int32_t>(2, 0), {0}},
    };
    for (const auto& r : rows) {
        const int32_t n = static_cast<int32_t>(r.ped.cols());
        Mat<int32_t> work = r.ped;
        // The three tabular routines start from 9, so they must set the whole array, slot 0
        // included.
        std::vector<double> ml(n + 1, 0.0), tab(n + 1, 9.0), mf(n + 1, 9.0), sf(n + 1, 9.0);
        int32_t status = -1;
        int64_t visited = 0;
        inbreeding_meuwissen_luo_std(n, work, ml, status, nullptr, &visited);
        // The routine leaves the larger parent code in row 1. The order given must not matter: the
        // reversed row of the table has the same F as the parent-offspring row.
        for (int32_t i = 1; i <= n; ++i) EXPECT_GE(work(1, i), work(2, i)) << r.what;
        inbreeding_tabular(n, r.ped.ref(), tab, status);
        inbreeding_tabular_mf(n, r.ped.ref(), mf, status);
        Vec<int32_t> T(n, 0);
        Vec<double> R(n);
        inbreeding_tabular_selfing(n, r.ped.ref(), sf, T, R, status);
        EXPECT_EQ(ml, r.F) << r.what;
        EXPECT_EQ(tab, r.F) << r.what;
        EXPECT_EQ(mf, r.F) << r.what;
        EXPECT_EQ(sf, r.F) << r.what;
    }
}

TEST(WorkedCases, SelfingGenerations) {
    // Founder 1, 2 selfed from 1.
    const Mat<int32_t> ped = ped_of({{0, 0}, {1, 1}});
    // T(i) generations of selfing turn F into 1 - (1 - F) / 2^T. With T2 = 1 this is 1 - 0.5 / 2 =
    // 0.75. With T1 = 1 founder 1 gets F = 0.5, so animal 2 has R = a(1, 1) = 1.5, the
    // relationship of its parents, and F = 1.5 / 2 = 0.75. R is 0 for a founder.
    struct row {
        Vec<int32_t> T;
        std::vector<double> F;
        Vec<double> R;
    } rows[] = {
        {{0, 0}, {0, 0, 0.5}, {0, 1}},
        {{0, 1}, {0, 0, 0.75}, {0, 1}},
        {{1, 0}, {0, 0.5, 0.75}, {0, 1.5}},
        {{200, 0}, {0, 1, 1}, {0, 2}},  // (1/2)^200 is 0
    };
    for (const auto& r : rows) {
        std::vector<double> F(3);
        Vec<double> R(2);
        int32_t status = -1;
        inbreeding_tabular_selfing(2, ped.ref(), F, r.T, R, status);
        EXPECT_EQ(F, r.F);
        EXPECT_TRUE(R == r.R);
    }
    // 126 halvings are still an exact power of two, while 127 already give 0.
    EXPECT_EQ(selfing_halving(126), std::ldexp(1.0, -126));
    EXPECT_EQ(selfing_halving(127), 0.0);
}

TEST(WorkedCases, TabularRelationships) {
    const Mat<int32_t> sibs = ped_of({{0, 0}, {0, 0}, {1, 2}, {1, 2}, {0, 1}});
    EXPECT_EQ(tabular_relationship(1, 0, sibs.ref()), 0.0);
    EXPECT_EQ(tabular_relationship(0, 0, sibs.ref()), 0.0);
    EXPECT_EQ(tabular_relationship(1, 1, sibs.ref()), 1.0);
    EXPECT_EQ(tabular_relationship(3, 4, sibs.ref()), 0.5);
    Mat<double> A;
    relationship_matrix_tabular(sibs.ref(), A);
    EXPECT_EQ(A(1, 5), 0.5);  // a founder and its progeny by an unknown mate
    EXPECT_EQ(A(5, 1), 0.5);
    // With Gamma: the block of the metafounders, and an animal of metafounders 1 and 2.
    Mat<double> G(2, 2);
    G(1, 1) = 0.4, G(1, 2) = G(2, 1) = 0.1, G(2, 2) = 0.3;
    const Mat<int32_t> mf = ped_of({{2, 3}});
    // A still holds the 5 x 5 matrix and must be replaced by a 3 x 3 one, with animal 1 first and
    // the metafounders at 2 and 3. The animal averages the Gamma rows of its parents, 0.25 and
    // 0.2, and has F = G12 / 2 = 0.05.
    relationship_matrix_tabular(mf.ref(), A, &G);
    EXPECT_EQ(A(2, 2), 0.4);
    EXPECT_EQ(A(2, 3), 0.1);
    EXPECT_DOUBLE_EQ(A(1, 2), 0.5 * (0.4 + 0.1));
    EXPECT_DOUBLE_EQ(A(1, 3), 0.5 * (0.1 + 0.3));
    EXPECT_DOUBLE_EQ(A(1, 1), 1 + 0.5 * 0.1);
    EXPECT_DOUBLE_EQ(tabular_relationship_mf_last(1, 1, mf.ref(), G), 1 + 0.5 * 0.1);
}

TEST(WorkedCases, TabularProgressLines) {
    // Founders alone keep the work small at this size. A line comes after each full 100000 animals
    // and none for the last 50000, so two are expected.
    const int32_t n = 250000;
    const Mat<int32_t> founders(2, n, 0);
    std::vector<double> F(n + 1);
    Vec<int32_t> T(n, 0);
    Vec<double> R(n);
    int32_t status = -1;
    const std::string two = "    100000 animals done.\n    200000 animals done.\n";
    EXPECT_EQ(
        testing::run_captured([&] { inbreeding_tabular(n, founders.ref(), F, status); }).output,
        two);
    EXPECT_EQ(testing::run_captured([&] {
                  inbreeding_tabular_selfing(n, founders.ref(), F, T, R, status);
              }).output,
              two);
}

}  // namespace
}  // namespace quarnel
