// Readers of the QC tool's companion files of a marker file: the XrefID file (renumbered IDs),
// the map file (check, chromosome codes, sex chromosomes) and the MAF file (allele frequencies).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Reads field 1 of every line (an integer, from its first 10 characters) into ids(line); the
// fields after it (the animal's ID in the marker file) are not read, and no ID above 0 may stand
// on two lines. status: 0 every line read; -1 the file cannot be opened; n the line that has too
// many lines or no integer in field 1 (an empty line has none); qc_xrefid_duplicated for the
// first line with an ID of an earlier line (ids before the failing line filled, the rest
// unchanged; the line is named in its message).
// cost: one pass; workspace: one line, a hash of the IDs read.
constexpr int32_t qc_xrefid_duplicated = -3;
void qc_genomic_read_xrefid(std::string_view file_name, Vec<int32_t>& ids, int32_t screen_level,
                            int32_t& status, std::optional<int32_t> log_unit = std::nullopt);

// Quick check of a map file: a header (CHR, POS/BPPOS/LOCATION, SNPID/SNP_ID/NAME among the first
// four fields, any case) sets `header` and the columns it names; data_lines counts the lines
// after it. status: 0, 1 no data line, -2 an incomplete header, -1 not opened.
void qc_genomic_check_map(std::string_view file_name, int32_t& data_lines, bool& header,
                          int32_t& chr_column, int32_t& pos_column, int32_t& name_column,
                          int32_t screen_level, int32_t& status,
                          std::optional<int32_t> log_unit = std::nullopt);
// Reads the chromosome code of every marker (data line j -> chromosome(j)), checking each line.
// status: 0; -1 not opened; n data line n broke a rule; size(chromosome) when lines are missing.
void qc_genomic_read_map(std::string_view file_name, bool header, Vec<int32_t>& chromosome,
                         bool& extra_columns, int32_t chr_column, int32_t pos_column,
                         int32_t screen_level, int32_t& status,
                         std::optional<int32_t> log_unit = std::nullopt);
// Makes the codes of the markers on each given sex chromosome negative and prints the autosomal
// and sex-chromosome counts. status: 0, or k when the k-th given code (the last such) has no
// marker.
void qc_genomic_check_sex_chromosome(Vec<int32_t>& chromosome, const Vec<int32_t>& sex_chromosomes,
                                     int32_t screen_level, int32_t& status,
                                     std::optional<int32_t> log_unit = std::nullopt);

// Reads the frequency (field 2, a real >= 0) of every marker (data line j -> maf(j)).
// status: 0; -1 not opened; n data line n broke a rule; size(maf) when lines are missing.
void qc_genomic_read_maf(std::string_view file_name, Vec<double>& maf, int32_t screen_level,
                         int32_t& status, std::optional<int32_t> log_unit = std::nullopt);

}  // namespace quarnel
