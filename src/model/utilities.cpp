// Text, environment, clock and small numeric helpers.
#include "model/utilities.h"

#include <cmath>
#include <cstdlib>

#include "base/listout.h"
#include "base/memory_step.h"
#include "base/runtime.h"
#include "base/text.h"

namespace quarnel {

namespace {

// An environment variable read into a buffer of `length` characters (blank when unset).
std::string env_text(const char* name, std::size_t length) {
    // getenv returns null for an unset name, and a string_view must not be built from null, so
    // that case becomes an empty view that fit pads to blanks. A value longer than the buffer is
    // cut, so callers see only its first `length` characters.
    const char* v = std::getenv(name);
    return fit(v ? std::string_view(v) : std::string_view(), length);
}

// Shifts each letter by its distance from the start of its range: with from_a 'a' and to_a 'A',
// 'q' is 16 past 'a' and becomes 'A' + 16 = 'Q'. This relies on the letters being contiguous in
// the character set. Trailing blanks are copied but not scanned.
std::string change_case(std::string_view text, char from_a, char to_a) {
    std::string out(text);
    const std::size_t n = len_trim(text);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = out[i];
        if (c >= from_a && c <= from_a + 25) out[i] = static_cast<char>(to_a + (c - from_a));
    }
    return out;
}

// The 0-based position that `r` moves to: from p blocks of q to q blocks of p.
int64_t block_move(int64_t r, int64_t p, int64_t q) { return (r % q) * p + r / q; }

}  // namespace

std::string to_upper(std::string_view text) { return change_case(text, 'a', 'A'); }

std::string to_lower(std::string_view text) { return change_case(text, 'A', 'a'); }

void split_on_separator(std::string_view text, int32_t& count, Vec<std::string>& fields,
                        std::optional<char> sep) {
    const char s = sep.value_or(' ');
    std::string work(text);
    count = 0;
    for (int64_t i = 1; i <= fields.size(); ++i) {
        // Adjusting at the start of each pass drops the blanks left by the previous field, so with
        // a blank separator a run of blanks counts as one. Another separator keeps empty fields:
        // "a,,b" gives "a", blank, "b".
        work = left_adjust(work);
        const std::size_t k = work.find(s);
        const std::size_t m = k == std::string::npos ? work.size() : k;
        std::string& f = fields(i);
        f = fit(std::string_view(work).substr(0, m), f.size());
        // The field and its separator are blanked rather than erased, which keeps the length of
        // `work`. When no separator is left, m + 1 is past the end, and the min holds the
        // replacement inside the text.
        work.replace(0, std::min(work.size(), m + 1), std::min(work.size(), m + 1), ' ');
        ++count;
    }
}

void ints_to_text(std::string& buf, int32_t& length, const Vec<int32_t>& ivals, int32_t n) {
    std::string out;
    for (int32_t j = 1; j <= n; ++j) {
        out += std::to_string(ivals(j));
        if (j < n) out.push_back(' ');
    }
    length = static_cast<int32_t>(out.size());
    // The buffer only ever grows, and the replacement below swaps equal lengths, so a longer
    // buffer keeps its tail. With n of 0, length becomes 0 and the buffer stays untouched.
    if (buf.size() < out.size()) buf.resize(out.size(), ' ');
    buf.replace(0, out.size(), out);
}

char path_separator() {
    const std::string path = env_text("PATH", 256);
    if (len_trim(path) > 0) {
        // The order of the tests decides mixed values: a PATH holding both characters gives '/'.
        // The later variables count only when PATH holds neither within the characters read.
        if (path.find('/') != std::string::npos) return '/';
        if (path.find('\\') != std::string::npos) return '\\';
    }
    const std::string windir = env_text("windir", 256);
    if (len_trim(windir) > 0 && windir.find('\\') != std::string::npos) return '\\';
    const std::string home = env_text("HOME", 256);
    if (len_trim(home) > 0) {
        if (home.find('/') != std::string::npos) return '/';
        if (home.find('\\') != std::string::npos) return '\\';
    }
    return '/';
}

std::string join_path(std::string_view directory, std::string_view file) {
    const char sep = path_separator();
    const std::size_t c = len_trim(directory);
    std::string out;
    if (c == 0) {
        out = std::string(trim(file));
    } else if (c == 1) {
        out = std::string(1, directory[0]) + sep + std::string(trim(file));
    } else {
        std::string_view dir = directory.substr(0, c);
        // One trailing separator is removed here because the next line adds one: "/tmp/" and "x"
        // give "/tmp/x".
        if (dir[c - 1] == sep) dir = trim(dir.substr(0, c - 1));
        out = std::string(dir) + sep + std::string(trim(file));
    }
    return fit(out, directory.size() + file.size() + 1);
}

void temp_dir(std::string& dir) {
    const std::size_t length = dir.size();
    dir.assign(length, ' ');
    for (const char* name : {"TMPPATH", "TEMP", "TMP"}) {
        const std::string v = env_text(name, 512);
        // A variable that is set but blank is passed over like an unset one. As `dir` was blanked
        // first, it stays blank when no name yields a value.
        if (len_trim(v) > 0) {
            dir = fit(left_adjust(v), length);
            return;
        }
    }
}

