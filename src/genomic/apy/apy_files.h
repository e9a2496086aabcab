// The ApyGi files (version 1 sequential records or text, version 2 byte stream) that keep the
// three APY blocks with their counts, tau and scale values, and the triplet files of the blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "genomic/state/apy_record.h"

namespace quarnel {

constexpr int apy_file_unit = 456;

// Writes the blocks: version 2 as a byte stream (binary only), any other version as version 1
// (records, or text lines with `text_format`). tau goes into the header. cost: O(nc^2 + nc ny).
void saveApyGBlocks(const apy_record& apy, std::string_view file, bool binary,
                    std::string_view text_format, double tau,
                    std::optional<int32_t> version = std::nullopt);
void saveApyGblocks_v1(const apy_record& apy, std::string_view file, bool binary,
                       std::string_view text_format, double tau);
void saveApyGblocks_v2(const apy_record& apy, std::string_view file, bool binary,
                       std::string_view text_format, double tau);

// 2, 1 or 0 (missing, unreadable or unrecognised file).
int32_t probeApyGversion(std::string_view file);

// Reads the blocks into the record, whose counts and block shapes must match the file's counts
// (checked before any block is read). version >= 1 is taken as given, else the file is probed.
// load_Gpy false: Gpy is read and dropped. The scale values are replaced when the file has them.
void readApyGBlocks(apy_record& apy, std::string_view file, bool binary, double tau,
                    std::optional<int32_t> version = std::nullopt,
                    std::optional<bool> load_Gpy = std::nullopt);
void readApyGblocks_v1(apy_record& apy, std::string_view file, bool binary, double tau,
                       bool load_Gpy);
void readApyGblocks_v2(apy_record& apy, std::string_view file, bool binary, double tau,
                       bool load_Gpy);

// The note on a tau already applied to a file's blocks (and the product with the run's tau).
void apy_tau_note(double file_tau, double run_tau);

// The sizing formula of the module (matches neither layout; kept as it stands).
double apy_blocks_size(int64_t c, int64_t y, int64_t unused,
                       std::optional<int32_t> version = std::nullopt);

// Triplets (smaller file position, larger, value) of the block matrix, sorted by the second
// index then the first; binary: one record (i4, i4, r8) each; text: `text_format`.
// print_level > 0 prints the counts. cost: O(n^2) index tests, one write per stored element.
void saveApyGsorted(const apy_record& apy, std::string_view file, bool binary,
                    std::string_view text_format,
                    std::optional<int32_t> print_level = std::nullopt);
// Triplets (larger, smaller, value) block by block: Gpp by columns, Gpy by columns, gyy.
void saveApyGunsorted(const apy_record& apy, std::string_view file, bool binary,
                      std::string_view text_format);

}  // namespace quarnel
