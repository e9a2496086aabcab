// .bed files into one-byte and pack8 matrices, and PLINK-code group bytes.
#include "genotypes/formats/plink_bed_bytes.h"

#include <vector>

#include "base/units.h"
#include "genotypes/formats/bed_transpose.h"
#include "genotypes/formats/plink_bed.h"
#include "genotypes/formats/plink_bed_packed.h"

namespace quarnel {

namespace {

// Reads n_markers records into the one-byte view that `target(i)` gives for marker i.
template <class F>
int32_t read_records_as_bytes(int32_t unit, int32_t n_markers, int32_t n_animals, F target) {
    // Records are taken in file order because each read advances the stream to the next one. With
    // n_markers < 1 nothing is read and the result is 0.
    for (int32_t i = 1; i <= n_markers; ++i) {
        int32_t record = 0;
        plink_read_bed_record(unit, n_animals, target(i), record);
        // Both a record that is not there in full and n_animals < 1 end up as 7.
        if (record != 0) return 7;
    }
    return 0;
}

}  // namespace

void plink_read_bed_bytes(std::string_view name, int32_t n_markers, int32_t n_animals,
                          char orientation, char coding, MatRef<int8_t> matrix, int32_t& status) {
    status = 0;
    packed::bed_letters letters;
    if (!packed::read_bed_letters(orientation, coding, letters)) {
        status = -1;
        return;
    }
    bool snp_major = true;
    int64_t size = 0;
    // A negative unit means that the check refused the file. Its code is then already in status
    // and there is nothing to close.
    const int32_t unit = packed::open_bed_for_reading(name, snp_major, size, status);
    if (unit < 0) return;
    // Rules out the unsupported combinations first, so the branches below need to tell apart only
    // three cases: rows of genotypes, pack8, and columns of genotypes.
    if (!snp_major || (!letters.transposed && letters.packed)) {
        status = -2;
    } else if (letters.transposed && !letters.packed) {
        // Marker i is row i: a strided view across the columns.
        if (matrix.nrow < n_markers || matrix.ncol < n_animals) {
            status = 6;
        } else {
            status = read_records_as_bytes(unit, n_markers, n_animals, [&](int32_t i) {
                // Animal j of marker i lies at p + (i-1) + (j-1)*ld. Marker 2, animal 3 is
                // therefore p + 1 + 2*ld, and stepping by ld walks along the row.
                return strided<int8_t>(matrix.p + (i - 1), matrix.ld);
            });
        }
    } else if (letters.transposed) {
        // Four markers share a byte, so 5 markers need (5-1)/4+1 = 2 rows. The count is widened to
        // 64 bits before the arithmetic.
        if (matrix.nrow < (int64_t(n_markers) - 1) / 4 + 1 || matrix.ncol < n_animals) {
            status = 6;
        } else if (size != plink_bed_file_bytes_64(n_markers, n_animals, true)) {
            status = 8;  // other records than the markers: refused before anything is read
        } else {
            // The worker has its own status, whose -2 stands for an empty dimension. It is turned
            // into 8 here because -2 already means an unsupported mode or letter pair to this
            // function's callers.
            int32_t worker = 0;
            plink_bed_to_pack8(unit, n_animals, n_markers, matrix, worker);
            status = worker == 0 ? 0 : 8;
        }
    } else {
        // Marker i is column i.
        if (matrix.nrow < n_animals || matrix.ncol < n_markers) {
            status = 6;
        } else {
            status = read_records_as_bytes(unit, n_markers, n_animals, [&](int32_t i) {
                return strided_ref<int8_t>(matrix.col(i));
            });
        }
    }
    // Each branch above falls through to this point, so the unit is released after a refusal as
    // well as after a read. A return added in between would leave it open.
    close_unit(unit);
}

void plink_bed_to_pack8(int32_t unit, int32_t n_animals, int32_t n_markers, MatRef<int8_t> matrix,
                        int32_t& status) {
    packed::bed_records_to_packed(unit, n_animals, n_markers, matrix, nullptr, status);
}
void plink_bed_to_pack8_indexed(int32_t unit, int32_t n_animals, int32_t n_markers,
                                MatRef<int8_t> matrix, int32_t& status, const Vec<int32_t>& index) {
    packed::bed_records_to_packed(unit, n_animals, n_markers, matrix, &index, status);
}

void plink_read_bed_record_pack8(int32_t unit, int32_t n, strided_ref<int8_t> bytes,
                                 int32_t& status) {
    if (n < 1) {
        status = -2;
        return;
    }
    status = -1;
    const int64_t rb = (int64_t(n) - 1) / 4 + 1;
    // Asked before the buffer is allocated or any byte is read, so a short file leaves the stream
    // position and the output as they were.
    if (!unit_holds(unit, rb)) return;
    std::vector<uint8_t> record(static_cast<std::size_t>(rb));
    if (read_bytes(unit, record.data(), record.size()) != record.size()) return;
    for (int64_t b = 1; b <= rb; ++b) {
        // Whole bytes are recoded without looking at n, so a reader of the result must stop at
        // entry n and ignore the remaining slots of the last byte.
        bytes(b) =
            static_cast<int8_t>(packed::plink_to_pack(record[static_cast<std::size_t>(b - 1)]));
    }
    status = 0;
}

void plink_gather_group_bytes(MatRef<const int8_t> records, int32_t record_bytes, int32_t n_records,
                              int32_t n_animals, strided_ref<int8_t> bytes) {
    (void)record_bytes;  // the records' rows: column l of `records`
    for (int32_t k = 1; k <= n_animals; ++k) {
        // Locates animal k inside a record: k = 6 is in byte 2 at shift 2, the second pair of
        // bits.
        const int64_t b = (k - 1) / 4 + 1;
        const int shift = 2 * ((k - 1) % 4);
        uint32_t out = 0;
        for (int32_t l = 1; l <= n_records; ++l) {
            // Record l lands in bits 2l-2 and 2l-1. Codes 3, 0, 2 from three records give 3 + 0 +
            // 32 = 35, and the fourth slot stays 00.
            out |= ((uint32_t(uint8_t(records(b, l))) >> shift) & 3u) << (2 * (l - 1));
        }
        bytes(k) = static_cast<int8_t>(out);
    }
}

void plink_bed_to_group_bytes(int32_t unit, int32_t n_markers, int32_t n_animals, bool snp_major,
                              MatRef<int8_t> matrix, int32_t& status) {
    status = 0;
    // The header reader takes the next three bytes wherever the stream stands, so it must start at
    // byte 1 for the records to line up.
    rewind_unit(unit);
    plink_read_bed_header(unit);
    if (!snp_major || n_markers < 1 || n_animals < 1) return;
    const int32_t rb = plink_bed_record_bytes(n_markers, n_animals, true);
    // One column per record, so a single contiguous read of n * rb bytes drops record l into
    // column l.
    Mat<int8_t> records(rb, 4);
    const int32_t groups = (n_markers - 1) / 4 + 1;
    for (int32_t g = 1; g <= groups; ++g) {
        // With 10 markers there are 3 groups, and the last one takes 10 - 8 = 2 records.
        const int32_t n = std::min(4, n_markers - 4 * (g - 1));
        const std::size_t want = static_cast<std::size_t>(n) * static_cast<std::size_t>(rb);
        if (read_bytes(unit, records.data(), want) != want) {
            plink_io_error(unit, "end of file in a .bed record");
        }
        // Passing n rather than 4 keeps the last group from picking up columns still filled by the
        // group before it.
        plink_gather_group_bytes(records.ref(), rb, n, n_animals,
                                 strided_ref<int8_t>(matrix.col(g)));
    }
}

}  // namespace quarnel
