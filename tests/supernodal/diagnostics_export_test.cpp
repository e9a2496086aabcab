// Export of an LDL' factor into compressed rows (L D L' gives back P A P'), the nonzero-only
// and constrained forms, row counts, and the sparse-inverse gather with its dump files, on a
// 6 x 6 matrix whose inverse comes from tests/tools/factor_export_reference.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/units.h"
#include "solve_fixtures.h"
#include "supernodal/diagnostics/factor_export.h"
#include "supernodal/driver/kelpo_results.h"
#include "supernodal/solve/kelpo_spinv.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// The matrix is symmetric and each diagonal entry exceeds the sum of the absolute values in the
// rest of its row (row 6: 2.0 against 1.75), so it is positive definite and can be factored in any
// order. It has 20 nonzeros, 6 on the diagonal and 7 mirrored pairs. Changing a value here means
// recomputing Z6.
const double A6[6][6] = {
    {4.0, 1.0, 0.0, 0.5, 0.0, 0.0}, {1.0, 5.0, 1.0, 0.0, 0.0, 0.25},
    {0.0, 1.0, 6.0, 0.0, 1.5, 0.0}, {0.5, 0.0, 0.0, 3.0, 0.0, 1.0},
    {0.0, 0.0, 1.5, 0.0, 4.0, 0.5}, {0.0, 0.25, 0.0, 1.0, 0.5, 2.0},
};
// The inverse at the pattern of A (numpy.linalg.inv).
struct inverse_entry {
    int i, j;
    double z;
};
// Entries run row by row with ascending columns, the same order in which pattern_of_a6 lists the
// nonzeros of A6. The gather test relies on this and compares entry k with element k without
// looking up the indices.
const inverse_entry Z6[] = {
    {1, 1, 0.27197587759160846},  {1, 2, -0.058766292783593334}, {1, 4, -0.058274435165681183},
    {2, 1, -0.05876629278359335}, {2, 2, 0.22254204848005302},   {2, 3, -0.04250505223314051},
    {2, 6, -0.04575558953412529}, {3, 2, -0.04250505223314051},  {3, 3, 0.19277397003945554},
    {3, 5, -0.07609251200239514}, {4, 1, -0.05827443516568116},  {4, 4, 0.41610299070816814},
    {4, 6, -0.21917175454166357}, {5, 3, -0.07609251200239514},  {5, 5, 0.289930819156785},
    {5, 6, -0.0911690172470943},  {6, 2, -0.0457555895341253},   {6, 4, -0.2191717545416636},
    {6, 5, -0.0911690172470943},  {6, 6, 0.638097580274371},
};
// perm6[p - 1] is the equation of A6 at factor position p; iperm is the reverse. Equation 1 stands
// third in the list, so iperm(1) = 3, and equation 2 stands fifth, so iperm(2) = 5.
const std::vector<int> perm6 = {3, 6, 1, 5, 2, 4};

Mat<double> matrix6() {
    Mat<double> A(6, 6);
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 6; ++j) A(i, j) = A6[i - 1][j - 1];
    return A;
}
// Supernodes {1, 2}, {3}, {4, 5, 6} with panel size 2: the root is held in panels.
void install6() { testing::install_dense_factor(matrix6(), {{1, 3, 4}, 2, false, perm6, {}}); }

