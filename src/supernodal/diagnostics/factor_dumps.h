// Dumps of a supernodal factor given by its arrays, supernode by supernode: every stored value
// as a line or binary record (all supernodes or one), and each supernode's dense blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// One record (supernode, row, column, value) per stored value of the lower triangle, columns in
// order, each from its diagonal down (the rows of the supernode, then its rows below in BSUB
// order); rows and columns in factor order. Text records use "(I8,2I10," + descriptor + ")",
// "(I8,2I10,ES12.4)" without one; binary records hold three 4-byte integers and the 8-byte
// value. The title goes to the unit (text) or the console (binary).
void kelpo_dump_factor_entries(int32_t unit, int32_t neq, const Vec<int64_t>& EXTLNZ,
                               const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                               const Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& sol2snode,
                               const Vec<int32_t>& snode,
                               std::optional<std::string_view> title = std::nullopt,
                               std::optional<std::string_view> descriptor = std::nullopt,
                               std::optional<bool> unformatted = std::nullopt);

// The same for supernode s alone, after a header (s, ncols, nrows_below, 0.0) (binary: the
// three integers); rows and columns local to the supernode except the diagonal-block lines of
// the text form, which keep the factor's row and column. BSUB is not read.
void kelpo_dump_supernode_entries(int32_t unit, int32_t s, const Vec<int64_t>& EXTLNZ,
                                  const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                  const Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& snode,
                                  std::optional<std::string_view> title = std::nullopt,
                                  std::optional<std::string_view> descriptor = std::nullopt,
                                  std::optional<bool> unformatted = std::nullopt);

// The title to `unit`, then on the console a header line and the dense block for each panel of
// a panel-layout supernode, or for the diagonal block and the block below of the others,
// printed with kelpo_print_block in F6.2. The descriptor is accepted and not used.
void kelpo_dump_supernode_blocks(int32_t unit, int32_t neq, const Vec<int64_t>& EXTLNZ,
                                 const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                 const Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& sol2snode,
                                 const Vec<int32_t>& snode,
                                 std::optional<std::string_view> title = std::nullopt,
                                 std::optional<std::string_view> descriptor = std::nullopt);

// The factor as a dense lower triangle on the console: the title (trailing blanks dropped) when
// given, then one record per row i = 1 .. neq of L(i, 1 .. neq) (0 above the diagonal and where
// nothing is stored) with the format "(100" + descriptor + ")" cut to 32 characters,
// "(100F10.5)" without one, so a row of more than 100 values continues on further lines.
// cost: neq^2 element look-ups.
void print_sx2_factor(int64_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                      const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                      const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                      std::optional<std::string_view> title = std::nullopt,
                      std::optional<std::string_view> descriptor = std::nullopt);

}  // namespace quarnel
