// The field walk behind the splitter and the width counter.
#include "genotypes/text/field_split.h"

#include "base/text.h"

namespace quarnel {

namespace {

// The field walk shared by the splitter and the width counter: calls take(start, length) for
// each field, at most `limit` times.
template <class Take>
int32_t walk_fields(std::string_view line, std::optional<char> delimiter, int32_t limit,
                    Take take) {
    int32_t count = 0;
    std::size_t p = 0;
    auto blank = [&](char c) { return c == ' ' || (delimiter && c == *delimiter); };
    while (count < limit) {
        while (p < line.size() && blank(line[p])) ++p;
        if (p >= line.size()) break;
        std::size_t q = p;
        while (q < line.size() && !blank(line[q])) ++q;
        ++count;
        take(count, p, q - p);
        p = q;
    }
    return count;
}

}  // namespace

void qc_split_fields(std::string_view line, int32_t& count, Vec<std::string>& fields,
                     std::size_t width, std::optional<char> delimiter) {
    count = walk_fields(line, delimiter, static_cast<int32_t>(fields.size()),
                        [&](int32_t k, std::size_t start, std::size_t length) {
                            fields(k) = fit(line.substr(start, length), width);
                        });
}

void qc_field_widths(std::string_view line, int32_t& count, Vec<int32_t>& widths) {
    for (int32_t& w : widths) w = 0;
    count = walk_fields(line, std::nullopt, static_cast<int32_t>(widths.size()),
                        [&](int32_t k, std::size_t, std::size_t length) {
                            widths(k) = static_cast<int32_t>(length);
                        });
}

}  // namespace quarnel
