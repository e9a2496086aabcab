// Start-up sequence of the main program.
#include "main/program.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "base/banner.h"
#include "base/cmdarg.h"
#include "base/cmdline.h"
#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/memory_step.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/run_inputs.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/stop_signals.h"
#include "base/text.h"
#include "base/thread_start.h"
#include "base/units.h"
#include "genomic/setup/genomic_version.h"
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

// The thread count of the environment (its first number, as the OpenMP runtime takes it) has
// the ceiling of every thread count a user sets: the runtime would try to start them all.
void check_thread_environment() {
    const char* v = std::getenv("OMP_NUM_THREADS");
    if (!v) return;
    const std::string_view first =
        strip(std::string_view(v).substr(0, std::string_view(v).find(',')));
    int64_t n = 0;
    if (first.empty() || !read_I_field(first, n)) return;  // the runtime ignores it too
    if (n < 1 || n > max_user_threads) {
        stop_with("OMP_NUM_THREADS: the number of threads must be 1 to " +
                  std::to_string(max_user_threads) + ", not " + std::string(first));
    }
}

void run(const program_identity& id) {
    if (find_cmdarg("--version") >= 1) {
        print_banner(id.name, id.version, id.extra);
        SHOW_GENOMIC_VERSION();
        stop_normal();
    }
    // A second run in this folder stops before it writes anything: every run writes its
    // "solutions" here (the other result files are held once the options name them, and one
    // warning then names every file that cannot be held).
    if (const std::string busy = hold_results({"solutions"}, false); !busy.empty())
        stop_with(result_in_use_line(busy));
    check_thread_environment();
    omp_start_team();
    run_evaluation(trim(id.heading()));
}

}  // namespace

int quarnel_main(int argc, const char* const* argv) {
    std::setlocale(LC_ALL, "C");
    // A run ended from outside leaves no temporary file and says so; a file-size limit ends it
    // as a full disk does.
    install_stop_signals(" run stopped by signal ", "");
    // A console whose reader has gone (`| head`) stops the run the same way, saying so on
    // standard error.
    set_console_lost_stop(" run stopped: the console (standard output) has lost its reader",
                          " run stopped: the console (standard output) has lost its reader after "
                          "the run's results were complete and in place",
                          nullptr);
    set_results_in_place(false);  // said by write_solutions once "solutions" has its name
    // Each console line goes out as it is written, so the log of a killed or long run is
    // complete up to its last line even when it is redirected to a file.
    console_line_buffered();
    flush_denormals();
    set_command_line(argc, argv);
    program_identity id;
    int status = 0;
    bool ended = false;
    watch_thread_starts(true);
    try {
        run(id);
        // Files still open are written out here; a failure (a full disk) is a stop like any other.
        close_all_units();
        ended = true;
    } catch (const stop_error& e) {
        status = e.status;
    } catch (const std::bad_alloc&) {
        list_write(allocation_failure_line());
        status = 1;
    } catch (const std::length_error&) {  // a size beyond what an array can hold
        list_write(allocation_failure_line());
        status = 1;
    }
    watch_thread_starts(false);
    reset_memory_steps();
    if (!ended) {
        // The run is already ending with its message: close what is left without a second stop.
        int ignored = 0;
        close_all_units(&ignored);
    }
    set_run_inputs({});
    release_results();
    if (const std::string left = lock_files_left_line(); !left.empty()) list_write(left);
    result_forget_free_names();  // the next run in this process checks its own
    // A console that failed (a full disk under a redirected log, a descriptor open for reading
    // only, a terminal gone) fails the run, said on standard error with what it leaves of the
    // results; after a stop, with the lines that say why, which the console did not take.
    if (const std::string words = console_failure_words(status); !words.empty()) {
        std::string said = " " + words + "\n";
        if (status != 0) said += console_undelivered();
        write_standard_error(said);
        if (status == 0) status = 1;
    }
    return status;
}

}  // namespace quarnel
