// Raw genomic relationships: G(i, l) = v(i) v(l) sum over markers called in both of
// w(m) (g(i, m) - 2p(m)) (g(l, m) - 2p(m)), from packed columns through block tables or directly.
#pragma once

#include <array>
#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Entries of one block table: every 12-bit index of four 3-bit pair codes up to 3510.
inline constexpr int32_t block_table_size = 3512;

// Pair codes (genotype 0 -> 001, 1 -> 010, 2 -> 100, missing 000) and call masks (111 called)
// of the four slots of a byte, slot s at bits 3s .. 3s+2.
template <class W>
void block_codes(W word, int32_t k, int32_t& masks, int32_t& codes);
extern const std::array<int32_t, 256> byte_pair_codes;
extern const std::array<int32_t, 256> byte_call_masks;

// OR over k < n of 6 << 3k in 32-bit integers (shifts of 32 or more add nothing); 0 for n <= 0.
int32_t block_max_index(int32_t n);
// table := 0 over its whole length, then entry j (0-based) += pair_products of marker
// first + k at field k of j, for j = 0 .. block_max_index(last - first + 1). cost: 8 x 3511.
void build_block_table(int32_t first, int32_t last, const Vec<double>& p, const Vec<double>& w,
                       Vec<double>& table);

// G (v.size() square, both triangles) from packed columns (orientation 'T' only, status -1
// otherwise with G untouched). The markers are p's; tables are built once per call; the 32-bit
// member computes its columns in parallel, the 64-bit one serially. Each element sums its blocks
// in marker order, so the result does not depend on the number of threads.
// cost: n(n+1)/2 x markers/4 look-ups.  workspace: 3512 doubles per four markers.
void COMPUTE_RAW_GMATRIX_32(MatRef<const int32_t> g, char orient, const Vec<double>& p,
                            const Vec<double>& w, const Vec<double>& v, MatRef<double> G,
                            int32_t& status);
void COMPUTE_RAW_GMATRIX_64(MatRef<const int64_t> g, char orient, const Vec<double>& p,
                            const Vec<double>& w, const Vec<double>& v, MatRef<double> G,
                            int32_t& status);
// Rows i .. n of column i of G from a table store of every block (column kernels), or from one
// block table rebuilt per block (rebuild kernels, 32 KB of workspace); p and w are read by the
// rebuild kernels only.
void raw_g_column_32(int64_t i, MatRef<const int32_t> g, const Vec<double>& v, const double* store,
                     MatRef<double> G);
void raw_g_column_64(int64_t i, MatRef<const int64_t> g, const Vec<double>& v, const double* store,
                     MatRef<double> G);
void raw_g_column_rebuild_32(int64_t i, MatRef<const int32_t> g, const Vec<double>& p,
                             const Vec<double>& w, const Vec<double>& v, MatRef<double> G);
void raw_g_column_rebuild_64(int64_t i, MatRef<const int64_t> g, const Vec<double>& p,
                             const Vec<double>& w, const Vec<double>& v, MatRef<double> G);

// The same sums from one-byte genotypes ('N' rows are animals, 'T' rows are markers), one
// multiply-add per marker and pair. cost: n(n+1)/2 x markers.
void raw_gmatrix_int8(MatRef<const int8_t> g, char orient, const Vec<double>& p,
                      const Vec<double>& w, const Vec<double>& v, MatRef<double> G,
                      int32_t& status);

}  // namespace quarnel
