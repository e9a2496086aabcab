// The memory check that the genomic set-up makes before it allocates, and the byte count of an
// array that the module's memory report shares with it.
#pragma once

namespace quarnel {

// Stops the run, with the out-of-memory message, before the set-up allocates when what it will
// still need does not fit in what the process may use: G, A22, their inverses and GimA22i of
// order n_genotyped (less the dense module matrices held already), `genotype_bytes` for the
// genotype matrix, and a BLAS work buffer for each thread, which counts against an
// address-space limit only (the library retries a failed buffer forever).
void check_setup_memory(double genotype_bytes = 0);

// Bytes held by the elements of a vector or matrix. cost: O(1).
template <class V>
double bytes_of(const V& v) {
    return static_cast<double>(v.size()) * sizeof(*v.data());
}

}  // namespace quarnel
