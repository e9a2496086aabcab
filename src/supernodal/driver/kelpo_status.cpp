// Status texts, task names and the dispatcher's console lines.
#include "supernodal/driver/kelpo_status.h"

#include "base/console.h"
#include "base/format.h"
#include "base/stop.h"
#include "base/text.h"

namespace quarnel {

// Turns status and task codes into text and decides which console lines are written. The two
// lookups are plain switches that return a fallback text for codes they do not list, so a line can
// be built for any number. The line writers share one prefix and one reading of `level`: its
// magnitude sets how much is written, and its sign decides whether a failed step ends the run.
// kelpopak_report joins both halves, looking up the status text and passing the line to
// kelpopak_note once the level allows it.
std::string kelpo_status_text(int32_t code) {
    switch (code) {
        case 0:
            return "Completed successfully.";
        case 1:
            return "No temporary memory available.";
        case 2:
            return "No enough memory for the factorization.";
        case 3:
            return "Invalid step of operation: ordering>symfac>numfac>sol>spinv.";
        case 4:
            return "Abnormal parameters or arguments.";
        case 5:
            return "Size mismatch.";
        case 6:
            return "Trouble in ordering (inconsistent perm and iperm).";
        case 7:
            return "Trouble in symbolic fact.";
        case 8:
            return "Trouble in numerical fact (maybe BLAS/LAPACK error).";
        case 9:
            return "Trouble in sparse inversion (maybe BLAS/LAPACK error).";
        case 10:
            return "A trouble in computing the log-determinant.";
        case 11:
            return "Invalid factor type - LDL or Cholesky.";
        case 12:
            return "Mismatch kind of variables.";
        case 13:
            return "A trouble in solution (unexpected modification on the factor).";
        case 14:
            return "A trouble in saving the current state to file.";
        case 15:
            return "Trouble in loading the state from a file.";
        case 16:
            return "Unknown algorithm specified for factorization.";
        case 17:
            return "Unknown algorithm specified for sparse inversion.";
        case 20:
            return "A trouble in KELPOPAK: the lack of argument(s).";
        case 21:
            return "A trouble in KELPOPAK: setc and getc are exclusive options.";
        case 22:
            return "A trouble in KELPOPAK: invalid parameter code.";
        case 23:
            return "A trouble in KELPOPAK: unknwon task code.";
        case 70:
            return "METIS: error in METIS";
        case 71:
            return "METIS: unsupported version of METIS";
        case 80:
            return "PARDISO: error in PARDISO";
        case 81:
            return "PARDISO: unsupported version of PARDISO";
        case 90:
            return "OVERFLOW: too many elements / too huge matrix.";
        case 91:
            return "INPUT ERROR: illegal format of input matrix (ia, ja, a).";
        case 92:
            return "OVERFLOW: too many elements to order the matrix.";
        default:
            // The number is kept in the text so that an unlisted code can still be identified: 18
            // ends in "code=18".
            return "Unknown error --- please contact the author; code=" + std::to_string(code);
    }
}

// The dispatcher prints the task line before it checks the code, so this must return a usable name
// for every value. A new task needs an entry here as well as in the dispatcher's own list of known
// codes.
std::string kelpo_task_name(int64_t code) {
    switch (code) {
        case 0:
            return "initialization";
        case 1:
            return "clear internal memory";
        case 2:
            return "set a parameter";
        case 3:
            return "get a parameter";
        case 4:
            return "set all parameters";
        case 5:
            return "get all parameters";
        case 6:
            return "set constraints on MME";
        case 7:
            return "get constraints on MME";
        case 10:
            return "ordering";
        case 11:
            return "set ordering";
        case 12:
            return "get ordering";
        case 20:
            return "symbolic factorization";
        case 40:
            return "numerical factorization";
        case 50:
            return "solution";
        case 54:
            return "calculation of the determinant";
        case 55:
            return "calculation of the log-determinant";
        case 56:
            return "calculation of the rank";
        // Both inversion codes share one name; the number in the task line tells them apart.
        case 60:
        case 61:
            return "sparse inversion";
        case 71:
            return "initialize a state";
        case 72:
            return "save the status on memory";
        case 73:
            return "load the status from memory";
        case 74:
            return "save the status on disk";
        case 75:
            return "load the status from disk";
        case 80:
            return "show the statistics";
        case 90:
            return "multiply the inv(factor)^T with a vector [preperm,postperm]";
        case 91:
            return "multiply the inv(factor)^T with a vector [preperm only]";
        case 92:
            return "multiply the inv(factor)^T with a vector [postperm only]";
        case 93:
            return "multiply the inv(factor)^T with a vector [no permutation]";
        case 95:
            return "multiply the inv(factor) with a vector [preperm,postperm]";
        case 96:
            return "multiply the inv(factor) with a vector [preperm only]";
        case 97:
            return "multiply the inv(factor) with a vector [postperm only]";
        case 98:
            return "multiply the inv(factor) with a vector [no permutation]";
        case 100:
            return "multiply between the factor and a vector";
        default:
            return "something";
    }
}

// Code 100, for example, gives " KELPOPAK: task=100(multiply between the factor and a vector)".
std::string kelpopak_task_line(int64_t code) {
    return std::string(kelpopak_prefix) + "task=" + fmt_I(code, 3) + "(" + kelpo_task_name(code) +
           ")";
}

namespace {
// Widens before negating, because the negative of the smallest int32_t does not fit in 32 bits:
// -2147483648 becomes 2147483648 here.
int64_t magnitude(int32_t level) { return level < 0 ? -static_cast<int64_t>(level) : level; }
}  // namespace

// Tests no level; callers that want the line to depend on one must test it first, as the two
// functions below do.
void kelpopak_note(std::string_view message) {
    console_line(std::string(kelpopak_prefix) + std::string(strip(message)));
}

// The sign plays no part here: levels 2 and -2 both write the line.
void kelpopak_log_task(int32_t level, std::string_view message) {
    if (magnitude(level) >= 2) kelpopak_note(message);
}

void kelpopak_report(int32_t status, int32_t level, std::string_view tag) {
    // With an empty tag the line starts with a blank, which kelpopak_note strips, so no special
    // case is needed.
    const std::string line = std::string(tag) + " " + kelpo_status_text(status);
    if (status == kelpo_status::ok) {
        if (magnitude(level) >= 3) kelpopak_note(line);
        // Success returns before the stop below, so a negative level does not end a run whose
        // steps succeed.
        return;
    }
    // Must come before the stop. A negative level has a magnitude of at least 1, so the reason is
    // written before the run ends: status 4 at level -1 prints its text and then stops.
    if (magnitude(level) >= 1) kelpopak_note(line);
    if (level < 0) stop(1);
}

}  // namespace quarnel
