// Sub-pedigree extraction, progeny lists, generations, the renumbering rules and their sorts:
// small hand-traced pedigrees, loops, and a chain deep enough to break a recursive walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "pedigree/ancestor_numbering.h"
#include "pedigree/pedigree_fixtures.h"
#include "pedigree/renumbering.h"
#include "pedigree/sub_pedigree.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using pedtest::ped_of;

Vec<int32_t> vec(std::initializer_list<int32_t> v) { return Vec<int32_t>(v); }

// Reads the matrix in storage order, which runs down the columns: a 2 x n pedigree comes out as
// sire 1, dam 1, sire 2, dam 2 and so on, the order in which the expected lists are written.
std::vector<int32_t> values(const Mat<int32_t>& m) {
    return std::vector<int32_t>(m.data(), m.data() + m.size());
}

// Every known parent of rped numbered before its progeny.
bool parents_first(const Mat<int32_t>& rped) {
    for (int64_t j = 1; j <= rped.cols(); ++j) {
        for (int r = 1; r <= 2; ++r) {
            // Code 0 (unknown) and codes above the number of columns (groups) have no column of
            // their own, so the order does not apply to them. The test p >= j also rejects an
            // animal that is its own parent; a pedigree without columns passes.
            const int32_t p = rped(r, j);
            if (p >= 1 && p <= rped.cols() && p >= j) return false;
        }
    }
    return true;
}

// Compares the maps of the record exactly. In the second row the walk from animal 1 goes to its
// sire 2 and on to 4, so 4 takes number 1, 2 takes 2, the dam 3 takes 3 and animal 1 itself takes
// 4: iperm is (4, 2, 3, 1).
TEST(SubPedigree, WorkedCases) {
    struct row {
        const char* what;
        Mat<int32_t> ped;
        Vec<int32_t> genid;
        bool all_animals;
        // iperm(a) is the sub-pedigree number of full-pedigree animal a, and rgenid(k) that of
        // list entry k. ped2gen goes from the sub-pedigree number to the list position; animals
        // not listed get positions after the end of the list, so with the list (0, 2, 9) the
        // unlisted sire takes 3 + 1 = 4.
        Vec<int32_t> iperm, rgenid, ped2gen;
        std::vector<int32_t> rped;  // sire, dam of each sub-pedigree animal
    } rows[] = {
        {"one founder",
         ped_of({{0, 0}, {1, 0}}),
         vec({1}),
         false,
         vec({1, 0}),
         vec({1}),
         vec({1}),
         {0, 0}},
        // 1 <- (2, 3), 2 <- (4, 0): the sire's line first, the listed animal last
        {"unlisted ancestors",
         ped_of({{2, 3}, {4, 0}, {0, 0}, {0, 0}}),
         vec({1}),
         false,
         vec({4, 2, 3, 1}),
         vec({4}),
         vec({2, 3, 4, 1}),
         {0, 0, 1, 0, 0, 0, 2, 3}},
        {"shared parent",
         ped_of({{0, 0}, {1, 0}, {1, 0}}),
         vec({2, 3}),
         false,
         vec({1, 2, 3}),
         vec({2, 3}),
         vec({3, 1, 2}),
         {0, 0, 1, 0, 1, 0}},
        {"all animals, two youngest listed",
         ped_of({{0, 0}, {0, 0}, {0, 0}, {1, 0}, {2, 0}}),
         vec({4, 5}),
         true,
         vec({1, 3, 5, 2, 4}),
         vec({2, 4}),
         vec({3, 1, 4, 2, 5}),
         {0, 0, 1, 0, 0, 0, 3, 0, 0, 0}},
        // entries outside the pedigree are skipped and keep rgenid 0
        {"entries outside",
         ped_of({{0, 0}, {1, 0}}),
         vec({0, 2, 9}),
         false,
         vec({1, 2}),
         vec({0, 2, 0}),
         vec({4, 2}),
         {0, 0, 1, 0}},
        // a repeated entry is numbered once; its earlier position keeps 0
        {"repeated entry",
         ped_of({{0, 0}, {1, 0}}),
         vec({2, 2}),
         false,
         vec({1, 2}),
         vec({0, 2}),
         vec({3, 2}),
         {0, 0, 1, 0}},
    };
    for (const auto& r : rows) {
        sub_pedigree subp;
        std::vector<double> F(static_cast<size_t>(r.ped.cols()) + 1, 0.0);
        // The last argument also takes in animals that are neither listed nor ancestors of a
        // listed one. In the fourth row this adds founder 3, which comes after the lines of 4 and
        // 5 and takes number 5.
        extract_sub_pedigree(r.genid, r.ped.ref(), F, subp, false, r.all_animals);
        EXPECT_TRUE(subp.iperm == r.iperm) << r.what;
        EXPECT_TRUE(subp.rgenid == r.rgenid) << r.what;
        EXPECT_TRUE(subp.ped2gen == r.ped2gen) << r.what;
        EXPECT_EQ(values(subp.rped), r.rped) << r.what;
        EXPECT_EQ(subp.nsub, static_cast<int32_t>(r.rped.size() / 2)) << r.what;
        EXPECT_TRUE(parents_first(subp.rped)) << r.what;
    }
}

