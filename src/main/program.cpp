// Start-up sequence of the main program.
#include "main/program.h"

#include <clocale>
#include <string>

#include "base/cmdline.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/setup/genomic_version.h"
#include "main/banner.h"
#include "main/cmdarg.h"
#include "main/evaluation.h"

namespace quarnel {

namespace {

// Program identity: three 16-character blank-padded fields.
struct program_identity {
    std::string name = fit("QUARNEL", 16);
    std::string version = fit("1.11", 16);
    std::string extra = fit("", 16);
    // Trimmed name, " ver. ", trimmed version, a blank and the trimmed third field (48 wide).
    std::string heading() const {
        return fit(std::string(trim(name)) + " ver. " + std::string(trim(version)) + " " +
                       std::string(trim(extra)),
                   48);
    }
};

void run(const program_identity& id) {
    if (find_cmdarg("--version") >= 1) {
        print_banner(id.name, id.version, id.extra);
        SHOW_GENOMIC_VERSION();
        stop_normal();
    }
    run_evaluation(trim(id.heading()));
}

}  // namespace

int quarnel_main(int argc, const char* const* argv) {
    std::setlocale(LC_ALL, "C");
    flush_denormals();
    set_command_line(argc, argv);
    program_identity id;
    int status = 0;
    try {
        run(id);
    } catch (const stop_error& e) {
        status = e.status;
    }
    close_all_units();
    return status;
}

}  // namespace quarnel
