// The text genotype file: layout check, read formats, the direct code-line reader, code checks.
#include "genomic/gmatrix/snp_layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {
// The code check's line.
constexpr const char* bad_codes_line = " Genotypes should only contain 0, 1, 2 and 5";

// Widest column in which the genotype string may start, and the first search window's end.
constexpr int32_t column_limit = 250;

// First-line memory and switches of one layout pass.
struct layout_pass {
    bool checked = true;  // identifier, separator and start checks (off for the _2 twin)
    // Stays true until a line has been recorded as the reference; the caution block and the
    // switching off of options also depend on it, so it is cleared only after them.
    bool first = true;
    // Column (1-based) and marker count of the first line read after the skipped ones. Later lines
    // are compared with them, and both wrong-format reports print them.
    int32_t first_column = 0;
    int32_t first_count = 0;
};

// 1-based searches in a line as the layout sees it: the line's first maxsnp characters followed
// by blanks up to column maxsnp. `buf` holds those characters; a search whose range passes the
// end of `buf` meets the blanks there. 0 when not found.
int32_t find_first(std::string_view buf, int32_t from, int32_t to, char c) {
    const int32_t len = static_cast<int32_t>(buf.size());
    from = std::max(from, 1);
    if (from > to) return 0;
    const int32_t last = std::min(to, len);
    if (from <= last) {
        const void* p = std::memchr(buf.data() + from - 1, c, static_cast<size_t>(last - from + 1));
        if (p) return static_cast<int32_t>(static_cast<const char*>(p) - buf.data()) + 1;
    }
    // No blank among the stored characters, but the range runs into the padding, so the answer is
    // its first column in range: with 8 characters held, from 3 and to 20, it is 9; with from 12
    // it is 12.
    if (c == ' ' && to > len) return std::max(from, len + 1);
    return 0;
}
int32_t find_first_not(std::string_view buf, int32_t from, int32_t to, char c) {
    const int32_t last = std::min(to, static_cast<int32_t>(buf.size()));
    for (int32_t k = std::max(from, 1); k <= last; ++k)
        if (buf[static_cast<size_t>(k - 1)] != c) return k;
    return 0;  // callers search within the line's non-blank length only
}
int32_t find_last(std::string_view buf, int32_t from, int32_t to, char c) {
    const int32_t len = static_cast<int32_t>(buf.size());
    from = std::max(from, 1);
    // When the range passes the stored characters its last column is padding, so a backward search
    // for a blank ends at once at `to`.
    if (c == ' ' && to > len && from <= to) return to;
    const int32_t last = std::min(to, len);
    if (from > last) return 0;
    // memrchr is a GNU extension of the C library, not standard C++, so a port to another platform
    // needs a replacement that scans backwards.
    const void* p = memrchr(buf.data() + from - 1, c, static_cast<size_t>(last - from + 1));
    return p ? static_cast<int32_t>(static_cast<const char*>(p) - buf.data()) + 1 : 0;
}

void print_layout_advice() {
    console_line("");
    console_line(
        "The format should be fixed-width. The second field (genotype sequence) must start");
    console_line(
        "at the same position in different lines. The fields must be separated with at least");
    console_line("one space character. See the following examples.");
    console_line("(Example for integer genotypes)");
    console_line(" HOL001   121112120001121122020112122010202121010100022002021");
    console_line(" 804B     121202011100121121200010200120202220111200011002010");
    console_line("  WW9     212202021000022111111111201001110001111200020200211");
    console_line("(Example for real genotypes)");
    console_line(" HOL001   2.001.000.002.002.001.000.000.000.002.001.001.00");
    console_line(" 804B     0.002.000.002.000.002.000.002.001.001.000.000.00");
    console_line("  WW9     1.001.000.001.002.001.001.002.000.002.002.001.00");
    console_line("");
}

[[noreturn]] void wrong_format(const layout_pass& s, int64_t n, int32_t column, int32_t count) {
    console_line("Genotype file with wrong format !!!");
    console_line(" First gentoype SNP pos is: " + std::to_string(s.first_column) +
                 " numbers of SNP: " + std::to_string(s.first_count));
    console_line(" SNP pos at genotype: " + std::to_string(n) + " is: " + std::to_string(column) +
                 " numbers of SNP: " + std::to_string(count));
    print_layout_advice();
    stop();
}

