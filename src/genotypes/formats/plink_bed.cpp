// PLINK .bed check, header, sizes, one-record reader and unit search.
#include "genotypes/formats/plink_bed.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "base/files.h"

namespace quarnel {

namespace {

// The one-record reader copies four decoded genotypes at once, entry 1 in the lowest byte.
static_assert(std::endian::native == std::endian::little);

// These two bytes open a .bed file. The check compares them and the header writer emits them, so
// both sides must go on using the same constants.
constexpr uint8_t bed_magic_1 = 108;
constexpr uint8_t bed_magic_2 = 27;

// The four genotypes of every .bed byte, entry 1 in the lowest byte: codes 00, 01, 10, 11 read
// 0, 5, 1, 2.
constexpr std::array<uint32_t, 256> bed_byte_genotypes = [] {
    // Indexed by the raw two-bit code. Byte 0xE4, for example, holds codes 00, 01, 10, 11 from its
    // low bits up and becomes 0x02010500, which in memory reads 0, 5, 1, 2.
    constexpr uint8_t value[4] = {0, 5, 1, 2};
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t s = 0; s < 4; ++s) t[b] |= uint32_t(value[(b >> (2 * s)) & 3]) << (8 * s);
    }
    return t;
}();

// Shared by the check and the real opening, so both see the file in the same way. Stream access
// matters because the header and the records are read as plain byte runs of different lengths.
open_options bed_read_options() {
    open_options opt;
    opt.status = file_status::old;
    opt.form = file_form::unformatted;
    opt.access = file_access::stream;
    opt.action = file_action::read;
    return opt;
}

}  // namespace

// Does not return, so callers need no recovery path after it and may treat the code below the call
// as reached only on success.
void plink_io_error(int32_t unit, std::string_view what) {
    list_write("I/O error on unit", unit, "file \"" + unit_name(unit) + "\":", std::string(what));
    stop(1);
}

int32_t plink_free_unit(std::optional<int32_t> start) {
    return find_free_unit(start.value_or(7), 1000);
}

// Before each step, status is set to the code that a failure of that step should report, so every
// early return already carries the right answer. Keep each assignment ahead of the step it
// describes.
void plink_check_bed(std::string_view name, bool& snp_major, int64_t& size, int32_t& status) {
    snp_major = true;
    size = 0;
    status = 0;
    const std::string file(trim(name));
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) {
        status = 2;
        return;
    }
    status = 2;
    // Stored before the length test, so a file that is too short still reports its real size along
    // with status 2.
    size = static_cast<int64_t>(st.st_size);
    if (size < 4) return;
    status = 3;
    const int32_t unit = plink_free_unit();
    if (unit < 0) return;
    int iostat = 0;
    // Passing iostat makes a failed open come back as status 3 instead of ending the run, unlike
    // the opening in plink_open_checked_bed.
    open_unit(unit, file, bed_read_options(), &iostat);
    if (iostat != 0) return;
    status = 4;
    uint8_t head[3] = {};
    const std::size_t got = read_bytes(unit, head, 3);
    // Status stays 4 when fewer than two bytes arrive or either one differs. Once both match, only
    // the mode byte decides between 0 and 5.
    if (got >= 2 && head[0] == bed_magic_1 && head[1] == bed_magic_2) {
        if (got == 3 && head[2] == 1) {
            status = 0;
        } else if (got == 3 && head[2] == 0) {
            snp_major = false;
            status = 0;
        } else {
            status = 5;
        }
    }
    // The unit is given back whatever the header held. A caller that wants the records must open
    // the file again.
    close_unit(unit);
}

void plink_read_bed_header(int32_t unit) {
    uint8_t head[3];
    // Leaves the stream on the first byte of record 1. The values are not compared here, only
    // their number.
    if (read_bytes(unit, head, 3) != 3) plink_io_error(unit, "end of file in the .bed header");
}

