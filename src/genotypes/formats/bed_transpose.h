// The transposing worker behind the .bed readers into pack8, pack32 and pack64 matrices: groups of
// K SNP-major records become one row of words, one word per animal. Shared by those readers only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/units.h"
#include "genotypes/kernels/code_recoders.h"
#include "genotypes/kernels/packed_column.h"

namespace quarnel::packed {

// For g = 1, 2, ...: reads the records of markers K(g-1)+1 .. min(Kg, n_markers) (the last group
// only the markers that remain) from the open stream, recodes their bytes from PLINK to pack
// codes, and stores in row g of column j (column index(j) when `index` is given, 1-based) the
// word whose slot k-1 holds animal j's code in record k; slots of records not read are 00. A
// record that the file does not hold whole ends the reading (the rows of later groups keep their
// content). status: 0, or -2 when n_animals < 1 or n_markers < 1 (nothing read).
// Groups are read a block at a time (up to 16 groups within a 4 MiB buffer), so that each column
// receives consecutive words of one block together: one group at a time would touch every
// column's page once per word.
// cost: one pass over the records; per 4 records x 4 animals one 4 x 4 code transpose.
// workspace: one block of records, at least K records of (n_animals-1)/4+1 bytes.
template <class W>
void bed_records_to_packed(int32_t unit, int32_t n_animals, int32_t n_markers, MatRef<W> matrix,
                           const Vec<int32_t>* index, int32_t& status) {
    using U = uword<W>;
    constexpr int32_t K = slots<W>;
    constexpr int64_t block_budget = int64_t(4) << 20;
    status = -2;
    if (n_animals < 1 || n_markers < 1) return;
    const int64_t rb = (int64_t(n_animals) - 1) / 4 + 1;  // bytes per record
    const int64_t groups = (int64_t(n_markers) + K - 1) / K;
    const int64_t block =
        std::clamp<int64_t>(block_budget / (K * rb), 1, std::min<int64_t>(16, groups));
    std::vector<uint8_t> buf(static_cast<std::size_t>(block * K * rb));  // record k at k*rb
    uint8_t* rec = buf.data();
    for (int64_t g0 = 1; g0 <= groups; g0 += block) {
        const int64_t want = std::min<int64_t>(block * K, n_markers - K * (g0 - 1));
        const std::size_t got = read_bytes(unit, rec, static_cast<std::size_t>(want * rb));
        const int64_t c = static_cast<int64_t>(got) / rb;  // records read whole
        if (c == 0) break;
        for (int64_t b = 0; b < c * rb; ++b) rec[b] = plink_to_pack(rec[b]);
        const int64_t filled = (c + K - 1) / K;  // groups of this block that got a record
        std::fill(buf.begin() + c * rb, buf.begin() + filled * K * rb, uint8_t(0));  // 00
        for (int64_t b = 0; b < rb; ++b) {
            const int64_t first = 4 * b + 1;
            const int64_t last = std::min<int64_t>(first + 3, n_animals);
            for (int64_t t = 0; t < filled; ++t) {
                U word[4] = {0, 0, 0, 0};  // the four animals of byte b
                for (int32_t q = 0; q < K / 4; ++q) {
                    const uint8_t* r = rec + (t * K + 4 * q) * rb + b;
                    const uint32_t x = uint32_t(r[0]) | uint32_t(r[rb]) << 8 |
                                       uint32_t(r[2 * rb]) << 16 | uint32_t(r[3 * rb]) << 24;
                    const uint32_t y = transpose_4x4_codes(x);
                    for (int a = 0; a < 4; ++a) word[a] |= U((y >> (8 * a)) & 0xFFu) << (8 * q);
                }
                for (int64_t j = first; j <= last; ++j) {
                    const int64_t col = index ? (*index)(j) : j;
                    matrix(g0 + t, col) = static_cast<W>(word[j - first]);
                }
            }
        }
        if (c < want) break;  // the file ended inside this block
    }
    status = 0;
}

}  // namespace quarnel::packed
