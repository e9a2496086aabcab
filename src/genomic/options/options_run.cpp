// Options of A22, the inverses, the diagonal of the A22-inverse, APY, the solver package, the
// thread counts, plots, matrix-file formats and the message level.
#include <cctype>
#include <string>

#include "base/console.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "base/text.h"
#include "genomic/options/option_groups.h"
#include "genomic/options/option_values.h"
#include "genomic/state/genomic_threads.h"
#include "genomic/state/genomic_timers.h"
#include "sparsepack/tornixe_state.h"

namespace quarnel {

namespace {

// Looks up run options by key and turns them into fields of the caller's genomic_options, the
// shared APY record, the state of the sparse package and the thread counts, echoing what it takes
// to the log. The lookups follow the order of the code, not that of the user's lines, so a later
// block can test or override what an earlier one stored. The apy block must come before the APY
// reading and snpapy blocks, and noA22directinv before a22star. Where two opposing keys are given,
// such as those for the file format, the one handled last holds.
bool serial_word(std::string_view w) {
    return !w.empty() && (w[0] == 's' || w[0] == 'S' || w[0] == 'n' || w[0] == 'N');
}

// An integer read from the whole text of value k, with the option's own message when it is not
// one (or not a 4-byte one).
int32_t int_or_stop(const option_value& v, int k, const char* message) {
    // x is filled by reference and is used only if the read succeeds; the caller supplies the
    // message so that it can name the argument that was wrong.
    int32_t x = 0;
    if (!v.int_of(k, x)) stop_with(message);
    return x;
}

// An option that acts only alone; given a value, the run says that it ignores the line.
bool alone_flag(const char* key, bool& flag, std::string_view echo) {
    // A false return leaves the flag at the value it had and prints no echo. The flag is only ever
    // set here, never cleared, so a default of true would survive a missing option.
    if (!read_option(key).alone_or_warn()) return false;
    flag = true;
    message_line(echo);
    return true;
}

// nthreads and its companions: a free-format integer, a count below 1 taken as 1, handed to
// `set`.
void thread_option(const char* key, std::string_view echo, void (*set)(int32_t)) {
    // Without a value nothing is handed to the setter, so the count set earlier, or the default
    // one, stays in force.
    const option_value v = read_option(key);
    if (!v.given()) return;
    set(thread_option_count(key, v.list_int(1), echo));
}

}  // namespace

// The first value is either a serial word or the method number. The place of the thread word then
// depends on how many counts the method takes before it: value 2 for method 1, value 3 for methods
// 2 and 4, value 4 for method 5. For example, "whichA22iDiag 5 2500 16 4" gives 2500 rounds, 16
// right-hand sides and a request for 4 threads.
void read_a22i_diagonal_options(genomic_options& o) {
    if (const option_value v = read_option("whichA22iDiag"); v.given()) {
        // Reads value k as the thread setting. A missing value, or a word that neither starts with
        // s or n nor with a digit from 1 to 9, leaves the thread count unchanged; so "0" changes
        // nothing.
        const auto thread_setting = [&](int k) {
            if (v.n < k) return;
            const std::string_view w = v.word(k);
            if (serial_word(w)) {
                o.a22i_diag_threads = 1;
                console_line("   Serial mode - no OpenMP-parallelization");
            } else if (!w.empty() && w[0] >= '1' && w[0] <= '9') {
                // The request is capped at what OpenMP offers: 64 threads against a maximum of 8
                // are stored as 8.
                o.a22i_diag_threads = std::min(checked_thread_count("whichA22iDiag", v.int_text(k)),
                                               static_cast<int32_t>(omp_max_threads()));
            }
        };
        // With a serial word in first place the method keeps the value it had, and the values
        // after that word are not looked at.
        if (serial_word(v.word(1))) {
            o.a22i_diag_threads = 1;
            console_line("   Serial mode - no OpenMP-parallelization");
        } else {
            // The number is echoed before it is checked, so the log shows the value that a
            // following error message refers to.
            o.whichA22iDiag = v.int_text(1);
            echo_formatted(" * Method to calculate diagonals of A22i (default whichA22iDiag = 1): ",
                           o.whichA22iDiag);
            // The switch below has no default case, so this check and the next one are what limit
            // it to methods 1, 2, 4 and 5.
            if (o.whichA22iDiag < 1 || o.whichA22iDiag > 5) {
                console_line(" ERROR: illegal number for whichA22iDiag");
                stop(1);
            }
            // Method 3 lies within the range just tested and needs its own stop; otherwise it
            // would pass through the switch without a word.
            if (o.whichA22iDiag == 3)
                stop_with(
                    "ERROR: This option \"whichA22iDiag 3\" is removed. Please use 4 instead of "
                    "3.");
            const char* second =
                "ERROR: The 2nd argument must be an integer (the number of iteration).";
            const char* third = "ERROR: The 3rd argument must be an integer (the number of RHS).";
            switch (o.whichA22iDiag) {
                // Method 1 takes no count, so the thread word follows the method number directly.
                case 1:
                    thread_setting(2);
                    break;
                case 2:
                    // The count cannot be skipped to reach the thread word: "whichA22iDiag 2 s"
                    // stops, because "s" is read as the count and is not an integer.
                    // "whichA22iDiag 2 16 s" gives 16 right-hand sides and one thread.
                    if (v.n >= 2) {
                        o.nmRHS = int_or_stop(v, 2, second);
                        echo_formatted("   Multiple RHS (default nmRHS = 16): ", o.nmRHS);
                    }
                    thread_setting(3);
                    break;
                case 4:
                    if (v.n >= 2) {
                        o.nMCrounds = int_or_stop(v, 2, second);
                        echo_formatted("   Monte Carlo approximation (default nMCrounds = 2500): ",
                                       o.nMCrounds);
                    }
                    thread_setting(3);
                    break;
                // The only method that takes both counts, and their order matters: Monte Carlo
                // rounds come first, right-hand sides second. In method 2 the right-hand sides
                // stand in the place that the rounds have here.
                case 5:
                    if (v.n >= 2) {
                        o.nMCrounds = int_or_stop(v, 2, second);
                        echo_formatted("   Monte Carlo approximation (default nMCrounds = 2500): ",
                                       o.nMCrounds);
                    }
                    if (v.n >= 3) {
                        o.nmRHS = int_or_stop(v, 3, third);
                        echo_formatted("   Multiple RHS (default nmRHS = 16): ", o.nmRHS);
                    }
                    thread_setting(4);
                    break;
            }
        }
        // Printed on both paths, after any cap, so the log shows the count that was stored and not
        // the one that was asked for.
        echo_formatted("   The number of threads to be used for this purpose: ",
                       o.a22i_diag_threads);
    }
    if (const option_value v = read_option("seedA22iDiag"); v.present()) {
        // The option alone, or with one word (a value that does not start with a digit), takes
        // the seeds from the clock; otherwise each value is read as a seed.
        const bool digit = v.given() && std::isdigit(static_cast<unsigned char>(v.txt(1)[0]));
        // Only the first character decides, so a single "-5" counts as a word and takes the clock,
        // while a single "7" replaces the first seed and leaves the other three. With two or more
        // values the clock is not used, whatever the first one looks like.
        if (v.alone() || (v.n == 1 && !digit)) {
            const date_time t = local_date_time();
            o.seedA22iDiag[0] = t.minute;
            o.seedA22iDiag[1] = t.second;
            o.seedA22iDiag[2] = t.millisecond;
            // Packs the date and time into one decimal number, two digits each for month, day,
            // hour, minute and second. December 31 at 23:59:59 gives 1231235959, which still fits
            // a signed 32-bit integer; adding the year in front would not.
            o.seedA22iDiag[3] =
                t.month * 100000000 + t.day * 1000000 + t.hour * 10000 + t.minute * 100 + t.second;
        } else if (v.n <= 20) {
            // At most four values are read, to stay within the seeds echoed below; fewer values
            // leave the remaining seeds as they were.
            for (int k = 1; k <= std::min(v.n, 4); ++k) {
                const int32_t s = v.int_text(k);
                // A zero means that this seed keeps its present value: "0 5" changes the second
                // seed only.
                if (s != 0) o.seedA22iDiag[k - 1] = s;
            }
        } else {
            // With more than 20 values none is read, not even the first four, and the seeds stay
            // as they were.
            console_line(" too many seeds: default values will be used.");
        }
        echo_formatted(" * Seeds for Monte Carlo simulation in noA22directinv: ", o.seedA22iDiag[0],
                       o.seedA22iDiag[1], o.seedA22iDiag[2], o.seedA22iDiag[3]);
        // Five to 20 values: the generator has four seeds, and the values after the fourth would
        // otherwise go unread without a word.
        if (v.n <= 20) v.warn_values_beyond(4, "at most four seeds");
    }
}

// The test at the head of each block decides how a bare key is treated. present() accepts the key
// with or without values, given() wants at least one value and passes over a bare key, and
// alone_or_warn() acts only on the bare key. Choose among them with care when adding an option.
void read_run_options_genomic(genomic_options& o) {
    if (const option_value v = read_option("use_kelpo"); v.present()) {
        // Availability is asked at run time. If the package is missing, the flag is left as it was
        // and the run goes on after the message.
        if (KELPO_AVAILABLE()) {
            tornixe().use_kelpo = true;
            list_write("* use KELPO package for sparse computation (default=.false.)");
        } else {
            list_write("* ERROR: The KELPO package is not available so TORNIX will be used.");
        }
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("num_threads_kelpo"); v.given()) {
        // The count is set whether or not use_kelpo was given; this block does not switch the
        // package on.
        SET_KELPO_THREADS(
            thread_option_count("num_threads_kelpo", v.i4(1), " * number of threads for KELPO: "));
    }
    if (const option_value v = read_option("debug_noA22directinv"); v.present()) {
        o.debug_noA22directinv = true;
        list_write("* Debug mode for noA22directinv");
        list_write("  NOTE: this option will use huge memory area.");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("saveRedped"); v.present()) {
        o.saveRedped = true;
        list_write("* save the reduced pedigree on whichA22==3 or 4");
        v.warn_values_ignored();
        // Only the set-up of the A22-inverse components writes the file, and only the mode that
        // this program refuses builds them.
        list_write(
            "  NOTE: OPTION saveRedped saves nothing in this program: the reduced pedigree is "
            "saved only in the mode without direct inversion of A22 (OPTION noA22directinv), which "
            "this program does not run; no \"redped.ped\" is written, and a file of that name "
            "is an earlier run's");
    }
    if (const option_value v = read_option_pair("NoA22directinv", "noA22directinv"); v.present()) {
        // The bare key means method 1. A value starting with b or B keeps that 1 and adds
        // benchmark mode, while another value replaces it: "noA22directinv 2" stores 2, and
        // "noA22directinv benchmark" stores 1 and sets the benchmark flag.
        o.NoA22directinv = 1;
        if (v.given()) {
            if (v.word(1).starts_with('b') || v.word(1).starts_with('B'))
                o.noa22_benchmark = true;
            else
                o.NoA22directinv = v.int_text(1);
        }
        list_write("* Which method to avoid direct inversion of A22 (noA22directinv=0):",
                   o.NoA22directinv);
        list_write("  NOTE: coupled with this option, whichH=7 will be set implicitly.");
        if (o.noa22_benchmark) list_write("  NOTE: benchmark mode - skip G-matrix stuff.");
    }
    if (const option_value v = read_option_pair("A22star", "a22star"); v.present()) {
        o.A22star = true;
        list_write("* Create A22star");
        v.warn_values_ignored();
        // Relies on the block above having already stored the method, so the two must stay in this
        // order. An explicit "noA22directinv 0" stops here as well, since only a positive method
        // counts as a request.
        if (o.NoA22directinv <= 0)
            stop_with("This option should be combined with \"OPTION noA22directinv\".");
    }
    // One row for each option: its two spellings, the flag it sets, its echo, and whether it saves
    // or reads, which picks the wording of the closing note. The flag is a pointer to member, so
    // the table can be static and is tied to the caller's options only inside the loop.
    struct components_option {
        const char* a;
        const char* b;
        bool genomic_options::*flag;
        const char* echo;
        bool save;
    };
    static const components_option components[] = {
        {"SaveA22InverseComponents", "saveA22InverseComponents",
         &genomic_options::SaveA22InverseComponents,
         "* Save components of A22-inverse (default=.false.)", true},
        {"ReadA22InverseComponents", "readA22InverseComponents",
         &genomic_options::ReadA22InverseComponents,
         "* Read components of A22-inverse (default=.false.)", false}};
    // Both rows write to the same file name field. If both options name a file, the name from the
    // read option remains, because its row comes second; the note for saving has by then been
    // printed with its own name.
    for (const components_option& c : components) {
        const option_value v = read_option_pair(c.a, c.b);
        if (!v.present()) continue;
        o.*c.flag = true;
        list_write(c.echo);
        if (v.given()) {
            o.a22i_components_file = fit(v.txt(1), 100);
            echo_formatted(" * A22-Inverse components file (default \"A22icomponents\"): ",
                           std::string_view(o.a22i_components_file));
        }
        // The components belong to the mode that this program refuses: without it the echo
        // would promise a file that no step writes or reads.
        const std::string file(trim(o.a22i_components_file));
        list_write(
            "  NOTE: OPTION " + v.key +
            " changes nothing in this program: the components of A22-inverse belong to "
            "the mode without direct inversion of A22 (OPTION noA22directinv), which this "
            "program does not run; " +
            (c.save ? "no \"" + file + "\" is written, and a file of that name is an earlier run's"
                    : "\"" + file + "\" is not read"));
    }
    if (const option_value v = read_option_pair("ReadExternalInbreeding", "readExternalInbreeding");
        v.given()) {
        // Reached only with a file name; the bare key does not switch the reading on.
        o.ReadExternalInbreeding = true;
        o.inbreeding_file = fit(v.txt(1), 100);
        list_write("* Read external ibreeding file (default=.false.)");
        echo_formatted(" * Inbreeding coefficients file: ", std::string_view(o.inbreeding_file));
    }
    // A reference into the shared program state, not a copy: what the blocks below store through
    // it is seen outside this function, while the request flags go to the caller's options.
    apy_record& apy = genomic().data.apy;
    if (const option_value v = read_option_pair("Apy", "apy"); v.present()) {
        // All three values are required, because the type, position and condition are read below
        // without further tests of their presence. The condition is a single value that the parser
        // splits into subject, operator and number.
        if (v.n < 3) stop_with("ERROR: OPTION Apy has 3 arguments: type, pos, and \"condition\".");
        apy.type = v.int_text(1);
        apy.position = v.int_text(2);
        if (apy.position < 1) stop_with("ERROR: Invalid apy position", apy.position);
        const apy_condition c = parse_apy_condition(v.txt(3));
        apy.subject = c.subject;
        apy.op = c.op;
        apy.number = c.number;
        // This flag is what the ReadApyGInverse and snpapy blocks test to learn whether apy was
        // given, so it has to be set before they run.
        o.apy_requested = true;
        o.ApyGi.make = true;
        list_write("* apy method (default=0):", apy.type);
    }
    if (const option_value v = read_option_pair("Apy_blksize", "apy_blksize"); v.given()) {
        apy.blksize = v.int_text(1);
        list_write("* apy block size (default=4096):", apy.blksize);
        // The block kernels take at least one non-core column per block.
        if (apy.blksize < 1)
            stop_with("OPTION Apy_blksize: the block size must be 1 or more, not", apy.blksize);
    }
    if (const option_value v = read_option_pair("Apy_negative_diag", "apy_negative_diag");
        v.present()) {
        // Both values are optional. The bare key keeps the present method and only echoes it;
        // "apy_negative_diag 1 0.01" selects method 1 with 0.01 as the replacement. A replacement
        // of exactly 0 passes the sign test below.
        if (v.given()) o.apy_negative_diag = v.int_text(1);
        if (v.n >= 2) apy.negative_diag_value = v.r8(2);
        list_write("* Method of negative diagonals in APY (default=0)", o.apy_negative_diag);
        if (o.apy_negative_diag == 0) {
            list_write("  Will stop if there is a negative diagonal in Gyy.");
        } else if (o.apy_negative_diag == 1) {
            list_write("  Will replace negative diagonals in Gyy with ", apy.negative_diag_value);
            // A negative variance in place of a diagonal would make the APY inverse indefinite.
            if (apy.negative_diag_value < 0.0)
                stop_with("OPTION Apy_negative_diag: the replacement must not be negative:",
                          apy.negative_diag_value);
        } else {
            stop_with("unknown apy_negative_diag method");
        }
    }
    if (read_option_pair("SaveApyGInverse", "saveApyGInverse").alone_or_warn()) {
        // ApyGi gathers make, save, read and the file name from several options, so a change to
        // one block can affect what another has asked for.
        o.ApyGi.save = true;
        list_write("* Save Apy G-inverse blocks (default=.false.)");
    }
    if (read_option_pair("SaveApyG", "saveApyG").alone_or_warn()) {
        o.save_apyg_blocks = true;
        list_write("* Save Apy G blocks (default=.false.)");
    }
    if (const option_value v = read_option_pair("ReadApyGInverse", "readApyGInverse");
        v.present()) {
        // The name is stored before the test for apy so that the error message can quote the file
        // the user asked for.
        if (v.given()) o.ApyGi.fname = fit(v.txt(1), 100);
        if (!o.apy_requested) {
            console_line(" ERROR: Trying to read Apy G-inverse blocks from a file " +
                         std::string(trim(o.ApyGi.fname)));
            console_line("        but the fundamental option \"OPTION apy 2 ...\" is missing.");
            console_line("        It is still needed to read the block ApyGInverse.");
            stop(1);
        }
        o.ApyGi.read = true;
        list_write("* Read Apy G-inverse blocks (default=.false.)");
        if (v.given())
            echo_formatted(" * Apy G-inverse file (default \"ApyGi\"): ",
                           std::string_view(o.ApyGi.fname));
    }
    if (const option_value v = read_option_pair("apy_diag_gpp", "apy_diag_Gpp"); v.present()) {
        apy.diag_only = true;
        list_write("* Apy Gpp to be diagonalized (default=.false.)");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option_pair("apy_chol", "apy_Chol"); v.present()) {
        o.apy_chol = true;
        list_write("* Cholesky factor of G_apy (default=.false.)");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option_pair("apy_microtau", "apy_microTau"); v.given()) {
        // Exactly three values are accepted, since they are told apart by position alone: Gpp,
        // then Gpy, then Gyy. Two values stop the run instead of leaving one weight at its
        // default.
        if (v.n != 3)
            stop_with("OPTION apy_microTau: Three paremeters are need (Tau for Gpp,Gpy,Gyy)");
        apy.wtau_Gpp = v.r8(1);
        apy.wtau_Gpy = v.r8(2);
        apy.wtau_Gyy = v.r8(3);
        echo_formatted(" * TauGpp,TauGpy,TauGyy defaults all 1.0) :", apy.wtau_Gpp, apy.wtau_Gpy,
                       apy.wtau_Gyy);
    }
    alone_flag("new_blending", o.new_blending,
               "* Block-blending for APY (sub:createA22Colleau2_block_APY)");
    alone_flag("tuning_coef_apy", o.tuning_coef_apy,
               "* Fast calculation of A22 statistics for APY when AlphaBeta 1.0 0.0");
    if (const option_value v = read_option("snpapy"); v.present()) {
        // The same condition as for ReadApyGInverse: without an earlier apy request the run stops
        // before a flag of this option is set.
        if (!o.apy_requested) {
            console_line(
                " ERROR: OPTION snpapy requires the fundamental option \"OPTION apy 2 ...\"");
            stop(1);
        }
        if (v.n >= 2) {
            console_line(" ERROR: too many arguments for OPTION snpapy");
            stop(1);
        }
        o.snpapy = true;
        list_write("* Calculate SNP effects and IP based on snp-apy");
        // Without a word, snpapy neither saves nor reads the blocks. The word is compared whole,
        // in lower case or with a capital first letter, so an abbreviation does not match.
        if (v.n == 1) {
            const std::string_view w = v.word(1);
            if (w == "save" || w == "Save") {
                o.snpapy_save = true;
                list_write("* Save Gpp and Gppi for snp-apy");
            } else if (w == "read" || w == "Read") {
                o.snpapy_read = true;
                // Undoes the make flag that the apy block set and asks for reading in its place.
                // If this ran before the apy block, make would be switched on again.
                o.ApyGi.make = false;
                o.ApyGi.read = true;
                list_write("* Read Gpp and Gppi for snp-apy");
            } else {
                list_write("ERROR: invalid argument for OPTION snpapy");
            }
        }
    }
    alone_flag("pev_core", o.pev_core, "* Read pev_core for sylvarn");
    alone_flag("savePmatrix", o.savePmatrix, "* Save P=inv(Gcc)*Gcn");
    // This option and the two after it only store the method number in the record of their own
    // matrix; no choice between methods is made here, and a bare key leaves the default.
    if (const option_value v = read_option("whichA22"); v.given()) {
        o.A22.which = v.int_text(1);
        list_write("* Which method to get A22(whichA22=2):", o.A22.which);
    }
    if (const option_value v = read_option("whichA22i"); v.given()) {
        o.A22i.which = v.int_text(1);
        list_write("* Which method to get A22 Inverse (whichA22i=3):", o.A22i.which);
    }
    if (const option_value v = read_option("whichGi"); v.given()) {
        o.Gi.which = v.int_text(1);
        list_write("* Which method to get G Inverse (whichGi=3):", o.Gi.which);
    }
    if (const option_value v = read_option("graphics"); v.present()) {
        o.graphics = true;
        list_write("* Create graphs with GNUPLOT (default=.false.)");
        // The time is read only when exactly one value is given; otherwise the graphs are still
        // requested and the time keeps its earlier value.
        if (v.n == 1) {
            o.graphics_time = v.i4(1);
            echo_formatted(" * Time for graphics: ", o.graphics_time);
        }
    }
    if (const option_value v = read_option("Manhattan_plot"); v.present()) {
        o.Manhattan_plot = true;
        list_write("* Create Manhattan plot with GNUPLOT (default=.false.)");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("Manhattan_plot_R"); v.present()) {
        o.Manhattan_plot_R = true;
        list_write("* Create Manhattan plot with R (default=.false.)");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("Manhattan_plot_R_format"); v.given()) {
        // Only the first three characters are kept, so "tiff" becomes "tif", and a shorter name is
        // kept whole. Setting the format does not request the plot; that takes Manhattan_plot_R.
        o.Manhattan_plot_R_format = v.txt(1).substr(0, 3);
        list_write("* Set file format for plots (default=\"pdf\")", o.Manhattan_plot_R_format);
    }
    if (const option_value v = read_option("plotsnp"); v.given()) {
        o.plotsnp = v.i4(1);
        echo_formatted(" * Plot snp effects (1- abs(y), or 2- abs(y/sd) (default=2): ", o.plotsnp);
    }
    thread_option("nthreads",
                  " * Set number of threads for drumel calculations: ", set_num_threads);
    thread_option("nthreadsiod", " * Set number of threads for Matvec operations in IOD programs: ",
                  set_num_threads_iod);
    // A second key for the setter that nthreads uses. With "nthreads 4" and "num_threads_drumel 8"
    // the setter is called with 4 and then with 8, whichever line the user wrote first. The two
    // IOD keys are paired in the same way.
    thread_option("num_threads_drumel",
                  " * Set number of threads for drumel calculations: ", set_num_threads);
    thread_option(
        "num_threads_iod",
        " * Set number of threads for MatVec operations in IOD programs: ", set_num_threads_iod);
    // The key is recognised only to be refused. With a value after it, alone_or_warn() answers
    // false and the run continues after its warning.
    if (read_option("fastread").alone_or_warn()) {
        console_line(" This system does not support \"fastread\".");
        stop(1);
    }
    alone_flag("transpose_markers", o.transpose_markers,
               "* Storage Marker in transpose format  (default=.false.)");
    if (const option_value v = read_option("msg"); v.given()) {
        o.msg = v.int_text(1);
        echo_formatted(" * Message log output (default=0): ", o.msg);
    }
    if (const option_value v = read_option("binaries_files"); v.given()) {
        const int32_t k = v.int_text(1);
        // Only 1 and 0 change the flag. Another number leaves it as it was, and the echo then
        // shows the value still in force.
        if (k == 1) o.lbin = true;
        if (k == 0) o.lbin = false;
        list_write("* Matrix in binary format(default=.true.) :", o.lbin);
    }
    // Handled after binaries_files, so it wins over "binaries_files 1". The full_binary block
    // below can still change the storage back: with both given, the storage is "full" and
    // ldense_bin is true, while lbin stays false.
    if (read_option("saveAscii").alone_or_warn()) {
        o.matrix_storage = fit("internal", 10);
        o.lbin = o.ldense_bin = false;
        list_write("* Matrix in Ascii format(default=binary)");
    }
    // The answer is kept in a local because lnewfmt cannot show later that both keys were given:
    // old_format has cleared it by the time of that test.
    const bool new_format = read_option("new_format").alone_or_warn();
    if (new_format) {
        o.lnewfmt = true;
        list_write("* New format (default=.false.)");
    }
    if (read_option("old_format").alone_or_warn()) {
        o.lnewfmt = false;
        list_write("* Set OLD format to read and save matrices");
        // Wherever the two stand in the file, old_format holds: the echo ends on what the
        // matrix files become.
        if (new_format) {
            list_write(
                "* new_format and old_format both given: old_format holds, matrices are read "
                "and saved in the old format");
        }
    }
    if (read_option("full_binary").alone_or_warn()) {
        o.matrix_storage = fit("full", 10);
        o.ldense_bin = true;
        list_write("* Full binary format (default=.false.)");
    }
    // Runs after full_binary and sets the same two fields, so it holds when both are given. It
    // does not touch lbin, which is why it is not the same as saveAscii.
    if (read_option("no_full_binary").alone_or_warn()) {
        o.matrix_storage = fit("internal", 10);
        o.ldense_bin = false;
        list_write("* Full binary format (default=.false.)");
    }
    // Sets only the layout flag; the storage kind is left to the options above. The answer is kept
    // for the test on both keys, as with new_format.
    const bool stream = read_option("save_stream").alone_or_warn();
    if (stream) {
        o.lsave_stream = true;
        list_write("* Full binary format stream");
    }
    if (read_option("no_save_stream").alone_or_warn()) {
        o.lsave_stream = false;
        list_write("* Full binary format sequential ");
        // Wherever the two stand in the file, no_save_stream holds: the echo ends on what the
        // files become.
        if (stream) {
            list_write(
                "* save_stream and no_save_stream both given: no_save_stream holds, "
                "binary files are sequential");
        }
    }
    // This option and the next set the test flag in the same records that hold the method numbers
    // of whichA22i and whichGi, so a check can be requested without naming a method.
    if (read_option_pair("CheckA22Inverse", "checkA22Inverse").alone_or_warn()) {
        o.A22i.test = true;
        list_write("* CheckA22Inverse (default=.false.)");
    }
    if (read_option_pair("CheckGInverse", "checkGInverse").alone_or_warn()) {
        o.Gi.test = true;
        list_write("* CheckGInverse (default=.false.)");
    }
    alone_flag("force_extract_pedigree", o.force_extract_pedigree,
               "* force_extract_pedigree (default=.false.): force run for the looped pedigree");
}

}  // namespace quarnel
