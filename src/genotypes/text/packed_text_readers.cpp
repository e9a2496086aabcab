// Packed text readers: the frame shared by the formatted, stream and direct-coding forms
// (letters, open, row check, one column per line, close) and the direct character coder.
#include "genotypes/text/packed_text_readers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/units.h"
#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/kernels/mask_packers.h"
#include "genotypes/kernels/packed_column.h"
#include "genotypes/text/formatted_genotypes.h"

namespace quarnel {

namespace {

// Turns lines of text genotypes into 2-bit packed columns, line i into column i, by two routes.
// One decodes a line into a vector of one-byte codes that pack_line then packs; the other,
// code_line, looks each character up in char_code and shifts the code straight into a word. Both
// check the letters, open the file and compare the matrix rows before the first line, and both
// stop at the first line that fails, with its number as the status. The stream forms rely on each
// good line leaving the reader at the start of the next.
inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The orientation is judged first, so 'N' with a bad check letter gives -5, not -2. Lower-case
// letters are accepted through upper.
int32_t letter_status(char orientation, char check) {
    const char o = upper(orientation);
    if (o == 'N') return -5;
    if (o != 'T') return -1;
    const char c = upper(check);
    if (c != 'C' && c != 'N') return -2;
    return 0;
}

// Character to 2-bit code; 4 marks a line break, 5 any other byte that is no genotype.
constexpr std::array<uint8_t, 256> char_code = [] {
    std::array<uint8_t, 256> t{};
    t.fill(5);
    t['0'] = 2;
    t['1'] = 3;
    t['2'] = 1;
    t['3'] = t['4'] = t['5'] = 0;
    t[10] = t[13] = 4;
    return t;
}();

// Packs the one-byte codes of a line, of which there must be at least `markers`. The masked choice
// exists for 32-bit words only; with 64-bit words the flag has no effect.
template <class W>
void pack_line(int32_t markers, std::vector<int8_t>& codes, strided_ref<W> column, bool masked) {
    const int32_t words = packed_words_needed(markers, sizeof(W));
    strided_ref<genotype_code> g(codes.data());
    if constexpr (sizeof(W) == 4) {
        if (masked) {
            pack_genotypes_masked_32(markers, g, words, column);
        } else {
            pack_genotypes_32(markers, g, words, column);
        }
    } else {
        pack_genotypes_64(markers, g, words, column);
    }
}

// n characters after the ID field through the stream, all decimal digits, as their values;
// then the rest of the line. False when a character is missing or is not a digit.
bool stream_checked_line(stream_reader& r, int32_t id_width, int32_t n,
                         std::vector<int8_t>& codes) {
    int32_t st = 0;
    stream_reader_skip_chars(r, id_width, st);
    // Covers both data that ends within the ID field and a line break inside it.
    if (st != 0) return false;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t c = stream_reader_next_char(r, st);
        if (st != 0 || c < '0' || c > '9') return false;
        // Digits up to 9 are kept as they are, so a '7' is stored as 7 and left to the packer.
        codes[static_cast<std::size_t>(i)] = static_cast<int8_t>(c - '0');
    }
    // Drops whatever follows the n digits, so longer lines are accepted and the next call starts
    // on a new line.
    stream_reader_skip_line(r);
    return true;
}

template <class W>
void read_formatted_packed(std::string_view name, char orientation, char check, int32_t id_width,
                           int32_t markers, int32_t lines, MatRef<W> matrix, int32_t& status) {
    // The size is held at 0 or more because a negative count would turn into a huge unsigned
    // length.
    std::vector<int8_t> codes(static_cast<std::size_t>(std::max(markers, 0)));
    status = letter_status(orientation, check);
    if (status != 0) return;
    const bool checked = upper(check) == 'C';
    status = -4;
    const int32_t unit = open_text_unit(name);
    if (unit == 0) return;
    // The unit is open by now, so this exit has to close it itself.
    if (matrix.nrow < packed_words_needed(markers, sizeof(W))) {
        status = -6;
        close_unit(unit);
        return;
    }
    status = 0;
    std::string_view line;
    for (int32_t i = 1; i <= lines; ++i) {
        // A line that cannot be read and a line that does not decode end the loop alike; the
        // decoder runs only after a good read, so it does not see the view of a failed one.
        if (read_line_view(unit, line) != iostat_ok ||
            !decode_code_line(line, id_width, markers, checked,
                              strided_ref<int8_t>(codes.data()))) {
            status = i;
            break;
        }
        pack_line<W>(markers, codes, strided_ref<W>(matrix.col(i)), false);
    }
    close_unit(unit);
}

// Opens the reader of a whole-file stream form after the letters; 0, or the status to return.
template <class W>
int32_t open_stream(std::string_view name, char orientation, char check, int32_t markers,
                    MatRef<W> matrix, stream_reader& r) {
    int32_t status = letter_status(orientation, check);
    if (status != 0) return status;
    // The capacity is a multiple of the marker count, so a refill spans several lines: 1000
    // markers give 20000 bytes. The lower bound of 1 keeps it positive, since a reader without
    // capacity delivers nothing.
    stream_reader_open(r, name, 20 * std::max(markers, 1), status);
    // Each reason the reader has for refusing is folded into -4, an empty file included.
    if (status != 0) return -4;
    if (matrix.nrow < packed_words_needed(markers, sizeof(W))) {
        // Callers return on a nonzero status without closing, so the reader is closed here.
        stream_reader_close(r);
        return -6;
    }
    return 0;
}

// Codes one line without an intermediate vector. The first character goes into the lowest two
// bits: "012" has the codes 2, 3 and 1 and gives 2 + (3 << 2) + (1 << 4) = 30. A failing line
// returns where it stopped, without skipping to the next one.
template <class W>
void code_line(stream_reader& r, int32_t id_width, int32_t markers, strided_ref<W> column,
               int32_t& status) {
    using U = packed::uword<W>;
    constexpr int32_t K = packed::slots<W>;
    status = 0;
    stream_reader_skip_chars(r, id_width, status);
    if (status != 0) return;
    const int32_t words = packed_words_needed(markers, sizeof(W));
    // Takes one character's code into `code`; false with the status set when it is none.
    auto take = [&](uint32_t& code) {
        int32_t st = 0;
        const uint8_t c = stream_reader_next_char(r, st);
        if (st != 0) {
            status = 1;
            return false;
        }
        code = char_code[c];
        // Codes 0 to 3 are genotypes; 4 means the line is too short, 5 that the byte does not
        // belong in it.
        if (code > 3) {
            status = code == 4 ? 1 : 2;
            return false;
        }
        return true;
    };
    uint32_t code = 0;
    for (int32_t w = 1; w < words; ++w) {
        // Built in the unsigned type because the top slot reaches the sign bit of W.
        U word = 0;
        for (int32_t s = 0; s < K; ++s) {
            if (!take(code)) return;
            word |= U(code) << (2 * s);
        }
        // Stored only when all K slots are filled, so a failure inside a full word leaves the
        // column's old word in place.
        column(w) = static_cast<W>(word);
    }
    // Characters left for the last word: 20 markers at 16 slots a word need 2 words, and 20 - 16 *
    // 1 = 4 remain.
    const int32_t last = markers - K * (words - 1);
    U word = 0;
    for (int32_t s = 0; s < last; ++s) {
        if (!take(code)) return;
        word |= U(code) << (2 * s);
        // Unlike the full words, this one is stored after each character, so a failure here leaves
        // the codes taken so far with zeros above them.
        column(words) = static_cast<W>(word);
    }
    stream_reader_skip_line(r);
    status = 0;
}

template <class W>
void read_codes_packed(std::string_view name, char orientation, char check, int32_t id_width,
                       int32_t markers, int32_t lines, MatRef<W> matrix, int32_t& status) {
    stream_reader r;
    status = open_stream(name, orientation, check, markers, matrix, r);
    // Nothing is left to close: open_stream has either failed to open the reader or closed it
    // again.
    if (status != 0) return;
    for (int32_t i = 1; i <= lines; ++i) {
        // The line's own status stays apart, because the caller gets the line number and not the
        // reason.
        int32_t st = 0;
        code_line<W>(r, id_width, markers, strided_ref<W>(matrix.col(i)), st);
        if (st != 0) {
            // A line that is missing altogether (the data ends in its ID field) fails as well.
            status = i;
            break;
        }
    }
    stream_reader_close(r);
}

}  // namespace