// A genotype string that starts where the marker-column search cannot reach: the column the
// rule would give is not the string's, so the run stops instead of reading shifted genotypes.
[[noreturn]] void beyond_column_limit(int64_t n, int32_t start) {
    console_line("Genotype file with wrong format !!!");
    console_line(" SNP pos at genotype: " + std::to_string(n) + " is: " + std::to_string(start) +
                 " and should be at most: " + std::to_string(column_limit + 1));
    print_layout_advice();
    stop();
}

// Takes the column of the first dot in the genotype string and the distance between its first two
// dots. It only writes the notice; layout_check itself changes the options right after the call.
void caution_real(int32_t first_dot, int32_t w2) {
    list_write();
    list_write("*--------------------------------------------------------------------*");
    list_write("* CAUTION Real values for SNP content were found - Under Testing !!! *");
    list_write("*--------------------------------------------------------------------*");
    list_write(" Default assumption len of decimal part: 2  (Fx.2)");
    list_write(" First ", "\"dot\"", " and total len", first_dot, w2);
    list_write();
    list_write("   QC turn off for Parent-Progeny conflicts and HWE !!!");
}

// Derives a marker column and a marker count from every line by searching for blanks and dots,
// then holds each line to the first one. `s` is taken by value, so each call starts with an empty
// first-line memory.
void layout_check(int32_t unit, int32_t& markers, int32_t* column, int32_t* width,
                  std::optional<int32_t> skip, bool no_compare, layout_pass s,
                  genomic_module_state& g) {
    const int32_t maxsnp = std::max<int32_t>(1, g.opt.maxsnp);
    std::string_view line;
    if (s.checked) g.data.real_genotypes = false;
    rewind_unit(unit);
    if (skip) {
        for (int32_t k = 0; k < *skip; ++k) {
            if (read_text_line(unit, line, 0) != iostat_ok) break;
        }
    }
    int64_t n = 0;
    int32_t col = 0;
    int32_t count = 0;
    // A line is read as a buffer of maxsnp characters holds it; the rest is not kept.
    while (read_text_line(unit, line, static_cast<size_t>(maxsnp)) == iostat_ok) {
        // n starts after the skipped lines, so the line numbers in the reports count from there
        // and not from the top of the file.
        ++n;
        // The line as a buffer of maxsnp characters would hold it: cut there, blanks after.
        const std::string_view buf = line.substr(0, static_cast<size_t>(maxsnp));
        // u is the last non-blank column. Searches bounded by u stay inside the text, while those
        // bounded by maxsnp may run into the padding.
        const int32_t u = static_cast<int32_t>(len_trim(buf));
        int32_t start = 0;
        if (s.checked) {
            // w is the identifier's first column. It is 0 on a blank line, and equal to u when the
            // line holds one character only, which leaves no room for a second field.
            const int32_t w = find_first_not(buf, 1, u, ' ');
            if (w == 0 || w == u) {
                list_write("Error: no animal ID found at line", n);
                list_write("The file may contain an empty line. Chack the file and remove it.");
                stop();
            }
            // The first blank after the identifier begins ends it; 0 means that the text runs to
            // the end of the line as one piece, as happens when a tab separates the fields.
            const int32_t d = find_first(buf, w, u, ' ');
            if (d == 0) {
                list_write("Error: no delimiter spaces found at line", n);
                list_write(
                    "The file must contain 2 fields and they are separated with at least one "
                    "space.");
                list_write("Tab character is not allowed as a separator. Replace it with a space.");
                stop();
            }
            start = find_first_not(buf, d, u, ' ');
            if (start == 0) {
                list_write("Error: no genotypes found at line", n);
                stop();
            }
        }
        // The checked pass looks for a dot only from the genotype string on, so an identifier such
        // as "A.1" does not by itself make the line real.
        const int32_t f = find_first(buf, s.checked ? start : 1, u, '.');
        if (f == 0) {
            // Integer line: the first marker follows the last blank within the first 250 columns.
            // With " HOL001   1211..." the blanks end at column 10, so col is 11.
            const int32_t b = find_last(buf, 1, std::min(u, column_limit), ' ');
            // A string starting at column 251 still works, since the blank at 250 gives col 251.
            // One starting at 260 would also give 251, nine columns early, so the run stops here.
            if (s.checked && start > b + 1) beyond_column_limit(n, start);
            col = b + 1;
            // The blank after the string may be padding. For 50 digits from column 11 it is at 61,
            // and 61 - 11 = 50. A string that fills the buffer up to maxsnp has no blank after it
            // and gets the count -1, on which build_snp_read_format stops.
            const int32_t blank = find_first(buf, col, maxsnp, ' ');
            count = blank == 0 ? -1 : blank - col;
        } else {
            // The field width is the distance between two neighbouring dots, so a line with a
            // single dot cannot be measured and ends the run.
            const int32_t f2 = find_first(buf, f + 1, u, '.');
            if (f2 == 0) {
                list_write("Error reading SNP file. ", "\".\"",
                           " was found but not real SNPs at line", n);
                stop();
            }
            const int32_t w2 = f2 - f;
            g.data.real_genotypes = true;
            if (width) *width = w2;
            const int32_t first_dot = find_first(buf, 1, std::min(u, column_limit), '.');
            // start + w2 - 3 is where the first dot lies when a field of width 4 begins at start:
            // start + 1. The dot search just above ends at column 250, so a string whose dot falls
            // later is refused.
            if (s.checked && start + w2 - 3 > column_limit) beyond_column_limit(n, start);
            // Steps back from the dot to the start of its field, given two decimals: with the dot
            // at column 12 and width 4, col = 12 - 4 + 3 = 11. A wider field takes its leading
            // blanks in with it.
            col = first_dot - w2 + 3;
            // The count comes from the last dot, which lacks the two decimals after it; adding 2
            // completes the last field. Three markers of width 4 from column 11 have dots at 12,
            // 16 and 20, so t = 10 and (10 + 2) / 4 = 3.
            const int32_t last = find_last(buf, std::max(1, col), maxsnp, '.');
            const int32_t t = last - col + 1;
            count = (t + 2) / w2;
            if (s.first && s.checked) {
                caution_real(f, w2);
                g.opt.verify_parentage = 0;
                g.opt.hwe = false;
            }
        }
        // The first line becomes the reference before the comparison below, so it always agrees
        // with itself.
        if (s.first) {
            s.first_column = col;
            s.first_count = count;
            s.first = false;
        }
        // Both values must match: an equal count at a shifted column would make one read format
        // split the lines differently. The checked pass adds the layout advice to its report.
        if (!no_compare && (col != s.first_column || count != s.first_count)) {
            if (s.checked) wrong_format(s, n, col, count);
            console_line("Genotype file with wrong format or different numbers of SNP !!!");
            console_line(" First gentoype SNP pos is: " + std::to_string(s.first_column) +
                         " numbers of SNP: " + std::to_string(s.first_count));
            console_line(" SNP pos at genotype: " + std::to_string(n) + " is: " +
                         std::to_string(col) + " numbers of SNP: " + std::to_string(count));
            stop();
        }
    }
    // count and col are those of the last line read. They equal the first line's when lines are
    // compared; with no_compare the last line alone decides. A file with no lines gives 0 markers
    // and column 0.
    markers = n == 0 ? 0 : count;
    if (column) *column = col;
    rewind_unit(unit);
}

