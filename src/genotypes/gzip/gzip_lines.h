// Gzip text files line by line: the gzip_file record and its line reader, the handle-level line
// readers over a caller's buffer, the gzip header test, and the line count of plain or gzip files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genotypes/gzip/zlib_interface.h"

namespace quarnel {

struct gzip_file {
    std::string mode = "  ";      // 2 characters: "r " once opened for reading
    gz_handle handle = nullptr;   // null while no file is open
    int32_t buffer_size = 16;     // bytes of `buffer`
    std::vector<uint8_t> buffer;  // (buffer_size) line buffer, held only while open
};

// Position of the next buffered byte (1-based; 0: nothing buffered) and the bytes the last refill
// delivered. One pair serves one file at a time, read to its end before another file is read.
struct gzip_read_state {
    int32_t position = 0;
    int32_t count = 0;
};

// The read state of the module: pair A for gzip_read_line and gzip_read_line_buffered, B and C
// for the two piece readers.
struct gzip_module_state {
    gzip_read_state a, b, c;
};
gzip_module_state& gzip_state();
void gzip_reset_state();

// Opens `name` (trailing blanks dropped) for reading with a line buffer of `size` bytes (16).
// status: 0 opened, 1 no such file, 3 zlib failed to open it or refused its buffer size, -1 the
// buffer allocation failed. Without `status` a failure stops the run with its message.
// A handle the record already holds is closed first.
void gzip_open_for_reading(gzip_file& file, std::string_view name, int32_t* status = nullptr,
                           std::optional<int32_t> size = std::nullopt);
// Closes the handle when one is held and releases the buffer; status 0.
void gzip_close(gzip_file& file, int32_t* status = nullptr);

// Reads the next line into `line`, whose length L the caller fixes: line feeds end lines,
// carriage returns are dropped, the rest of a line longer than L is skipped through its line
// feed, and the line is blank-padded to L. count: characters stored; status 0 a line, 1 the data
// ended before any byte of a line (without `status` that stops the run). With L of 0, one line
// is skipped. Read state pair A.
// cost: O(bytes of the line); workspace: none beyond the record's buffer.
void gzip_read_line(gzip_file& file, std::string& line, int32_t* count = nullptr,
                    int32_t* status = nullptr);
// The same on a caller's handle and buffer, requesting `refill` bytes per refill (at most the
// buffer's length). Pair A.
void gzip_read_line_buffered(gz_handle handle, uint8_t* buffer, int32_t refill, std::string& line,
                             int32_t& count, int32_t& status);
// As gzip_read_line_buffered, but the rest of a line longer than L stays buffered and comes with
// the next call (a line of exactly L characters is followed by an empty one); with L of 0 the
// call returns at once. Pairs B and C.
void gzip_read_piece_1(gz_handle handle, uint8_t* buffer, int32_t refill, std::string& line,
                       int32_t& count, int32_t& status);
void gzip_read_piece_2(gz_handle handle, uint8_t* buffer, int32_t refill, std::string& line,
                       int32_t& count, int32_t& status);

// The gzip member header test, on a private byte stream (no unit is used): status 0 a complete
// header accepted, 1 the first bytes are not 0x1f 0x8b 8, 2 an extra field is present, -1 the
// file cannot be opened, -2 the file ends inside the header.
void gzip_header_status(std::string_view name, int32_t& status);
bool is_gzip_file(std::string_view name);

// Lines of a file: the line feeds, plus one when bytes follow the last line feed. A file that
// passes the gzip header test is counted on its decompressed text (without zlib that stops the
// run with the zlib message); any other file on its bytes. 0 when the file cannot be read.
// When zlib cannot read a gzip file to its end (damaged or cut short), the count covers the
// lines before the failure and *gzip_error (when given) receives zlib's reason; else it is
// left empty. A carriage return that no line feed follows stops the run, naming the file, the
// line and the column, as the text readers do (stop_lone_carriage_return of base/units.h).
// cost: one pass over the file; workspace: one read buffer.
int32_t count_lines_stream(std::string_view name, std::string* gzip_error = nullptr);

// The first unit of 10 to 9999 that no file holds; 0 when all are taken.
int32_t gzip_free_unit();

}  // namespace quarnel
