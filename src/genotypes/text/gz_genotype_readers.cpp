// Whole-file gz genotype readers and their line decoders: one request for a line's genotype
// bytes, a table decode, packing whole words through the shared column packer.
#include "genotypes/text/gz_genotype_readers.h"

#include <algorithm>
#include <vector>

#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/kernels/packed_column.h"
#include "genotypes/text/gz_line_readers.h"
#include "genotypes/text/gz_text_files.h"

namespace quarnel {

namespace {

constexpr uint8_t line_feed = 10;

// Character to pack code: '0' 10, '1' 11, '2' 01, everything else 00.
constexpr packed::byte_code_table char_codes = [] {
    // Indexed by the raw character, so no '0' has to be subtracted first. The zero initialisation
    // gives the remaining 253 bytes, among them blanks and '3' to '5', the code 00 without a test.
    packed::byte_code_table t{};
    t['0'] = 2;
    t['1'] = 3;
    t['2'] = 1;
    return t;
}();

inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Skips the ID bytes of a decoder: 0, -1 nothing at the first byte, -2 a line feed or the end
// later.
int32_t skip_id(gz_handle h, int32_t id_width) {
    // The first byte is special because a failed read there means that no line is left, while a
    // failure later means a line cut off inside its ID. An ID width of 0 skips the loop and
    // returns 0 even at the end of the file; the read of the genotype bytes then finds that out.
    uint8_t c = 0;
    for (int32_t k = 1; k <= id_width; ++k) {
        if (!gz_next_byte(h, c)) return k == 1 ? -1 : -2;
        // The line feed has been consumed by now, so the handle already stands at the next line
        // and the caller must return without reading on. An empty line gives -2, not -1, because a
        // byte was there to read.
        if (c == line_feed) return -2;
    }
    return 0;
}

// Reads the `bytes` genotype bytes of the current line and moves to the next line: false (the
// line consumed all the same) when the line is short or the file has ended.
bool read_genotype_bytes(gz_handle h, std::vector<char>& buf, int32_t bytes) {
    buf.resize(static_cast<std::size_t>(std::max(bytes, 0)));
    // The read comes first in the condition so that it runs even for bytes <= 0, where the result
    // is true but the line must still be consumed. With 5 bytes asked and 3 on the line, 3 >= 5 is
    // false and the line counts as short.
    return gz_read_line_bytes(h, buf.data(), bytes) >= bytes || bytes <= 0;
}

// Shared body of the two packed decoders. The column is written only after the ID and all genotype
// bytes have been read, so a short line leaves it untouched.
template <class W>
void decode_line_packed(gz_handle h, int32_t id_width, int32_t markers, strided_ref<W> column,
                        int32_t& status) {
    status = skip_id(h, id_width);
    if (status != 0) return;
    status = -3;
    std::vector<char> buf;
    if (!read_genotype_bytes(h, buf, markers)) return;
    // The characters go in undecoded, because char_codes maps bytes to pack codes directly. The
    // line "012" gives the codes 10, 11 and 01 for markers 1 to 3.
    packed::pack_codes<W, int8_t>(
        markers, strided_ref<const int8_t>(reinterpret_cast<const int8_t*>(buf.data())), column,
        char_codes);
    status = 0;
}

// The letters of the whole-file readers: 0 accepted, else the status.
int32_t check_letters(char orientation, char check, bool packed_only) {
    // Letters are accepted in either case. Orientation is judged before the check letter, so when
    // both are wrong the caller sees the orientation status; 'N' for a packed reader has its own
    // status, -5, apart from the -1 of an unknown letter.
    const char o = upper(orientation);
    if (packed_only && o == 'N') return -5;
    if (o != 'T' && !(o == 'N' && !packed_only)) return -1;
    const char c = upper(check);
    if (c != 'N' && c != 'C') return -2;
    return 0;
}

// The common frame of the readers: letters, open, header skip, optional word check, the lines
// through read_line(handle, i) -> bool, close.
template <class ReadLine>
void read_file(std::string_view name, char orientation, char check, bool packed_only,
               int64_t words_needed, int64_t words_held, int32_t lines,
               std::optional<int32_t> header_lines, int32_t close_error, int32_t& status,
               ReadLine&& read_line) {
    // The letters are tested before the file is opened, so these returns have nothing to close.
    status = check_letters(orientation, check, packed_only);
    if (status != 0) return;
    status = -4;
    gz_handle h = nullptr;
    int32_t st = 0;
    gz_text_open_read(name, h, st);
    if (st != 0) return;
    // Header lines are skipped before counting starts, so a failing line is numbered from the
    // first data line: with 2 header lines, a fault in the fifth line of the file gives status 3.
    gz_skip_lines(h, header_lines.value_or(0));
    // Tested after the open, so a file that cannot be opened reports -4 even when the matrix is
    // too small as well. The close is needed here because this return bypasses the one at the end.
    if (packed_only && words_held < words_needed) {
        gz_text_close(h, st);
        status = -6;
        return;
    }
    status = 0;
    for (int32_t i = 1; i <= lines; ++i) {
        if (!read_line(h, i)) {
            status = i;
            break;
        }
    }
    gz_text_close(h, st);
    // A close error replaces whatever the loop left, a line number included. The code comes from
    // the caller: -5 for the real-value reader, -1 for the others.
    if (st != 0) status = close_error;
}

// Lets the readers store value k of a line as out(k) in both orientations. Neighbours in a row lie
// one leading dimension apart in memory, hence the stride m.ld; a column is contiguous.
template <class T>
strided_ref<T> line_view(MatRef<T> m, bool rows, int32_t i) {
    return rows ? strided<T>(&m(i, 1), m.ld) : strided_ref<T>(m.col(i));
}

// Common body of the four packed readers. A null index sends line i to column i; otherwise the
// index names the column. Unchecked lines are decoded straight into the column, checked ones pass
// through values first.
template <class W>
void read_packed(std::string_view name, char orientation, char check, int32_t id_width,
                 int32_t markers, int32_t lines, const int32_t* index, int64_t index_stride,
                 MatRef<W> matrix, int32_t& status, std::optional<int32_t> header_lines) {
    const int32_t e = packed_words_needed(markers, sizeof(W));
    const bool checked = upper(check) == 'C';
    std::vector<int8_t> values(static_cast<std::size_t>(std::max(markers, 0)));
    read_file(name, orientation, check, true, e, matrix.nrow, lines, header_lines, -1, status,
              [&](gz_handle h, int32_t i) {
                  const int64_t col = index ? index[(i - 1) * index_stride] : i;
                  strided_ref<W> column(matrix.col(col));
                  int32_t st = 0;
                  if (!checked) {
                      decode_line_packed<W>(h, id_width, markers, column, st);
                      return st == 0;
                  }
                  gz_read_line_chars(h, id_width, markers, strided_ref<int8_t>(values.data()), st);
                  if (st != 0) return false;
                  for (int8_t& v : values) {
                      // Narrowing back to one byte cannot let a wrong character through: a blank
                      // gives 32 - 48 = -16, and a byte so low that the result wraps, such as
                      // -128, ends up at 80, outside 0..5.
                      v = static_cast<int8_t>(v - '0');
                      if (v < 0 || v > 5) return false;
                  }
                  // Packing waits until the whole line has passed the check, so a rejected line
                  // leaves its column of the matrix unchanged.
                  const strided_ref<const genotype_code> g(values.data());
                  if constexpr (sizeof(W) == 4) {
                      pack_genotypes_32(markers, g, e, column);
                  } else {
                      pack_genotypes_64(markers, g, e, column);
                  }
                  return true;
              });
}

}  // namespace

void gz_decode_line_real64(gz_handle handle, int32_t id_width, int32_t markers,
                           strided_ref<double> values, int32_t& status) {
    status = skip_id(handle, id_width);
    if (status != 0) return;
    status = -3;
    std::vector<char> buf;
    if (!read_genotype_bytes(handle, buf, markers)) return;
    for (int32_t i = 1; i <= markers; ++i) {
        const char c = buf[static_cast<std::size_t>(i - 1)];
        // The characters '3' and '4' become 5.0 here, whereas gz_decode_line_int8 keeps them as 3
        // and 4. The same file can therefore give different values through the two unchecked
        // readers.
        values(i) = c >= '0' && c <= '2' ? static_cast<double>(c - '0') : 5.0;
    }
    status = 0;
}

void gz_read_line_chars(gz_handle handle, int32_t id_width, int32_t markers,
                        strided_ref<int8_t> chars, int32_t& status) {
    status = skip_id(handle, id_width);
    if (status != 0) return;
    status = -3;
    std::vector<char> buf;
    if (!read_genotype_bytes(handle, buf, markers)) return;
    // Copied only after the full count was read, so on a failure chars keeps its former contents.
    // The decoders and checked readers that build on this can rely on all markers being set when
    // status is 0.
    for (int32_t i = 1; i <= markers; ++i) chars(i) = buf[static_cast<std::size_t>(i - 1)];
    status = 0;
}

void gz_decode_line_int8(gz_handle handle, int32_t id_width, int32_t markers,
                         strided_ref<int8_t> codes, int32_t& status) {
    // The raw characters are first stored in codes itself and then decoded in place; the decode
    // must be left out after a failure, when codes holds nothing from this line.
    gz_read_line_chars(handle, id_width, markers, codes, status);
    if (status == 0) decode_genotype_chars(markers, codes);
}

void gz_decode_real_line_real64(gz_handle handle, int32_t id_width, int32_t value_width,
                                int32_t decimals, int32_t markers, strided_ref<double> values,
                                int32_t& status) {
    // The ID is skipped here, so that its end is reported with the same -1 and -2 as in the other
    // decoders. The value reader is then called with ID width 0, and no_id merely fills its ID
    // argument.
    std::string no_id;
    status = skip_id(handle, id_width);
    if (status != 0) return;
    gz_read_real_genotype_line(handle, 0, value_width, decimals, markers, no_id, values, status);
}

void gz_decode_line_pack32(gz_handle handle, int32_t id_width, int32_t markers,
                           strided_ref<int32_t> column, int32_t& status) {
    decode_line_packed<int32_t>(handle, id_width, markers, column, status);
}

void gz_decode_line_pack64(gz_handle handle, int32_t id_width, int32_t markers,
                           strided_ref<int64_t> column, int32_t& status) {
    decode_line_packed<int64_t>(handle, id_width, markers, column, status);
}

void gz_read_genotypes_real64(std::string_view name, char orientation, char check, int32_t id_width,
                              int32_t markers, int32_t lines, MatRef<double> matrix,
                              int32_t& status, std::optional<int32_t> header_lines) {
    // These flags are worked out before the letters are validated, which does no harm because
    // read_file returns on a bad letter before the lambda that uses them can run.
    const bool rows = upper(orientation) == 'N';
    const bool checked = upper(check) == 'C';
    std::vector<double> line(static_cast<std::size_t>(std::max(markers, 0)));
    std::vector<int8_t> chars(static_cast<std::size_t>(std::max(markers, 0)));
    read_file(name, orientation, check, false, 0, 0, lines, header_lines, -1, status,
              [&](gz_handle h, int32_t i) {
                  const strided_ref<double> out = line_view(matrix, rows, i);
                  int32_t st = 0;
                  if (!checked) {
                      // A column takes the decoded values directly. A row goes through the line
                      // buffer and is copied after the status test; in both cases a short line
                      // leaves its part of the matrix untouched.
                      if (!rows) {
                          gz_decode_line_real64(h, id_width, markers, out, st);
                          return st == 0;
                      }
                      gz_decode_line_real64(h, id_width, markers, strided_ref<double>(line.data()),
                                            st);
                      if (st != 0) return false;
                      for (int32_t k = 1; k <= markers; ++k) out(k) = line[std::size_t(k - 1)];
                      return true;
                  }
                  gz_read_line_chars(h, id_width, markers, strided_ref<int8_t>(chars.data()), st);
                  if (st != 0) return false;
                  for (int32_t k = 1; k <= markers; ++k) {
                      const int32_t v = chars[std::size_t(k - 1)] - '0';
                      if (v < 0 || v > 5) return false;
                      // Values are stored while they are being tested, so a failing line can be
                      // partly stored: "0192" puts 0 and 1 into the matrix, then '9' stops it at
                      // marker 3.
                      out(k) = static_cast<double>(v);
                  }
                  return true;
              });
}

void gz_read_genotypes_int8(std::string_view name, char orientation, char check, int32_t id_width,
                            int32_t markers, int32_t lines, MatRef<int8_t> matrix, int32_t& status,
                            std::optional<int32_t> header_lines) {
    const bool rows = upper(orientation) == 'N';
    const bool checked = upper(check) == 'C';
    std::vector<int8_t> line(static_cast<std::size_t>(std::max(markers, 0)));
    read_file(name, orientation, check, false, 0, 0, lines, header_lines, -1, status,
              [&](gz_handle h, int32_t i) {
                  // Both modes read into the contiguous buffer and then scatter to the row or
                  // column. Unchecked, an unexpected character becomes 5 and reading goes on;
                  // checked, it ends the run with this line's number.
                  const strided_ref<int8_t> out = line_view(matrix, rows, i);
                  const strided_ref<int8_t> buf(line.data());
                  int32_t st = 0;
                  if (!checked) {
                      gz_decode_line_int8(h, id_width, markers, buf, st);
                      if (st != 0) return false;
                      for (int32_t k = 1; k <= markers; ++k) out(k) = buf(k);
                      return true;
                  }
                  gz_read_line_chars(h, id_width, markers, buf, st);
                  if (st != 0) return false;
                  for (int32_t k = 1; k <= markers; ++k) {
                      const int32_t v = buf(k) - '0';
                      if (v < 0 || v > 5) return false;
                      out(k) = static_cast<int8_t>(v);
                  }
                  return true;
              });
}

void gz_read_real_genotypes_real64(std::string_view name, char orientation, char check,
                                   int32_t id_width, int32_t value_width, int32_t decimals,
                                   int32_t markers, int32_t lines, MatRef<double> matrix,
                                   int32_t& status, std::optional<int32_t> header_lines) {
    const bool rows = upper(orientation) == 'N';
    const bool checked = upper(check) == 'C';
    std::vector<double> line(static_cast<std::size_t>(std::max(markers, 0)));
    read_file(name, orientation, check, false, 0, 0, lines, header_lines, -5, status,
              [&](gz_handle h, int32_t i) {
                  const strided_ref<double> out = line_view(matrix, rows, i);
                  int32_t st = 0;
                  // Checked or not, the line is decoded in the same way; the check letter only
                  // adds the range test below. The decoder's own status, such as -4 for a bad
                  // character, is reduced to false, so the caller sees the line number instead.
                  gz_decode_real_line_real64(h, id_width, value_width, decimals, markers,
                                             strided_ref<double>(line.data()), st);
                  if (st != 0) return false;
                  for (int32_t k = 1; k <= markers; ++k) {
                      const double v = line[std::size_t(k - 1)];
                      // Written as a negated range so that a NaN, for which both comparisons are
                      // false, would fail too. The limits themselves pass: 5.0 is stored, 5.01
                      // fails the line.
                      if (checked && !(v >= 0.0 && v <= 5.0)) return false;
                      out(k) = v;
                  }
                  return true;
              });
}

void gz_read_genotypes_packed32(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<int32_t> matrix, int32_t& status,
                                std::optional<int32_t> header_lines) {
    // No index and stride 0: line i goes to column i, and the stride is never used.
    read_packed<int32_t>(name, orientation, check, id_width, markers, lines, nullptr, 0, matrix,
                         status, header_lines);
}

void gz_read_genotypes_packed64(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<int64_t> matrix, int32_t& status,
                                std::optional<int32_t> header_lines) {
    read_packed<int64_t>(name, orientation, check, id_width, markers, lines, nullptr, 0, matrix,
                         status, header_lines);
}

void gz_read_genotypes_packed32_mapped(std::string_view name, char orientation, char check,
                                       int32_t id_width, int32_t markers, int32_t lines,
                                       strided_ref<const int32_t> index, MatRef<int32_t> matrix,
                                       int32_t& status, std::optional<int32_t> header_lines) {
    // The index is passed as its bare pointer and stride, so it may be a spaced section of a
    // larger array. A null pointer would be taken as no mapping. Entry i is looked up when line i
    // is reached, so entries after a failing line are not read.
    read_packed<int32_t>(name, orientation, check, id_width, markers, lines, index.p, index.stride,
                         matrix, status, header_lines);
}

void gz_read_genotypes_packed64_mapped(std::string_view name, char orientation, char check,
                                       int32_t id_width, int32_t markers, int32_t lines,
                                       strided_ref<const int32_t> index, MatRef<int64_t> matrix,
                                       int32_t& status, std::optional<int32_t> header_lines) {
    read_packed<int64_t>(name, orientation, check, id_width, markers, lines, index.p, index.stride,
                         matrix, status, header_lines);
}

}  // namespace quarnel