std::string format_text(const std::string& s) { return fit(s, 50); }

}  // namespace

void check_snp_file_format(int32_t unit, int32_t& markers, int32_t* column, int32_t* width,
                           std::optional<int32_t> skip, bool no_compare, genomic_module_state& g) {
    layout_check(unit, markers, column, width, skip, no_compare, layout_pass{}, g);
}

void check_snp_file_format_2(int32_t unit, int32_t& markers, int32_t* column, int32_t* width,
                             std::optional<int32_t> skip, bool no_compare,
                             genomic_module_state& g) {
    layout_pass s;
    s.checked = false;
    layout_check(unit, markers, column, width, skip, no_compare, s, g);
}

// The characters before the first marker number column - 1. For column 11 and a maxsnp of 1000 the
// first three formats are "(10x,1000i1)", "(a10,1000i1)" and "(a10)"; width 4 adds
// "(10x,1000f4.2)" and its companions.
void build_snp_read_format(int32_t column, snp_read_formats& formats, std::optional<int32_t> width,
                           const genomic_module_state& g, std::optional<int32_t> markers) {
    const std::string c1 = std::to_string(column - 1);
    const std::string m = std::to_string(g.opt.maxsnp);
    formats[0] = format_text("(" + c1 + "x," + m + "i1)");
    formats[1] = format_text("(a" + c1 + "," + m + "i1)");
    formats[2] = format_text("(a" + c1 + ")");
    if (width) {
        const std::string w = std::to_string(*width);
        formats[3] = format_text("(" + c1 + "x," + m + "f" + w + ".2)");
        formats[4] = format_text("(a" + c1 + "," + m + "f" + w + ".2)");
        formats[5] = format_text("(a" + c1 + ")");
    }
    // The repeat count in the formats is maxsnp, not this count, which serves only for the stop
    // and the printed summary.
    const int32_t count = markers ? *markers : g.data.n_markers;
    if (count == -1) {
        console_line("Number of SNPs greater than \"maxsnp\": " + std::to_string(g.opt.maxsnp) +
                     ", or error in reading SNP file");
        stop();
    }
    console_line("    Column position in file for the first marker: " + std::to_string(column));
    // With real genotypes the caller must pass width, because formats[3] is filled only then.
    console_line("    Format to read SNP file: " +
                 (g.data.real_genotypes ? formats[3] : formats[0]));
    console_line("    Number of SNPs: " + std::to_string(count));
}

