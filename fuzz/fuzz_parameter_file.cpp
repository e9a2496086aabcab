// Fuzzes the parameter file with the model reader: arbitrary bytes become the parameter file,
// read, printed, its options read and its (co)variance matrices repaired and inverted, as the
// set-up of a run does. The data and pedigree files it may name ("d", "p") exist. A normal end
// or a clean stop is all that may happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/console.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/units.h"
#include "fuzz_support.h"
#include "genomic/options/genomic_options.h"
#include "genomic/state/genomic_state.h"
#include "model/model.h"
#include "main/model_print.h"
#include "main/parameter_file.h"
#include "main/run_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quarnel;
    static const bool ready = [] {
        fuzz::write_file("d", "4 1 0 4.5\n5 2 0 2.9\n");
        fuzz::write_file("p", "1 0 0\n2 0 0\n4 1 0\n5 2 1\n");
        omp_set_threads(1);
        return true;
    }();
    (void)ready;
    const fuzz::in_private_folder here;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // At most three digits in a row: counts stay small enough for the fuzzer's memory limit.
    if (!fuzz::small_numbers(text, 3)) return 0;
    fuzz::write_file("f.par", text);
    reset_units();
    reset_model();
    reset_run_options();
    reset_model_print_module();
    reset_genomic_state();
    console_capture quiet;
    try {
        read_parameter_file("f.par");
        model_description& m = model_desc;
        print_model(m, "fuzz");
        check_single_weight(m);
        read_run_options(m);
        read_genomic_options();
        print_invert_g(m);
    } catch (const stop_error& e) {
        if (e.status != 1) std::abort();
    }
    reset_units();
    return 0;
}
