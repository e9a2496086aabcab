// Block reading of text lines.
#include "qc/line_blocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quarnel {

// Reads a file block by block and hands out its lines as views into one buffer, without copying
// them. next cuts the complete lines between begin_ and end_; when there are none it calls fill,
// which moves the unfinished tail to the front and reads on. A later next or skip may move or
// reallocate the buffer, so lines must be used or copied before that call.
qc_line_blocks::qc_line_blocks(std::size_t block_bytes) : buffer_(block_bytes) {}

qc_line_blocks::~qc_line_blocks() {
    if (fd_ >= 0) ::close(fd_);
}

bool qc_line_blocks::open(std::string_view file_name) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(std::string(file_name).c_str(), O_RDONLY | O_CLOEXEC);
    begin_ = end_ = 0;
    // After a failed open the input counts as ended, so next returns false without reading.
    ended_ = fd_ < 0;
    first_line_ = true;
    return fd_ >= 0;
}

bool qc_line_blocks::fill() {
    if (ended_) return false;
    const std::size_t kept = end_ - begin_;
    if (begin_ > 0 && kept > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    // The tail already takes the whole buffer, so it doubles: a 10-byte line in a 4-byte block
    // grows it to 8, then 16.
    if (end_ == buffer_.size()) buffer_.resize(2 * buffer_.size());  // one line fills the block
    while (end_ < buffer_.size()) {
        const ssize_t r = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ended_ = true;
            break;
        }
        end_ += static_cast<std::size_t>(r);
    }
    // True only when new bytes came in; otherwise next takes the tail as the last line.
    return end_ > kept;
}

bool qc_line_blocks::next(std::vector<std::string_view>& lines) {
    lines.clear();
    for (;;) {
        const char* base = buffer_.data();
        std::size_t at = begin_;
        while (at < end_) {
            const void* lf = std::memchr(base + at, '\n', end_ - at);
            if (!lf) break;
            const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
            std::size_t start = at, len = stop - at;
            if (len > 0 && base[stop - 1] == '\r') --len;
            if (first_line_ && len >= 3 && std::memcmp(base + start, "\xEF\xBB\xBF", 3) == 0) {
                start += 3;
                len -= 3;
            }
            first_line_ = false;
            lines.emplace_back(base + start, len);
            at = stop + 1;
        }
        // Only the position moves; the bytes stay in place, which keeps the returned views valid.
        begin_ = at;
        if (!lines.empty()) return true;
        if (!fill()) break;
    }
    // the end of the file: what is left is the last line, without a line feed
    if (end_ == begin_) return false;
    std::size_t start = begin_, len = end_ - begin_;
    if (first_line_ && len >= 3 && std::memcmp(buffer_.data() + start, "\xEF\xBB\xBF", 3) == 0) {
        start += 3;
        len -= 3;
    }
    first_line_ = false;
    lines.emplace_back(buffer_.data() + start, len);
    begin_ = end_;
    return true;
}

void qc_line_blocks::skip(int64_t n) {
    std::vector<std::string_view> lines;
    while (n > 0 && next(lines)) {
        // For n = 5 and batches of 3 and 4 lines, the first leaves n = 2 and reading resumes at
        // lines[2] of the second.
        if (static_cast<int64_t>(lines.size()) <= n) {
            n -= static_cast<int64_t>(lines.size());
            continue;
        }
        // the lines after the n-th stay unread
        begin_ =
            static_cast<std::size_t>(lines[static_cast<std::size_t>(n)].data() - buffer_.data());
        return;
    }
}

}  // namespace quarnel
