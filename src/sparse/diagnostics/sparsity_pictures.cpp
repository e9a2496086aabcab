// Sparsity pictures: the counting pass of the cell map, the XBM bitmap and the XPM-layout
// density and group pictures; one template over the width of the row pointers.
#include "sparse/diagnostics/sparsity_pictures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/units.h"

namespace quarnel {

// Draws the pattern of a symmetric sparse matrix as an m by m picture in which each cell stands
// for a block of matrix positions. The size and order fix the scale, one pass over the stored
// entries adds to counters kept for the upper triangle of cells, and the writers then read each
// cell back by (row, column), so mirrored cells show the same count. The bitmap asks only whether
// a count is positive, the density picture compares it with the cell's capacity, and the group
// picture keeps one set of counters per group. The index returned here is 1-based: for m = 4, cell
// (2, 3) gives 3 + (8 - 2) * 1 / 2 = 6.
int64_t packed_cell_index(int64_t i, int64_t j, int64_t m) {
    if (i < 1 || i > m || j < 1 || j > m) return 0;
    const int64_t lo = std::min(i, j);
    const int64_t hi = std::max(i, j);
    return hi + (2 * m - lo) * (lo - 1) / 2;
}

namespace {

// Scale shared by the counting pass and the writers: neq equations, m picture rows, d matrix rows
// per picture row. Both must use the same map, or counts land in other cells than those drawn.
struct cell_map {
    int64_t neq = 0, m = 0, d = 0;
    int64_t cells = 0;  // m(m+1)/2
    // Rounds x / d up without forming x + d - 1; with d = 3, positions 1 to 3 give 1 and position
    // 4 gives 2.
    int64_t coord(int64_t x) const { return x / d + (x % d > 0 ? 1 : 0); }
    // Matrix rows in picture row K (0 or less beyond the rows the matrix fills).
    int64_t rows_in(int64_t K) const { return std::min(neq - d * (K - 1), d); }
};

// Needs size and neq of at least 1, since both m and d serve as divisors; the writers return
// before calling it otherwise. For size 4 and neq 10, m = 4 and d = 3, so picture rows 1 to 3
// cover three matrix rows each and row 4 covers one.
cell_map make_map(int32_t size, int32_t neq) {
    cell_map c;
    c.neq = neq;
    c.m = std::min(size, neq);
    c.d = c.neq / c.m + (c.neq % c.m != 0 ? 1 : 0);
    c.cells = c.m * (c.m + 1) / 2;
    return c;
}

// Calls add(cell position, k) for every stored entry k that has a cell.
template <class P, class F>
void count_pass(const cell_map& c, const Vec<P>& ia, const Vec<int32_t>& ja,
                const Vec<int32_t>* perm, F add) {
    // The range is tested before perm is read, so perm is never indexed outside 1..neq, and again
    // afterwards because perm itself may hold an outside value. The result 0 marks a position
    // without a cell.
    auto place = [&](int64_t x) -> int64_t {
        if (x < 1 || x > c.neq) return 0;
        if (perm) x = (*perm)(x);
        return x >= 1 && x <= c.neq ? x : 0;
    };
    for (int64_t i = 1; i <= c.neq; ++i) {
        const int64_t r = place(i);
        for (P k = ia(i); k < ia(i + 1); ++k) {
            const int64_t s = place(ja(k));
            if (r == 0 || s == 0) continue;  // no cell for this entry
            // Taking min and max after the permutation folds both triangles onto the upper one, as
            // perm can move an entry across the diagonal.
            const int64_t I = c.coord(std::min(r, s));
            const int64_t J = c.coord(std::max(r, s));
            add(packed_cell_index(J, I, c.m), k);
        }
    }
}

template <class P>
void write_xbm(int32_t unit, int32_t size, int32_t neq, const Vec<P>& ia, const Vec<int32_t>& ja,
               const Vec<int32_t>* perm) {
    if (size < 1 || neq < 1) return;
    const cell_map c = make_map(size, neq);
    // Positions start at 1, so the vector has one slot more than there are cells; slot 0 stays
    // zero.
    std::vector<int64_t> count(static_cast<std::size_t>(c.cells) + 1, 0);
    count_pass(c, ia, ja, perm, [&](int64_t pos, P) { ++count[static_cast<std::size_t>(pos)]; });
    write_line(unit, "#define sparse_width " + fmt_I(c.m, 10));
    write_line(unit, "#define sparse_height" + fmt_I(c.m, 10));
    write_line(unit, "static unsigned sparse_bits[] = {");
    // Eight pixels go into a value, rounded up: m = 10 needs 2 values per row, and the last one
    // has only its two lowest bits in use.
    const int64_t per_row = (c.m + 7) / 8;
    std::string line;
    for (int64_t I = 1; I <= c.m; ++I) {
        for (int64_t v = 1; v <= per_row; ++v) {
            unsigned byte = 0;
            for (int b = 0; b < 8; ++b) {
                // Picture column of bit b in value v: v = 2 and b = 1 give column 10. The test
                // against m leaves the padding bits at 0.
                const int64_t C = 8 * (v - 1) + 1 + b;
                if (C <= c.m && count[static_cast<std::size_t>(packed_cell_index(I, C, c.m))] > 0)
                    byte |= 1u << b;
            }
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            line += hex;
            if (I < c.m || v < per_row) line += ",";
            // A row's first line holds 11 values, each further line 10.
            if (v >= 11 && (v - 11) % 10 == 0) {
                write_line(unit, line);
                line.clear();
            }
        }
        write_line(unit, line);
        line.clear();
    }
    write_line(unit, "};");
}

// Symbol s is drawn in colour s of the chosen palette, so the order here and in each palette must
// agree: blank, empty cell, digits 0 to 9, then '*'.
constexpr std::array<char, 13> symbols = {' ', '-', '0', '1', '2', '3', '4',
                                          '5', '6', '7', '8', '9', '*'};
using palette = std::array<const char*, 13>;
constexpr palette scheme1 = {"#ffffff", "#ffffff", "#777777", "#777777", "#777777",
                             "#777777", "#777777", "#777777", "#333333", "#333333",
                             "#333333", "#333333", "#000000"};
constexpr palette scheme2 = {"#ffffff", "#ffffff", "#eeeeee", "#bbbbbb", "#999999",
                             "#777777", "#666666", "#555555", "#444444", "#333333",
                             "#222222", "#111111", "#000000"};
constexpr palette scheme3 = {"#ffffff", "#ffffff", "#eaeff9", "#d3def1", "#a3bce2",
                             "#88abda", "#6c9bd2", "#187fc4", "#0068b7", "#0062ac",
                             "#004077", "#003567", "#000000"};
constexpr palette scheme_other = {"#ffffff", "#ffffff", "#000000", "#000000", "#000000",
                                  "#000000", "#000000", "#000000", "#000000", "#000000",
                                  "#000000", "#000000", "#000000"};
constexpr palette group_default = {"#ffffff", "#000000", "#999999", "#333333", "#0000ff",
                                   "#0000ff", "#0000ff", "#0000ff", "#0000ff", "#0000ff",
                                   "#0000ff", "#0000ff", "#ff0000"};

// Scheme 4 or none means the group palette for a group picture but the plain black one for
// density; other unlisted numbers give the black one for both. The reference is to a constant at
// namespace scope, so it stays valid.
const palette& choose_palette(std::optional<int32_t> scheme, bool group) {
    if (group && (!scheme || *scheme == 4)) return group_default;
    if (scheme && *scheme == 1) return scheme1;
    if (scheme && *scheme == 2) return scheme2;
    if (scheme && *scheme == 3) return scheme3;
    return scheme_other;
}

// Header, values line, colour lines, the m rows of symbol(I, J), closing line.
template <class S>
void write_xpm(int32_t unit, const char* name, const cell_map& c, const palette& colours,
               bool lower_only, S symbol) {
    write_line(unit, std::string("static char ") + name + "[] = {");
    write_line(unit, "\"" + fmt_I(c.m, 10) + fmt_I(c.m, 10) + fmt_I(13, 10) + fmt_I(1, 10) + "\",");
    for (std::size_t s = 0; s < symbols.size(); ++s)
        write_line(unit, std::string("\"") + symbols[s] + " c " + colours[s] + "\",");
    std::string row;
    for (int64_t I = 1; I <= c.m; ++I) {
        row.assign(1, '"');
        // The symbol function is not called for cells blanked by lower_only.
        for (int64_t J = 1; J <= c.m; ++J) row.push_back(lower_only && J > I ? ' ' : symbol(I, J));
        row += "\",";
        write_line(unit, row);
    }
    write_line(unit, "};");
}

template <class P>
void write_density(int32_t unit, int32_t size, int32_t neq, const Vec<P>& ia,
                   const Vec<int32_t>& ja, const Vec<int32_t>* perm, std::optional<int32_t> scheme,
                   bool lower_only) {
    const palette& colours = choose_palette(scheme, false);
    if (size < 1 || neq < 1) return;
    const cell_map c = make_map(size, neq);
    std::vector<int64_t> count(static_cast<std::size_t>(c.cells) + 1, 0);
    count_pass(c, ia, ja, perm, [&](int64_t pos, P) { ++count[static_cast<std::size_t>(pos)]; });
    write_xpm(unit, "sparse_density", c, colours, lower_only, [&](int64_t I, int64_t J) {
        const int64_t E = count[static_cast<std::size_t>(packed_cell_index(I, J, c.m))];
        // Tested before the capacity is worked out, because picture rows past the end of the
        // matrix have none: with size 6 and neq 9, d = 2 and rows_in(6) = -1.
        if (E == 0) return '-';
        const int64_t DI = c.rows_in(I);
        // A diagonal cell can hold only a triangle of distinct entries, as (i, j) and (j, i) are
        // one entry here. With d = 3 a full diagonal cell has 6 and any other 9.
        const int64_t C = I == J ? DI * (DI + 1) / 2 : DI * c.rows_in(J);
        // The count can exceed the capacity when entries are repeated or both triangles are
        // stored; stopping here keeps the digit below within 0 to 9. For E = 4 and C = 9 the ratio
        // 0.444 gives '4'.
        if (E >= C) return '*';
        const auto digit = static_cast<int>(static_cast<double>(E) / static_cast<double>(C) * 10.0);
        return static_cast<char>('0' + digit);
    });
}

template <class P>
void write_group(int32_t unit, int32_t size, int32_t neq, const Vec<P>& ia, const Vec<int32_t>& ja,
                 int32_t ngroups, const Vec<int32_t>& group, const Vec<int32_t>* perm,
                 std::optional<int32_t> scheme, bool lower_only) {
    const palette& colours = choose_palette(scheme, true);
    if (size < 1 || ngroups < 1 || neq < 1) return;
    const cell_map c = make_map(size, neq);
    // One column of cell counters per group.
    const auto cells = static_cast<std::size_t>(c.cells) + 1;
    // Group g owns the stretch of counters starting at (g - 1) * cells, so memory grows with
    // ngroups times the number of cells.
    std::vector<int64_t> count(cells * static_cast<std::size_t>(ngroups), 0);
    count_pass(c, ia, ja, perm, [&](int64_t pos, P k) {
        // group is indexed by the entry's place k in ja, not by equation. Entries whose group lies
        // outside 1..ngroups are dropped, and a cell holding only such entries is drawn as empty.
        const int32_t g = group(k);
        if (g >= 1 && g <= ngroups)
            ++count[static_cast<std::size_t>(g - 1) * cells + static_cast<std::size_t>(pos)];
    });
    write_xpm(unit, "sparse_group", c, colours, lower_only, [&](int64_t I, int64_t J) {
        const auto pos = static_cast<std::size_t>(packed_cell_index(I, J, c.m));
        int32_t best = 0;
        int32_t best_count = 0;
        int64_t sum = 0;
        for (int32_t g = 1; g <= ngroups; ++g) {
            // A cell holds fewer than 2^31 entries of any one group.
            const auto n =
                static_cast<int32_t>(count[static_cast<std::size_t>(g - 1) * cells + pos]);
            sum += n;
            // The strict comparison keeps the smallest group on a tie: counts 2, 5, 5 choose group
            // 2. Group 1 is taken first even with count 0, which is why emptiness is decided by
            // sum and not by best.
            if (best == 0 || n > best_count) {
                best = g;
                best_count = n;
            }
        }
        if (sum == 0) return '-';
        return best >= 10 ? '*' : static_cast<char>('0' + best);
    });
}

}  // namespace

void kelpo_write_pattern_xbm(int32_t unit, int32_t size, int32_t neq, const Vec<int32_t>& ia,
                             const Vec<int32_t>& ja, const Vec<int32_t>* perm) {
    write_xbm(unit, size, neq, ia, ja, perm);
}
void kelpo_write_pattern_xbm_ia8(int32_t unit, int32_t size, int32_t neq, const Vec<int64_t>& ia,
                                 const Vec<int32_t>& ja, const Vec<int32_t>* perm) {
    write_xbm(unit, size, neq, ia, ja, perm);
}
void kelpo_write_density_xpm(int32_t unit, int32_t size, int32_t neq, const Vec<int32_t>& ia,
                             const Vec<int32_t>& ja, const Vec<int32_t>* perm,
                             std::optional<int32_t> scheme, bool lower_only) {
    write_density(unit, size, neq, ia, ja, perm, scheme, lower_only);
}
void kelpo_write_density_xpm_ia8(int32_t unit, int32_t size, int32_t neq, const Vec<int64_t>& ia,
                                 const Vec<int32_t>& ja, const Vec<int32_t>* perm,
                                 std::optional<int32_t> scheme, bool lower_only) {
    write_density(unit, size, neq, ia, ja, perm, scheme, lower_only);
}
void kelpo_write_group_xpm(int32_t unit, int32_t size, int32_t neq, const Vec<int32_t>& ia,
                           const Vec<int32_t>& ja, int32_t ngroups, const Vec<int32_t>& group,
                           const Vec<int32_t>* perm, std::optional<int32_t> scheme,
                           bool lower_only) {
    write_group(unit, size, neq, ia, ja, ngroups, group, perm, scheme, lower_only);
}
void kelpo_write_group_xpm_ia8(int32_t unit, int32_t size, int32_t neq, const Vec<int64_t>& ia,
                               const Vec<int32_t>& ja, int32_t ngroups, const Vec<int32_t>& group,
                               const Vec<int32_t>* perm, std::optional<int32_t> scheme,
                               bool lower_only) {
    write_group(unit, size, neq, ia, ja, ngroups, group, perm, scheme, lower_only);
}

}  // namespace quarnel