TEST(FactorExport, LdlTransposeGivesBackThePermutedMatrix) {
    install6();
    const sx2_factor& f = kelpo_module().factor;
    // The entry count sizes ja and a before the export fills them; the check of ia(7) - 1 below
    // shows that the export writes exactly that many.
    const int64_t nl = sx2_factor_entries(6, f.XBSUB, f.sol2snode, f.snode);
    Vec<int32_t> ia(7), ja(nl);
    Vec<double> a(nl);
    sx2_factor_to_ija4(6, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode, f.snode, ia,
                       ja, a);
    EXPECT_EQ(ia(7) - 1, nl);
    // Row c is column c of L, its diagonal first holding d(c).
    Mat<double> L(6, 6), D(6, 6);
    for (int c = 1; c <= 6; ++c) {
        // The loop below starts one past ia(c) and takes the rest as entries under the diagonal,
        // so a diagonal stored anywhere else would end up in L.
        ASSERT_EQ(ja(ia(c)), c);
        D(c, c) = a(ia(c));
        L(c, c) = 1.0;
        for (int k = ia(c) + 1; k < ia(c + 1); ++k) L(ja(k), c) = a(k);
    }
    for (int i = 1; i <= 6; ++i) {
        for (int j = 1; j <= 6; ++j) {
            double s = 0;
            // k may run to 6 for each pair because L stays zero above its diagonal, which makes
            // the surplus terms vanish.
            for (int k = 1; k <= 6; ++k) s += L(i, k) * D(k, k) * L(j, k);
            // Factor positions are mapped back to equations: i = 2, j = 5 gives perm6 values 6 and
            // 2, so the product must equal A(6, 2) = 0.25. Places where A is zero are checked too,
            // so fill entries have to cancel.
            EXPECT_NEAR(s, A6[perm6[i - 1] - 1][perm6[j - 1] - 1], 1e-13) << i << "," << j;
        }
    }
    // The 8-byte form writes the same rows.
    Vec<int64_t> ia8(7);
    Vec<int32_t> ja8(nl);
    Vec<double> a8(nl);
    sx2_factor_to_ija8(6, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode, f.snode,
                       ia8, ja8, a8);
    EXPECT_EQ(ja8, ja);
    EXPECT_EQ(a8, a);
    // The two row-start arrays differ in integer type, so they are compared element by element
    // instead of as whole vectors.
    for (int c = 1; c <= 7; ++c) EXPECT_EQ(ia8(c), ia(c));
}

// The export's rows with the entries of stored value 0.0 left out, and the values of the
// entries in row `flagged` written as 0.0 (0: none flagged).
struct export4 {
    std::vector<int32_t> ia, ja;
    std::vector<double> a;
};
// The expected result is built from a plain export in ia, ja, a. A row of the export is a column
// of L, so ja(k) is the entry's row in L, and a flagged row is therefore scattered over several
// export rows.
export4 expected_export(const Vec<int32_t>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                        int32_t flagged) {
    export4 e;
    e.ia.push_back(1);
    for (int c = 1; c <= 6; ++c) {
        for (int k = ia(c); k < ia(c + 1); ++k) {
            // The zero test looks at the stored value and comes before the flag is applied. A
            // nonzero entry in the flagged row thus keeps its place and is only written as 0.0.
            if (a(k) == 0.0) continue;
            e.ja.push_back(ja(k));
            e.a.push_back(ja(k) == flagged ? 0.0 : a(k));
        }
        // A start is pushed for each column even if nothing was kept, so ia has 7 entries and its
        // last one is the number of kept entries plus one.
        e.ia.push_back(static_cast<int32_t>(e.ja.size()) + 1);
    }
    return e;
}