// Animals 1 (group 1 as sire), 2 (group 3 as dam), 3 (1 x 2) with three group codes 4..6.
struct grouped {
    // Group codes start right above the animals, at n + 1 = 4. No animal uses code 5, yet the
    // tests expect three groups with code 6 unchanged, so a gap in the codes must not shift the
    // later ones.
    Mat<int32_t> ped = ped_of({{4, 0}, {0, 6}, {1, 2}});
    std::vector<double> F = {0, 0.1, 0.2, 0.3, 0.01, 0.02, 0.03};
    Vec<int32_t> genid = vec({3});
};

TEST(SubPedigree, GroupsKeptOrDropped) {
    grouped g;
    sub_pedigree subp;
    extract_sub_pedigree(g.genid, g.ped.ref(), g.F, subp);
    EXPECT_EQ(subp.ngroups, 3);
    EXPECT_EQ(subp.nsub, 3);
    EXPECT_EQ(values(subp.rped), (std::vector<int32_t>{4, 0, 0, 6, 1, 2}));
    EXPECT_EQ(subp.rf, (std::vector<double>{0, 0.1, 0.2, 0.3, 0.01, 0.02, 0.03}));
    EXPECT_TRUE(subp.ped2gen == vec({2, 3, 1, 4, 5, 6}));

    extract_sub_pedigree(g.genid, g.ped.ref(), g.F, subp, /*drop_groups=*/true);
    EXPECT_EQ(subp.ngroups, 0);
    EXPECT_EQ(values(subp.rped), (std::vector<int32_t>{0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(subp.rf, (std::vector<double>{0, 0.1, 0.2, 0.3}));
    EXPECT_TRUE(subp.ped2gen == vec({2, 3, 1}));

    // Without an F argument rf still has 1 + 3 animals + 3 groups = 7 values, all zero, so it can
    // be indexed by the same codes.
    extract_sub_pedigree_nof(g.genid, g.ped.ref(), subp);
    EXPECT_EQ(subp.rf, std::vector<double>(7, 0.0));
}

TEST(SubPedigree, EmptyListRepeatedExtractionAndFree) {
    const Mat<int32_t> ped = ped_of({{0, 0}, {1, 0}});
    const Vec<int32_t> none;
    sub_pedigree subp;
    // An empty list gives no animals, but rf keeps its slot 0 for unknown parents.
    extract_sub_pedigree(none, ped.ref(), std::vector<double>{0, 0, 0}, subp);
    EXPECT_EQ(subp.nsub, 0);
    EXPECT_EQ(subp.rf, std::vector<double>{0.0});

    grouped g;
    sub_pedigree once, twice;
    extract_sub_pedigree(g.genid, g.ped.ref(), g.F, once);
    // Dropping the groups first leaves shorter arrays in the record. The next extraction must
    // replace them completely and match the one into a fresh record in all five arrays.
    extract_sub_pedigree(g.genid, g.ped.ref(), g.F, twice, true);
    extract_sub_pedigree(g.genid, g.ped.ref(), g.F, twice);
    EXPECT_TRUE(once.iperm == twice.iperm && once.rped == twice.rped && once.rf == twice.rf &&
                once.ped2gen == twice.ped2gen && once.rgenid == twice.rgenid);
    free_sub_pedigree(twice);
    EXPECT_EQ(twice.nsub, 0);
    EXPECT_EQ(twice.genid, nullptr);
    EXPECT_TRUE(twice.rf.empty() && twice.iperm.empty());
}

TEST(SubPedigree, ListFirstNumbering) {
    // 1 <- (2, 3), 2 <- (4, 0): listed 1 takes 1, the rest follow in full-pedigree order.
    const Mat<int32_t> ped = ped_of({{2, 3}, {4, 0}, {0, 0}, {0, 0}});
    Vec<int32_t> iperm;
    EXPECT_EQ(number_sub_pedigree(vec({1}), ped.ref(), iperm), 0);
    EXPECT_TRUE(iperm == vec({1, 2, 3, 4}));
    sub_pedigree subp;
    extract_sub_pedigree(vec({1}), ped.ref(), std::vector<double>(5, 0.0), subp, false, false, 0,
                         /*list_first=*/true);
    EXPECT_EQ(values(subp.rped), (std::vector<int32_t>{2, 3, 4, 0, 0, 0, 0, 0}));
    // Animal 1 now stands before its parents 2 and 3, so a record made this way does not suit
    // routines that need parents first.
    EXPECT_FALSE(parents_first(subp.rped));
    EXPECT_TRUE(subp.ped2gen == vec({1, 2, 3, 4}));
}

TEST(SubPedigree, PrintedRecord) {
    grouped g;
    sub_pedigree subp;
    const auto out = testing::run_captured(
        [&] { extract_sub_pedigree(g.genid, g.ped.ref(), g.F, subp, false, false, 3); });
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(out.output,
              "genid    3\n"
              "iperm    1  2  3\n"
              "rgenid   3\n"
              "ped2gen  2  3  1  4  5  6\n"
              "rped\n"
              "   4   0\n"
              "   0   6\n"
              "   1   2\n"
              "rf\n"
              "  0  0.0000\n"
              "  1  0.1000\n"
              "  2  0.2000\n"
              "  3  0.3000\n"
              "  4  0.0100\n"
              "  5  0.0200\n"
              "  6  0.0300\n");
    // 25 entries wrap after 20 under the label again; an empty list prints the label alone.
    Vec<int32_t> many(25, 0);
    for (int32_t k = 1; k <= 25; ++k) many(k) = 1;
    const Mat<int32_t> one = ped_of({{0, 0}});
    const auto wide = testing::run_captured([&] {
        extract_sub_pedigree(many, one.ref(), std::vector<double>{0, 0}, subp, false, false, 3);
    });
    // A label takes seven characters and a number three, so the full line has 7 + 20 * 3 = 67
    // characters and the other five entries go to the second line.
    std::string want = "genid  ";
    for (int k = 0; k < 20; ++k) want += "  1";
    want += "\ngenid    1  1  1  1  1\n";
    EXPECT_EQ(wide.output.substr(0, want.size()), want);
    const Vec<int32_t> none;
    const auto empty = testing::run_captured([&] {
        extract_sub_pedigree(none, one.ref(), std::vector<double>{0, 0}, subp, false, false, 3);
    });
    EXPECT_EQ(empty.output.substr(0, 8), "genid  \n");
}

TEST(Generations, ProgenyListsAndGenerations) {
    // 1 <- (2, 3), 2 <- (3, 0), 3 founder, 4 selfed from 3.
    const Mat<int32_t> ped = ped_of({{2, 3}, {3, 0}, {0, 0}, {3, 3}});
    std::vector<int32_t> ptr;
    Vec<int32_t> prog, gen;
    // ptr is indexed from 0 and prog from 1: the progeny of p are prog(ptr[p - 1]) up to
    // prog(ptr[p] - 1). For animal 3, ptr[2] = 2 and ptr[3] = 6 give entries 2 to 5, that is 1, 2,
    // 4, 4; the selfed animal 4 is listed once per parent slot. Animal 1 has two equal pointers
    // and so no progeny.
    make_progeny_list(4, ped.ref(), ptr, prog);
    EXPECT_EQ(ptr, (std::vector<int32_t>{1, 1, 2, 6, 6}));
    EXPECT_TRUE(prog == vec({1, 1, 2, 4, 4}));
    int32_t status = -1;
    std::vector<uint8_t> complete;
    // The generation is one more than that of the later parent: animal 1 has parents of
    // generations 1 and 0 and gets 2. complete has a slot 0 for unknown parents, hence five flags
    // for four animals.
    assign_generations(4, ped.ref(), ptr, prog, gen, status, &complete);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(gen == vec({2, 1, 0, 1}));
    EXPECT_EQ(complete, (std::vector<uint8_t>{1, 1, 1, 1, 1}));

    make_progeny_list(0, Mat<int32_t>(2, 0).ref(), ptr, prog);
    EXPECT_EQ(ptr, std::vector<int32_t>{1});
    assign_generations(0, Mat<int32_t>(2, 0).ref(), ptr, prog, gen, status);
    EXPECT_EQ(status, 0);
}

TEST(Generations, LoopsAreReported) {
    std::vector<int32_t> ptr;
    Vec<int32_t> prog, gen, newid;
    int32_t status = -1, count = -1;
    std::vector<uint8_t> complete;
    // Founder 1, 2 <- (1, 3), 3 <- (2, 0): the loop 2-3 hangs below a founder: status 1.
    const Mat<int32_t> reached = ped_of({{0, 0}, {1, 3}, {2, 0}});
    make_progeny_list(3, reached.ref(), ptr, prog);
    // Animal 2 has the finished parent 1 but waits for 3, which in turn waits for 2. Both flags
    // stay 0 while slot 0 and founder 1 are complete, so the flags tell which animals are stuck.
    assign_generations(3, reached.ref(), ptr, prog, gen, status, &complete);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(complete, (std::vector<uint8_t>{1, 1, 0, 0}));
    // 1 and 2 each the other's sire: no founder reaches them, status 0, generations -1.
    const Mat<int32_t> closed = ped_of({{2, 0}, {1, 0}});
    make_progeny_list(2, closed.ref(), ptr, prog);
    assign_generations(2, closed.ref(), ptr, prog, gen, status);
    // Status 0 therefore does not prove that a pedigree has no loop. A caller also has to look for
    // generation -1, or for a count below n after renumbering, as in the last check here.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(gen == vec({-1, -1}));
    renumber_by_generation(2, gen, newid, count);
    EXPECT_EQ(count, 0);
}

// Numbering rules on one pedigree: new numbers and count.
using rule_fn = void (*)(const Mat<int32_t>&, Vec<int32_t>&, int32_t&);

// Brings the generation rule into the rule_fn form. The steps depend on each other: progeny lists,
// then generations from them, then numbers. A loop is judged by newid and count, not by the
// status.
void by_generation(const Mat<int32_t>& ped, Vec<int32_t>& newid, int32_t& count) {
    std::vector<int32_t> ptr;
    Vec<int32_t> prog, gen;
    int32_t status;
    const int32_t n = static_cast<int32_t>(ped.cols());
    make_progeny_list(n, ped.ref(), ptr, prog);
    assign_generations(n, ped.ref(), ptr, prog, gen, status);
    renumber_by_generation(n, gen, newid, count);
}
void within_family(const Mat<int32_t>& ped, Vec<int32_t>& newid, int32_t& count) {
    renumber_within_family(static_cast<int32_t>(ped.cols()), ped.ref(), newid, count);
}
// With the rule as a template argument each instance is an ordinary function of type rule_fn, so
// the rules that need generations fit into the same table as the one that does not.
template <void (*R)(int32_t, MatRef<const int32_t>, const Vec<int32_t>&, Vec<int32_t>&, int32_t&)>
void with_generations(const Mat<int32_t>& ped, Vec<int32_t>& newid, int32_t& count) {
    std::vector<int32_t> ptr;
    Vec<int32_t> prog, gen;
    int32_t status;
    const int32_t n = static_cast<int32_t>(ped.cols());
    make_progeny_list(n, ped.ref(), ptr, prog);
    assign_generations(n, ped.ref(), ptr, prog, gen, status);
    R(n, ped.ref(), gen, newid, count);
}
constexpr rule_fn lap = with_generations<renumber_within_family_lap>;
constexpr rule_fn family_by_generation = with_generations<renumber_within_family_by_generation>;

// The rules agree where descent fixes the order and differ where it is free. Three founders keep
// their order under three rules but are reversed under lap. With two families, family by
// generation starts from animal 3 in the latest generation: its sire 2 takes 1, 3 takes 2, then 1
// takes 3 and 4 takes 4.
TEST(Renumbering, WorkedCases) {
    const Mat<int32_t> founders = ped_of({{0, 0}, {0, 0}, {0, 0}});
    const Mat<int32_t> progeny_first = ped_of({{2, 3}, {0, 0}, {0, 0}});
    const Mat<int32_t> line = ped_of({{2, 3}, {3, 0}, {0, 0}});
    // Two unrelated families in the latest generation: 3 <- 2 and 4 <- 1.
    const Mat<int32_t> families = ped_of({{0, 0}, {0, 0}, {2, 0}, {1, 0}});
    // 1 and 2 each the other's sire (a loop no founder reaches), 3 founder, 4 <- (1, 3),
    // 5 <- (3, 0): only 3 and 5 can be numbered.
    const Mat<int32_t> loop = ped_of({{2, 0}, {1, 0}, {0, 0}, {1, 3}, {3, 0}});
    struct row {
        const char* what;
        rule_fn rule;
        const Mat<int32_t>* ped;
        // 0 marks an animal without a number and count is how many have one, so a count below the
        // number of animals reveals a loop.
        Vec<int32_t> newid;
        int32_t count;
    } rows[] = {
        {"generation, founders", by_generation, &founders, vec({1, 2, 3}), 3},
        {"family, founders", within_family, &founders, vec({1, 2, 3}), 3},
        {"lap, founders", lap, &founders, vec({3, 2, 1}), 3},
        {"family by generation, founders", family_by_generation, &founders, vec({1, 2, 3}), 3},
        {"generation, progeny first", by_generation, &progeny_first, vec({3, 1, 2}), 3},
        {"family, progeny first", within_family, &progeny_first, vec({3, 1, 2}), 3},
        {"lap, progeny first", lap, &progeny_first, vec({3, 1, 2}), 3},
        {"family by generation, progeny first", family_by_generation, &progeny_first,
         vec({3, 1, 2}), 3},
        {"generation, line", by_generation, &line, vec({3, 2, 1}), 3},
        {"family, line", within_family, &line, vec({3, 2, 1}), 3},
        {"lap, line", lap, &line, vec({3, 2, 1}), 3},
        {"family by generation, line", family_by_generation, &line, vec({3, 2, 1}), 3},
        {"family by generation, two families", family_by_generation, &families, vec({3, 1, 2, 4}),
         4},
        // by generation numbers 4 (generation 1) although its sire is on the loop
        {"generation, loop", by_generation, &loop, vec({0, 0, 1, 2, 3}), 3},
        {"family, loop", within_family, &loop, vec({0, 0, 1, 0, 2}), 2},
        {"lap, loop", lap, &loop, vec({0, 0, 1, 0, 2}), 2},
        {"family by generation, loop", family_by_generation, &loop, vec({0, 0, 1, 0, 2}), 2},
    };
    for (const auto& r : rows) {
        Vec<int32_t> newid;
        int32_t count = -1;
        r.rule(*r.ped, newid, count);
        EXPECT_TRUE(newid == r.newid) << r.what;
        EXPECT_EQ(count, r.count) << r.what;
    }
}

TEST(Renumbering, WritersOfTheRenumberedPedigree) {
    // 1 <- (2, 5), 2 <- (3, 4), 3 founder; codes 4 and 5 are groups (n = 3).
    const Mat<int32_t> ped = ped_of({{2, 5}, {3, 4}, {0, 0}});
    const Vec<int32_t> newid = vec({3, 2, 1});
    Mat<int32_t> rped;
    // Columns move and codes change together. Old animal 2 has parents (3, 4): 3 becomes newid(3)
    // = 1, group 4 becomes 0, and the pair (1, 0) goes to column newid(2) = 2.
    apply_numbering(3, newid, ped.ref(), rped);
    EXPECT_EQ(values(rped), (std::vector<int32_t>{0, 0, 1, 0, 2, 0}));
    apply_numbering_keep_codes(3, newid, ped.ref(), rped, 2);
    EXPECT_EQ(values(rped), (std::vector<int32_t>{0, 0, 1, 4, 2, 5, 0, 0, 0, 0}));
    // Metafounders first (m = 2): code 5 = n + 2 becomes 2, animal p becomes 2 + newid(p).
    apply_numbering_mf(3, newid, ped.ref(), rped, 2);
    // The two metafounder columns come first and are zero. Old animal 2 with parents (3, 4) lands
    // in column 2 + 2 = 4 as (2 + 1, 4 - 3) = (3, 1); an unknown parent stays 0.
    EXPECT_EQ(values(rped), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 3, 1, 4, 2}));
    Vec<int32_t> sires, dams;
    apply_numbering_split(3, newid, ped.ref(), sires, dams);
    EXPECT_TRUE(sires == vec({0, 1, 2}));
    EXPECT_TRUE(dams == vec({0, 0, 0}));
}

TEST(Renumbering, CompanionSorts) {
    Vec<int32_t> keys = vec({3, 1, 2, 1}), comp = vec({10, 20, 30, 40});
    insertion_sort_with_companion(1, 4, keys, comp);
    EXPECT_TRUE(keys == vec({1, 1, 2, 3}));
    EXPECT_TRUE(comp == vec({20, 40, 30, 10}));
    insertion_sort_with_companion(3, 3, keys, comp);
    insertion_sort_with_companion(4, 2, keys, comp);
    EXPECT_TRUE(comp == vec({20, 40, 30, 10}));
    Vec<int32_t> part = vec({9, 5, 4, 1}), pc = vec({1, 2, 3, 4});
    insertion_sort_with_companion(2, 3, part, pc);
    EXPECT_TRUE(part == vec({9, 4, 5, 1}) && pc == vec({1, 3, 2, 4}));

    // 11 equal keys: insertion alone, input order kept. 12 equal keys: one partition swaps
    // the ends inwards, which the stable insertion pass then keeps: the companion reversed.
    for (int32_t n : {11, 12}) {
        Vec<int32_t> k(n, 0), c(n);
        for (int32_t i = 1; i <= n; ++i) c(i) = i;
        quicksort_with_companion(1, n, k, c);
        for (int32_t i = 1; i <= n; ++i) EXPECT_EQ(c(i), n == 11 ? i : n + 1 - i) << n;
    }
    // A larger shuffled range: ascending keys, the companion still paired with its key.
    Vec<int32_t> k(500), c(500);
    for (int32_t i = 1; i <= 500; ++i) {
        // 7919 leaves 1 on division by 37, so the key is i mod 37: the keys climb and fall back 13
        // times, and a value occurs 13 or 14 times. The largest product, 500 * 7919 = 3959500,
        // fits an int32_t.
        k(i) = (i * 7919) % 37;
        c(i) = i;
    }
    quicksort_with_companion(1, 500, k, c);
    for (int32_t i = 1; i <= 500; ++i) {
        if (i > 1) {
            EXPECT_LE(k(i - 1), k(i));
        }
        // The order among equal keys is left open here. The key recomputed from the companion
        // shows whether the two were moved together.
        EXPECT_EQ(k(i), (c(i) * 7919) % 37);
    }
}

TEST(Renumbering, AncestorDepth) {
    // 2 <- 1, 3 <- (2, 1), 4 <- (3, group 6): nearest distances from 4.
    const Mat<int32_t> ped = ped_of({{0, 0}, {1, 0}, {2, 1}, {3, 6}});
    Vec<int32_t> dist(6, -1);
    // Animal 1 is reached at distance 2 as the dam of 3 and at distance 3 as the sire of 2; the
    // smaller one stays. Group code 6 gets a distance too, so dist needs six slots for four
    // animals.
    mark_ancestor_depth(4, ped.ref(), 0, 5, dist);
    EXPECT_TRUE(dist == vec({2, 2, 1, 0, -1, 1}));
    dist.fill(-1);
    mark_ancestor_depth(4, ped.ref(), 0, 1, dist);
    EXPECT_TRUE(dist == vec({-1, -1, 1, 0, -1, 1}));
    // A loop ends at the depth limit.
    const Mat<int32_t> loop = ped_of({{2, 0}, {1, 0}});
    Vec<int32_t> d2(2, -1);
    mark_ancestor_depth(1, loop.ref(), 0, 100, d2);
    EXPECT_TRUE(d2 == vec({0, 1}));
}

TEST(Loops, ExtractionStopsNamingAnAnimalOfTheLoop) {
    const Mat<int32_t> loop = ped_of({{2, 0}, {1, 0}, {0, 0}, {1, 3}, {3, 0}});
    sub_pedigree subp;
    const std::vector<double> F(6, 0.0);
    const auto out =
        testing::run_captured([&] { extract_sub_pedigree(vec({4}), loop.ref(), F, subp); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.status, 1);
    // Which of the two is named depends on where the walk notices the loop, so either will do. The
    // blank after the number keeps 1 from matching the start of a longer number.
    const bool names_one = out.output.find("animal           1 ") != std::string::npos;
    const bool names_two = out.output.find("animal           2 ") != std::string::npos;
    EXPECT_TRUE(names_one || names_two) << out.output;
    // Away from the loop the extraction works.
    extract_sub_pedigree(vec({5}), loop.ref(), F, subp);
    EXPECT_EQ(subp.nsub, 2);
    // The primitive leaves the loop unnumbered and says so.
    Vec<int32_t> iperm(5, 0);
    int32_t counter = 0;
    // 4's sire line runs into the loop; its dam 3 is numbered all the same.
    EXPECT_FALSE(number_ancestors_first(4, loop.ref(), 5, iperm, counter));
    EXPECT_EQ(counter, 1);
    // A failed walk can leave temporary marks in iperm. Clearing sets them back to 0 and keeps the
    // real numbers, so the next walk finds 3 already numbered and continues from counter with 2
    // for animal 5.
    clear_numbering_marks(iperm);
    EXPECT_TRUE(iperm == vec({0, 0, 1, 0, 0}));
    EXPECT_TRUE(number_ancestors_unchecked(5, loop.ref(), iperm, counter));
    EXPECT_TRUE(iperm == vec({0, 0, 1, 0, 2}));
}

TEST(Loops, DeepChainNeedsNoDeepCallStack) {
    // Animal i is the son of i + 1: 10^5 generations listed youngest first.
    const int32_t n = 100000;
    Mat<int32_t> ped(2, n, 0);
    // Animal n keeps sire 0 and is the one founder. Getting there from animal 1 takes 99999 steps,
    // which a walk with one call per generation would put on the call stack. The founder takes
    // number 1, so the chain comes out reversed.
    for (int32_t i = 1; i < n; ++i) ped(1, i) = i + 1;
    sub_pedigree subp;
    extract_sub_pedigree(vec({1}), ped.ref(), std::vector<double>(n + 1, 0.0), subp);
    EXPECT_EQ(subp.nsub, n);
    EXPECT_EQ(subp.iperm(1), n);
    EXPECT_EQ(subp.iperm(n), 1);
    EXPECT_TRUE(parents_first(subp.rped));
    Vec<int32_t> newid;
    int32_t count = 0;
    renumber_within_family(n, ped.ref(), newid, count);
    EXPECT_EQ(count, n);
    EXPECT_EQ(newid(1), n);
}

}  // namespace
}  // namespace quarnel
