// Field splitters, line readers and the text-format check of input files.
// A line read into a fixed buffer is held as its text plus the buffer length: the positions
// past the text are blanks, so no buffer is ever filled with padding.
#include "base/line_input.h"

#include <cmath>
#include <limits>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {

// A fixed-length text of `length` characters whose first characters are `text` and whose
// remaining positions are blanks (length >= text.size()).
struct padded_text {
    // A view only: the string behind it, such as the raw line of the readers below, must outlive
    // the padded_text.
    std::string_view text;
    // Equals text.size() when a caller passes its own line, and line_length when the line was read
    // from a file. nums_padded depends on the difference for its last field.
    std::size_t length;
};

// The first `n` characters of a padded text, blank-padded when it is shorter.
std::string padded_head(const padded_text& line, std::size_t n) {
    // Never reaches past the padded length: "ab" with length 8000 and n = 80 gives 80 characters,
    // but with length 2 only "ab".
    return fit(line.text, std::min(n, line.length));
}

// Keeps the size of each string, because the splitters read that size as the width of the field.
// Entries past upto or past the end of the vector are left alone.
void blank_out(Vec<std::string>& fields, int64_t upto) {
    for (int64_t k = 1; k <= upto && k <= fields.size(); ++k) {
        fields(k).assign(fields(k).size(), ' ');
    }
}

