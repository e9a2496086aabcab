// .bed, .fam, .bim and .map writers.
#include "genotypes/formats/plink_writers.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/units.h"
#include "genotypes/formats/plink_bed.h"
#include "genotypes/kernels/code_recoders.h"

namespace quarnel {

void pack32_row_to_bed_records(int32_t n_animals, strided_ref<const int32_t> words, int32_t n,
                               MatRef<int8_t> records) {
    if (n < 1 || n_animals < 1) return;
    const int64_t rb = (int64_t(n_animals) - 1) / 4 + 1;
    for (int64_t b = 1; b <= rb; ++b) {
        const int64_t first = 4 * (b - 1) + 1;
        const int h = static_cast<int>(std::min<int64_t>(4, n_animals - first + 1));
        uint32_t w[4] = {0, 0, 0, 0};
        for (int a = 0; a < h; ++a) w[a] = static_cast<uint32_t>(words(first + a));
        // The animals past the last keep pack code 00; recoding turns a slot's 00 into 01, so
        // only the h animals' slots of the last byte are kept.
        const uint8_t keep = static_cast<uint8_t>(h == 4 ? 0xFF : (1u << (2 * h)) - 1);
        for (int32_t q = 0; 4 * q < n; ++q) {
            // byte a = animal a's codes of markers 4q .. 4q+3; transposed: byte r = marker 4q+r
            uint32_t x = 0;
            for (int a = 0; a < 4; ++a) x |= ((w[a] >> (8 * q)) & 0xFFu) << (8 * a);
            const uint32_t y = packed::transpose_4x4_codes(x);
            for (int r = 0; r < 4 && 4 * q + r < n; ++r) {
                const uint8_t codes = static_cast<uint8_t>(y >> (8 * r));
                records(b, 4 * q + r + 1) =
                    static_cast<int8_t>(packed::pack_to_plink(codes) & keep);
            }
        }
    }
}

void write_plink_bed_pack32(int32_t n_markers, int32_t n_animals, MatRef<const int32_t> matrix,
                            bool snp_major, std::string_view name, int32_t& status) {
    status = 1;
    const std::string file(trim(name));
    if (inquire_file(file).exists) return;
    status = 3;
    if (n_animals < 1 || !snp_major || matrix.ncol < n_animals ||
        matrix.nrow < (int64_t(n_markers) - 1) / 16 + 1) {
        return;
    }
    status = 2;
    const int64_t rb = (int64_t(n_animals) - 1) / 4 + 1;
    Vec<int32_t> row;
    Mat<int8_t> records;
    try {
        row.resize(n_animals);
        records.resize(rb, 16);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Checked absent above; written under a temporary name, so a full disk leaves no cut file.
    const int unit =
        open_new_unit(file, result_file_options(file_form::unformatted, file_access::stream));
    plink_write_bed_header(unit, snp_major);
    for (int64_t r = 1; r <= matrix.nrow; ++r) {
        const int64_t n = std::min<int64_t>(16, int64_t(n_markers) - 16 * (r - 1));
        if (n < 1) break;
        for (int64_t j = 1; j <= n_animals; ++j) row(j) = matrix(r, j);
        pack32_row_to_bed_records(n_animals, row, static_cast<int32_t>(n), records.ref());
        write_bytes(unit, records.data(), static_cast<std::size_t>(n * rb));
    }
    close_unit(unit);
    status = 0;
}

namespace {

// Opens `name` as a new or replaced text file on the first free unit from 7 and writes the
// lines line(1..n).
template <class F>
void write_numbered_lines(int32_t n, std::string_view name, F line) {
    const int32_t unit = plink_unit_for(name);
    open_unit(unit, trim(name), result_file_options());  // a failure stops the run
    for (int32_t i = 1; i <= n; ++i) write_line(unit, line(std::to_string(i)));
    close_unit(unit);
}

}  // namespace

void write_plink_fam(int32_t n, std::string_view name) {
    write_numbered_lines(n, name, [](const std::string& i) { return "1 " + i + " 0 0 0 0"; });
}
void write_plink_bim(int32_t n, std::string_view name) {
    write_numbered_lines(n, name,
                         [](const std::string& i) { return "0 snp" + i + " 0 " + i + " C A"; });
}
void write_plink_map(int32_t n, std::string_view name) {
    write_numbered_lines(n, name, [](const std::string& i) { return "0 snp" + i + " 0 " + i; });
}

}  // namespace quarnel
