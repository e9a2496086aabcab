// Line and field readers on a gz handle: one request for the ID bytes and one for the genotype
// bytes of a line, then a byte-by-byte walk to the line feed.
#include "genotypes/text/gz_line_readers.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "genotypes/text/gz_text_files.h"

namespace quarnel {

namespace {

// Takes lines of a gz text file apart into ID text, genotype codes, real values, words and
// integers. The two genotype line readers call read_id first and gz_read_line_bytes second, then
// decode from a buffer; both steps rest on gz_read_within_line, which stops at the line feed. The
// position of the handle is the only state carried from call to call, so the ID has to be read
// before the genotype bytes. Code that has consumed the line feed must not go on to gz_skip_line,
// or the whole next line is lost.
constexpr uint8_t line_feed = 10;
constexpr uint8_t carriage_return = 13;

// The one-byte decode of '0'..'4'; every other character is missing.
inline int8_t decode_char(uint8_t c) {
    return c >= '0' && c <= '4' ? static_cast<int8_t>(c - '0') : int8_t{5};
}

// Reads the ID bytes of a line into id_text: 0, -1 nothing read, -2 the line or file ended
// within the ID.
int32_t read_id(gz_handle h, int32_t id_width, std::string& id_text) {
    // id_text grows to id_width when it is shorter but is not cut when it is longer; the surplus
    // is blanked after the ID. On -1 or -2 its old characters stay.
    const std::size_t w = static_cast<std::size_t>(std::max(id_width, 0));
    if (id_text.size() < w) id_text.resize(w, ' ');
    if (w == 0) {
        std::fill(id_text.begin(), id_text.end(), ' ');
        return 0;
    }
    std::vector<char> buf(w);
    bool ended = false;
    const int32_t got = gz_read_within_line(h, buf.data(), id_width, ended);
    if (got < 0) return -1;
    if (got < id_width) return -2;
    std::copy(buf.begin(), buf.end(), id_text.begin());
    std::fill(id_text.begin() + static_cast<std::ptrdiff_t>(w), id_text.end(), ' ');
    return 0;
}

// The integer value of a word read in free form; 0 when it is not an integer of 32 bits.
int32_t word_integer(std::string_view word) {
    const std::string_view w = strip(word);
    int64_t v = 0;
    if (w.empty() || w.find(' ') != std::string_view::npos || !read_I_field(w, v)) return 0;
    // The range is tested in 64 bits before the cast: 2147483648 gives 0 instead of a wrapped
    // number.
    if (v < INT32_MIN || v > INT32_MAX) return 0;
    return static_cast<int32_t>(v);
}

}  // namespace

// An empty line gives 0 and an exhausted file -1, which is how callers tell the two apart. With n
// of 0 or less no byte is read and the result is 0.
int32_t gz_read_within_line(gz_handle handle, char* dst, int32_t n, bool& ended) {
    ended = false;
    int32_t got = 0;
    uint8_t c = 0;
    bool any = false;
    while (got < n) {
        if (!gz_next_byte(handle, c)) {
            ended = true;
            return any ? got : -1;
        }
        any = true;
        if (c == line_feed) {
            ended = true;
            // The carriage return was stored as an ordinary byte one round earlier and is taken
            // back here: "01", carriage return, line feed with n = 5 returns 2.
            if (got > 0 && dst[got - 1] == static_cast<char>(carriage_return)) --got;
            return got;
        }
        dst[got++] = static_cast<char>(c);
    }
    return got;
}

int32_t gz_read_line_bytes(gz_handle handle, char* dst, int32_t n) {
    bool ended = false;
    const int32_t got = gz_read_within_line(handle, dst, n, ended);
    // The line feed is already consumed, so reading on would eat into the next line.
    if (ended) return got;
    // A carriage return and line feed right after the n bytes still end the line there.
    uint8_t c = 0;
    if (!gz_next_byte(handle, c) || c == line_feed) return got;
    if (c == carriage_return) {
        if (!gz_next_byte(handle, c) || c == line_feed) return got;
    }
    // No line feed has come yet: with n = 3 the line "01201" stores "012", c takes the next '0',
    // and the skip drops the last '1' and the line feed.
    gz_skip_line(handle);
    return got;
}

void decode_genotype_chars(int32_t n, strided_ref<int8_t> chars) {
    // Codes replace the characters, so this must run once per line: a second pass would find 0..4,
    // which are not the characters '0'..'4', and turn them all into 5.
    for (int32_t i = 1; i <= n; ++i) chars(i) = decode_char(static_cast<uint8_t>(chars(i)));
}

int32_t decode_real_genotype_values(const char* chars, const Vec<double>& int_weights,
                                    const Vec<double>& dec_weights, int32_t decimals,
                                    int32_t int_chars, int32_t count, strided_ref<double> values) {
    // Held in 64 bits so that the offset (i - 1) * width cannot overflow an int32_t on long lines.
    const int64_t width = int64_t(int_chars) + 1 + decimals;
    for (int32_t i = 1; i <= count; ++i) {
        const char* p = chars + (i - 1) * width;
        double sign = 1.0;
        double sum = 0.0;
        for (int32_t j = 0; j < int_chars; ++j) {
            const char c = p[j];
            // A sign counts only in the first column: with int_chars 3 and 2 decimals, "-01.00"
            // gives -1 but " -1.00" returns -4.
            if (j == 0 && c == '-') {
                sign = -1.0;
            } else if (j == 0 && c == '+') {
                sign = 1.0;
            } else if (is_digit_char(c)) {
                // With int_chars 2 and decimals 2, "12.34" adds 1 x int_weights(2) = 10 and 2 x
                // int_weights(1) = 2 here, then 3 x 0.1 and 4 x 0.01 in the loop below.
                sum += (c - '0') * int_weights(int_chars - j);
            } else if (c != ' ') {
                return -4;
            }
        }
        for (int32_t j = 1; j <= decimals; ++j) {
            const char c = p[int_chars + j];
            if (is_digit_char(c)) {
                sum += (c - '0') * dec_weights(j);
            } else if (c != ' ') {
                return -4;
            }
        }
        values(i) = sign * sum;
    }
    return 0;
}

void gz_read_id_field(gz_handle handle, int32_t id_width, int32_t markers, std::string& id_text,
                      strided_ref<int8_t> codes, int32_t& status) {
    status = read_id(handle, id_width, id_text);
    if (status != 0) return;
    // Set ahead so that the early return reports a short line; gz_read_line_bytes has moved the
    // handle past that line by then.
    status = -3;
    std::vector<char> buf(static_cast<std::size_t>(std::max(markers, 0)));
    const int32_t got = gz_read_line_bytes(handle, buf.data(), markers);
    if (markers > 0 && got < markers) return;
    // The raw characters pass through codes because the decoder works in place.
    for (int32_t i = 1; i <= markers; ++i) codes(i) = buf[static_cast<std::size_t>(i - 1)];
    decode_genotype_chars(markers, codes);
    status = 0;
}

void gz_read_real_genotype_line(gz_handle handle, int32_t id_width, int32_t value_width,
                                int32_t decimals, int32_t markers, std::string& id_text,
                                strided_ref<double> values, int32_t& status) {
    status = read_id(handle, id_width, id_text);
    if (status != 0) return;
    status = -3;
    const int64_t bytes = int64_t(value_width) * std::max(markers, 0);
    std::vector<char> buf(static_cast<std::size_t>(bytes), ' ');
    if (gz_read_line_bytes(handle, buf.data(), static_cast<int32_t>(bytes)) < bytes && bytes > 0) {
        return;
    }
    // One character goes to the point: a width of 5 with 2 decimals leaves 2 integer characters,
    // so int_weights becomes 1, 10 and dec_weights 0.1, 0.01.
    const int32_t int_chars = value_width - decimals - 1;
    Vec<double> int_weights(std::max(int_chars, 0));
    double p = 1.0;
    for (int32_t j = 1; j <= int_chars; ++j, p *= 10.0) int_weights(j) = p;
    Vec<double> dec_weights(std::max(decimals, 0));
    p = 1.0;
    for (int32_t j = 1; j <= decimals; ++j) {
        p *= 10.0;
        // A double holds powers of ten exactly up to 10^22, so each weight is rounded once;
        // multiplying by 0.1 again and again would pile up error.
        dec_weights(j) = 1.0 / p;
    }
    status = decode_real_genotype_values(buf.data(), int_weights, dec_weights, decimals,
                                         std::max(int_chars, 0), markers, values);
}

void gz_read_first_word(gz_handle handle, int32_t n, std::string& text, int32_t& status,
                        bool* goes_on) {
    status = -1;
    if (goes_on) *goes_on = false;
    const std::size_t want = static_cast<std::size_t>(std::max(n, 0));
    std::vector<uint8_t> buf(want);
    if (n > 0 && zlib_gzread(handle, buf.data(), n) < n) return;
    std::string word;
    int32_t result = 1;
    const std::size_t scan = std::min(want, text.size());
    for (std::size_t k = 0; k < scan; ++k) {
        const uint8_t c = buf[k];
        // A control byte after a word also stops the scan, but result then has no effect, because
        // a word that is not empty gives status 0.
        if (c < 32) {
            result = 2;
            break;
        }
        if (c == ' ') {
            if (!word.empty()) break;
            continue;
        }
        word.push_back(static_cast<char>(c));
    }
    text = fit(word, text.size());
    // Byte n + 1, when asked for and byte n is part of a word: does that word go on past the n?
    uint8_t next = 0;
    // The extra byte is read only when byte n could belong to a word. It is consumed, which
    // matters only if it is the line feed: then the skip below must not run.
    if (goes_on && n > 0 && buf[want - 1] > ' ' && gz_next_byte(handle, next)) {
        *goes_on = next > ' ';
        if (next == line_feed) {  // the line has ended: the next read starts the next line
            status = word.empty() ? result : 0;
            return;
        }
    }
    gz_skip_line(handle);
    status = word.empty() ? result : 0;
}

void gz_read_first_integer(gz_handle handle, std::string& text, int32_t& found, int32_t& value,
                           int32_t& status) {
    std::fill(text.begin(), text.end(), ' ');
    found = -1;
    value = 0;
    status = -1;
    std::size_t k = 0;
    uint8_t c = 0;
    bool ended_by_line_feed = false;
    while (gz_next_byte(handle, c)) {
        if (c == line_feed) {
            ended_by_line_feed = true;
            break;
        }
        if (c < 32) break;
        if (c == ' ') {
            if (found == 1) break;
            continue;
        }
        found = 1;
        // The value comes from the cut text: "12345" read into a text of 3 characters gives 123.
        if (k >= text.size()) break;
        text[k++] = static_cast<char>(c);
    }
    if (!ended_by_line_feed) gz_skip_line(handle);
    value = word_integer(text);
    // The status is 0 at the end of the file too, where found stays -1 just as for a blank line.
    status = 0;
}

// ints needs at least as many elements as texts, since every word kept in texts also writes its
// element of ints.
void gz_read_integer_line(gz_handle handle, Vec<int32_t>& ints, Vec<std::string>& texts,
                          int32_t& count, int32_t& status) {
    ints.fill(0);
    for (std::string& t : texts) std::fill(t.begin(), t.end(), ' ');
    count = -1;
    status = -1;
    const int32_t slots = static_cast<int32_t>(texts.size());
    int32_t words = 0;
    bool in_word = false;
    std::size_t k = 0;
    uint8_t c = 0;
    bool at_line_end = false;
    for (;;) {
        if (!gz_next_byte(handle, c)) break;
        if (c == line_feed) {
            at_line_end = true;
            break;
        }
        if (c < 32) break;  // a carriage return or another control byte ends the line
        if (c == ' ') {
            if (in_word) {
                in_word = false;
                if (words >= slots) break;
            }
            continue;
        }
        if (!in_word) {
            // Reached with no slot free only when texts is empty; otherwise the blank after the
            // last slot's word has already ended the loop.
            if (words >= slots) break;
            in_word = true;
            ++words;
            k = 0;
        }
        std::string& t = texts(words);
        // Characters beyond the text's length are dropped while in_word stays true, so the tail of
        // a long word does not start another one.
        if (k < t.size()) t[k++] = static_cast<char>(c);
    }
    if (!at_line_end) gz_skip_line(handle);
    if (words > 0) count = words;
    for (int32_t i = 1; i <= words; ++i) ints(i) = word_integer(texts(i));
    status = 0;
}

int32_t gz_read_pack_code(gz_handle handle, int32_t& read_result) {
    // c keeps this 0 when no byte arrives, so a failed read returns code 0 like an unknown
    // character, and only read_result tells them apart.
    uint8_t c = 0;
    read_result = zlib_gzread(handle, &c, 1);
    switch (c) {
        case '0':
            return 2;
        case '1':
            return 3;
        case '2':
            return 1;
        default:
            return 0;
    }
}

int32_t gz_read_pack_code_het34(gz_handle handle, int32_t& read_result) {
    uint8_t c = 0;
    read_result = zlib_gzread(handle, &c, 1);
    switch (c) {
        case '0':
            return 2;
        case '1':
        case '3':
        case '4':
            return 3;
        case '2':
            return 1;
        default:
            return 0;
    }
}

}  // namespace quarnel