void plink_write_bed_header(int32_t unit, bool snp_major) {
    rewind_unit(unit);
    const uint8_t head[3] = {bed_magic_1, bed_magic_2, static_cast<uint8_t>(snp_major ? 1 : 0)};
    write_bytes(unit, head, 3);
}

int32_t plink_bed_record_bytes(int32_t n_markers, int32_t n_animals, bool snp_major) {
    // Narrows the 64-bit result, so the count must fit in 32 bits.
    return static_cast<int32_t>(plink_bed_record_bytes_64(n_markers, n_animals, snp_major));
}
int64_t plink_bed_record_bytes_64(int64_t n_markers, int64_t n_animals, bool snp_major) {
    // Rounds up to whole bytes: 5 animals give (5-1)/4+1 = 2. A count of 0 still gives 1, because
    // -1/4 truncates to 0, so callers must deal with empty dimensions themselves.
    return ((snp_major ? n_animals : n_markers) - 1) / 4 + 1;
}
int32_t plink_bed_file_bytes(int32_t n_markers, int32_t n_animals, bool snp_major) {
    return static_cast<int32_t>(plink_bed_file_bytes_64(n_markers, n_animals, snp_major));
}
int64_t plink_bed_file_bytes_64(int64_t n_markers, int64_t n_animals, bool snp_major) {
    // With 10 markers and 5 animals in SNP-major order this is 2 * 10 + 3 = 23 bytes.
    return plink_bed_record_bytes_64(n_markers, n_animals, snp_major) *
               (snp_major ? n_markers : n_animals) +
           3;
}

void plink_read_bed_record(int32_t unit, int32_t n, strided_ref<genotype_code> genotypes,
                           int32_t& status) {
    if (n < 1) {
        status = -2;
        return;
    }
    status = -1;
    const int64_t bytes = (int64_t(n) - 1) / 4 + 1;
    // Nothing is touched unless the whole record is there.
    if (!unit_holds(unit, bytes)) return;
    constexpr int64_t chunk = 4096;
    uint8_t buf[chunk];
    int64_t k = 1;  // next genotype
    for (int64_t done = 0; done < bytes;) {
        const int64_t m = std::min(chunk, bytes - done);
        if (read_bytes(unit, buf, static_cast<std::size_t>(m)) != static_cast<std::size_t>(m)) {
            return;
        }
        done += m;
        for (int64_t b = 0; b < m; ++b) {
            uint32_t four = bed_byte_genotypes[buf[b]];
            // The four-at-a-time store needs adjacent entries and room for all four. With n = 6,
            // byte 1 is stored whole, then k = 5 fails 5+3 <= 6 and byte 2 goes through the loop
            // below, so nothing is written past entry 6.
            if (genotypes.stride == 1 && k + 3 <= n) {
                std::memcpy(&genotypes(k), &four, 4);  // little-endian: entry 1 first
                k += 4;
                continue;
            }
            // Stopping at n drops the padding bits of the last byte, which would otherwise be
            // decoded as extra genotypes of 0.
            for (int s = 0; s < 4 && k <= n; ++s, ++k, four >>= 8) {
                genotypes(k) = static_cast<genotype_code>(four & 0xFF);
            }
        }
    }
    status = 0;
}

int32_t plink_unit_for(std::string_view name) {
    const int32_t unit = plink_free_unit();
    if (unit < 0) {
        list_write("I/O error: no free unit from 7 to 1000 for file \"" + std::string(trim(name)) +
                   "\"");
        stop(1);
    }
    return unit;
}

int32_t plink_open_checked_bed(std::string_view name) {
    const int32_t unit = plink_unit_for(name);
    // The name is trimmed as in plink_check_bed, so the file opened is the one that was checked.
    open_unit(unit, trim(name), bed_read_options());  // a failure stops the run
    plink_read_bed_header(unit);
    return unit;
}

}  // namespace quarnel
