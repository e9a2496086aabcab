// Small .bed fixtures for the PLINK reader tests: seeded random SNP-major files (every code, the
// unused bits of each record's last byte 0), and the genotypes that the one-record reader gives.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "base/array.h"
#include "base/units.h"
#include "genotypes/formats/plink_bed.h"
#include "support/test_support.h"

namespace quarnel::testing {

// Header 108, 27, mode, then `records` random records of n_entries entries.
inline std::string random_bed(int32_t records, int32_t n_entries, uint32_t seed, int mode = 1) {
    std::mt19937 rng(seed);
    std::string bytes = {char(108), char(27), char(mode)};
    const int32_t rb = (n_entries - 1) / 4 + 1;
    const int used_in_last = 2 * (n_entries - 4 * (rb - 1));
    for (int32_t r = 0; r < records; ++r) {
        for (int32_t b = 1; b <= rb; ++b) {
            uint32_t byte = rng() & 0xFF;
            if (b == rb && used_in_last < 8) byte &= (1u << used_in_last) - 1;
            bytes.push_back(static_cast<char>(byte));
        }
    }
    return bytes;
}

// g(i, j): genotype of marker i, animal j, read record by record with plink_read_bed_record.
inline Mat<int8_t> genotypes_by_record(const std::string& bed, int32_t n_markers,
                                       int32_t n_animals) {
    Mat<int8_t> g(n_markers, n_animals, -1);
    const int32_t unit = plink_open_checked_bed(bed);
    Vec<int8_t> record(n_animals);
    for (int32_t i = 1; i <= n_markers; ++i) {
        int32_t status = 0;
        plink_read_bed_record(unit, n_animals, record, status);
        if (status != 0) break;
        for (int32_t j = 1; j <= n_animals; ++j) g(i, j) = record(j);
    }
    close_unit(unit);
    return g;
}

}  // namespace quarnel::testing
