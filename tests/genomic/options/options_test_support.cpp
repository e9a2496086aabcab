// Runs the genomic option reader on a parameter file made of OPTION lines.
#include "options_test_support.h"

#include <gtest/gtest.h>

#include "base/units.h"
#include "genomic/options/genomic_options.h"
#include "model/options.h"
#include "sparsepack/tornixe_state.h"

namespace quarnel::testing {

// Writes each call's options to a parameter file of their own and returns what the reader printed
// or whether it stopped. Units and both module states are reset first, so that no call starts from
// what an earlier one left.
stop_result read_genomic_options_from(const std::string& options, const std::string& program_name) {
    // The counter keeps the folders apart when one test calls this several times.
    static int serial = 0;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir =
        scratch_folder(std::string("genomic_") + t->name() + "_" + std::to_string(++serial));
    write_file(dir + "/m.par", "DATAFILE\n" + options);
    reset_units();
    open_unit(parameter_unit, dir + "/m.par");
    reset_genomic_state();
    reset_tornixe_state();
    stop_result r = run_captured([&] {
        if (program_name.empty())
            read_genomic_options();
        else
            read_genomic_options(program_name);
    });
    reset_units();
    return r;
}

}  // namespace quarnel::testing
