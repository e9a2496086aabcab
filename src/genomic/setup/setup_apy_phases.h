// The set-up's APY phases: the core selection, the full APY G-inverse from the dense G, the
// tuning, blending and outputs of the block APY G, and the block APY G-inverse.
#pragma once

#include <cstdint>
#include <string_view>

#include "sparse/dense.h"

namespace quarnel {

// Core and non-core animals from the condition on the cross-reference file (open on 5556):
// is_proven, counts, perm and iperm of genomic().data.apy, and, in the block mode, zeroed blocks.
// Stops when either group is empty. cost: one pass over the cross-reference file.
void setup_apy_core();

// Gi := the APY inverse of the working G (core animals by the apy record), with its two lines
// and, at msg >= 101, the print-outs of G, of G reordered core first and of Gi.
// cost: nc^3 + 3 nc^2 nn flops; workspace: the blocks (and the reordered copy at msg >= 101).
void setup_apy_full_ginverse(const densem& G);

// The new-format save of a full APY G-inverse: the "internal" storage without its zero elements
// (binary files), any other storage with every element and the tag "GINVERSE".
void save_apy_full_ginverse(const densem& Gi, std::string_view fname);

// The block APY G: tuning first, blend with the A22 blocks, gamma, delta, the tuning after the
// blend, the saves and diagonal files, and the stop on request. Does nothing when the apy record
// holds no blocks (APY from a dense G whose G was read or not made). With metafounders the A22
// blocks come from the records of effect e.
// cost: a few passes over the blocks and nc + 1 pedigree products; workspace: the reduced pedigree.
void setup_apy_g_blocks(int32_t e);

// The block APY G-inverse: the blocks inverted in place (or their Cholesky factor, which ends
// the run) or read from the ApyGi file, scaled by tau, saved, their diagonal in genotype order.
// Stops when the inverse is asked for but the record holds no blocks.
// cost: nc^3 + 3 nc^2 nn flops; workspace: nc x min(block, nn).
void setup_apy_block_ginverse();

}  // namespace quarnel
