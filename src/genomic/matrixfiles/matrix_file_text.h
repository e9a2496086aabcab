// Fast text output of the matrix files: a buffered writer of lines built from minimal-width
// integers and F0.d reals, byte for byte what the run-time format gives for I0 and F0.d.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// Collects text and hands it to a unit in large pieces when asked or when a megabyte is held.
class text_block_writer {
  public:
    explicit text_block_writer(int unit) : unit_(unit) { buf_.reserve(chunk + 256); }
    // The caller flushes; a writer dropped on a stop discards what it holds.
    ~text_block_writer() = default;
    text_block_writer(const text_block_writer&) = delete;
    text_block_writer& operator=(const text_block_writer&) = delete;

    text_block_writer& text(std::string_view s) {
        buf_.append(s);
        return *this;
    }
    text_block_writer& blank() {
        buf_.push_back(' ');
        return *this;
    }
    text_block_writer& i0(int64_t v);
    // F0.d: the narrowest fixed-point field, no "0" before the point of a value below 1.
    text_block_writer& f0(double v, int d);
    text_block_writer& end_line() {
        buf_.push_back('\n');
        if (buf_.size() >= chunk) flush();
        return *this;
    }
    void flush();

  private:
    static constexpr std::size_t chunk = 1 << 20;
    int unit_;
    std::string buf_;
};

}  // namespace quarnel