// Returns s.size() when only blanks are left, which ends the loops of the splitters. The predicate
// lets numsx count tabs as blanks too.
template <class IsBlank>
std::size_t skip_blanks(std::string_view s, std::size_t i, IsBlank is_blank) {
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

// Returns the position just past the field. Called on a nonblank character it moves at least one
// position, so the splitting loops always advance.
template <class IsBlank>
std::size_t field_end(std::string_view s, std::size_t i, IsBlank is_blank) {
    while (i < s.size() && !is_blank(s[i])) ++i;
    return i;
}

bool is_space(char c) { return c == ' '; }

// The fields are blanked first but ivals is not, so entries past n keep their earlier numbers. The
// line "12 abc 7 " gives n = 3 and the numbers 12, 0 and 7.
void nums_padded(const padded_text& line, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t m,
                 int32_t& n) {
    n = 0;
    blank_out(fields, m);
    const std::string_view s = line.text;
    std::size_t i = skip_blanks(s, 0, is_space);
    while (i < s.size()) {
        const std::size_t j = field_end(s, i, is_space);
        // A field with no blank after it, inside the line, is not taken.
        if (j == line.length) break;
        ++n;
        // Must come before fields(n) is touched, as n is already the number of the new field and
        // may be m + 1.
        if (n > m) split_overflow("nums", padded_head(line, 80), m);
        std::string& f = fields(n);
        f = fit(s.substr(i, j - i), f.size());
        // A field of more than 10 characters is stored as text, but its entry in ivals keeps
        // whatever it held before.
        if (j - i <= 10) ivals(n) = leading_integer(f, f.size());
        i = skip_blanks(s, j, is_space);
    }
}

// Either output may be null, and n still counts the fields. Unused entries end up blank or 0, and
// a field that ends with the line is taken, unlike in nums_padded.
void nums2_padded(const padded_text& line, int32_t& n, Vec<float>* values,
                  Vec<std::string>* fields) {
    n = 0;
    if (fields) blank_out(*fields, fields->size());
    if (values) values->fill(0.0f);
    const std::string_view s = line.text;
    std::size_t i = skip_blanks(s, 0, is_space);
    while (i < s.size()) {
        const std::size_t j = field_end(s, i, is_space);
        const std::string_view field = s.substr(i, j - i);
        ++n;
        if (fields) {
            if (n > fields->size()) {
                split_overflow("nums2", padded_head(line, 80),
                               static_cast<int32_t>(fields->size()));
            }
            std::string& f = (*fields)(n);
            f = fit(field, f.size());
        }
        // The number is read from the field as it stands in the line, not from the stored copy, so
        // a narrow text width does not change the value.
        if (values) {
            if (n > values->size()) {
                split_overflow("nums2", padded_head(line, 80),
                               static_cast<int32_t>(values->size()));
            }
            (*values)(n) = nums2_value(field);
        }
        i = skip_blanks(s, j, is_space);
    }
}

void numsx_padded(const padded_text& line, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t m,
                  int32_t& n, std::optional<bool> stop_on_overflow,
                  std::optional<bool> tabs_to_blanks, Vec<uint8_t>* isnum) {
    n = 0;
    blank_out(fields, m);
    // Entries 1 to m start at 0, unlike in nums_padded. The flags in isnum are not reset: only
    // those of the fields found are written.
    for (int64_t k = 1; k <= m && k <= ivals.size(); ++k) ivals(k) = 0;
    const bool stop_over = stop_on_overflow.value_or(true);
    const bool tabs = tabs_to_blanks.value_or(false);
    auto is_blank = [tabs](char c) { return c == ' ' || (tabs && c == '\t'); };
    const std::string_view s = line.text;
    std::size_t i = skip_blanks(s, 0, is_blank);
    while (i < s.size()) {
        // Reached only when another field begins, so blanks after the m-th field are no overflow.
        // Without the stop the surplus is dropped: "1 2 3" with m = 2 returns n = 2 and the first
        // two fields.
        if (n >= m) {
            if (stop_over) split_overflow("numsx", trim(s), m);
            return;
        }
        const std::size_t j = field_end(s, i, is_blank);
        const int32_t k = n + 1;
        std::string& f = fields(k);
        f = fit(s.substr(i, j - i), f.size());
        // There is no 10-character limit here, so a long number wraps: 4294967297 becomes 1 when
        // the field is wide enough to hold it.
        ivals(k) = leading_integer(f, std::min(j - i, f.size()));
        // Judges the stored text, after any cut to the width of the field.
        if (isnum) {
            double x = 0.0;
            (*isnum)(k) = list_parse_real(trim(f), x) ? 1 : 0;
        }
        n = k;
        i = skip_blanks(s, j, is_blank);
    }
}

// next_line looks at the kind only to warn about a last field that nums would leave out; the other
// two splitters take such a field.
enum class splitter { nums, nums2, numsx };

// Reads the next line of `unit` for splitting: cut to the buffer, left-adjusted and, with
// `comments`, with comment lines skipped and comments cut. False at the end of the file.
// A line whose text does not fit the buffer is reported rather than silently cut.
bool next_line(int unit, bool comments, splitter kind, std::string& raw, padded_text& out) {
    for (;;) {
        // Any status other than iostat_ok ends the reading, and the callers turn that into n = -1.
        if (read_text_line(unit, raw) != iostat_ok) return false;
        std::string_view buf = std::string_view(raw).substr(0, line_length);
        // On a blank line the search gives npos, which min brings back to the buffer size, so text
        // is empty. Leading blanks are removed after the cut and so count towards the 8000
        // characters.
        std::string_view text = buf.substr(std::min(buf.size(), buf.find_first_not_of(' ')));
        // The text that counts: the whole line, or the line before its comment.
        std::string_view wanted = raw;
        if (comments) {
            const std::size_t h = text.find('#');
            // Only a line whose first nonblank character is '#' is skipped. A blank line is
            // returned and gives n = 0, and "  5 7 # note" is split as "5 7 ".
            if (h == 0) continue;
            if (h != std::string_view::npos) text = text.substr(0, h);
            // The length test below then ignores a comment that runs past the buffer. Without a
            // '#' the search gives npos and the whole line is kept.
            wanted = wanted.substr(0, wanted.find('#'));
        }
        if (len_trim(wanted) > line_length) {
            console_line(
                " Warning: a line longer than 8000 characters was cut to its first 8000 "
                "in file: \"" +
                unit_name(unit) + "\"");
        } else if (kind == splitter::nums && text.size() == line_length && text.back() != ' ') {
            // Here the text fills every position and ends in a nonblank, the case in which
            // nums_padded breaks off at j == line.length. A leading blank would shorten the text,
            // and the field would be taken.
            console_line(
                " Warning: the last field of a line of 8000 characters was not read in "
                "file: \"" +
                unit_name(unit) + "\"");
        }
        // The view points into raw, which is why the caller owns that string and must keep it
        // until the line is split.
        out = {text, line_length};
        return true;
    }
}

// Leaves n = -1 at the end of the file, 0 for a blank line and else the number of fields. The
// capacity is the size of ivals, so fields needs at least as many entries.
void read_nums_line(int unit, bool comments, Vec<int32_t>& ivals, Vec<std::string>& fields,
                    int32_t& n) {
    std::string raw;
    padded_text line;
    if (!next_line(unit, comments, splitter::nums, raw, line)) {
        n = -1;
        return;
    }
    nums_padded(line, ivals, fields, static_cast<int32_t>(ivals.size()), n);
}

}  // namespace

