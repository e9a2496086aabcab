// .ped line readers.
#include "genotypes/formats/plink_ped.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/units.h"

namespace quarnel {

namespace {

// Turns single lines of a .ped file into one genotype code per marker. Both public readers first
// let a shared scanner cut the line into fields and keep one character per allele, then differ in
// what they count. One counts copies of the second allele recorded in a caller's table, which it
// fills as new alleles appear, so its codes agree between lines only while the same table is
// passed on. The other keeps no memory between calls and counts the rarer allele of the line
// itself.
constexpr std::size_t ped_line_used = 400000;
constexpr std::size_t ped_line_used_minor = 100000;
constexpr char missing_allele = '0';

// Runs of separators are skipped as one, so two commas in a row do not make an empty field.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Reads the next line of `unit`, cut to `used` characters, and puts the first character of each
// of its allele fields 7 .. 6 + 2n into alleles(0 .. 2n-1). Returns -1 (no line), 1 (too few
// fields) or 0.
int32_t read_ped_alleles(int32_t unit, int32_t n, std::size_t used, std::vector<char>& alleles) {
    std::string_view line;
    if (read_text_line(unit, line, used) != iostat_ok) return -1;
    const int64_t wanted = 6 + 2 * int64_t(std::max(n, 0));
    // Marker i has its pair at 2(i-1) and 2(i-1)+1; fields 11 and 12 belong to marker 3 and go to
    // places 4 and 5. A negative n gives an empty vector.
    alleles.assign(static_cast<std::size_t>(wanted - 6), ' ');
    int64_t field = 0;
    std::size_t p = 0;
    while (field < wanted) {
        while (p < line.size() && is_separator(line[p])) ++p;
        // Also the way out for a line whose needed fields lie beyond the cut at used characters.
        if (p == line.size()) return 1;
        ++field;
        if (field > 6) alleles[static_cast<std::size_t>(field - 7)] = line[p];
        while (p < line.size() && !is_separator(line[p])) ++p;
    }
    return 0;
}

}  // namespace

void plink_read_ped_line(int32_t unit, int32_t n, ped_allele_table& table,
                         strided_ref<genotype_code> genotypes, int32_t& status) {
    std::vector<char> alleles;
    status = read_ped_alleles(unit, n, ped_line_used, alleles);
    if (status != 0) return;
    status = 4;
    for (int32_t i = 1; i <= n; ++i) {
        const char a = alleles[2 * (i - 1)];
        const char b = alleles[2 * (i - 1) + 1];
        // One missing half makes the whole genotype missing, and the other half is not entered in
        // the table.
        if (a == missing_allele || b == missing_allele) {
            genotypes(i) = 5;
            continue;
        }
        // A reference, so alleles learned here persist for later lines. Unused places must hold a
        // blank. From an empty entry, A G stores A then G and gives 1; a later G G gives 2.
        std::array<char, 2>& entry = table(i);
        int copies = 0;
        for (const char x : {a, b}) {
            if (x == entry[0]) continue;
            if (x == entry[1]) {
                ++copies;
            } else if (entry[0] == ' ') {
                entry[0] = x;
            } else if (entry[1] == ' ') {
                entry[1] = x;
                ++copies;
            } else {
                // Leaves status at 4. Genotypes and table entries of the markers before this one
                // stay written.
                return;  // a third allele
            }
        }
        genotypes(i) = static_cast<genotype_code>(copies);
    }
    status = 0;
}

void plink_read_ped_line_minor(int32_t unit, int32_t n, strided_ref<genotype_code> genotypes,
                               int32_t& status) {
    std::vector<char> alleles;
    status = read_ped_alleles(unit, n, ped_line_used_minor, alleles);
    if (status != 0) return;
    status = 2;
    for (const char x : alleles) {
        if (x == ' ') return;
    }
    status = 3;
    char t = 0, u = 0;
    int64_t count_t = 0, count_u = 0;
    for (const char x : alleles) {
        // The tally runs over the whole line, not marker by marker, so the line may hold only two
        // different alleles. The known half of a half-missing pair counts too.
        if (x == missing_allele) continue;
        if (count_t == 0 || x == t) {
            t = x;
            ++count_t;
        } else if (count_u == 0 || x == u) {
            u = x;
            ++count_u;
        } else {
            return;  // a third allele
        }
    }
    // A tie, or a line with a single allele, falls to the one met first. A A A G gives t = A with
    // 3 and u = G with 1, so G is counted and the genotypes are 0 and 1.
    const char counted = count_u > 0 && count_u < count_t ? u : t;
    for (int32_t i = 1; i <= n; ++i) {
        const char a = alleles[2 * (i - 1)];
        const char b = alleles[2 * (i - 1) + 1];
        genotype_code g = 0;
        if (a == missing_allele || b == missing_allele) {
            g = 5;
        } else if (a != b) {
            g = 1;
        } else if (a == counted) {
            g = 2;
        }
        genotypes(i) = g;
    }
    status = 0;
}

}  // namespace quarnel
