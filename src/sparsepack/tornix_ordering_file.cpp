// Ordering file of the sparse core: writer and checked reader of the (10Iw) integer stream.
// Lines are built directly (ten right-aligned fields each), as the format would write them.
#include "sparsepack/tornix_ordering_file.h"

#include <charconv>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/units.h"

namespace quarnel {

namespace {

// The reader finds a field by its position alone, so writer and reader must share this count: with
// w = 7, field f = 3 starts at offset 21.
constexpr int per_line = 10;

void put_field(std::string& line, int64_t v, int w) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const int len = static_cast<int>(r.ptr - buf);
    if (len > w) {
        // A value too wide still takes exactly w characters, so the fields after it keep their
        // columns.
        line.append(static_cast<size_t>(w), '*');
    } else {
        line.append(static_cast<size_t>(w - len), ' ');
        line.append(buf, r.ptr);
    }
}

}  // namespace

// The width is not stored in the file: writer and reader each derive it from n, so both must use
// this function.
int tornix_ordering_field(int32_t n) { return n < 10000000 ? 7 : 12; }

void tornix_write_ordering(int unit, int32_t n, int32_t maxsub, const int32_t* perm,
                           const int32_t* iperm) {
    rewind_unit(unit);
    write_line(unit, list_text(n, maxsub));
    const int w = tornix_ordering_field(n);
    std::string line;
    line.reserve(static_cast<size_t>(per_line * w));
    // Taken in 64 bits because 2n exceeds int32_t once n reaches 2^30.
    const int64_t total = 2 * static_cast<int64_t>(n);
    for (int64_t k = 0; k < total; ++k) {
        put_field(line, k < n ? perm[k] : iperm[k - n], w);
        // The two arrays share lines: with n = 7 the stream has 14 values, the first line holds
        // perm(1..7) and iperm(1..3), and the second, flushed at k = 13, the last four.
        if ((k + 1) % per_line == 0 || k + 1 == total) {
            write_line(unit, line);
            line.clear();
        }
    }
}

int32_t tornix_read_ordering(int unit, int out_unit, int32_t n, int32_t* perm, int32_t* iperm,
                             int32_t& maxsub) {
    auto unreadable = [&] {
        write_line(out_unit, list_text("error in unit IOOR "));
        return int32_t{-2};
    };
    rewind_unit(unit);
    int32_t file_n = 0, file_maxsub = 0;
    if (list_read(unit, {&file_n, &file_maxsub}) != iostat_ok) return unreadable();
    // Checked before the stream is read, since n gives both the field width and the number of
    // values; perm and iperm are still untouched here.
    if (file_n != n) {
        if (file_n != 0) {
            write_line(out_unit, list_text("incorrect size of permutation vector"));
            write_line(out_unit, list_text("size ", file_n, " found; size ", n, " required"));
        }
        return -1;
    }
    const int w = tornix_ordering_field(n);
    const int64_t total = 2 * static_cast<int64_t>(n);
    std::string line;
    for (int64_t k = 0; k < total;) {
        if (read_text_line(unit, line) != iostat_ok) return unreadable();
        for (int f = 0; f < per_line && k < total; ++f, ++k) {
            // A short line reads as blank fields, that is as zeros, which the check refuses.
            const size_t from = static_cast<size_t>(f * w);
            const std::string_view field =
                from < line.size() ? std::string_view(line).substr(from, static_cast<size_t>(w))
                                   : std::string_view();
            int64_t v = 0;
            if (!field.empty() && !read_I_field(field, v)) return unreadable();
            // This range makes the narrowing to int32_t exact and keeps the index taken from perm
            // in the inverse check within iperm.
            if (v < 1 || v > n) return unreadable();
            (k < n ? perm[k] : iperm[k - n]) = static_cast<int32_t>(v);
        }
    }
    // perm must be a permutation of 1..n and iperm its inverse.
    for (int32_t k = 1; k <= n; ++k) {
        // One pass suffices: a value repeated in perm at places a and b would need the same
        // element of iperm to equal both.
        if (iperm[perm[k - 1] - 1] != k) return unreadable();
    }
    if (file_maxsub < 0) return unreadable();
    maxsub = file_maxsub;
    return 0;
}

}  // namespace quarnel
