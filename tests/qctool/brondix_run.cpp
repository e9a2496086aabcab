// In-process runs of the QC tool for the tests.
#include "qctool/brondix_run.h"

#include "base/console.h"
#include "base/units.h"
#include "qctool/driver/qc_program.h"

namespace quarnel::testing {

brondix_result run_brondix(const std::vector<std::string>& args) {
    reset_units();
    std::vector<const char*> argv{"brondix"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    brondix_result r;
    console_capture cap;
    r.status = brondix_main(static_cast<int>(argv.size()), argv.data());
    r.output = cap.text();
    return r;
}

}  // namespace quarnel::testing
