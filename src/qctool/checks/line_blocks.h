// The lines of a text file in large blocks, split as the formatted units split them, so that a
// block of lines can be checked or decoded by several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// Gives the lines of a file about `block_bytes` bytes at a time, read through a buffer of that
// size that doubles for a longer line. A line ends at a line feed, a carriage return just before it
// is dropped, a byte-order mark at the start of the file is dropped, and text after the last line
// feed is one more line (a carriage return that ends the file ends it too). A failed read, or a
// carriage return that no line feed follows, stops the run, naming the file (and the line).
class qc_line_blocks {
  public:
    explicit qc_line_blocks(std::size_t block_bytes = std::size_t{8} << 20);
    ~qc_line_blocks();
    qc_line_blocks(const qc_line_blocks&) = delete;
    qc_line_blocks& operator=(const qc_line_blocks&) = delete;

    // False when the file cannot be opened for reading.
    bool open(std::string_view file_name);
    // Passes over the next n lines (fewer when the file ends first).
    void skip(int64_t n);
    // The next whole lines, at least one unless the file has ended (then false and none). The
    // views stay valid until the next call.
    bool next(std::vector<std::string_view>& lines);

  private:
    bool fill();  // moves the unread bytes to the front and reads behind them; false at the end
    // Stops the run at the first carriage return among base[from, to) that no line feed follows;
    // `lines` are the lines of that range.
    void check_line_ends(const char* base, std::size_t from, std::size_t to,
                         const std::vector<std::string_view>& lines) const;
    void close();

    std::size_t block_bytes_;
    std::string name_;  // the open file, for the message of a failed read
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0, end_ = 0;  // the unread bytes
    bool ended_ = false;               // the file has no more bytes to read
    bool first_line_ = true;           // the next line starts the file
    int64_t lines_given_ = 0;          // lines handed out or passed over, for messages
};

}  // namespace quarnel
