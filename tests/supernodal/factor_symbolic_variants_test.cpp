// The symbolic factorization variants: the uncompressed row lists and the compressed-subscript
// step, against the main symbolic step's arrays, slots and statistics.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/compressed_subscripts.h"
#include "supernodal/factor/row_indices.h"
#include "supernodal/factor/symfac.h"
#include "supernodal/factor_problems.h"

namespace quarnel {
namespace {

using testing::install_ordering;
using testing::sym_problem;

template <class T>
std::vector<T> values(const sx2_array<T>& a) {
    std::vector<T> v;
    for (int64_t i = 1; i <= a.size(); ++i) v.push_back(a(i));
    return v;
}

// Everything the symbolic step leaves: the structure arrays and the parameter slots.
struct symbolic_result {
    std::vector<int32_t> perm, iperm, snode, snode_etree, sol2snode, BSUB, iszero;
    std::vector<int64_t> EXTLNZ, XBSUB, EXIDIAG, slots;
    int64_t nELNZ = 0;
    int32_t panel_size = 0;
    bool operator==(const symbolic_result&) const = default;
};

symbolic_result take_result() {
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    symbolic_result r{values(f.perm),
                      values(f.iperm),
                      values(f.snode),
                      values(f.snode_etree),
                      values(f.sol2snode),
                      values(f.BSUB),
                      values(f.iszero),
                      values(f.EXTLNZ),
                      values(f.XBSUB),
                      {},
                      {},
                      f.ELNZ.size(),
                      f.panel_size};
    for (int64_t i = 1; i <= f.EXIDIAG.size(); ++i) r.EXIDIAG.push_back(f.EXIDIAG(i));
    for (int i :
         {IP_STATE, IP_PANEL_SIZE, IP_NS, IP_NLNZ, IP_NSNROW, IP_NBSUB, IP_MAXCOLCNT, IP_NL}) {
        r.slots.push_back(m.kelpo_int_params(i));
    }
    return r;
}

// The value of each statistics line "label  value" by label.
std::vector<std::pair<std::string, std::string>> statistics(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 14 || line[13 - 1] != '=' || line.rfind("   * ", 0) == 0) continue;
        std::istringstream rest(line.substr(13));
        std::string v, all;
        while (rest >> v) all += v + " ";
        out.emplace_back(line.substr(0, 13), all);
    }
    return out;
}

// The uncompressed variant leaves what the main step leaves, split supernodes and panel
// layouts included, and prints the same statistics in 11-character fields without nBSUB.
TEST(SymfacUncompressed, SameFactorSlotsAndStatisticsAsTheMainStep) {
    for (const auto& [p, perm] : testing::standard_problems()) {
        for (int32_t P : {256, 2, 3}) {
            for (int64_t T : {int64_t{2147483647}, int64_t{2}}) {
                SCOPED_TRACE(p.name + " P=" + std::to_string(P) + " T=" + std::to_string(T));
                int32_t status = -1;
                install_ordering(p, perm);
                kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = P;
                kelpo_module().kelpo_int_params(IP_NSPLIT) = T;
                console_capture main_out;
                kelpo_symfac(p.n, p.ia, p.ja, status, 3);
                ASSERT_EQ(status, 0);
                const symbolic_result expected = take_result();
                const std::string main_text = main_out.text();
                main_out.clear();

                install_ordering(p, perm);
                kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = P;
                kelpo_module().kelpo_int_params(IP_NSPLIT) = T;
                console_capture out;
                kelpo_symfac_uncompressed(p.n, p.ia, p.ja, status, 3);
                ASSERT_EQ(status, 0);
                EXPECT_TRUE(take_result() == expected);

                auto main_stats = statistics(main_text);
                std::erase_if(main_stats, [](const auto& s) { return s.first == "   nBSUB    ="; });
                EXPECT_EQ(statistics(out.text()), main_stats);
                std::istringstream in(out.text());
                for (std::string line; std::getline(in, line);) {
                    if (line.rfind("   max_kids =", 0) == 0) {
                        EXPECT_EQ(line.size(), 13u + 22u) << line;
                    } else if (line.size() > 13 && line[12] == '=') {
                        EXPECT_EQ(line.size(), 13u + 11u) << line;
                    }
                }
            }
        }
    }
}