TEST(FactorExport, NonzeroOnlyAndConstrainedRows) {
    install6();
    // The reference is not const because the test overwrites one value in the module's own factor;
    // install6 at the start of each test puts a fresh factor in place.
    sx2_factor& f = kelpo_module().factor;
    const int64_t nl = sx2_factor_entries(6, f.XBSUB, f.sol2snode, f.snode);
    Vec<int32_t> ia(7), ja(nl), iaz(7), jaz(nl);
    Vec<double> a(nl), az(nl);
    sx2_factor_to_ija4(6, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode, f.snode, ia,
                       ja, a);
    // Store 0.0 at the first nonzero place below a diagonal.
    int32_t zr = 0, zc = 0;
    // Both loop conditions test zr, so the search ends at the first hit and zr, zc keep that
    // entry's row and column in factor order.
    for (int c = 1; c <= 6 && !zr; ++c)
        for (int k = ia(c) + 1; k < ia(c + 1) && !zr; ++k)
            if (a(k) != 0.0) zr = ja(k), zc = c;
    ASSERT_GT(zr, 0);
    const int64_t q = sx2_element_position(6, zr, zc, f.EXTLNZ, f.XBSUB, f.BSUB, f.panel_size,
                                           f.sol2snode, f.snode);
    f.ELNZ(q) = 0.0;
    // The plain arrays are exported again after the change, so that the expected rows are derived
    // from the same values as the nonzero-only export.
    sx2_factor_to_ija4(6, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode, f.snode, ia,
                       ja, a);
    EXPECT_EQ(ia(7) - 1, nl);  // without the flag every stored place stays
    sx2_factor_to_ija4(6, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode, f.snode,
                       iaz, jaz, az, true);
    export4 e = expected_export(ia, ja, a, 0);
    // Makes sure that at least one entry was really dropped; otherwise the comparison below could
    // pass with an export that ignores its last argument.
    EXPECT_LT(static_cast<int64_t>(e.ja.size()), nl);
    for (int c = 1; c <= 7; ++c) EXPECT_EQ(iaz(c), e.ia[c - 1]) << c;
    // Only the kept entries are compared. jaz and az were sized for all nl entries, and the
    // nonzero-only form leaves their tails without meaning.
    for (size_t k = 0; k < e.ja.size(); ++k) {
        EXPECT_EQ(jaz(static_cast<int64_t>(k) + 1), e.ja[k]);
        EXPECT_EQ(az(static_cast<int64_t>(k) + 1), e.a[k]);
    }
    // A flagged row keeps its (nonzero) entries, written as 0.0.
    const int32_t flagged = 6;
    Vec<int32_t> iszero(6, flag_false);
    // The flag is indexed by factor position, not by equation of A6: position 6 is equation 4.
    iszero(flagged) = flag_true;
    sx2_factor_to_ija4_constrained(6, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode,
                                   f.snode, iszero, iaz, jaz, az, true);
    e = expected_export(ia, ja, a, flagged);
    for (int c = 1; c <= 7; ++c) EXPECT_EQ(iaz(c), e.ia[c - 1]) << c;
    for (size_t k = 0; k < e.ja.size(); ++k) {
        EXPECT_EQ(jaz(static_cast<int64_t>(k) + 1), e.ja[k]);
        EXPECT_EQ(az(static_cast<int64_t>(k) + 1), e.a[k]);
    }
    // Row counts agree with the plain export's column indices.
    Vec<int32_t> counts(6, -1), seen(6, 0);
    // The count takes no values, only the structure, so the place set to 0.0 above still counts.
    // This is why it is compared with the plain export and not with the shortened one.
    sx2_factor_row_counts(6, f.XBSUB, f.BSUB, f.panel_size, f.sol2snode, f.snode, counts);
    for (int64_t k = 1; k < ia(7); ++k) ++seen(ja(k));
    EXPECT_EQ(counts, seen);
}

TEST(FactorExport, RowCountsOfTheColumnLayoutExample) {
    // Supernode 1: columns 5-6 with rows 9 and 12 below; the others singletons.
    Vec<int32_t> snode(12), sol2snode(12);
    Vec<int64_t> XBSUB(12);
    Vec<int32_t> BSUB(2);
    BSUB(1) = 9, BSUB(2) = 12;
    int s = 0;
    for (int j = 1; j <= 12; ++j) {
        // Column 6 opens no supernode, so columns 5 and 6 both get number 5 and s ends at 11. The
        // entry after the last start, 13, closes the final supernode.
        if (j != 6) snode(++s) = j;
        sol2snode(j) = s;
    }
    snode(s + 1) = 13;
    // Rows below the diagonal block of supernode t lie in BSUB from XBSUB(t) up to XBSUB(t + 1) -
    // 1. Supernode 5 gets the range 1 to 2, and the others get empty ranges (1 to 0 or 3 to 2).
    for (int t = 1; t <= s + 1; ++t) XBSUB(t) = t <= sol2snode(5) ? 1 : 3;
    Vec<int32_t> counts(12);
    sx2_factor_row_counts(12, XBSUB, BSUB, 256, sol2snode, snode, counts);
    EXPECT_EQ(counts(5), 1);
    // Its own diagonal and the entry from column 5, which shares the dense diagonal block.
    EXPECT_EQ(counts(6), 2);
    EXPECT_EQ(counts(9), 3);  // its own diagonal and two from columns 5, 6
    EXPECT_EQ(counts(12), 3);
    EXPECT_EQ(counts(7), 1);
}

