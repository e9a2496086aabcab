// The APY G-inverse drivers (from a dense G, from the blocks, the Cholesky entry) and the
// "Pmatrix" file of P = inverse(Gcc) Gcn.
#pragma once

#include <cstdint>
#include <optional>

#include "genomic/state/apy_record.h"
#include "sparse/dense.h"

namespace quarnel {

// Gi := APY inverse of G (order n_genotyped, genotype order); elements between two different
// non-core animals are 0. `method` is not used. Wall-time lines at msg >= 1.
// cost: nc^3 + 3 nc^2 nn flops; workspace: the three blocks.
void create_apy_ginverse_densem(densem& Gi, const densem& G, apy_record& apy, int32_t method,
                                int32_t print_level);
// The blocks of `apy` become the blocks of the APY inverse (block kernel with `block` columns,
// negative-diagonal `method` and replacement `value`; the whole-block kernel when `block` is
// absent). With snpapy the module keeps Gpp (the core block on entry) and Gppi = inverse(Gpp),
// both symmetric; with savePmatrix the "Pmatrix" file is written.
// cost: nc^3 + 3 nc^2 nn flops; workspace: nc x min(block, nn).
void create_apy_ginverse_blocks(apy_record& apy, int32_t print_level,
                                std::optional<int32_t> block = std::nullopt,
                                std::optional<int32_t> method = std::nullopt,
                                std::optional<double> value = std::nullopt);
// Hands the blocks to the APY Cholesky kernel, which ends the run.
[[noreturn]] void create_apy_cholesky(apy_record& apy, int32_t print_level);

// Writes "Pmatrix" (unit 666, replaced): the header line, then for i = 1..nc, j = 1..nn the line
// (4i12,f20.8) of i, j, genId(iperm(i)), genId(iperm(nc + j)) and P(i, j) = -Gpy(i, j) / gyy(j)
// taken from the inverse blocks. Columns of P are filled in parallel, each by one thread.
// cost: nc nn; workspace: P, nc x nn.
void PRINTPMATRIX(const apy_record& apy);

}  // namespace quarnel
