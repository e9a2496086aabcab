// Line counts, line skipping, random samples, companion sorts and genotype
// packing for the QC readers.
#include "qctool/checks/qc_text_utils.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/gzip/gzip_lines.h"
#include "qctool/checks/qc_messages.h"

namespace quarnel {

namespace {

void count_heading(std::string_view heading, std::string_view file_name, int32_t screen_level,
                   int32_t log) {
    qc_print(heading, screen_level, log, 1);
    qc_print("   file = " + std::string(trim(file_name)), screen_level, log);
}

// zlib stopped inside the line after the `lines` lines it delivered whole, for `reason`.
void damaged_gzip_line(int32_t lines, const std::string& reason, int32_t screen_level,
                       int32_t log) {
    qc_print("   [Error]   Corrupt gzip file at line " + qc_i0(int64_t{lines} + 1) + ": " + reason,
             screen_level, log);
}

void count_result(int32_t count, int32_t screen_level, int32_t log) {
    double seconds = 0;
    qc_timer("end", &seconds);
    qc_print("   number of lines = " + qc_i0(count), screen_level, log);
    qc_print("   elapsed time = " + std::string(trim(qc_real8_to_text(seconds))) + " sec.",
             screen_level, log);
}

template <class... C>
void swap_entries(int32_t a, int32_t b, Vec<int32_t>& keys, C&... companions) {
    std::swap(keys(a), keys(b));
    (std::swap(companions(a), companions(b)), ...);
}

// The partition rule of the companion sorts; recursion into the shorter part keeps the depth
// logarithmic without changing which entries end where.
template <class... C>
void quicksort(int32_t left, int32_t right, Vec<int32_t>& keys, C&... companions) {
    while (left < right) {
        const int32_t pivot = keys(left);
        int32_t i = left + 1;
        int32_t j = right;
        for (;;) {
            while (i <= j) {
                if (keys(i) > pivot) {
                    while (j >= i && keys(j) >= pivot) --j;
                    break;
                }
                ++i;
            }
            if (i >= j) break;
            swap_entries(i, j, keys, companions...);
            ++i;
            --j;
            if (j < i) break;
        }
        swap_entries(left, j, keys, companions...);
        if (j - left < right - j) {
            quicksort(left, j - 1, keys, companions...);
            left = j + 1;
        } else {
            quicksort(j + 1, right, keys, companions...);
            right = j - 1;
        }
    }
}

}  // namespace

void qc_count_line(std::string_view file_name, int32_t& count, int32_t screen_level,
                   int32_t& status, std::optional<int32_t> log_unit, std::size_t longest_line) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    count_heading("* Counting lines of a file", file_name, screen_level, log);
    qc_timer("start");
    count = 0;
    status = -1;
    const int32_t unit = qc_free_unit();
    if (unit < 0) return;
    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    int ios = 0;
    open_unit(unit, trim(file_name), opt, &ios);
    // Any failed open is -1, the status that the callers' advice reads as a file that cannot be
    // opened (a missing file, a directory, no permission).
    if (ios != 0) return;
    status = 0;
    std::string_view line;
    while (read_text_line(unit, line, 0, nullptr, longest_line) == iostat_ok) ++count;
    close_unit(unit);
    count_result(count, screen_level, log);
}

void qc_count_gzip_line(std::string_view file_name, int32_t& count, int32_t screen_level,
                        int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    count_heading("* Counting lines of a (gzipped) text file", file_name, screen_level, log);
    qc_timer("start");
    std::string reason;
    count = count_lines_stream(file_name, &reason);
    status = count <= 0 ? -1 : 0;
    if (!reason.empty()) {
        damaged_gzip_line(count, reason, screen_level, log);
        status = qc_damaged_gzip_status;
        return;
    }
    count_result(count, screen_level, log);
}

bool qc_report_damaged_gzip(std::string_view file_name, int32_t screen_level, int32_t log_unit,
                            int32_t* lines) {
    std::string reason;
    const int32_t counted = count_lines_stream(file_name, &reason);
    if (lines) *lines = counted;
    if (reason.empty()) return false;
    damaged_gzip_line(counted, reason, screen_level, log_unit);
    return true;
}

void qc_skip_lines_stream(int32_t unit, int32_t n, int32_t& status) {
    status = 1;
    const unit_inquiry q = inquire_unit(unit);
    if (!q.connected || q.access != file_access::stream || q.form != file_form::unformatted) {
        return;
    }
    if (n > 0) {
        status = 2;
        // A piece at a time (a header line may hold the names of a million markers); the unit is
        // then set right after the n-th line feed.
        int32_t feeds = 0;
        std::array<char, 65536> piece;
        for (;;) {
            const int64_t at = unit_tell(unit);
            const std::size_t got = read_bytes(unit, piece.data(), piece.size());
            if (got == 0) return;
            const char* p = piece.data();
            const char* end = p + got;
            while (const void* f = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
                p = static_cast<const char*>(f) + 1;
                if (++feeds == n) {
                    unit_seek(unit, at + (p - piece.data()));
                    status = 0;
                    return;
                }
            }
        }
    }
    status = 0;
}

