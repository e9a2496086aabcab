// The QC tool's genotype storages and the whole marker file reader (standard and fast reading),
// which also enters every animal ID into the ID hash table; the duplicated-ID report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/array.h"
#include "qctool/checks/marker_file_checks.h"
#include "sparse/hashtable.h"

namespace quarnel {

// The storage the reader fills: the first given of real64 (nanimals x nmarkers, row = animal),
// int8 (nmarkers x nanimals, column = animal) and pack32 (pack32_words x nanimals, 16 genotypes
// a word by pack_genotypes_32), each allocated by the caller to that shape.
struct qc_genotype_storage {
    Mat<double>* real64 = nullptr;
    Mat<int8_t>* int8 = nullptr;
    Mat<int32_t>* pack32 = nullptr;
};

// The run-time format of a data line: "(A<id>,<leading-id>X,<m>I1)" (F1.0 into real64,
// F<w>.<d> for real values), without the X piece when leading equals id_width.
std::string qc_marker_line_format(const marker_layout& layout, bool into_real64);

// Reads the marker file (header_lines skipped) into the storage and enters each line's ID
// (the first id_width characters, left-adjusted) into id_hash: data word 1 the entry number,
// words 2 and 3 lowered by 1 per line carrying the ID, word 4 the entry number returned for
// the line. A table with negative size is initialised first (key (leading - 1) / 4 + 1 words).
// An ID that runs past its field (the field's last character and the next are not blanks, where
// a further column follows the ID) is cut to it, as the format reads it, and one warning after
// the read names the count, the first such line and the width; duplicates that the cut made say
// so. Standard reading decodes each line as the line format reads it (a blank code reads 0; a real
// field without a point takes its last `precision` digits as decimals); fast reading (`fast`)
// reads the IDs and then the genotypes through zlib (plain or gzip files; 3, 4 and 5 all
// missing). Uses layout's id_width, leading, nmarkers, real_genotypes, width, precision,
// pack32_words and nanimals.
// status: 0 all nanimals lines read and no ID repeated; -1 not opened; -2 more lines than
// nanimals; -3 fewer lines or a repeated ID (the repeats are listed); -4 no storage (standard);
// -6 fast reading failed or no storage; n data line n shorter than the layout or not readable.
// One-character codes read into pack32 by the standard reading are checked and packed a block
// of lines at a time by `threads` threads (1 when absent), with the same results at every count.
// cost: one pass over the file, one hash insertion per line; workspace: one line's genotypes, or
// a block of lines.
void qc_genomic_read_text_markers(std::string_view file_name, hashtable& id_hash,
                                  const marker_layout& layout, int32_t screen_level,
                                  int32_t& status, const qc_genotype_storage& storage = {},
                                  std::optional<bool> fast = std::nullopt,
                                  std::optional<int32_t> log_unit = std::nullopt,
                                  std::optional<int32_t> header_lines = std::nullopt,
                                  std::optional<int32_t> threads = std::nullopt);

// The ID-only worker on an open unit (header lines already skipped): each record's ID, read by
// `format` when it is not blank (its leading A field, e.g. the line format) and otherwise as the
// record's first free-format item, goes to the table as the marker reader enters it. The
// genotypes are not read. status as the marker reader's workers: 0, -2, -3, or n when record n
// does not read.
void qc_read_ids_text(int32_t unit, hashtable& id_hash, std::string_view format,
                      const marker_layout& layout, int32_t& status);

// The pack32 worker reading the file as a stream (blocks of 20 bytes per marker), header lines
// skipped: the lines, statuses and table entries of the standard pack32 reading, column n of
// pack32 for line n. status -6 when the stream does not open (an empty file included).
void qc_read_markers_pack32_stream(std::string_view file_name, hashtable& id_hash,
                                   const marker_layout& layout, Mat<int32_t>& pack32,
                                   int32_t& status,
                                   std::optional<int32_t> header_lines = std::nullopt);

// The ID-only reader: every line's first id_width characters must hold exactly one field
// (else the status is that line's number and "   [Error]   Illegal ID format" is printed);
// every ID is added to the table (data words untouched). status 0, -1 not opened.
void qc_read_marker_ids(std::string_view file_name, hashtable& id_hash, int32_t id_width,
                        int32_t screen_level, int32_t& status,
                        std::optional<int32_t> log_unit = std::nullopt);

// The lines of the marker file that carry each identifier, as the whole-file reader met them:
// the first line of every entry number, and each later line that repeated an identifier.
struct qc_id_lines {
    std::vector<int32_t> first;                        // (entry) line of its first occurrence
    std::vector<std::pair<int32_t, int32_t>> repeats;  // (entry, line) of each repetition
    // IDs that ran past the ID field (id_width characters, set by the first line, where a further
    // column follows the ID) and were cut to it:
    std::vector<uint8_t> cut;  // (entry) 1 when a line carrying it had its ID cut
    int32_t cut_lines = 0;     // lines whose ID was cut
    int32_t first_cut = 0;     // the first of them
    std::string first_cut_id;  // its ID as kept
    int32_t id_width = 0;      // the width they were cut to
};

// Prints one "[DUPLICATED ID]" line for every entry of the table whose data word 2 is below
// -2 (an ID on more than one line), in slot order. With `lines` the line names every line that
// carries the ID ("lines=2,4"), and says when some of them had their IDs cut to the ID width;
// else it names the entry number of its first occurrence ("line=").
void qc_report_duplicated_ids(const hashtable& id_hash, int32_t screen_level,
                              std::optional<int32_t> log_unit = std::nullopt,
                              const qc_id_lines* lines = nullptr);

// The parent-progeny step's frame: heading and elapsed time; status 0.
void qc_genomic_check_parent_progeny(int32_t screen_level, int32_t& status,
                                     std::optional<int32_t> log_unit = std::nullopt);

// Replaces the content of an existing file by the block "BEGIN marker_quality", one line
// "(I7,I3,2F8.4,ES12.4)" per marker 1..n, "END marker_quality", with an empty line before and
// after. status 0, -1 the file does not exist or cannot be opened.
void qc_write_marker_quality(std::string_view file_name, int32_t n, const Vec<int32_t>& codes,
                             const Vec<double>& reals1, const Vec<double>& reals2,
                             const Vec<double>& reals3, int32_t screen_level, int32_t& status,
                             std::optional<int32_t> log_unit = std::nullopt);

}  // namespace quarnel
