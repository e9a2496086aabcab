// Placeholders of quality-control services that land with other work.
#include "genomic/setup/setup_pending.h"

#include "genomic/setup/genomic_state.h"

namespace quarnel {

// A weak definition: the linker prefers an ordinary one with the same signature, while a different
// parameter list would be a separate overload and leave this one in use. Only a status above 0
// clears an animal. With statuses 0, 1, 0 row 2 and column 2 become zero and x(2,2) becomes 1.
__attribute__((weak)) void RemoveFromGenotyped(densem& m) {
    const Vec<int32_t>& st = genomic().data.animal_status;
    for (int32_t i = 1; i <= m.n; ++i) {
        if (st(i) <= 0) continue;
        // Clearing row and column together keeps the matrix symmetric. The pass with j equal to i
        // zeroes the diagonal as well, so the 1 has to be set after this loop.
        for (int32_t j = 1; j <= m.n; ++j) m.x(i, j) = m.x(j, i) = 0.0;
        m.x(i, i) = 1.0;
    }
}
__attribute__((weak)) void check_g_diagonals(densem&) {}
__attribute__((weak)) void detect_duplicate_samples(const densem&) {}
__attribute__((weak)) void check_gi_a22i_diagonals(const densem&, const densem&) {}

}  // namespace quarnel

#include "base/listout.h"
#include "genomic/gmatrix/g_agreement.h"
#include "genomic/gmatrix/g_eigen.h"
#include "genomic/gmatrix/g_histogram.h"
#include "genomic/gmatrix/g_regression.h"
#include "genomic/gmatrix/g_statistics.h"
#include "genomic/gmatrix/g_tuning.h"
#include "genomic/setup/matrix_file_readers.h"
#include "genomic/setup/matrix_files.h"
#include "genomic/setup/memory_report.h"

namespace quarnel {
// Expands to a complete function body, braces included, so it follows a parameter list directly.
// It prints the given name and ends the run with status 1.
#define PENDING_STOP(name)                                   \
    {                                                        \
        list_write(name, " is not available in this build"); \
        stop(1);                                             \
    }
// The empty bodies from here on take const inputs and return nothing, so a caller just goes on
// without the report.
__attribute__((weak)) void matrix_statistics(const densem&, const matrix_descriptor&) {}
// Stops instead of returning, because the caller would otherwise carry on with an untuned G as if
// it had been tuned.
__attribute__((weak)) void tune_g(densem&, const densem&, int32_t) PENDING_STOP("tune_g");
__attribute__((weak)) void RegGonA(densem&, const densem&, bool) PENDING_STOP("RegGonA");
__attribute__((weak)) void RegGonA_2(const densem&, const densem&, std::string_view) {}
__attribute__((weak)) void RegGonADiag(const densem&, const densem&) {}
__attribute__((weak)) void cor_genomic_pedigree_inbreeding(const Vec<double>&, const Vec<double>&) {
}
__attribute__((weak)) void avg_offdiag_gma22(std::string_view, const densem&, const densem&) {}
__attribute__((weak)) void check_inverse(const densem&, const densem&, std::string_view) {}
__attribute__((weak)) void COR_OFFDIAG(const densem&, const densem&) {}
__attribute__((weak)) void make_histogram(strided_ref<const double>, std::string_view, bool,
                                          std::optional<int32_t>, std::optional<int32_t>,
                                          std::optional<int32_t>, std::optional<int32_t>) {}
__attribute__((weak)) void calculate_eigenvalues(const densem&, const matrix_descriptor&) {}
__attribute__((weak)) void calculate_pca(const densem&, bool) {}
__attribute__((weak)) void printGmA22_densem(const densem&, std::string_view,
                                             const matrix_write_options&) PENDING_STOP("writer");
__attribute__((weak)) void printGmA22_densem_internal(const densem&, std::string_view,
                                                      const matrix_write_options&)
    PENDING_STOP("writer");
// A silent return would leave the matrix unfilled for the phases that use it, so a read request
// ends the run.
__attribute__((weak)) void read_matrix_file(densem&, const matrix_descriptor&, int32_t)
    PENDING_STOP("reader");
__attribute__((weak)) void print_memory_usage() {}
}  // namespace quarnel
