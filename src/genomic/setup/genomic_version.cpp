// Version report, default thread count and the library banner.
#include "genomic/setup/genomic_version.h"

#include <cstdlib>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/runtime.h"
#include "base/text.h"
#include "dense/mkl_standins.h"
#include "dense/timed_call.h"
#include "genomic/options/genomic_options.h"
#include "genomic/state/genomic_state.h"
#include "genomic/setup/setup_driver.h"
#include "base/banner.h"

namespace quarnel {

// Reports the genomic library's version and threading setup, and gives host programs a few thin
// entry points. The thread count lives in the OpenMP runtime, not in this code: the two setters
// and SETUP_GENOMIC2 change it there, and the report and the banner read it back. SETUP_GENOMIC2
// sets the threads and prints the banner, while GENOMIC2_SETUP_GENOMIC hands straight over to
// setup_genomic.
void SHOW_GENOMIC_VERSION() {
    const bool linked = mkl_is_linked();
    const std::string library = linked ? "with MKL" : "no MKL  ";
    const int32_t library_threads = linked ? mkl_thread_count() : 1;
    std::string version(198, ' ');
    mkl_version_text(version);
    console_line("Genomic module " + std::string(genomic_module_version) + " " + library);
    // The buffer starts as 198 blanks, so a text that stays blank prints no line at all.
    if (len_trim(version) > 0) console_line(trim(version));
    const int32_t region = region_thread_count();
    const char* stack = std::getenv("OMP_STACKSIZE");
    // An unset variable gives a null pointer, which is replaced by an empty text before fit brings
    // it to 8 characters.
    const std::string stacksize = fit(stack ? stack : "", 8);
    console_line("  OMP_NUM_THREADS=" + std::to_string(region) +
                 " (supposed to be changed by options)");
    if (linked) console_line("  MKL_MAX_THREADS=" + std::to_string(library_threads));
    console_line("  OMP_STACKSIZE=" + stacksize);
    print_build_info();
}

void SET_DEFAULT_OMP_NUM_THREADS(std::optional<int32_t> count, std::optional<int32_t> verbosity) {
    // Taken before omp_set_threads below, because the runtime's maximum follows the last count
    // set.
    const int32_t d = omp_max_threads();
    const bool talk = verbosity.value_or(0) >= 1;
    int32_t n = 4;
    std::string notice;
    if (count) {
        n = *count >= 1 ? *count : d;
        notice = " * The default number of OpenMP threads = ";
    } else {
        const char* env = std::getenv("OMP_NUM_THREADS");
        if (env && std::string_view(env).size() <= 16) {
            int32_t value = 0;
            // A text that cannot be read falls back to the maximum here, and a readable value
            // below 1 does so on the next line. "6" gives 6, "0" gives d.
            if (list_read_text(env, {&value}) != iostat_ok) value = d;
            n = value >= 1 ? value : d;
            notice = " * The default number of OpenMP threads by \"OMP_NUM_THREADS\" = ";
        } else {
            n = 4;
            notice = " * The limited number of OpenMP threads = ";
        }
    }
    omp_set_threads(n);
    if (talk) {
        console_line("");
        console_line(notice + std::to_string(n));
        console_line("");
    }
}

void SET_NUMBER_OF_THREADS(int32_t n, int32_t& current) {
    // Must come before the change, or the caller would get n back instead of the earlier count.
    current = region_thread_count();
    if (n >= 1) omp_set_threads(n);
}

void SETUP_GENOMIC2(int32_t e) {
    // Measured before the genomic count is applied. The banner shows it only when g is below 1: g
    // = 0 with t = 8 prints 8, g = 6 prints 6.
    const int32_t t = region_thread_count();
    const int32_t g = genomic().opt.num_threads;
    if (g >= 1) omp_set_threads(g);
    print_genomic_library_banner(e, genomic_library_version, genomic_module_version, g, t);
}

void GENOMIC2_SETUP_GENOMIC(int32_t e, int32_t unit) { setup_genomic(e, unit); }

void print_genomic_library_banner(int32_t e, std::string_view dist_version,
                                  std::string_view legacy_version, int32_t threads,
                                  int32_t region_threads) {
    const std::string rule = " *--------------------------------------------------------------*";
    const std::string blank = " *                                                              *";
    console_line("");
    console_line(rule);
    // The fixed widths (5 for versions, 2 for threads, 3 for the effect) keep the right border of
    // the box in line.
    console_line(" *                 Genomic Library: Dist Version " + fit(dist_version, 5) +
                 "          *");
    console_line(" *                         Legacy Module Version " + fit(legacy_version, 5) +
                 "          *");
    console_line(blank);
    console_line(" *             Optimized OpenMP Version - " +
                 fmt_I(threads >= 1 ? threads : region_threads, 2) + " threads            *");
    console_line(blank);
    console_line(" *  Modified relationship matrix (H) created for effect: " + fmt_I(e, 3) +
                 "    *");
    console_line(rule);
    console_line("");
}

}  // namespace quarnel