namespace {
// One code line into T codes. The usual line is all digits: it is converted in one pass that
// the compiler vectorises, with a flag for any other character; only a line with such a
// character goes through the character-by-character rules.
template <class T>
int code_line(std::string_view line, int32_t skip, T* codes, int32_t n) {
    const int64_t len = static_cast<int64_t>(line.size());
    // avail is the number of codes the line really holds: for 30 characters, skip 10 and n 25 it
    // is 20, and the last five codes are zeroed at the end. It is 0 when the line is no longer
    // than skip, and the pointer below is then not moved past the line.
    const int64_t avail = std::clamp<int64_t>(len - skip, 0, std::max<int32_t>(n, 0));
    const unsigned char* c =
        reinterpret_cast<const unsigned char*>(line.data()) + (avail > 0 ? skip : 0);
    unsigned char other = 0;
    for (int64_t k = 0; k < avail; ++k) {
        // The subtraction wraps within one byte, so a character below '0' becomes a large value (a
        // blank gives 240) and the single test d > 9 catches everything that is not a digit.
        const unsigned char d = static_cast<unsigned char>(c[k] - '0');
        other |= static_cast<unsigned char>(d > 9);
        codes[k] = static_cast<T>(d);
    }
    if (other) {
        // Digits were already converted, so only the other characters are handled. On a bad
        // character the function returns at once: codes after it keep the raw values of the first
        // pass, and the tail past the line is not zeroed.
        for (int64_t k = 0; k < avail; ++k) {
            if (c[k] >= '0' && c[k] <= '9') continue;
            if (c[k] != ' ' && c[k] != ',') return iostat_bad_value;
            codes[k] = 0;
        }
    }
    for (int64_t k = avail; k < n; ++k) codes[k] = 0;
    return iostat_ok;
}
}  // namespace

int read_code_line(std::string_view line, int32_t skip, int32_t* codes, int32_t n) {
    return code_line(line, skip, codes, n);
}

int read_code_line_bytes(std::string_view line, int32_t skip, int8_t* codes, int32_t n) {
    return code_line(line, skip, codes, n);
}

int32_t recode_codes(int8_t* codes, int32_t n, bool qmsim, bool aipl) {
    const auto is_bad = [](uint8_t v) { return !(v <= 2 || v == 5); };
    unsigned char bad = 0;
    for (int32_t k = 0; k < n; ++k) {
        uint8_t v = static_cast<uint8_t>(codes[k]);
        // Tested once on the value as read, before either recode, so a code changed by one rule is
        // not picked up by the other.
        const bool three_four = v == 3 || v == 4;
        if (qmsim) v = three_four ? 1 : v;
        // qmsim wins when both switches are on: a 3 then becomes 1 and this line leaves it alone.
        // With aipl only, the 3 becomes 5.
        if (aipl) v = three_four && !qmsim ? 5 : v;
        codes[k] = static_cast<int8_t>(v);
        // The test sees the recoded value, so 3 and 4 count as bad only when neither switch is on.
        bad |= static_cast<unsigned char>(is_bad(v));
    }
    if (!bad) return -1;
    // Rare: a second pass finds the first, so that the pass above stays vectorised.
    int32_t k = 0;
    while (!is_bad(static_cast<uint8_t>(codes[k]))) ++k;
    // The search needs no bound, because the flag has shown that a bad code exists. k is 0-based,
    // as stop_on_genotype_code expects it.
    return k;
}