struct pattern8 {
    Vec<int64_t> ia, ja;
};
// Both triangles are listed, row by row with ascending columns, which gives 20 elements and
// p.ia(7) = 21.
pattern8 pattern_of_a6() {
    pattern8 p;
    p.ia.assign(7, 0);
    std::vector<int64_t> ja;
    p.ia(1) = 1;
    for (int i = 1; i <= 6; ++i) {
        for (int j = 1; j <= 6; ++j)
            if (A6[i - 1][j - 1] != 0) ja.push_back(j);
        p.ia(i + 1) = static_cast<int64_t>(ja.size()) + 1;
    }
    p.ja.assign(static_cast<int64_t>(ja.size()), 0);
    for (size_t k = 0; k < ja.size(); ++k) p.ja(static_cast<int64_t>(k) + 1) = ja[k];
    return p;
}

// Reads a file of records with 4-byte length marks into their payloads.
std::vector<std::string> records_of(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> out;
    int32_t len = 0, tail = 0;
    // Reading ends when no further length mark can be read, so a file that could not be opened
    // yields an empty list and shows up in the callers' record counts.
    while (in.read(reinterpret_cast<char*>(&len), 4)) {
        std::string body(static_cast<size_t>(len), '\0');
        in.read(body.data(), len);
        in.read(reinterpret_cast<char*>(&tail), 4);
        EXPECT_EQ(tail, len);
        out.push_back(body);
    }
    return out;
}
template <class T>
T field(const std::string& rec, size_t offset) {
    // Copying the bytes avoids reading a number through a misaligned pointer. The caller must keep
    // offset + sizeof(T) within the record.
    T v;
    std::memcpy(&v, rec.data() + offset, sizeof(T));
    return v;
}

TEST(FactorExport, GatherAfterTheSparseInverseEqualsTheInverse) {
    install6();
    const pattern8 p = pattern_of_a6();
    const int64_t nnz = p.ia(7) - 1;
    {
        std::vector<int32_t> ia(p.ia.data(), p.ia.data() + 7), ja(p.ja.data(), p.ja.data() + nnz);
        std::vector<double> a(static_cast<size_t>(nnz));
        kelpo_module().kelpo_int_params(IP_NNZ) = nnz;
        int32_t status = -1;
        // Afterwards ELNZ holds entries of the inverse in place of the factor's; the gather below
        // reads them from there.
        kelpo_spinv(6, ia, ja, a, status);
        ASSERT_EQ(status, 0);
    }
    const sx2_factor& f = kelpo_module().factor;
    Vec<int64_t> iperm(6);
    for (int i = 1; i <= 6; ++i) iperm(i) = f.iperm(i);
    // The fill values -7.0 and -1 are neither expected results nor valid places, so an element the
    // gather skipped would be noticed.
    Vec<double> values(nnz, -7.0);
    Vec<int64_t> positions(nnz, -1);
    int32_t status = -1;
    // The dump files are opened by bare name below, so this object has to live until the last of
    // them has been read.
    const testing::scoped_directory dir(testing::scratch_folder("gather_dump"));
    sx2_gather_inverse_ija8_dump(6, p.ia, p.ja, values, iperm, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ,
                                 f.panel_size, f.sol2snode, f.snode, status, &positions);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(nnz, 20);
    for (int64_t k = 1; k <= nnz; ++k) {
        EXPECT_NEAR(values(k), Z6[k - 1].z, 1e-14) << k;
        // Exact equality is right here, since the gathered value is the stored number itself; only
        // the comparison with the reference inverse needs a tolerance.
        EXPECT_EQ(f.ELNZ(positions(k)), values(k));
    }
    for (int u : {123, 124, 125, 126, 127}) EXPECT_FALSE(unit_connected(u));
    const std::vector<std::string> out3 = records_of("spinv.out3");
    EXPECT_EQ(records_of("spinv.out4"), out3);
    const std::vector<std::string> out5 = records_of("spinv.out5");
    EXPECT_EQ(records_of("spinv.out6"), out5);
    ASSERT_EQ(out3.size(), 20u);
    // One leading record with the sizes, then one record per element, which is why element k is
    // out5[k] but out3[k - 1].
    ASSERT_EQ(out5.size(), 21u);
    EXPECT_EQ(field<int64_t>(out5[0], 0), 6);
    EXPECT_EQ(field<int64_t>(out5[0], 8), 20);
    EXPECT_EQ(field<int64_t>(out5[0], 16), -1);
    std::ifstream pos("spinv.pos");
    std::string line;
    for (int64_t k = 1; k <= nnz; ++k) {
        ASSERT_EQ(out3[k - 1].size(), 32u);
        EXPECT_EQ(field<int64_t>(out3[k - 1], 0), positions(k));
        // The column's factor position comes before the row's: for element 2, (1, 2), the record
        // holds 5 and then 3.
        EXPECT_EQ(field<int64_t>(out3[k - 1], 8), iperm(Z6[k - 1].j));
        EXPECT_EQ(field<int64_t>(out3[k - 1], 16), iperm(Z6[k - 1].i));
        EXPECT_EQ(field<double>(out3[k - 1], 24), values(k));
        EXPECT_EQ(field<double>(out5[k], 0), values(k));
        ASSERT_TRUE(std::getline(pos, line));
        // Four fields of 8, two of 10 and a value of 12 characters make 64.
        EXPECT_EQ(line.size(), 64u);
    }
    // Entry 1 is (1, 1) at factor place iperm(1) = 3.
    std::getline(std::ifstream("spinv.pos"), line);
    char expect[80];
    std::snprintf(expect, sizeof expect, "%8d%8d%8d%8d%10d%10lld  2.7198E-01", 1, 1, 3, 3, 1,
                  static_cast<long long>(positions(1)));
    EXPECT_EQ(line, expect);
}

