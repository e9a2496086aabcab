// Block reading of text lines into one buffer. (Mapping the file was tried and was slower: on
// the virtual machines we measured on, setting up each mapped page cost more than copying it.)
#include "qctool/checks/line_blocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "base/listout.h"
#include "base/units.h"

namespace quarnel {

namespace {

// The line of base[start, stop) without a carriage return at its end, and without the
// byte-order mark when it starts the file.
std::string_view line_of(const char* base, std::size_t start, std::size_t stop, bool first) {
    std::size_t len = stop - start;
    if (len > 0 && base[stop - 1] == '\r') --len;
    if (first && len >= 3 && std::memcmp(base + start, "\xEF\xBB\xBF", 3) == 0) {
        start += 3;
        len -= 3;
    }
    return std::string_view(base + start, len);
}

}  // namespace

qc_line_blocks::qc_line_blocks(std::size_t block_bytes) : block_bytes_(block_bytes) {}

qc_line_blocks::~qc_line_blocks() { close(); }

void qc_line_blocks::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool qc_line_blocks::open(std::string_view file_name) {
    close();
    name_ = std::string(file_name);
    fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    begin_ = end_ = 0;
    ended_ = fd_ < 0;
    first_line_ = true;
    lines_given_ = 0;
    if (fd_ < 0) return false;
    if (capacity_ < block_bytes_) {
        // not cleared: only bytes read into it are ever looked at
        buffer_.reset(new char[block_bytes_]);
        capacity_ = block_bytes_;
    }
    return true;
}

bool qc_line_blocks::fill() {
    if (ended_) return false;
    const std::size_t kept = end_ - begin_;
    if (kept == capacity_) {  // one line fills the buffer: twice the room
        std::unique_ptr<char[]> wider(new char[2 * capacity_]);
        std::memcpy(wider.get(), buffer_.get() + begin_, kept);
        buffer_ = std::move(wider);
        capacity_ *= 2;
    } else if (begin_ > 0 && kept > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    }
    begin_ = 0;
    end_ = kept;
    while (end_ < capacity_) {
        const ssize_t r = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (r < 0 && errno == EINTR) continue;
        // A failed read is not the end of the file: the lines after it were never seen.
        if (r < 0)
            stop_with("qc_line_blocks: read failed on file \"" + name_ + "\":",
                      std::strerror(errno));
        if (r == 0) {
            ended_ = true;
            break;
        }
        end_ += static_cast<std::size_t>(r);
    }
    return end_ > kept;
}

bool qc_line_blocks::next(std::vector<std::string_view>& lines) {
    lines.clear();
    for (;;) {
        const char* base = buffer_.get();
        const std::size_t from = begin_;
        std::size_t at = begin_;
        while (at < end_ && at - from < block_bytes_) {
            const void* lf = std::memchr(base + at, '\n', end_ - at);
            if (!lf) break;
            const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
            lines.push_back(line_of(base, at, stop, first_line_));
            first_line_ = false;
            at = stop + 1;
        }
        begin_ = at;
        if (!lines.empty()) {
            check_line_ends(base, from, at, lines);
            lines_given_ += static_cast<int64_t>(lines.size());
            return true;
        }
        if (!fill()) break;
    }
    // the end of the file: what is left is the last line, without a line feed
    if (end_ == begin_) return false;
    const char* base = buffer_.get();
    lines.push_back(line_of(base, begin_, end_, first_line_));
    check_line_ends(base, begin_, end_, lines);
    first_line_ = false;
    begin_ = end_;
    ++lines_given_;
    return true;
}

void qc_line_blocks::check_line_ends(const char* base, std::size_t from, std::size_t to,
                                     const std::vector<std::string_view>& lines) const {
    // A carriage return that is the range's last byte ends the file (or precedes a line feed).
    const char* q = find_lone_carriage_return(base + from, base + to);
    if (q == nullptr) return;
    // the line that holds it: the last one that starts before it
    std::size_t k = 0;
    while (k + 1 < lines.size() && lines[k + 1].data() <= q) ++k;
    const char* start = k == 0 ? base + from : lines[k].data();
    stop_lone_carriage_return(name_, lines_given_ + static_cast<int64_t>(k) + 1, q - start + 1);
}

void qc_line_blocks::skip(int64_t n) {
    std::vector<std::string_view> lines;
    while (n > 0 && next(lines)) {
        if (static_cast<int64_t>(lines.size()) <= n) {
            n -= static_cast<int64_t>(lines.size());
            continue;
        }
        // the lines after the n-th stay unread
        lines_given_ -= static_cast<int64_t>(lines.size()) - n;
        const char* base = buffer_.get();
        begin_ = static_cast<std::size_t>(lines[static_cast<std::size_t>(n)].data() - base);
        return;
    }
}

}  // namespace quarnel
