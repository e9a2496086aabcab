// Assembly helpers of the multifrontal method: every extend-add member against a plain scatter,
// the stack pops and the sorted assembly, keys, relative indices, packed copies, update scatter.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/stop.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/mf_assembly.h"

namespace quarnel {
namespace {

// Front of order 7: a = 3 pivot columns, b = 4 rows below. The update of order 5 lands on front
// rows/columns R = 2 3 5 6 7 (two in the pivot block).
constexpr int32_t a = 3, b = 4, N = a + b, m = 5;
// Ascending order matters: with k >= i, R[k - 1] >= R[i - 1], so a lower-triangle entry of the
// update stays in the lower triangle of the front and no helper has to swap row and column.
const int32_t R[m] = {2, 3, 5, 6, 7};

// No two places share a value because i stays below 10, and none is 0, so a misplaced or
// unconsumed entry shows. The quarters and halves used here are exact in binary, which lets most
// checks compare with EXPECT_EQ.
double value(int64_t k, int64_t i) { return 10.0 * k + i + 0.25; }  // update entry (k, i)

// Packed lower triangle of order n: (r, c) at (c-1)(2n-c)/2 + r - 1.
int64_t packed(int64_t r, int64_t c, int64_t n) { return (c - 1) * (2 * n - c) / 2 + r - 1; }

// Reference layout of the update: 15 values for order 5, column after column from the diagonal.
// Entry (2,2) follows the five values of column 1, at index 1 * 8 / 2 + 2 - 1 = 5.
std::vector<double> packed_update() {
    std::vector<double> S(m * (m + 1) / 2);
    for (int i = 1; i <= m; ++i) {
        for (int k = i; k <= m; ++k) S[packed(k, i, m)] = value(k, i);
    }
    return S;
}

// The front as one dense lower triangle: starting values plus the update scattered by hand.
Mat<double> expected_front(bool with_update) {
    // The strict upper triangle stays 0 here and is never compared, so members are free to leave
    // anything there.
    Mat<double> F(N, N, 0.0);
    for (int c = 1; c <= N; ++c) {
        for (int r = c; r <= N; ++r) F(r, c) = 0.5 * r - c;
    }
    if (with_update) {
        for (int i = 1; i <= m; ++i) {
            // Update entry (3,1) = 31.25 lands on front entry (R[2], R[0]) = (5,2), which started
            // at 2.5 - 2 = 0.5 and becomes 31.75.
            for (int k = i; k <= m; ++k) F(R[k - 1], R[i - 1]) += value(k, i);
        }
    }
    return F;
}

// F22 entry (r, c), 1-based within F22, in one of the layouts a member takes.
enum class f22_form { full, diagpos, panel };
// Two panels of three columns cover six columns, enough for both F22 (order 4) and the update
// (order 5); the second panel is only partly used in either case.
constexpr int32_t P22 = 3, np22 = 2;  // panel layout of F22 (and of a panel source of order 5)

// The front split as the members take it: F11 is the a x a pivot block, F21 the b x a block below
// it, both full by columns, and F22 the trailing block in the layout that form selects.
struct front {
    std::vector<double> F11, F21, F22;
    std::vector<int32_t> pos;  // diagonal places of F22's columns (packed), 1-based
    f22_form form = f22_form::full;
    // Hides the layout of F22 so that filling and reading share one code path. It needs r >= c:
    // the diagpos branch counts down from the diagonal. With pos[1] = 5, entry (4,2) is F22[5 - 1
    // + 2] = F22[6].
    double& f22(int64_t r, int64_t c) {
        if (form == f22_form::full) return F22[(c - 1) * b + r - 1];
        if (form == f22_form::diagpos) return F22[pos[c - 1] - 1 + r - c];
        return F22[panel_offset(r, c, np22, P22)];
    }
};

// Cuts the starting front, without the update, into its blocks; dense() is the inverse and must
// keep the same index arithmetic.
front make_front(f22_form form) {
    const Mat<double> F = expected_front(false);
    front f;
    // Must be set before the fill loop, since f22() picks its indexing from it.
    f.form = form;
    f.F11.assign(a * a, 0.0);
    f.F21.assign(b * a, 0.0);
    // The b * b size serves the diagpos form too, whose packed columns need only 10 of the 16
    // places.
    f.F22.assign(form == f22_form::panel ? panel_block_size(np22, P22) : b * b, 0.0);
    // Filled for every form, though only the diagpos form reads it. For b = 4 the places are 1, 5,
    // 8, 10.
    for (int c = 1; c <= b; ++c) f.pos.push_back(static_cast<int32_t>(packed(c, c, b) + 1));
    for (int c = 1; c <= N; ++c) {
        for (int r = c; r <= N; ++r) {
            if (r <= a) {
                // Since c <= r, a row within the first a also means a pivot column, so testing r
                // alone is enough for F11.
                f.F11[(c - 1) * a + r - 1] = F(r, c);
            } else if (c <= a) {
                // F21 counts its rows from a + 1: front entry (5,2) is row 2 of column 2, at index
                // 1 * 4 + 5 - 3 - 1 = 5.
                f.F21[(c - 1) * b + r - a - 1] = F(r, c);
            } else {
                f.f22(r - a, c - a) = F(r, c);
            }
        }
    }
    return f;
}

// Gathers the blocks back into one lower triangle, whatever the layout of F22, so that all members
// are compared with the same expected matrix. The parameter is not const because f22() hands out a
// writable reference.
Mat<double> dense(front& f) {
    Mat<double> F(N, N, 0.0);
    for (int c = 1; c <= N; ++c) {
        for (int r = c; r <= N; ++r) {
            F(r, c) = r <= a   ? f.F11[(c - 1) * a + r - 1]
                      : c <= a ? f.F21[(c - 1) * b + r - a - 1]
                               : f.f22(r - a, c - a);
        }
    }
    return F;
}

// Compares exactly, without a tolerance, and only for r >= c. The bounds come from Y, so X must be
// at least as large.
void expect_lower_equal(const Mat<double>& X, const Mat<double>& Y, const std::string& what) {
    for (int c = 1; c <= Y.cols(); ++c) {
        for (int r = c; r <= Y.rows(); ++r)
            EXPECT_EQ(X(r, c), Y(r, c)) << what << " " << r << "," << c;
    }
}

// The update in each source layout: packed, full, panel (np22 x P22), columns from St.
struct source {
    // St holds the 1-based start of each column in S and stays empty in every layout but "starts".
    std::vector<double> S;
    std::vector<int32_t> St;
};
// Builds the same update in the layout named by form; a name that matches no branch gives the
// packed layout. Every call returns new storage, which matters because the members overwrite their
// source.
source make_source(const std::string& form) {
    source s;
    if (form == "full") {
        // The filler -7.0 would show up in the front if a member read the upper triangle, and
        // expect_used_up looks for it again to see that the member did not write there either.
        s.S.assign(m * m, -7.0);  // the strict upper triangle is never read
        for (int i = 1; i <= m; ++i) {
            for (int k = i; k <= m; ++k) s.S[(i - 1) * m + k - 1] = value(k, i);
        }
    } else if (form == "panel") {
        s.S.assign(panel_block_size(np22, P22), 0.0);
        for (int i = 1; i <= m; ++i) {
            for (int k = i; k <= m; ++k) s.S[panel_offset(k, i, np22, P22)] = value(k, i);
        }
    } else if (form == "starts") {
        // Columns stored from their diagonal with a gap of 2 between them.
        int32_t at = 1;
        // Each start moves on by the column's length plus 2, giving 1, 8, 14, 19, 23. A member
        // that assumed packed columns would read gap values from column 2 on.
        for (int i = 1; i <= m; ++i) {
            s.St.push_back(at);
            at += m - i + 1 + 2;
        }
        // After the loop at is 26, past the last column's single value at place 23 and its gap, so
        // it is large enough as a size.
        s.S.assign(at, 0.0);
        for (int i = 1; i <= m; ++i) {
            for (int k = i; k <= m; ++k) s.S[s.St[i - 1] - 1 + k - i] = value(k, i);
        }
    } else {
        s.S = packed_update();
    }
    return s;
}

// Every value of the update's lower triangle is 0 afterwards (the gap and upper triangle of a
// full source are left).
void expect_used_up(const source& s, const std::string& form) {
    // The members set each source value to 0 as they add it. Reading back through the same index
    // formulas as make_source confirms that none was skipped.
    for (int i = 1; i <= m; ++i) {
        for (int k = i; k <= m; ++k) {
            const double v = form == "full"     ? s.S[(i - 1) * m + k - 1]
                             : form == "panel"  ? s.S[panel_offset(k, i, np22, P22)]
                             : form == "starts" ? s.S[s.St[i - 1] - 1 + k - i]
                                                : s.S[packed(k, i, m)];
            EXPECT_EQ(v, 0.0) << form << " " << k << "," << i;
        }
    }
    if (form == "full") {
        // S[m] is row 1 of column 2 in the full layout, a place of the strict upper triangle that
        // must keep its filler.
        EXPECT_EQ(s.S[m], -7.0);
    }
}

// Runs each member on its own front and source layout and compares all of them with one
// hand-scattered result, so the members agree with each other whatever storage they use.
TEST(ExtendAdd, EveryMemberEqualsTheBaseMember) {
    struct member {
        // One row per member: src goes to make_source, target to make_front, and both must match
        // what the call expects. The lambdas capture nothing, since a, b, m, R and the panel sizes
        // are namespace constants, and so convert to plain function pointers.
        const char* name;
        const char* src;
        f22_form target;
        void (*call)(front&, source&);
    };
    const member members[] = {
        {"base", "packed", f22_form::full,
         [](front& f, source& s) {
             mf_extend_add(a, b, f.F11.data(), f.F21.data(), f.F22.data(), m, R, s.S.data());
         }},
        {"split", "packed", f22_form::full,
         [](front& f, source& s) {
             mf_extend_add_split(a, b, f.F11.data(), f.F21.data(), f.F22.data(), m, R, s.S.data());
         }},
        {"split_diagpos", "packed", f22_form::diagpos,
         [](front& f, source& s) {
             mf_extend_add_split_diagpos(a, b, f.F11.data(), f.F21.data(), f.F22.data(),
                                         f.pos.data(), m, R, s.S.data());
         }},
        {"f22_diagpos", "packed", f22_form::diagpos,
         [](front& f, source& s) {
             mf_extend_add_f22_diagpos(a, b, f.F11.data(), f.F21.data(), f.F22.data(), f.pos.data(),
                                       m, R, s.S.data());
         }},
        {"f22_panel", "packed", f22_form::panel,
         [](front& f, source& s) {
             mf_extend_add_f22_panel(a, b, np22, P22, f.F11.data(), f.F21.data(), f.F22.data(), m,
                                     R, s.S.data());
         }},
        {"src_full", "full", f22_form::full,
         [](front& f, source& s) {
             mf_extend_add_src_full(a, b, f.F11.data(), f.F21.data(), f.F22.data(), m, R,
                                    s.S.data());
         }},
        {"src_panel", "panel", f22_form::full,
         [](front& f, source& s) {
             // Here np22 and P22 describe the source; F22 is full in this member.
             mf_extend_add_src_panel(a, b, f.F11.data(), f.F21.data(), f.F22.data(), np22, P22, m,
                                     R, s.S.data());
         }},
        {"src_starts", "starts", f22_form::full,
         [](front& f, source& s) {
             mf_extend_add_src_starts(a, b, f.F11.data(), f.F21.data(), f.F22.data(), m, R,
                                      s.S.data(), s.St.data());
         }},
        {"panel_panel", "panel", f22_form::panel,
         [](front& f, source& s) {
             // One pair of panel sizes describes both F22 and the source, so this member only
             // works when the two share np22 and P22, as make_front and make_source ensure.
             mf_extend_add_panel_panel(a, b, np22, P22, f.F11.data(), f.F21.data(), f.F22.data(), m,
                                       R, s.S.data());
         }},
    };
    const Mat<double> want = expected_front(true);
    for (const member& x : members) {
        // Front and source are rebuilt for each member because the call changes both.
        front f = make_front(x.target);
        source s = make_source(x.src);
        x.call(f, s);
        expect_lower_equal(dense(f), want, x.name);
        expect_used_up(s, x.src);
        // A second extend-add of the used-up source changes nothing.
        x.call(f, s);
        // The source now holds zeros in its lower triangle, so a repeated call adds 0 everywhere
        // and the front must still match exactly.
        expect_lower_equal(dense(f), want, std::string(x.name) + " again");
    }
}

// The single-target members: the whole front of order 7 in panels (np 3 of 3) or by diagonal
// places (packed), the update at rows/columns R of it.
TEST(ExtendAdd, SingleTargetMembers) {
    const Mat<double> start = expected_front(false), want = expected_front(true);
    // Three panels of three columns cover nine columns; the front of order 7 uses only the first
    // column of the last panel.
    const int32_t npT = 3, PT = 3;
    std::vector<int32_t> E;
    // Diagonal places of the packed front of order 7, 1-based: 1, 8, 14, 19, 23, 26, 28.
    for (int c = 1; c <= N; ++c) E.push_back(static_cast<int32_t>(packed(c, c, N) + 1));
    // Returns a new copy on each call, so no block below sees the update added by the one before
    // it.
    auto panel_target = [&] {
        std::vector<double> T(panel_block_size(npT, PT), 0.0);
        for (int c = 1; c <= N; ++c) {
            for (int r = c; r <= N; ++r) T[panel_offset(r, c, npT, PT)] = start(r, c);
        }
        return T;
    };
    auto diag_target = [&] {
        std::vector<double> T(N * (N + 1) / 2, 0.0);
        for (int c = 1; c <= N; ++c) {
            for (int r = c; r <= N; ++r) T[packed(r, c, N)] = start(r, c);
        }
        return T;
    };
    // Reads the target through the formula it was filled with; panel has to agree with the lambda
    // that made T.
    auto check = [&](const std::vector<double>& T, bool panel, const char* name) {
        for (int c = 1; c <= N; ++c) {
            for (int r = c; r <= N; ++r) {
                EXPECT_EQ(T[panel ? panel_offset(r, c, npT, PT) : packed(r, c, N)], want(r, c))
                    << name << " " << r << "," << c;
            }
        }
    };
    {
        auto T = panel_target();
        source s = make_source("packed");
        mf_add_packed_to_panel(npT, PT, T.data(), m, R, s.S.data());
        check(T, true, "packed_to_panel");
        expect_used_up(s, "packed");
    }
    {
        auto T = panel_target();
        source s = make_source("full");
        mf_add_full_to_panel(npT, PT, T.data(), m, R, s.S.data());
        check(T, true, "full_to_panel");
        expect_used_up(s, "full");
    }
    {
        auto T = panel_target();
        source s = make_source("panel");
        // Target and source each bring their own panel sizes: npT x PT for the front of order 7,
        // then np22 x P22 for the update. The number of panels differs (3 against 2), so the pairs
        // cannot be exchanged.
        mf_add_panel_to_panel(npT, PT, T.data(), m, np22, P22, R, s.S.data());
        check(T, true, "panel_to_panel");
        expect_used_up(s, "panel");
    }
    {
        auto T = diag_target();
        source s = make_source("packed");
        mf_add_packed_to_diagpos(T.data(), E.data(), m, R, s.S.data());
        check(T, false, "packed_to_diagpos");
        expect_used_up(s, "packed");
    }
    {
        auto T = diag_target();
        source s = make_source("starts");
        mf_add_starts_to_diagpos(T.data(), E.data(), m, R, s.S.data(), s.St.data());
        check(T, false, "starts_to_diagpos");
        expect_used_up(s, "starts");
    }
}

// A stack of three updates: record 1 for another parent (9), records 2 and 3 for the front
// (owner 7). Pops consume 3 and 2, leave 1 and return top 1; the sorted pop gives the same
// blocks to rounding; a pop whose top belongs to another parent changes nothing.
TEST(ExtendAdd, StackPopsDirectAndSorted) {
    const int32_t R2[3] = {1, 4, 6}, R3[m] = {2, 3, 5, 6, 7}, R1[2] = {1, 2};
    std::vector<int32_t> istack;
    std::vector<double> vstack;
    // Element 0 stays unused so that a record's number, which is also the value of top, indexes it
    // directly.
    std::vector<mf_record> rec(4);
    // Appends one update to both stacks, indices to istack and packed values to vstack, and notes
    // where it lies.
    auto push = [&](int k, int64_t parent, const int32_t* rel, int32_t n, double scale) {
        // Both starts are taken before anything is appended, as 1-based places. For record 2 the
        // stacks hold 2 indices and 3 values, so its indices are 3..5 and its values 4..9; record
        // 3 then gets 6..10 and 10..24.
        const int64_t i0 = static_cast<int64_t>(istack.size()) + 1;
        const int64_t v0 = static_cast<int64_t>(vstack.size()) + 1;
        istack.insert(istack.end(), rel, rel + n);
        for (int i = 1; i <= n; ++i) {
            for (int q = i; q <= n; ++q) vstack.push_back(scale * value(q, i));
        }
        rec[k] = {parent, i0, i0 + n - 1, v0, static_cast<int64_t>(vstack.size())};
    };
    // Record 1 must go first: a pop works down from the top while the parent is 7, and the record
    // of parent 9 at the bottom is what stops it.
    push(1, 9, R1, 2, 100.0);
    push(2, 7, R2, 3, 1.0);
    push(3, 7, R3, m, -0.5);
    // Both updates reach some of the same places. Front entry (6,6) starts at -3, gets 33.25 from
    // record 2 and -0.5 * 44.25 = -22.125 from record 3, and ends at 8.125.
    Mat<double> want = expected_front(false);
    for (int i = 1; i <= 3; ++i) {
        for (int q = i; q <= 3; ++q) want(R2[q - 1], R2[i - 1]) += value(q, i);
    }
    for (int i = 1; i <= m; ++i) {
        for (int q = i; q <= m; ++q) want(R3[q - 1], R3[i - 1]) += -0.5 * value(q, i);
    }
    // Kept because a pop changes vstack; the later blocks restore it from here and start from the
    // same stack.
    const std::vector<double> values = vstack;
    {
        front f = make_front(f22_form::full);
        // Passed by reference: the pop lowers it past each record it consumes.
        int64_t top = 3;
        mf_pop_front(a, b, top, rec.data(), istack.data(), vstack.data(), 7, f.F11.data(),
                     f.F21.data(), f.F22.data());
        EXPECT_EQ(top, 1);
        const Mat<double> got = dense(f);
        for (int c = 1; c <= N; ++c) {
            // The tolerance leaves each pop its own order of adding the two updates.
            for (int r = c; r <= N; ++r) EXPECT_NEAR(got(r, c), want(r, c), 1e-12) << r << "," << c;
        }
        EXPECT_EQ(vstack[0], values[0]);  // record 1 untouched
        // Starts directly at record 1, whose parent is 9. With 7 as the owner the pop must return
        // at once, leaving both the index and the front as they were.
        int64_t other = 1;
        mf_pop_front(a, b, other, rec.data(), istack.data(), vstack.data(), 7, f.F11.data(),
                     f.F21.data(), f.F22.data());
        EXPECT_EQ(other, 1);
        expect_lower_equal(dense(f), got, "other parent");
    }
    {
        // Keys beside the values, then the sorted pop.
        std::vector<int32_t> keys(vstack.size(), 0);
        vstack = values;
        // The keys sit at the same offsets as the values they belong to, so v0 addresses both
        // arrays. Record 2 fills 6 keys and record 3 fills 15; those of record 1 stay 0 because
        // that record is not popped.
        mf_signed_packed_keys(3, N, a, R2, &keys[rec[2].v0 - 1]);
        mf_signed_packed_keys(m, N, a, R3, &keys[rec[3].v0 - 1]);
        front f = make_front(f22_form::full);
        int64_t top = 3;
        // Takes no index stack: the keys already name each value's place in the front, so they
        // must be set before this call.
        mf_pop_sorted(a, b, top, rec.data(), vstack.data(), keys.data(), 7, f.F11.data(),
                      f.F21.data(), f.F22.data());
        EXPECT_EQ(top, 1);
        const Mat<double> got = dense(f);
        for (int c = 1; c <= N; ++c) {
            for (int r = c; r <= N; ++r) EXPECT_NEAR(got(r, c), want(r, c), 1e-12) << r << "," << c;
        }
    }
    {
        // The panel-target pop on the whole front held in panels.
        vstack = values;
        std::vector<double> T(panel_block_size(3, 3), 0.0);
        const Mat<double> start = expected_front(false);
        for (int c = 1; c <= N; ++c) {
            for (int r = c; r <= N; ++r) T[panel_offset(r, c, 3, 3)] = start(r, c);
        }
        int64_t top = 3;
        // The target is one block, so the pop gets the owner and the panel sizes (3 panels of 3)
        // in place of a, b and the three block pointers.
        mf_pop_to_panel(top, rec.data(), istack.data(), vstack.data(), 7, 3, 3, T.data());
        EXPECT_EQ(top, 1);
        for (int c = 1; c <= N; ++c) {
            for (int r = c; r <= N; ++r) {
                EXPECT_NEAR(T[panel_offset(r, c, 3, 3)], want(r, c), 1e-12) << r << "," << c;
            }
        }
    }
}

TEST(ExtendAdd, SortMovesValuesWithKeysAndSumsRuns) {
    std::mt19937 gen(3);
    // Only 81 different keys exist, so n = 300 is certain to hold repeated ones. Negative keys are
    // included because the signed keys of pivot-block entries are negative.
    std::uniform_int_distribution<int32_t> key(-40, 40);
    for (int n : {0, 1, 20, 21, 300}) {
        std::vector<int32_t> k(n);
        std::vector<double> v(n);
        std::multimap<int32_t, double> pairs;
        for (int i = 0; i < n; ++i) {
            k[i] = key(gen);
            // The original place can be read back from the pair: key -3 at place 7 gives -2993,
            // and -2993 + 3000 = 7. A value that ended beside another key would give a number
            // outside 0 .. n - 1.
            v[i] = 1000.0 * k[i] + i;
            pairs.insert({k[i], v[i]});
        }
        sort_keys_with_values(n, k.data(), v.data());
        EXPECT_TRUE(std::is_sorted(k.begin(), k.end())) << n;
        for (int i = 0; i < n; ++i) {
            // Each value still sits beside its own key (value = 1000 key + original place).
            EXPECT_NEAR(v[i] - 1000.0 * k[i], std::round(v[i] - 1000.0 * k[i]), 0) << n;
            EXPECT_GE(v[i] - 1000.0 * k[i], 0.0);
            EXPECT_LT(v[i] - 1000.0 * k[i], n);
        }
    }
    // Runs of one key are added once; a key beyond the front ends the assembly.
    front f = make_front(f22_form::full);
    // Taken before the assembly, as the base to which the expected sums are added.
    const Mat<double> start = dense(f);
    // (1,1) of F11 is key -1; (4,1) of F21 is key 4; (7,7) of F22 is key 28; 99 names nothing.
    const int32_t keys[6] = {-1, -1, 4, 28, 99, 99};
    // The two values of key -1 must arrive as 3.0. The front of order 7 has 28 packed places, so
    // key 99 lies beyond it and neither 100.0 may show up anywhere.
    const double vals[6] = {1.0, 2.0, 5.0, 7.0, 100.0, 100.0};
    mf_sum_sorted_pairs(a, b, f.F11.data(), f.F21.data(), f.F22.data(), 6, keys, vals);
    Mat<double> want = start;
    want(1, 1) += 3.0;
    want(4, 1) += 5.0;
    want(7, 7) += 7.0;
    expect_lower_equal(dense(f), want, "sorted pairs");
}

TEST(AssemblyKeys, PackedAndSignedKeys) {
    const int32_t V[2] = {1, 3};
    int32_t K[3];
    // V selects rows 1 and 3, giving keys for (1,1), (3,1) and (3,3). Entry (3,3) of order 4 gets
    // 10 here but 8 from the signed helper, so keys of the two numberings must not be mixed.
    mf_packed_keys(2, 4, V, K);
    EXPECT_EQ(std::vector<int32_t>(K, K + 3), (std::vector<int32_t>{1, 3, 10}));
    mf_signed_packed_keys(2, 4, 0, V, K);
    EXPECT_EQ(std::vector<int32_t>(K, K + 3), (std::vector<int32_t>{1, 3, 8}));
    // The third argument is the number of pivot columns. An entry whose row lies within them
    // belongs to the pivot block and has its key negated: with 3 all three keys are negative, with
    // 0 none, and with 1 only that of (1,1).
    mf_signed_packed_keys(2, 4, 3, V, K);
    EXPECT_EQ(std::vector<int32_t>(K, K + 3), (std::vector<int32_t>{-1, -3, -8}));
    mf_signed_packed_keys(2, 4, 1, V, K);
    EXPECT_EQ(std::vector<int32_t>(K, K + 3), (std::vector<int32_t>{-1, 3, 8}));
    int32_t IJ[12];
    // Order 1 + 2 = 3 gives six (row, column) pairs, listed column by column from the diagonal,
    // hence 12 integers.
    mf_list_lower_pairs(1, 2, IJ);
    EXPECT_EQ(std::vector<int32_t>(IJ, IJ + 12),
              (std::vector<int32_t>{1, 1, 2, 1, 3, 1, 2, 2, 3, 2, 3, 3}));
}

TEST(AssemblyKeys, RelativeIndexSearches) {
    const int32_t prows[3] = {15, 18, 20};
    const int32_t rows[3] = {11, 18, 20};
    int32_t rel[3] = {0, 0, 0};
    // The parent's columns are 10..12, followed by its rows 15, 18, 20. Row 11 is column 11 - 10 +
    // 1 = 2; rows 18 and 20 are second and third below, so 3 + 2 = 5 and 3 + 3 = 6.
    set_relative_indices1(3, rows, 10, 3, 3, prows, rel);
    EXPECT_EQ(std::vector<int32_t>(rel, rel + 3), (std::vector<int32_t>{2, 5, 6}));
    const int32_t below[2] = {18, 20};
    // This variant searches the row list alone, so 18 and 20 give their plain positions 2 and 3
    // with no offset for columns.
    set_relative_indices(2, below, 3, prows, rel);
    EXPECT_EQ(rel[0], 2);
    EXPECT_EQ(rel[1], 3);
    // m < 1: only the parent's columns are mapped; nc < 1: every row looked up.
    int32_t only[2] = {-1, -1};
    const int32_t cols[2] = {10, 12};
    set_relative_indices1(2, cols, 10, 3, 0, prows, only);
    EXPECT_EQ(only[0], 1);
    EXPECT_EQ(only[1], 3);
    set_relative_indices1(2, below, 10, 0, 3, prows, only);
    EXPECT_EQ(only[0], 2);
    EXPECT_EQ(only[1], 3);
    struct bad {
        bool first;
        const char* line;
    };
    for (const bad& x : {bad{true, "ERROR: set_relative_indices() ridx is not determined.\n"},
                         bad{false, "ERROR: set_relative_indices1() ridx is not determined.\n"}}) {
        // Row 19 falls between 18 and 20 and outside columns 10..12, so neither search can place
        // it.
        const int32_t missing[1] = {19};
        // Declared inside the loop and before the call, so each case captures just its own
        // message, which is printed before stop_error leaves the function.
        console_capture out;
        if (x.first) {
            EXPECT_THROW(set_relative_indices(1, missing, 3, prows, rel), stop_error);
        } else {
            EXPECT_THROW(set_relative_indices1(1, missing, 10, 3, 3, prows, rel), stop_error);
        }
        EXPECT_EQ(out.text(), x.line);
    }
}

// Each copy of columns f .. l into a packed triangle of order l.
TEST(AssemblyKeys, PackedCopies) {
    const int32_t l = 5, f = 2;
    const kelpo_routines rt = kelpo_routine_table();
    // Row and column can both be read from the value: entry (4,2) is 402.
    auto entry = [](int r, int c) { return 100.0 * r + c; };
    std::vector<double> A(l * l, 0.0), Pn(panel_block_size(2, 3), 0.0);
    std::vector<int32_t> St;
    std::vector<double> C;
    for (int c = 1; c <= l; ++c) {
        // Noted before the column is appended, as a 1-based place. Column lengths 5, 4, 3, 2, 1
        // plus one gap value each give starts 1, 7, 12, 16, 19.
        St.push_back(static_cast<int32_t>(C.size()) + 1);
        for (int r = c; r <= l; ++r) {
            A[(c - 1) * l + r - 1] = entry(r, c);
            Pn[panel_offset(r, c, 2, 3)] = entry(r, c);
            C.push_back(entry(r, c));
        }
        C.push_back(-1.0);  // a gap after each column
    }
    // Columns before from must still be 0, which also catches a copy that starts too early. That
    // only works if D was cleared before the call, so each copy below is preceded by an assign.
    auto check = [&](const std::vector<double>& D, int32_t from, const char* name) {
        for (int c = 1; c <= l; ++c) {
            for (int r = c; r <= l; ++r) {
                EXPECT_EQ(D[packed(r, c, l)], c >= from ? entry(r, c) : 0.0)
                    << name << " " << r << "," << c;
            }
        }
    };
    const int D_size = l * (l + 1) / 2;
    std::vector<double> D(D_size, 0.0);
    mf_trailing_to_packed(f, l, A.data(), D.data());
    check(D, f, "trailing");
    D.assign(D_size, 0.0);
    mf_copy_columns_to_packed(f, l, A.data(), D.data(), rt);
    check(D, f, "copy_columns");
    D.assign(D_size, 0.0);
    mf_panel_to_packed(f, l, 2, 3, Pn.data(), D.data());
    check(D, f, "panel");
    D.assign(D_size, 0.0);
    mf_copy_selected_to_packed(f, l, C.data(), St.data(), D.data(), rt);
    check(D, f, "copy_selected");
    D.assign(D_size, 0.0);
    // Works on a copy because this helper clears the columns it moves, while C is the common
    // input.
    std::vector<double> C2 = C;
    mf_columns_to_packed(f, l, C2.data(), St.data(), D.data());
    check(D, f, "columns");
    for (int c = f; c <= l; ++c) EXPECT_EQ(C2[St[c - 1] - 1], 0.0);
    // Column 1 lies before f, so it must be neither copied nor cleared and keeps its 101.
    EXPECT_EQ(C2[St[0] - 1], entry(1, 1));
    D.assign(D_size, 0.0);
    std::vector<double> A2 = A;
    // Takes no first column: the whole triangle is moved, hence the check from column 1, and the
    // source is cleared as it goes, hence the copy A2.
    mf_full_to_packed(l, A2.data(), D.data());
    check(D, 1, "full");
    for (int c = 1; c <= l; ++c) EXPECT_EQ(A2[(c - 1) * l + c - 1], 0.0);
    // l < f or n < 1 changes nothing.
    D.assign(D_size, 0.0);
    // Asks for columns 4 .. 3, an empty range; the call after it has order 0. D must stay all zero
    // after both.
    mf_trailing_to_packed(4, 3, A.data(), D.data());
    mf_full_to_packed(0, A.data(), D.data());
    EXPECT_EQ(D, std::vector<double>(D_size, 0.0));
}

// Scatter into an ancestor with q = 3 columns and r = 4 rows below, against a plain scatter on
// the dense order-7 front, in every form; the update's lower triangle ends 0.
TEST(AssembleUpdate, EveryFormAgainstAPlainScatter) {
    // The same split as a and b, so the expected front of the extend-add tests serves here too.
    const int32_t q = 3, r = 4, e = m;
    const int32_t* rel = R;
    const Mat<double> start = expected_front(false), want = expected_front(true);
    for (int form = 0; form < 5; ++form) {
        // Forms 0 to 3 combine a full or column-start source with a full or packed third block: 1
        // and 3 take the column-start source, 2 and 3 the packed block. Form 4 is the single
        // target with a full source.
        const bool packed_src = form == 1 || form == 3;
        source s = make_source(packed_src ? "starts" : "full");
        std::vector<double> T1, T2(r * q, 0.0), T3;
        std::vector<int32_t> cp1, cp3;
        Mat<double> got(N, N, 0.0);
        if (form == 4) {
            // single with pointers: the whole front packed by columns.
            T1.assign(N * (N + 1) / 2, 0.0);
            for (int c = 1; c <= N; ++c) {
                cp1.push_back(static_cast<int32_t>(packed(c, c, N) + 1));
                for (int rr = c; rr <= N; ++rr) T1[packed(rr, c, N)] = start(rr, c);
            }
            // With one target only T1 and its column places are passed; the pointers for the other
            // two blocks and the source's column starts are null.
            assemble_update_matrix(true, true, false, false, q, r, T1.data(), nullptr, nullptr,
                                   cp1.data(), nullptr, e, s.S.data(), rel, nullptr);
            for (int c = 1; c <= N; ++c) {
                for (int rr = c; rr <= N; ++rr) got(rr, c) = T1[packed(rr, c, N)];
            }
        } else {
            const bool packed3 = form >= 2;
            T1.assign(q * q, 0.0);
            T3.assign(packed3 ? r * (r + 1) / 2 : r * r, 0.0);
            for (int c = 1; c <= r; ++c) cp3.push_back(static_cast<int32_t>(packed(c, c, r) + 1));
            // Returns a reference so that the same lambda serves the fill before the call and the
            // read after it.
            auto t3 = [&](int rr, int c) -> double& {
                return packed3 ? T3[packed(rr, c, r)] : T3[(c - 1) * r + rr - 1];
            };
            for (int c = 1; c <= N; ++c) {
                for (int rr = c; rr <= N; ++rr) {
                    // All three branches are lvalues of type double, so x binds to the chosen
                    // element itself and the assignment writes into T1, T2 or T3.
                    double& x = rr <= q  ? T1[(c - 1) * q + rr - 1]
                                : c <= q ? T2[(c - 1) * r + rr - q - 1]
                                         : t3(rr - q, c - q);
                    x = start(rr, c);
                }
            }
            assemble_update_matrix(false, false, packed3, packed_src, q, r, T1.data(), T2.data(),
                                   T3.data(), nullptr, cp3.data(), e, s.S.data(), rel,
                                   packed_src ? s.St.data() : nullptr);
            for (int c = 1; c <= N; ++c) {
                for (int rr = c; rr <= N; ++rr) {
                    // Must mirror the fill above index for index, or a correct scatter would be
                    // reported as wrong.
                    got(rr, c) = rr <= q  ? T1[(c - 1) * q + rr - 1]
                                 : c <= q ? T2[(c - 1) * r + rr - q - 1]
                                          : t3(rr - q, c - q);
                }
            }
        }
        expect_lower_equal(got, want, "form " + std::to_string(form));
        expect_used_up(s, packed_src ? "starts" : "full");
    }
}

TEST(AssembleUpdate, SupernodeShapes) {
    // One entry more than there are supernodes: the last closes the final range. Supernode 1 has
    // columns 1..3, so 4 - 1 = 3, and supernode 2 has 6 - 4 = 2.
    Vec<int32_t> snode(3);
    snode(1) = 1, snode(2) = 4, snode(3) = 6;
    Vec<int64_t> XBSUB(3);
    // Equal neighbours mean no rows below: supernode 1 has 3 - 1 = 2 and supernode 2 has 3 - 3 =
    // 0.
    XBSUB(1) = 1, XBSUB(2) = 3, XBSUB(3) = 3;
    // The struct keyword names the type even where a function called supernode_shape is visible as
    // well.
    Vec<struct supernode_shape> shapes(2);
    set_supernode_shapes(2, snode, XBSUB, shapes);
    EXPECT_EQ(shapes(1).ncol, 3);
    EXPECT_EQ(shapes(1).nrow, 2);
    EXPECT_EQ(shapes(2).ncol, 2);
    EXPECT_EQ(shapes(2).nrow, 0);
}

}  // namespace
}  // namespace quarnel