// The word size follows from the matrix type, so the 32- and 64-bit entry points share one
// template.
void read_text_genotypes_packed32(std::string_view name, char orientation, char check,
                                  int32_t id_width, int32_t markers, int32_t lines,
                                  MatRef<int32_t> matrix, int32_t& status) {
    read_formatted_packed(name, orientation, check, id_width, markers, lines, matrix, status);
}

void read_text_genotypes_packed64(std::string_view name, char orientation, char check,
                                  int32_t id_width, int32_t markers, int32_t lines,
                                  MatRef<int64_t> matrix, int32_t& status) {
    read_formatted_packed(name, orientation, check, id_width, markers, lines, matrix, status);
}

void stream_read_genotypes_packed32(std::string_view name, char orientation, char check,
                                    int32_t id_width, int32_t markers, int32_t lines,
                                    MatRef<int32_t> matrix, int32_t& status,
                                    std::optional<int32_t> packer) {
    std::vector<int8_t> codes(static_cast<std::size_t>(std::max(markers, 0)));
    stream_reader r;
    status = open_stream(name, orientation, check, markers, matrix, r);
    if (status != 0) return;
    const bool checked = upper(check) == 'C';
    // A packer value other than 1 selects the ordinary packer, as does leaving it out.
    const bool masked = packer.has_value() && *packer == 1;
    for (int32_t i = 1; i <= lines; ++i) {
        bool ok = false;
        if (checked) {
            ok = stream_checked_line(r, id_width, markers, codes);
        } else {
            int32_t st = 0;
            // This route tests its characters too: '3' to '5' arrive as 5, while a blank or a '6'
            // fails the line. The checked route above takes '6' to '9' as digits.
            stream_reader_read_genotypes_int8(r, id_width, markers,
                                              strided_ref<int8_t>(codes.data()), st);
            ok = st == 0;
        }
        if (!ok) {
            status = i;
            break;
        }
        // Runs only after the whole line was accepted, so a failing line leaves its column
        // untouched.
        pack_line<int32_t>(markers, codes, strided_ref<int32_t>(matrix.col(i)), masked);
    }
    stream_reader_close(r);
}