// The full check runs only after a bad code was found, so it is certain to stop; its sole use here
// is to give the common message.
void recode_and_check_codes(int8_t* codes, int32_t n, bool qmsim, bool aipl) {
    if (recode_codes(codes, n, qmsim, aipl) >= 0)
        check_genotype_codes_i1(strided_ref<const int8_t>(codes, 1, n), nullptr);
}

void stop_on_genotype_code(std::string_view file, int32_t line, std::string_view text,
                           int32_t column, int32_t k) {
    // 0-based position of the code in the line: for column 11 and k = 4 it is 14, reported as
    // column 15 and marker 5.
    const std::size_t at = static_cast<std::size_t>(column - 1 + k);
    // A blank line makes the search return npos; the minimum turns that into the line's length, so
    // that substr yields an empty identifier instead of throwing.
    const std::size_t id_start = std::min(text.find_first_not_of(' '), text.size());
    const std::string_view id =
        text.substr(id_start, text.find_first_of(" \t", id_start) - id_start);
    // A code beyond the end of the line has no character to show and is printed as '?'.
    const char digit = at < text.size() ? text[at] : '?';
    console_line(bad_codes_line);
    console_line(
        "ERROR: genotype file " + std::string(file) + ", line " + std::to_string(line) +
        ", animal " + std::string(id) + ", column " + std::to_string(at + 1) + " (marker " +
        std::to_string(k + 1) + "): the digit " + digit +
        " is not a genotype code; the codes are 0, 1 and 2 (copies of the counted allele) and "
        "5 (missing), and 3 and 4 with OPTION QMSim (read as 1) or OPTION missingAIPL (read "
        "as missing)");
    stop();
}

namespace {
// Counts the valid codes instead of looking for a bad one, so the same loop serves the stopping
// checks and count_valid_genotype_codes. Fives are counted as valid and as missing.
template <class T>
int32_t count_codes(strided_ref<const T> codes, int32_t* missing) {
    int32_t valid = 0;
    int32_t fives = 0;
    for (int64_t i = 1; i <= codes.n; ++i) {
        const int32_t v = std::is_same_v<T, int8_t> ? static_cast<uint8_t>(codes(i))
                                                    : static_cast<int32_t>(codes(i));
        if (v == 0 || v == 1 || v == 2) ++valid;
        if (v == 5) {
            ++valid;
            ++fives;
        }
    }
    if (missing) *missing = fives;
    return valid;
}
// Passes when every entry was counted as valid, so an empty sequence passes too. *missing is
// already written when the stop comes.
template <class T>
void check_codes(strided_ref<const T> codes, int32_t* missing) {
    if (count_codes(codes, missing) != codes.n) {
        console_line(bad_codes_line);
        stop();
    }
}
// Works in place and must run before a code check, which accepts neither 3 nor 4.
template <class T>
void recode(strided_ref<T> codes, T to) {
    for (int64_t i = 1; i <= codes.n; ++i)
        if (codes(i) == 3 || codes(i) == 4) codes(i) = to;
}
}  // namespace

void check_genotype_codes(strided_ref<const int32_t> codes) { check_codes(codes, nullptr); }
void check_genotype_codes_count(strided_ref<const int32_t> codes, int32_t* missing) {
    check_codes(codes, missing);
}
void check_genotype_codes_i1(strided_ref<const int8_t> codes, int32_t* missing) {
    check_codes(codes, missing);
}
int32_t count_valid_genotype_codes(strided_ref<const int32_t> codes) {
    return count_codes(codes, nullptr);
}
void recode_3_4_to_missing(strided_ref<int32_t> codes) { recode<int32_t>(codes, 5); }
void recode_3_4_to_missing_i1(strided_ref<int8_t> codes) { recode<int8_t>(codes, 5); }
void recode_3_4_to_1(strided_ref<int32_t> codes) { recode<int32_t>(codes, 1); }

}  // namespace quarnel