// Tridiagonal of 5, level 3: every line by hand (main step: the same values in 18 wide fields).
TEST(SymfacUncompressed, LinesOfTheDefaultRun) {
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(5));
    install_ordering(p, testing::identity_perm(5));
    console_capture out;
    int32_t status = -1;
    kelpo_symfac_uncompressed(p.n, p.ia, p.ja, status, -3);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(out.text(),
              "   * find_tree\n"
              "   * find_permuted_structure2\n"
              "   * sort_matrix_indices\n"
              "   * find_row_indices\n"
              "   * find_maximal_supernode; ns=         4\n"
              "   * check_supernodal_structure\n"
              "   * find_supernodal_etree_v1\n"
              "   ns       =          4\n"
              "   maxcolcnt=          2\n"
              "   increase =      1.111\n"
              "   nsplit   = 2147483647\n"
              "   nLNZ     =         10\n"
              "   |Sm|     =          2\n"
              "   max|Sj|  =          1\n"
              "   max_kids =          1          1\n"
              "   ntarget  =          0\n"
              "   splns    =          4\n"
              "   |A|      =          9\n"
              "   |L0|     =          9\n"
              "   |Lx|     =         10\n"
              "   Lx blk   =        256\n"
              "   |L0|/|A| =      1.000\n"
              "   |Lx|/|A| =      1.111\n"
              "   |Lx|/|L0|=      1.111\n");
}

// Its failures print nothing at any level.
TEST(SymfacUncompressed, FailuresAreSilent) {
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(4));
    struct failure {
        int64_t state;
        int32_t n;
        int32_t status;
    };
    for (const failure& c : {failure{STAT_INIT, 4, kelpo_status::invalid_step},
                             failure{STAT_ORD, 3, kelpo_status::bad_arguments}}) {
        install_ordering(p, testing::identity_perm(4));
        kelpo_module().kelpo_int_params(IP_STATE) = c.state;
        console_capture out;
        int32_t status = -1;
        kelpo_symfac_uncompressed(c.n, p.ia, p.ja, status, 3);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.text(), "");
    }
}

// Every column owns its whole list: the dense matrix of 4 holds 4+3+2+1 indices; the closing
// line counts them, with their GiB as 4-byte indices.
TEST(FindRowIndices, EveryColumnOwnsItsList) {
    const int32_t n = 4;
    Vec<int32_t> iap{1, 5, 8, 10, 11}, jap{1, 2, 3, 4, 2, 3, 4, 3, 4, 4};
    Vec<int32_t> etree{2, 3, 4, 0};
    Vec<int64_t> colcnt(n, 0);
    Vec<row_indices_entry> ri(n);
    console_capture out;
    find_row_indices(n, iap, jap, etree, colcnt, ri, 3);
    EXPECT_EQ(out.text(), "find_row_indices: elements=                  10; approx.    0.0GB\n");
    EXPECT_EQ(colcnt, (Vec<int64_t>{4, 3, 2, 1}));
    for (int32_t j = 1; j <= n; ++j) {
        EXPECT_EQ(ri(j).parent, 0);
        EXPECT_EQ(ri(j).start, 0);
        ASSERT_EQ(ri(j).list.size(), n - j + 1);
        for (int32_t t = 1; t <= n - j + 1; ++t) EXPECT_EQ(ri(j).list(t), j + t - 1);
    }
    // Rows given twice and rows from a child: stored once. Column 1 has rows 1, 3, 3; column 2
    // has rows 2, 3; column 3 gets 3 from column 1 (child) and 2's rows.
    Vec<int32_t> iap2{1, 4, 6, 7}, jap2{1, 3, 3, 2, 3, 3};
    Vec<int32_t> etree2{3, 3, 0};
    Vec<int64_t> colcnt2(3, 0);
    Vec<row_indices_entry> ri2(3);
    find_row_indices(3, iap2, jap2, etree2, colcnt2, ri2);
    EXPECT_EQ(colcnt2, (Vec<int64_t>{2, 2, 1}));
    EXPECT_EQ(ri2(1).list, (Vec<int32_t>{1, 3}));
    EXPECT_EQ(ri2(3).list, (Vec<int32_t>{3}));
    // n = 0: only the closing line.
    Vec<row_indices_entry> none;
    Vec<int64_t> c0;
    out.clear();
    find_row_indices(0, Vec<int32_t>{1}, Vec<int32_t>{}, Vec<int32_t>{}, c0, none, 3);
    EXPECT_EQ(out.text(), "find_row_indices: elements=                   0; approx.    0.0GB\n");
}