// Tests the machine, then the control group, then the address space, and reports the first that is
// too small. Sizes are cut to whole megabytes in the text, so a narrow miss can show the same
// number twice.
std::string memory_shortfall(double bytes, std::optional<memory_room> room, double reserved) {
    const memory_room r = room ? *room : process_memory_room();
    const auto mb = [](double b) { return std::to_string(static_cast<int64_t>(b / 1048576.0)); };
    const auto short_of = [&](double need, const char* where, double have) {
        return "it needs " + mb(need) + " MB, " + where + " " + mb(have) + " MB";
    };
    // A machine or group figure of 0 skips its test instead of refusing every request.
    if (r.machine > 0 && bytes > r.machine) return short_of(bytes, "the machine has", r.machine);
    if (r.group > 0 && bytes > r.group) return short_of(bytes, "its control group allows", r.group);
    // The address limit has its own flag, so 0 bytes left still counts as a limit. Only this test
    // adds `reserved`, and the message shows the sum.
    if (r.address_limited && bytes + reserved > r.address)
        return short_of(bytes + reserved, "the address-space limit leaves", r.address);
    return "";
}

void check_memory_need(std::string_view what, double bytes, std::optional<memory_room> room,
                       double reserved) {
    const std::string shortfall = memory_shortfall(bytes, room, reserved);
    if (!shortfall.empty()) stop_with("not enough memory for ", what, ": ", shortfall);
    // An allocation that still fails in this step says what the step was found to need.
    note_memory_need(bytes);
}

// An end below the start is taken as one wrap: with a maximum of 2147483647, start 2147483000 and
// end 353 give 647 + 353 = 1000 ticks, which is then divided by the rate.
double clock_seconds(int32_t start, int32_t end, std::optional<int32_t> rate,
                     std::optional<int32_t> cmax) {
    const int32_t r = rate.value_or(system_clock_rate);
    const int32_t mx = cmax.value_or(system_clock_max);
    // 4-byte arithmetic that wraps, done unsigned so that the wrap is defined.
    const uint32_t d = end >= start ? static_cast<uint32_t>(end) - static_cast<uint32_t>(start)
                                    : static_cast<uint32_t>(mx) - static_cast<uint32_t>(start) +
                                          static_cast<uint32_t>(end);
    return static_cast<double>(static_cast<int32_t>(d)) / static_cast<double>(r);
}

double sqrt_count_ratio(int32_t a, int32_t b) {
    const float x = static_cast<float>(a);
    const float y = static_cast<float>(b);
    // The counts are added as 32-bit integers and rounded to float once; adding x and y instead
    // could round differently for large counts.
    const float sum = static_cast<float>(
        static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
    // For a = b = 1 the numerator is 11 + 1 = 12 and the denominator 2 (2 - 1 + 3) = 8, so the
    // result is 0.5 sqrt(1.5), about 0.612.
    const float numerator = (2.0f * x + 9.0f) * y + (6.0f * x - 5.0f);
    const float denominator = 2.0f * (sum - 1.0f + 3.0f * y * x);
    return 0.5 * std::sqrt(static_cast<double>(numerator) / static_cast<double>(denominator));
}

// With p = 0.5 the factor of t is 0, so t has no effect; with fs = fd = 0 as well, the four values
// before inversion are 0.5, 0.75, 0.75 and 1, giving 2, 4/3, 4/3 and 1.
void dinv_coefficients(double p, double fs, double fd, double t, Vec<double>& dinv) {
    dinv(1) = 1.0 - (fs + 1.0) * p * p - (fd + 1.0) / 4.0 + (1.0 - 2.0 * p) * t;
    dinv(2) = 1.0 - (fs + 1.0) * p * p;
    dinv(3) = 1.0 - (fd + 1.0) / 4.0;
    dinv(4) = 1.0;
    for (double& d : dinv) d = 1.0 / d;
}

void swap_block_order(int32_t p, int32_t q, MatRef<double> x, int32_t forward) {
    const int64_t pq = static_cast<int64_t>(p) * q;
    // A separate matrix is needed because writing into x directly would overwrite elements not yet
    // moved. Its zero fill is what clears everything outside the p*q square.
    Mat<double> work(x.nrow, x.ncol, 0.0);
    // forward: p blocks of q become q blocks of p; backward: the roles of p and q exchanged.
    const int64_t from = forward != 0 ? p : q;
    const int64_t to = forward != 0 ? q : p;
    for (int64_t s = 0; s < pq; ++s) {
        // For p = 2 and q = 3 going forward, position 4 (block 1, element 1) moves to 1*2 + 1 = 3;
        // going backward, 3 moves to 1*3 + 1 = 4. Rows and columns use the same mapping, so a
        // diagonal element stays on the diagonal.
        const int64_t ms = block_move(s, from, to);
        for (int64_t r = 0; r < pq; ++r) {
            work(block_move(r, from, to) + 1, ms + 1) = x(r + 1, s + 1);
        }
    }
    // Copies the full size of x, not just the square, so the zeros outside it reach x too.
    for (int64_t j = 1; j <= x.ncol; ++j) {
        for (int64_t i = 1; i <= x.nrow; ++i) x(i, j) = work(i, j);
    }
}

// Goes through a double copy to share the reordering above. Elements are only moved, and every
// float fits a double exactly, so narrowing back loses nothing.
void swap_block_order_r4(int32_t p, int32_t q, MatRef<float> x, int32_t forward) {
    Mat<double> wide(x.nrow, x.ncol);
    for (int64_t j = 1; j <= x.ncol; ++j) {
        for (int64_t i = 1; i <= x.nrow; ++i) wide(i, j) = x(i, j);
    }
    swap_block_order(p, q, wide.ref(), forward);
    for (int64_t j = 1; j <= x.ncol; ++j) {
        for (int64_t i = 1; i <= x.nrow; ++i) x(i, j) = static_cast<float>(wide(i, j));
    }
}

}  // namespace quarnel