// Makes the field vectors for the splitters, which cut or pad each field to the size its string
// already has. Strings left empty would have width 0 and hold nothing.
Vec<std::string> fixed_texts(int64_t count, std::size_t length) {
    return Vec<std::string>(count, std::string(length, ' '));
}

// Reads an optional '-' and the digits up to the first other character: "-12x" gives -12, while
// "+5", " 7" and "abc" give 0.
int32_t leading_integer(std::string_view text, std::size_t length) {
    const std::size_t lim = std::min(length, text.size());
    if (lim == 0) return 0;
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative) i = 1;
    // 4-byte arithmetic that wraps, done unsigned so that the wrap is defined.
    uint32_t v = 0;
    for (; i < lim; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') break;
        v = v * 10u + static_cast<uint32_t>(c - '0');
    }
    // Negating unsigned keeps the lowest value exact: "-2147483648" reaches 2147483648 and
    // converts to -2147483648.
    if (negative) v = 0u - v;
    return static_cast<int32_t>(v);
}

// The padded length is the line's own, so a last field needs a blank after it: "10 20" gives n = 1
// and "10 20 " gives n = 2.
void nums(std::string_view line, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t m,
          int32_t& n) {
    nums_padded({line, line.size()}, ivals, fields, m, n);
}

// No closing blank is needed here: "1.5 2.5" gives n = 2.
void nums2(std::string_view line, int32_t& n, Vec<float>* values, Vec<std::string>* fields) {
    nums2_padded({line, line.size()}, n, values, fields);
}

void numsx(std::string_view line, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t m,
           int32_t& n, std::optional<bool> stop_on_overflow, std::optional<bool> tabs_to_blanks,
           Vec<uint8_t>* isnum) {
    numsx_padded({line, line.size()}, ivals, fields, m, n, stop_on_overflow, tabs_to_blanks, isnum);
}

void read_line_nocomment(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n) {
    read_nums_line(unit, true, ivals, fields, n);
}

// Only the presence of no_comments counts, not its value: given as true or false, it makes '#' an
// ordinary character.
void read_line_comment_opt(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n,
                           std::optional<bool> no_comments) {
    read_nums_line(unit, !no_comments.has_value(), ivals, fields, n);
}

void read_line_plain(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n) {
    read_nums_line(unit, false, ivals, fields, n);
}

// Comments are not cut, so a '#' becomes part of a field. At the end of the file n is -1 and both
// outputs keep their old contents.
void read_line_nums2(int unit, Vec<float>* values, Vec<std::string>* fields, int32_t& n) {
    std::string raw;
    padded_text line;
    if (!next_line(unit, false, splitter::nums2, raw, line)) {
        n = -1;
        return;
    }
    nums2_padded(line, n, values, fields);
}