// The compressed-subscript step leaves, after its own postorder, what the main step leaves for
// that ordering; only slot 45 differs (it holds the subscripts stored).
TEST(SymfacSubscripts, SameFactorAsTheMainStepAfterItsPostorder) {
    for (const auto& [p, perm] : testing::standard_problems()) {
        for (int32_t P : {256, 2, 3}) {
            for (int64_t T : {int64_t{2147483647}, int64_t{2}}) {
                SCOPED_TRACE(p.name + " P=" + std::to_string(P) + " T=" + std::to_string(T));
                int32_t status = -1;
                install_ordering(p, perm);
                kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = P;
                kelpo_module().kelpo_int_params(IP_NSPLIT) = T;
                const int64_t detect = P == 3 ? 1 : 0;  // the widest supernode as panel size
                kelpo_module().kelpo_int_params(IP_DETECT_PANEL) = detect;
                kelpo_symfac_subscripts(p.n, p.ia, p.ja, status);
                ASSERT_EQ(status, 0);
                symbolic_result got = take_result();
                install_ordering(p, got.perm);
                kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = P;
                kelpo_module().kelpo_int_params(IP_NSPLIT) = T;
                kelpo_module().kelpo_int_params(IP_DETECT_PANEL) = detect;
                kelpo_symfac(p.n, p.ia, p.ja, status);
                ASSERT_EQ(status, 0);
                symbolic_result expected = take_result();
                EXPECT_LE(got.slots[4], expected.slots[4]);  // shared subscripts <= nsnrow
                got.slots[4] = expected.slots[4] = 0;
                EXPECT_TRUE(got == expected);
            }
        }
    }
}

// Tridiagonal of 5 (natural order, already a postorder): the lines by hand.
TEST(SymfacSubscripts, LinesAndSlots) {
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(5));
    install_ordering(p, testing::identity_perm(5));
    console_capture out;
    int32_t status = -1;
    kelpo_symfac_subscripts(p.n, p.ia, p.ja, status, 3);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(out.text(),
              "   ns       =          4\n"
              "   maxcolcnt=          2\n"
              "   increase =      1.111\n"
              "   nsplit   = 2147483647\n"
              "   |Sm|     =          2\n"
              "   max|Sj|  =          1\n"
              "   max_kids =          1          1\n"
              "   ntarget  =          0\n"
              "   splns    =          4\n"
              "   |A|      =          9\n"
              "   |L0|     =          9\n"
              "   |Lx|     =         10\n"
              "   Lx blk   =        256\n"
              "   |L0|/|A| =      1.000\n"
              "   |Lx|/|A| =      1.111\n"
              "   |Lx|/|L0|=      1.111\n");
    // Columns 1 to 4 each store their one row below (2, 3, 4, 5): no list is another's tail.
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_NSNROW), 4);
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_SYMFAC);
    for (int32_t level : {2, 0}) {
        install_ordering(p, testing::identity_perm(5));
        out.clear();
        kelpo_symfac_subscripts(p.n, p.ia, p.ja, status, level);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.text(), "");
    }
    install_ordering(p, testing::identity_perm(5));
    kelpo_module().kelpo_int_params(IP_STATE) = STAT_INIT;
    kelpo_symfac_subscripts(p.n, p.ia, p.ja, status, 3);
    EXPECT_EQ(status, kelpo_status::invalid_step);
    install_ordering(p, testing::identity_perm(5));
    kelpo_symfac_subscripts(4, p.ia, p.ja, status, 3);
    EXPECT_EQ(status, kelpo_status::bad_arguments);
    // A column index outside 1 .. n is refused before the graph is built.
    install_ordering(p, testing::identity_perm(5));
    Vec<int32_t> bad = p.ja;
    bad(2) = 9;
    kelpo_symfac_subscripts(p.n, p.ia, bad, status, 3);
    EXPECT_EQ(status, kelpo_status::bad_input);
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_ORD);
    EXPECT_EQ(out.text(), "");
}