TEST(FactorExport, GatherStopsAtAnEntryTheFactorDoesNotHold) {
    install6();
    const sx2_factor& f = kelpo_module().factor;
    // An unheld pair, found from the export.
    Vec<int64_t> iperm(6);
    for (int i = 1; i <= 6; ++i) iperm(i) = f.iperm(i);
    // Size 7 allows indices from 1. Each stored entry is marked in both orders, because a pair of
    // A may map to either triangle of the factor.
    int held[7][7] = {};
    const int64_t nl = sx2_factor_entries(6, f.XBSUB, f.sol2snode, f.snode);
    Vec<int32_t> ia(7), ja(nl);
    Vec<double> a(nl);
    sx2_factor_to_ija4(6, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode, f.snode, ia,
                       ja, a);
    for (int c = 1; c <= 6; ++c)
        for (int k = ia(c); k < ia(c + 1); ++k) held[ja(k)][c] = held[c][ja(k)] = 1;
    int bi = 0, bj = 0;
    for (int i = 1; i <= 6 && !bi; ++i)
        for (int j = 1; j <= 6; ++j)
            if (!held[iperm(i)][iperm(j)]) {
                // Setting bi also ends the outer loop. The pair is off the diagonal, since the
                // export holds each diagonal entry.
                bi = i, bj = j;
                break;
            }
    ASSERT_GT(bi, 0);
    // Row bi alone holds (bi, bi), the unheld (bi, bj), then (bi, bi) again.
    pattern8 p;
    p.ia.assign(7, 0);
    p.ja.assign(3, 0);
    p.ja(1) = bi, p.ja(2) = bj, p.ja(3) = bi;
    // Rows other than bi are empty: for bi = 2 the starts are 1, 1, 4, 4, 4, 4, 4.
    for (int r = 1; r <= 7; ++r) p.ia(r) = r <= bi ? 1 : 4;
    Vec<double> values(3, -7.0);
    Vec<int64_t> positions(3, -1);
    int32_t status = -1;
    const testing::scoped_directory dir(testing::scratch_folder("gather_dump"));
    const Vec<int64_t>& ip = iperm;
    sx2_gather_inverse_ija8_dump(6, p.ia, p.ja, values, ip, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ,
                                 f.panel_size, f.sol2snode, f.snode, status, &positions);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(values(3), -7.0);
    // The third element was never reached, yet its place went from -1 to 0: places that are not
    // found read 0, not the caller's old content.
    EXPECT_EQ(positions(3), 0);
    EXPECT_EQ(positions(2), 0);
    for (int u : {123, 124, 125, 126, 127}) EXPECT_FALSE(unit_connected(u));
    // The failing element is still written to the dump before the gather stops; the third one is
    // not.
    EXPECT_EQ(records_of("spinv.out3").size(), 2u);
    std::ifstream pos("spinv.pos");
    std::string line, last;
    while (std::getline(pos, line)) last = line;
    // Four fields of 8 and one of 10 come first, so the place in ELNZ starts at offset 42; it is 0
    // for the unheld element.
    EXPECT_EQ(last.substr(42, 10), "         0");
}

}  // namespace
}  // namespace quarnel
