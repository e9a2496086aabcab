// What kind of genotype file a name holds (PLINK .bed, text, unknown) and its size, and the
// conversion of an integer-coded text genotype file into a PLINK .bed with made-up .bim/.fam.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// "bed" when the file passes the .bed check, "text" when its first line (read through the gz
// interface, so plain or gzip) has a genotype field after an ID, else "unknown". The name is
// blank-padded or cut to the length of `format` (set as it is when `format` is empty).
void genotype_file_format(std::string_view name, std::string& format);

// Markers (and animals when asked) of a genotype file: for a .bed from the line counts of its
// .bim and .fam (the name with its last three characters replaced; a name of fewer than four
// characters has none), for a text file from its layout (status -1 for real values). Prints the
// format and where the counts come from; the .bed lines only with verbosity >= 1 (default 1).
// Markers and animals 0 when they cannot be counted.
void genotype_file_dimensions(std::string_view name, int32_t& status, int32_t& markers,
                              int32_t* animals = nullptr,
                              std::optional<int32_t> verbosity = std::nullopt);

// The text file (integer codes, plain or gzip) as a new SNP-major .bed of markers x lines.
// status: 0 done; 1 no usable integer layout (no markers, no lines or real values); 2 the packed
// matrix could not be allocated; 3 reading the text failed; 4 writing the .bed failed (it exists
// already). cost: one read of the file, one packed matrix of markers/16 words per animal.
void convert_text_genotypes_to_bed(std::string_view text_name, std::string_view bed_name,
                                   int32_t& status);
// The .fam (one line per text line) and .bim (one line per marker) for such a file. status 0
// written, 1 not (no usable integer layout).
void write_fam_for_text_genotypes(std::string_view text_name, std::string_view fam_name,
                                  int32_t& status);
void write_bim_for_text_genotypes(std::string_view text_name, std::string_view bim_name,
                                  int32_t& status);

}  // namespace quarnel
