// Packed genotype file: records sized from the marker count, the last word of a column cut to
// the bytes its genotypes use.
#include "genotypes/text/packed_genotype_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "base/units.h"
#include "genotypes/text/stream_reader.h"

namespace quarnel {

namespace {

// Moves packed genotype columns between word matrices and a headerless byte file, with one reader
// and one writer template serving both word sizes. A column travels as a block of its full words
// followed by the used bytes of its last word. The reader derives the number of columns from the
// file size alone, so n must be the marker count the file was written with.
open_options byte_stream(bool writing) {
    open_options opt;
    opt.status = writing ? file_status::replace : file_status::old;
    opt.form = file_form::unformatted;
    opt.access = file_access::stream;
    opt.action = writing ? file_action::write : file_action::read;
    return opt;
}

template <class W>
void read_file(std::string_view name, int32_t n, MatRef<W> matrix, int32_t& status) {
    constexpr int32_t K = static_cast<int32_t>(4 * sizeof(W));
    status = -1;
    const std::string file(trim(name));
    struct stat st {};
    const int64_t S = ::stat(file.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    // Four genotypes fill a byte, rounded up: n = 10 gives 9 / 4 + 1 = 3 bytes a record.
    const int64_t L = (int64_t(n) - 1) / 4 + 1;
    if (S % L != 0) return;
    const int64_t A = S / L;
    const int64_t W_rows = (int64_t(n) - 1) / K + 1;
    if (std::max<int64_t>(matrix.nrow, 0) < W_rows || std::max<int64_t>(matrix.ncol, 0) < A) {
        status = -2;
        return;
    }
    status = 1;
    const int32_t unit = stream_free_unit();
    if (unit <= 0) return;
    status = 2;
    int iostat = 0;
    open_unit(unit, file, byte_stream(false), &iostat);
    if (iostat != 0) return;
    // Bytes used in the last word. For n = 20, 32-bit words (K = 16) give 2 rows and M = 3 / 4 + 1
    // = 1, a record of 4 + 1 bytes; 64-bit words give 1 row and M = 5.
    const int64_t M = ((int64_t(n) - 1) % K) / 4 + 1;
    // Set before the loop, so an empty file (A = 0) counts as read.
    status = 0;
    for (int64_t a = 1; a <= A; ++a) {
        W* col = matrix.col(a);
        const std::size_t full = static_cast<std::size_t>((W_rows - 1) * int64_t(sizeof(W)));
        if (full > 0 && read_bytes(unit, col, full) != full) {
            status = 3;
            break;
        }
        // Starting from 0 clears the bytes the record does not supply, and reading into a local
        // leaves the column's last word as it was when the read fails.
        W last = 0;
        if (read_bytes(unit, &last, static_cast<std::size_t>(M)) != static_cast<std::size_t>(M)) {
            status = 3;
            break;
        }
        col[W_rows - 1] = last;
    }
    close_unit(unit);
}

template <class W>
void write_file(std::string_view name, int32_t n, MatRef<W> matrix, int32_t& status) {
    constexpr int32_t K = static_cast<int32_t>(4 * sizeof(W));
    const int64_t W_rows = (int64_t(n) - 1) / K + 1;
    // Tested before the file is opened, so a matrix with too few rows does not cost the caller an
    // existing file.
    if (std::max<int64_t>(matrix.nrow, 0) < W_rows) {
        status = -2;
        return;
    }
    status = 1;
    const int32_t unit = stream_free_unit();
    if (unit <= 0) return;
    status = 2;
    int iostat = 0;
    // A file written over an older, longer one must not keep the old tail.
    open_unit(unit, trim(name), byte_stream(true), &iostat);
    if (iostat != 0) return;
    const int64_t M = ((int64_t(n) - 1) % K) / 4 + 1;
    for (int64_t a = 1; a <= matrix.ncol; ++a) {
        const W* col = matrix.col(a);
        if (W_rows > 1) {
            write_bytes(unit, col, static_cast<std::size_t>((W_rows - 1) * int64_t(sizeof(W))));
        }
        // Spare bits inside the last byte go out as the matrix holds them: with n = 17 that byte
        // carries one genotype and three unused slots.
        write_bytes(unit, col + (W_rows - 1), static_cast<std::size_t>(M));
    }
    close_unit(unit);
    status = 0;
}

}  // namespace

void packed_genotype_file_read32(std::string_view name, int32_t n, MatRef<int32_t> matrix,
                                 int32_t& status) {
    read_file(name, n, matrix, status);
}
void packed_genotype_file_write32(std::string_view name, int32_t n, MatRef<int32_t> matrix,
                                  int32_t& status) {
    write_file(name, n, matrix, status);
}
void packed_genotype_file_read64(std::string_view name, int32_t n, MatRef<int64_t> matrix,
                                 int32_t& status) {
    read_file(name, n, matrix, status);
}
void packed_genotype_file_write64(std::string_view name, int32_t n, MatRef<int64_t> matrix,
                                  int32_t& status) {
    write_file(name, n, matrix, status);
}

}  // namespace quarnel
