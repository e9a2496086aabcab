// Fuzzes a whole evaluation in-process: the input is a parameter file, a data file and a
// pedigree file, separated by lines "@@", written as "f.par", "d" and "p" and run by the main
// program. Models are kept small (at most 2000 equations and 3 rounds). The run must end
// normally or with a clean stop (exit status 1); anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/console.h"
#include "base/records.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/units.h"
#include "dense/timed_blas.h"
#include "dense/timed_lapack.h"
#include "distributions/normal.h"
#include "fuzz_support.h"
#include "genomic/a22inverse/a22_utils.h"
#include "genomic/a22inverse/a22i_module.h"
#include "genomic/state/apy_record.h"
#include "genomic/gmatrix/g_histogram.h"
#include "genomic/helpers/genomic_small_ops.h"
#include "genomic/quality/parentage_check.h"
#include "genomic/options/genomic_options.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "genomic/relationships/metafounder_defaults.h"
#include "model/model.h"
#include "main/model_print.h"
#include "main/parameter_file.h"
#include "main/program.h"
#include "main/run_options.h"
#include "model/statistics.h"
#include "main/threshold.h"
#include "main/user_matrix.h"
#include "pedigree/metafounders.h"
#include "records/db_hash.h"
#include "sparse/hash_ija_link.h"
#include "sparse/sparsem_options.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornixe_state.h"
#include "supernodal/driver/kelpo_module.h"

namespace {

using namespace quarnel;

// Every module a run leaves state in, back to its start.
void reset_all() {
    reset_units();
    reset_records();
    reset_model();
    reset_run_options();
    reset_model_print_module();
    reset_threshold_module();
    reset_user_file_module();
    reset_genomic_state();
    reset_genomic_timers();
    reset_metafounder_module();
    reset_metafounder_state();
    reset_a22_timer();
    reset_a22i_module();
    reset_apy_module();
    reset_histogram_module();
    reset_deregress_constant();
    reset_trio_conflict_table();
    reset_db_hash_module();
    reset_tornixe_state();
    reset_tornix_core();
    reset_kelpo_module();
    reset_hash_ija_map();
    reset_sparsem_options();
    reset_inverse_wrappers();
    reset_product_wrappers();
    reset_statistics_state();
    reset_normal_module();
}

// Whether the model is small enough to run here: read it (and its options) once, quietly.
bool small_model() {
    console_capture quiet;
    try {
        read_parameter_file("f.par");
        read_run_options(model_desc);
    } catch (const stop_error&) {
        return true;  // the run itself stops at the same place
    }
    const model_description& m = model_desc;
    int64_t levels = 0;
    for (int32_t e = 1; e <= m.neff; ++e) levels += m.nlev(e);
    return levels * m.ntrait <= 2000 && run_options.maxrounds <= 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        omp_set_threads(1);
        return true;
    }();
    (void)ready;
    const fuzz::in_private_folder here;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto parts = fuzz::split_parts(bytes, 3);
    if (!fuzz::small_numbers(parts[0], 3)) return 0;
    fuzz::write_file("f.par", parts[0]);
    fuzz::write_file("d", parts[1]);
    fuzz::write_file("p", parts[2]);
    reset_all();
    const bool run = small_model();
    reset_all();
    if (!run) return 0;
    const char* argv[] = {"quarnel", "f.par"};
    int status = 0;
    {
        console_capture quiet;
        status = quarnel_main(2, argv);
    }
    if (status != 0 && status != 1) std::abort();
    return 0;
}
