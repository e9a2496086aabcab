// The APY block files (Gpp, Gpy and gyy as raw little-endian doubles on stream units): the
// builders that write and update them, their shift and rescale, their listing and file checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "genomic/apy/apy_packed_g.h"

namespace quarnel {

// File layouts, in block order of the animals; no header, no record lengths:
//   Gpp file  nc * nc values by columns (lower triangle is the block; the upper as written)
//   Gpy file  nc * ny values by columns, read and rewritten in place B columns at a time
//   gyy file  ny values
// Non-core columns per block when a width below 1 is given.
constexpr int32_t apy_file_block = 2048;

// Stops before anything is written unless the three units are connected for unformatted stream
// access and their files hold at least nc*nc, nc*ny and ny values.
void check_apyg_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py, int32_t unit_yy);
// n values at the unit's position; a file that ends first stops the run naming it and `what`.
void read_apyg_values(int32_t unit, double* v, int64_t n, std::string_view what);
void write_apyg_values(int32_t unit, const double* v, int64_t n);

// Writes the three files of alpha Z'Z (as COMPUTE_DENSE_APYG on zeroed blocks) at the units'
// current positions: the Gpy blocks as they are made, then Gpp (upper triangle 0), then gyy.
// cost: as COMPUTE_DENSE_APYG.  workspace: Zp, Zy, Gpp (nc x nc), one Gpy block, gyy.
void COMPUTE_NEWFILE_APYG(int32_t nc, int32_t ny, int32_t nm, int32_t nw, MatRef<const uint32_t> Mp,
                          const Vec<double>& freq, double alpha, const Vec<double>& mult, int32_t B,
                          int32_t unit_pp, int32_t unit_py, int32_t unit_yy,
                          const Vec<double>* weights = nullptr, apyg_statistics* stats = nullptr,
                          std::optional<int32_t> verbosity = std::nullopt,
                          std::optional<int32_t> threads = std::nullopt);
// Each stored block X := alpha Z'Z + beta X (Gpp lower triangle; its upper triangle kept), the
// Gpy file block by block in place. The files are checked before anything is written.
void COMPUTE_UPDATEDFILE_APYG(int32_t nc, int32_t ny, int32_t nm, int32_t nw,
                              MatRef<const uint32_t> Mp, const Vec<double>& freq, double alpha,
                              const Vec<double>& mult, int32_t B, double beta, int32_t unit_pp,
                              int32_t unit_py, int32_t unit_yy,
                              const Vec<double>* weights = nullptr,
                              apyg_statistics* stats = nullptr,
                              std::optional<int32_t> verbosity = std::nullopt,
                              std::optional<int32_t> threads = std::nullopt);

// G := G + diag_addend I + all_addend 11' on the stored values (every Gpp value, both
// triangles); nothing happens when both are 0, and the Gpy file is left alone when all_addend
// is 0. The files are checked before anything is written. cost: one read and write of each.
// workspace: Gpp, one Gpy block of B (2048 below 1) columns, gyy.
void shift_apyg_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py, int32_t unit_yy,
                      int32_t B, double diag_addend, double all_addend,
                      std::optional<int32_t> verbosity = std::nullopt);
// Every stored value x := addend + multiplier x; nothing happens for addend 0 and multiplier 1.
void rescale_apyg_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py, int32_t unit_yy,
                        int32_t B, double addend, double multiplier,
                        std::optional<int32_t> verbosity = std::nullopt);

// Prints the stored Gpp ("Gpp"), the gyy values ("Gyy", one ES13.5 each) and Gpy: block by
// block ("Gpy block", B columns, 2048 below 1) for mode 1 or less, whole ("Gpy") otherwise.
// workspace: Gpp, gyy and one Gpy block (mode <= 1) or the whole Gpy.
void print_apyg_files(int32_t nc, int32_t ny, int32_t unit_pp, int32_t unit_py, int32_t unit_yy,
                      int32_t B, int32_t mode);

}  // namespace quarnel