void qc_skip_lines_formatted(int32_t unit, int32_t n, int32_t& status) {
    status = 1;
    const unit_inquiry q = inquire_unit(unit);
    if (!q.connected || q.form != file_form::formatted) return;
    if (n > 0) {
        status = 2;
        // Header lines (the marker names of a large chip) may be of any length, as the lines
        // that follow them are: nothing of them is kept.
        std::string_view line;
        for (int32_t i = 0; i < n; ++i) {
            if (read_text_line(unit, line, 0, nullptr, no_line_ceiling) != iostat_ok) return;
        }
    }
    status = 0;
}

void qc_random_sample(Vec<int32_t>& mask, int32_t k) {
    const int32_t n = static_cast<int32_t>(mask.size());
    if (k >= n) {
        for (int32_t& m : mask) m = 1;
        return;
    }
    // Marsaglia's xorshift128 from its published default state, restarted on every call.
    uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u;
    Vec<int32_t> keys(n), positions(n);
    for (int32_t i = 1; i <= n; ++i) {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ (t ^ (t >> 8));
        keys(i) = static_cast<int32_t>(w);
        positions(i) = i;
    }
    qc_quicksort_pair(1, n, keys, positions);
    for (int32_t& m : mask) m = 0;
    for (int32_t i = 1; i <= k; ++i) mask(positions(i)) = 1;
}

void qc_quicksort_pair(int32_t left, int32_t right, Vec<int32_t>& keys, Vec<int32_t>& companion) {
    quicksort(left, right, keys, companion);
}

void qc_quicksort_triple(int32_t left, int32_t right, Vec<int32_t>& keys, Vec<int32_t>& companion1,
                         Vec<int32_t>& companion2) {
    quicksort(left, right, keys, companion1, companion2);
}

// Per byte, with b0..b2 its three low bits: valid = !b2 & !(b0 & b1) (codes 0, 1, 2);
// high bit = valid & !b1 (codes 0, 1), low bit = valid & (b0 | b1) (codes 1, 2).
void qc_pack_eight_genotypes(uint64_t& eight_codes, uint64_t& valid_mask) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t x = eight_codes;
    const uint64_t b0 = x & ones;
    const uint64_t b1 = (x >> 1) & ones;
    const uint64_t b2 = (x >> 2) & ones;
    const uint64_t valid = ~(b2 | (b0 & b1)) & ones;
    const uint64_t high = valid & ~b1;
    const uint64_t low = valid & (b0 | b1);
    uint64_t t = (high << 1) | low;               // 2 bits at the bottom of each byte
    t = (t | (t >> 6)) & 0x000F000F000F000Full;   // byte pairs into 4 bits per 16
    t = (t | (t >> 12)) & 0x000000FF000000FFull;  // into 8 bits per 32
    t = (t | (t >> 24)) & 0xFFFFull;              // into 16 bits
    eight_codes = t;
    valid_mask = valid * 3;
}

void qc_pack_genotypes_pack32(int32_t n, const Vec<int8_t>& genotypes, Vec<uint32_t>& words) {
    if (n <= 0) return;
    const int32_t nwords = (n - 1) / 16 + 1;
    auto half = [&](int32_t first, int32_t available) {
        uint8_t bytes[8];
        std::memset(bytes, 5, sizeof bytes);
        for (int32_t b = 0; b < available && b < 8; ++b) {
            bytes[b] = static_cast<uint8_t>(genotypes(first + b));
        }
        uint64_t word = 0;
        for (int b = 7; b >= 0; --b) word = (word << 8) | bytes[b];
        uint64_t valid = 0;
        qc_pack_eight_genotypes(word, valid);
        return static_cast<uint32_t>(word);
    };
    for (int32_t w = 1; w <= nwords; ++w) {
        const int32_t first = 16 * (w - 1) + 1;
        const int32_t left = n - first + 1;  // genotypes from `first` on
        const uint32_t lo = half(first, left);
        const uint32_t hi = left > 8 ? half(first + 8, left - 8) : 0u;
        words(w) = lo | (hi << 16);
    }
}

std::string qc_upper_case(std::string_view text) {
    std::string out(text);
    const std::size_t n = len_trim(text);
    for (std::size_t i = 0; i < n; ++i) {
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
    return out;
}

}  // namespace quarnel
