// The memory check of the genomic set-up: the dense matrices of the genotyped animals still to
// allocate, the genotype matrix and a BLAS buffer per thread, against what the process may use.
#include "genomic/state/setup_memory.h"

#include <algorithm>
#include <optional>

#include "base/runtime.h"
#include "dense/blas_lapack.h"
#include "genomic/state/genomic_state.h"
#include "model/utilities.h"
#include "sparse/dense.h"

namespace quarnel {

void check_setup_memory(double genotype_bytes) {
    const auto& d = genomic().data;
    const double n = d.n_genotyped;
    double held = 0;
    for (const densem* m : {&d.A22, &d.A22i, &d.Gi, &d.GmA22, &d.GimA22i}) held += bytes_of(m->x);
    const double dense = std::max(0.0, 5.0 * 8.0 * n * n - held);
    check_memory_need("the genomic set-up", dense + genotype_bytes, std::nullopt,
                      blas_thread_buffer_bytes * omp_max_threads());
}

}  // namespace quarnel