// Full graph of a pattern given as lists of neighbours.
void graph_of(const std::vector<std::vector<int32_t>>& lists, Vec<int32_t>& xadj,
              Vec<int32_t>& adjncy) {
    const int32_t n = static_cast<int32_t>(lists.size());
    xadj.assign(int64_t{n} + 1, 1);
    std::vector<int32_t> all;
    for (int32_t i = 0; i < n; ++i) {
        all.insert(all.end(), lists[i].begin(), lists[i].end());
        xadj(i + 2) = static_cast<int32_t>(all.size()) + 1;
    }
    adjncy.assign(static_cast<int64_t>(all.size()), 0);
    for (size_t k = 0; k < all.size(); ++k) adjncy(static_cast<int64_t>(k) + 1) = all[k];
}

TEST(FindCompressedSubscripts, HandCases) {
    Vec<int32_t> xadj, adjncy;
    Vec<int64_t> colcnt(4, 0);
    // Diagonal: nothing stored; the default first length is at least 100.
    graph_of({{}, {}, {}, {}}, xadj, adjncy);
    int64_t maxsub = 0;
    find_compressed_subscripts(4, xadj, adjncy, maxsub, colcnt);
    EXPECT_EQ(maxsub, 0);
    EXPECT_EQ(colcnt, (Vec<int64_t>{1, 1, 1, 1}));
    // Complete graph on 4, each neighbour listed twice: column 1 stores 2, 3, 4 and the rest
    // reuse it.
    graph_of({{2, 3, 4, 2, 3, 4}, {1, 3, 4, 1, 3, 4}, {1, 2, 4, 1, 2, 4}, {1, 2, 3, 1, 2, 3}}, xadj,
             adjncy);
    maxsub = 0;
    find_compressed_subscripts(4, xadj, adjncy, maxsub, colcnt);
    EXPECT_EQ(maxsub, 3);
    EXPECT_EQ(colcnt, (Vec<int64_t>{4, 3, 2, 1}));
    // Tridiagonal, from a store of one subscript that has to grow.
    graph_of({{2}, {1, 3}, {2, 4}, {3}}, xadj, adjncy);
    maxsub = 1;
    find_compressed_subscripts(4, xadj, adjncy, maxsub, colcnt);
    EXPECT_EQ(colcnt, (Vec<int64_t>{2, 2, 2, 1}));
    EXPECT_EQ(maxsub, 3);
    // Supernodal arrays of the partition {1}, {2}, {3, 4}; without a panel size EXTLNZ gives
    // the places of the first columns' diagonals in a column-by-column L.
    Vec<int32_t> snode{1, 2, 3, 5}, BSUB(2, 0), sol2snode(4, 0);
    Vec<int64_t> EXTLNZ(4, 0), XBSUB(4, 0);
    const subscript_targets t{3, &snode, &EXTLNZ, &XBSUB, &BSUB, &sol2snode};
    maxsub = 0;
    find_compressed_subscripts(4, xadj, adjncy, maxsub, colcnt, &t);
    EXPECT_EQ(BSUB, (Vec<int32_t>{2, 3}));
    EXPECT_EQ(XBSUB, (Vec<int64_t>{1, 2, 3, 3}));
    EXPECT_EQ(sol2snode, (Vec<int32_t>{1, 2, 3, 3}));
    EXPECT_EQ(EXTLNZ, (Vec<int64_t>{1, 3, 5, 8}));
    find_compressed_subscripts(4, xadj, adjncy, maxsub, colcnt, &t, 1);
    // Panel size 1: the root {3, 4} is a panel block of 1 x 1 x 3 values.
    EXPECT_EQ(EXTLNZ, (Vec<int64_t>{1, 3, 5, 8}));
    find_compressed_subscripts(4, xadj, adjncy, maxsub, colcnt, &t, 256);
    EXPECT_EQ(EXTLNZ, (Vec<int64_t>{1, 3, 5, 9}));
}

}  // namespace
}  // namespace quarnel
