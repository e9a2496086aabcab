// The QC tool's main sequence: register and read the options, check them, open the log, run
// the input steps, and end the run.
#include "qctool/driver/qc_program.h"

#include <clocale>
#include <new>
#include <stdexcept>
#include <string>

#include "base/cmdarg.h"
#include "base/cmdline.h"
#include "base/console.h"
#include "base/listout.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/stop.h"
#include "base/stop_signals.h"
#include "base/thread_start.h"
#include "base/units.h"
#include "dense/blas_start_guard.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_animal_step.h"
#include "qctool/driver/qc_clean_step.h"
#include "qctool/driver/qc_cmdarg.h"
#include "qctool/driver/qc_gene_content_step.h"
#include "qctool/driver/qc_identity_step.h"
#include "qctool/driver/qc_input_steps.h"
#include "qctool/driver/qc_list_step.h"
#include "qctool/driver/qc_marker_step.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_pedigree_steps.h"
#include "qctool/driver/qc_recalculated_frequency.h"
#include "qctool/driver/qc_run_frame.h"
#include "qctool/driver/qc_state.h"
#include "qctool/driver/qc_status_file.h"
#include "qctool/driver/qc_usage.h"

namespace quarnel {

namespace {

// The run's state while brondix_main holds it, for the log of a run whose console has gone.
qc_state* running_state = nullptr;

// The log of a run that stops because its console has lost its reader: the stop's line (the
// console keeps only the copy that the log repeats), then the log's end as after any stop, in a
// log not yet started too.
void record_console_lost(const char* line) {
    if (!running_state) return;
    // (A line the screen alone got in part ends before it.)
    const std::string unlogged = qc_unlogged_console();
    if (!unlogged.empty() && unlogged.back() != '\n') console_write("\n");
    console_line(line);
    qc_log_stop(*running_state, brondix_version, 1);
}

void run(qc_state& s) {
    qc_register_options();
    qc_read_cmdarg(s);
    qc_check_options(s);
    qc_hold_outputs(s);               // a second run writing one of them stops here
    qc_check_outputs_over_inputs(s);  // before the log, the first file written
    qc_check_outputs_apart(s);
    qc_check_outputs_writable(s);
    qc_show_banner();
    qc_log_start(s, brondix_version);
    qc_echo_options(s);
    // The BLAS library could start only with fewer threads than the run's: the run stops here,
    // where its log holds why.
    if (const char* line = blas_start_shortfall_line()) {
        console_line(line);
        stop(1);
    }

    qc_quick_checks(s);
    // The identity check runs last, after the other results took their names: its list of
    // markers is checked now, so that a bad line stops the run before any result is replaced.
    qc_check_identity_subset_file(s);
    qc_genomic_checks(s);
    qc_genomic_read(s);  // before the pedigree: marker identifiers take entries 1..animals
    qc_pedigree_checks(s);
    qc_genotype_pedigree_consistency(s);
    qc_additional_file_checks(s);
    if (s.read_status) {  // the status file stands in for the checks
        qc_read_quality_status(s);
    } else {
        qc_marker_step(s);
        qc_animal_step(s);
        qc_h2gc_step(s);
        qc_recalculate_allele_frequency(s);
        qc_write_quality_status(s);
    }
    qc_write_clean_files(s);
    // The clean files take their names first, the status file last. Then every result has its
    // name (a console lost from here on says so), but for the identity check's own file when
    // the run makes one.
    qc_commit_outputs(s, !(s.have_markers && s.check_identity));
    qc_check_genomic_identity(s);
    set_results_in_place(true);

    qc_finalize(s);
    qc_log_end(s);
}

}  // namespace

int brondix_main(int argc, const char* const* argv) {
    std::setlocale(LC_ALL, "C");
    // A run ended from outside leaves no temporary file and says so on the screen and in the
    // log; a file-size limit ends it as a full disk does.
    install_stop_signals("Program halted by signal ", ".");
    // A console whose reader has gone (`| head`) stops the run the same way, saying so on
    // standard error and in the log.
    set_console_lost_stop("Program halted: the console (standard output) has lost its reader.",
                          "Program halted: the console (standard output) has lost its reader "
                          "after the run's results were complete and in place.",
                          record_console_lost);
    set_results_in_place(false);
    set_command_line(argc, argv);
    cmdarg_registry.reset();
    int status = 0;
    bool ended = false;
    qc_state s = qc_default_state();
    running_state = &s;
    // What the screen alone gets is kept, so that a run that stops can end its log with it.
    qc_follow_console(true);
    // A new thread that does not fit ends the process from inside the OpenMP runtime: the
    // memory message follows the runtime's line, on the screen and in the log.
    watch_thread_starts(true, qc_log_exit);
    try {
        run(s);
        close_all_units();
        ended = true;
    } catch (const stop_error& e) {
        status = e.status;
    } catch (const std::bad_alloc&) {
        list_write("out of memory: an allocation failed");
        status = 1;
    } catch (const std::length_error&) {
        list_write("out of memory: an allocation failed");
        status = 1;
    }
    watch_thread_starts(false);
    // (A console that has lost its reader stops the run here, its log told, while the log
    // still follows the console.) One that failed otherwise (a full disk under a redirected
    // console, a descriptor open for reading only, a terminal gone) fails the run: said on
    // standard error, after a stop with the lines that say why, and in the log, which does not
    // end as a run that ended well.
    std::string failed = console_failure_words(status);
    if (!failed.empty()) {
        failed[0] = 'T';
        failed += ".";
        write_standard_error(failed + "\n" + (status != 0 ? console_undelivered() : ""));
        console_line(failed);  // the log repeats what the screen alone got
    }
    if (!ended) {
        // Outputs not yet complete leave the earlier files as they were.
        qc_discard_outputs(s);
        qc_log_stop(s, brondix_version, status == 0 && !failed.empty() ? 1 : status);
        int ignored = 0;
        close_all_units(&ignored);
    } else if (!failed.empty()) {
        qc_log_stop(s, brondix_version, 1);
    }
    running_state = nullptr;
    qc_follow_console(false);
    release_results();
    if (const std::string left = lock_files_left_line(); !left.empty()) console_line(left);
    result_forget_free_names();  // the next run in this process checks its own
    if (!failed.empty() && status == 0) status = 1;
    console_flush();
    return status;
}

}  // namespace quarnel