int32_t stream_reader_next_genotype_code(stream_reader& r, int32_t& status) {
    const uint8_t c = stream_reader_next_char(r, status);
    if (status != 0) {
        // Reader failures of different kinds become 1, the same status as a line break.
        status = 1;
        return 0;
    }
    const uint32_t code = char_code[c];
    status = code <= 3 ? 0 : (code == 4 ? 1 : 2);
    // The mask keeps the result within two bits even for the marks 4 and 5, which come out as 0
    // and 1, so the status must be tested before the code is used.
    return static_cast<int32_t>(code & 3u);
}

void stream_read_code_line_packed32(stream_reader& r, int32_t id_width, int32_t markers,
                                    strided_ref<int32_t> column, int32_t& status) {
    code_line<int32_t>(r, id_width, markers, column, status);
}

void stream_read_code_line_packed64(stream_reader& r, int32_t id_width, int32_t markers,
                                    strided_ref<int64_t> column, int32_t& status) {
    code_line<int64_t>(r, id_width, markers, column, status);
}

void stream_read_codes_packed32(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<int32_t> matrix, int32_t& status) {
    read_codes_packed(name, orientation, check, id_width, markers, lines, matrix, status);
}

void stream_read_codes_packed64(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<int64_t> matrix, int32_t& status) {
    read_codes_packed(name, orientation, check, id_width, markers, lines, matrix, status);
}

}  // namespace quarnel