// The size of ivals sets the capacity, so fields, and isnum when given, must be at least as long.
// The presence of no_comments decides, as in read_line_comment_opt.
void read_line_numsx_opt(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n,
                         std::optional<bool> no_comments, std::optional<bool> stop_on_overflow,
                         std::optional<bool> tabs_to_blanks, Vec<uint8_t>* isnum) {
    std::string raw;
    padded_text line;
    if (!next_line(unit, !no_comments.has_value(), splitter::numsx, raw, line)) {
        n = -1;
        return;
    }
    numsx_padded(line, ivals, fields, static_cast<int32_t>(ivals.size()), n, stop_on_overflow,
                 tabs_to_blanks, isnum);
}

// Passing a value for no_comments turns the comment handling off.
void read_line_numsx(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n,
                     std::optional<bool> stop_on_overflow, std::optional<bool> tabs_to_blanks,
                     Vec<uint8_t>* isnum) {
    read_line_numsx_opt(unit, ivals, fields, n, true, stop_on_overflow, tabs_to_blanks, isnum);
}

// Looks at the first line alone, up to 50000 characters, so a tab further down goes unnoticed. A
// unit with no line to read stops the run.
void check_text_format(int unit) {
    constexpr std::size_t buffer = 50000;
    std::string raw;
    // The first line as it stands, so that a file of old Mac line ends gets the message below.
    if (read_text_line(unit, raw, buffer, nullptr, 0, lone_cr::kept) != iostat_ok) {
        stop_end_of_file(unit);
    }
    const std::string name = unit_name(unit).substr(0, buffer);
    const std::size_t slash = name.rfind('/');
    // Without a slash the whole name is used, since npos + 1 must not serve as a start.
    const std::string short_name(trim(slash == std::string::npos
                                          ? std::string_view(name)
                                          : std::string_view(name).substr(slash + 1)));
    const std::string_view first = std::string_view(raw).substr(0, buffer);
    // Tested before the tab because a file with lone carriage returns arrives as one long line, in
    // which a tab from any later row would bring up the wrong message.
    if (first.find('\r') != std::string_view::npos) {
        list_write();
        console_line(" Mac old newline format detected in file: \"" + short_name + "\"");
        console_line(" Convert it to Unix newline format, e.g. \"flip -u <file>\"");
        stop(1);
    }
    if (first.find('\t') != std::string_view::npos) {
        list_write();
        console_line(" TAB was found, Use spaces to separeate columns in file: \"" + short_name +
                     "\"");
        console_line(" Convert to TAB to spaces, e.g. \"expand file > newfile\"");
        stop(1);
    }
    // Gives the line back, so the next reader starts at the top of the file.
    rewind_unit(unit);
}

// The views point into text, which must outlive them. Only the space separates, so a tab stays
// inside a field, and blank text gives an empty vector.
std::vector<std::string_view> blank_fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = skip_blanks(text, 0, is_space);
    while (i < text.size()) {
        const std::size_t j = field_end(text, i, is_space);
        out.push_back(text.substr(i, j - i));
        i = skip_blanks(text, j, is_space);
    }
    return out;
}

// Only the first 12 characters count: "1.23456789012" is read as "1.2345678901". An unreadable
// field gives 0 and cannot be told from a true zero.
float nums2_value(std::string_view field) {
    float v = 0.0f;
    return read_F_field(field.substr(0, 12), 0, v) ? v : 0.0f;
}

// The callers rely on this ending the run: right after the call they index the entry that would
// not fit.
void split_overflow(std::string_view routine, std::string_view shown, int32_t m) {
    list_write("Error in " + std::string(routine) + " splitting string starting: ");
    list_write(shown);
    list_write("into m:", m, "items");
    stop(1);
}

// For callers that cannot go on without a line, such as check_text_format; the line readers report
// the end through n = -1 instead.
void stop_end_of_file(int unit) {
    list_write("I/O error on unit", unit, "file \"" + unit_name(unit) + "\":", "end of file");
    stop(1);
}

}  // namespace quarnel
