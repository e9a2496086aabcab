// Map file header probe on the shared field splitter and upper-casing.
#include "genotypes/text/map_header.h"

#include <array>

#include "base/text.h"
#include "base/units.h"
#include "genotypes/text/stream_reader.h"
#include "model/utilities.h"
#include "genotypes/text/field_split.h"

namespace quarnel {

// Tells whether a map file starts with a header by looking for known column titles in its first
// line, then counts the data lines. The probe cuts the line with split_into_words and passes each
// word through upper_case_copy, so a title matches in any case but only as a whole word.
void split_into_words(std::string_view text, int32_t& count, Vec<std::string>& words,
                      std::size_t width, std::optional<char> separator) {
    qc_split_fields(text, count, words, width, separator);
}

std::string upper_case_copy(std::string_view text) { return to_upper(text); }

void probe_map_header(std::string_view name, int32_t& data_lines, bool& header, int32_t& status) {
    data_lines = 0;
    header = false;
    status = -1;
    const file_inquiry q = inquire_file(trim(name));
    if (!q.exists) return;
    status = -2;
    const bool opened_here = !q.connected;
    const int32_t unit = opened_here ? open_text_unit(name) : q.unit;
    if (unit == 0) return;
    // A unit that was already connected may stand anywhere in the file, so reading starts from the
    // top.
    rewind_unit(unit);
    std::string line;
    const bool first = read_text_line(unit, line, 128) == iostat_ok;
    if (first) {
        static constexpr std::array<std::string_view, 7> keywords = {
            "SNPID", "SNP_ID", "NAME", "POS", "BPPOS", "LOCATION", "CHR"};
        Vec<std::string> words(4);
        int32_t count = 0;
        split_into_words(fit(line, 128), count, words, 10);
        for (int32_t k = 1; k <= count && !header; ++k) {
            // Short words come padded to 10 characters; untrimmed, "POS" would not equal its
            // keyword.
            const std::string w(trim(upper_case_copy(words(k))));
            for (std::string_view key : keywords) header = header || w == key;
        }
        // A first line without a keyword is itself data: four lines give 4 without a header, 3
        // with one.
        data_lines = header ? 0 : 1;
        std::string_view rest;
        while (read_text_line(unit, rest, 0) == iostat_ok) ++data_lines;
    }
    if (opened_here) close_unit(unit);
    status = data_lines == 0 ? 1 : 0;
}

}  // namespace quarnel
