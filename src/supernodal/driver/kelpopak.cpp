// The task dispatcher of the supernodal solver: entry and lazy initialisation, the direct
// tasks, and the factorisation road with its new-matrix rule, argument check and steps.
#include "supernodal/driver/kelpopak.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_params.h"
#include "supernodal/driver/kelpo_results.h"
#include "supernodal/driver/kelpo_statistics.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/driver/kelpopak_console.h"
#include "supernodal/factor/numfac.h"
#include "supernodal/factor/symfac.h"
#include "supernodal/ordering/kelpo_ordering.h"
#include "supernodal/solve/kelpo_solve.h"
#include "supernodal/solve/kelpo_spinv.h"
#include "supernodal/solve/sx2_products.h"

namespace quarnel {

// Carries out one solver task per call, running whatever earlier steps the task still needs. Each
// entry point builds a dispatcher from the caller's arguments and the step table for its row
// pointer width. run() sets defaults where needed, direct() handles the tasks that need no step,
// and road() takes the rest through ordering, symbolic and numerical factorisation before
// the_task() does the work asked for. Progress is kept in IP_STATE of the shared module state, so
// the result of a call depends on the calls before it. Rolling that state back is what makes a
// step run again.
kelpopak_step_table<int32_t>& kelpopak_steps() {
    // One table for the whole run, handed out by reference: an entry replaced by a caller stays
    // replaced for later calls. The lambdas fit the step functions to the table's signatures.
    static kelpopak_step_table<int32_t> steps{
        kelpo_ordering,
        [](int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, int32_t& status,
           int32_t level) { kelpo_symfac(n, ia, ja, status, level); },
        [](int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
           int32_t& rank, int32_t& status,
           int32_t level) { KELPO_FAC_SNLL(n, ia, ja, a, rank, status, nullptr, level); }};
    return steps;
}
// Separate from the 32-bit table, so a step replaced in one is not replaced in the other.
kelpopak_step_table<int64_t>& kelpopak_steps_ia8() {
    static kelpopak_step_table<int64_t> steps{
        kelpo_ordering_ia8,
        [](int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, int32_t& status,
           int32_t level) { kelpo_symfac_ia8(n, ia, ja, status, level); },
        [](int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
           int32_t& rank, int32_t& status,
           int32_t level) { KELPO_FAC_SNLL_IA8(n, ia, ja, a, rank, status, nullptr, level); }};
    return steps;
}

void kelpo_clear_factor() {
    kelpo_module_state& m = kelpo_module();
    Vec<int64_t>& ip = m.kelpo_int_params;
    // Without a symbolic factorisation or stored entries there is nothing to clear, and the state
    // is left as it is.
    if (ip(IP_STATE) < STAT_SYMFAC || ip(IP_NLNZ) <= 0) return;
    sx2_array<double>& elnz = m.factor.ELNZ;
    if (elnz.allocated()) {
        // Bounded by both the recorded count and the real array size, so a count of 100 with 80
        // allocated entries fills 80.
        std::fill(elnz.data(), elnz.data() + std::min(ip(IP_NLNZ), elnz.size()), 0.0);
    }
    // Falls back to the symbolic stage: ordering and structure are kept, and the next task that
    // needs a factor runs the numerical step again.
    ip(IP_STATE) = STAT_SYMFAC;
}

// Goes through task 2 like any caller. No level or status is passed, so a refused value is not
// reported. The pointer to the local parameter is good for the length of the call.
void kelpo_select_ordering(int32_t method) {
    kelpopak_args args;
    args.code = 13;
    args.int_value = &method;
    KELPOPAK(2, args);
}

namespace {

// Gate for every later switch and table. The gaps matter: 94 and 99 are refused here, and
// product() relies on that when it indexes its labels.
bool known_task(int64_t t) {
    return (t >= 0 && t <= 7) || t == 10 || t == 11 || t == 12 || t == 20 || t == 40 || t == 50 ||
           (t >= 54 && t <= 56) || t == 60 || t == 61 || (t >= 71 && t <= 75) || t == 80 ||
           (t >= 90 && t <= 93) || (t >= 95 && t <= 98) || t == 100;
}

// Views, not copies: they are valid only while the Vec keeps its storage.
template <class T>
std::span<T> span(Vec<T>& v) {
    return {v.data(), static_cast<size_t>(v.size())};
}
template <class T>
std::span<const T> span(const Vec<T>& v) {
    return {v.data(), static_cast<size_t>(v.size())};
}

// Includes 100, the product with the factor itself, since it needs the same vectors as the inverse
// products. Where the two differ, callers test for 100 separately.
bool is_product(int64_t t) { return (t >= 90 && t <= 93) || (t >= 95 && t <= 98) || t == 100; }

// Handles a single call. It holds references to the arguments and the step table, so both must
// outlive it. IA is the type of the row pointers and picks the table and the inversion routine.
template <class IA>
class dispatcher {
  public:
    // A missing level counts as 0: nothing is logged through the level tests, and a failure does
    // not end the run.
    dispatcher(int64_t task, const kelpopak_args_t<IA>& args, kelpopak_step_table<IA>& steps,
               int32_t ia_bytes)
        : task_(task), a_(args), steps_(steps), ia_bytes_(ia_bytes), l_(args.level.value_or(0)) {}

    void run() {
        kelpo_module_state& m = kelpo_module();
        const bool pending = m.kelpo_defaults_pending;
        // The stored state is read only when the defaults are already in place; until then it
        // counts as 0.
        const int64_t s0 = pending ? 0 : m.kelpo_int_params(IP_STATE);
        if (std::abs(static_cast<int64_t>(l_)) >= 2) kelpo_console_line(kelpopak_task_line(task_));
        // Done before the constraint check below, so a first call refused there still leaves the
        // defaults set.
        if (pending) {
            kelpo_set_defaults();
            kelpopak_report(0, l_, "[init  ]");
        }
        // Tested for every task, even those that ignore constraints, and before any work is done.
        if (a_.set_constraints && a_.get_constraints) {
            finish(kelpo_status::setc_getc_exclusive, "[chkarg]");
            return;
        }
        if (pending || s0 == 0) {
            kelpo_set_defaults();
            kelpopak_report(0, l_, "[init  ]");
        }
        // Copied after the defaults are set and before road() can reset them, so a reset for a new
        // matrix does not change the method handed to the ordering step.
        method_ = low32(m.kelpo_int_params(IP_ORDERING));
        if (!known_task(task_)) {
            kelpopak_log_task(l_, "Invalid command of task.");
            // Written without a report, so an unknown task does not end the run even at a negative
            // level.
            write(kelpo_status::unknown_task);
            return;
        }
        if (direct()) return;
        road();
    }

  private:
    Vec<int64_t>& ip() { return kelpo_module().kelpo_int_params; }
    // Read afresh on each use, because the steps and the new-matrix rule change it during a call.
    int64_t state() { return ip()(IP_STATE); }
    void write(int32_t st) {
        if (a_.status) *a_.status = st;
    }
    // The report comes first, so with a negative level and a failure the run ends before the
    // caller's status is written.
    void finish(int32_t st, std::string_view tag) {
        kelpopak_report(st, l_, tag);
        write(st);
    }

    // The tasks that run no step; false for the factorisation road.
    bool direct() {
        int32_t st = 0;
        switch (task_) {
            case 0:
                kelpo_set_defaults();
                finish(0, "[init  ]");
                return true;
            case 1:
                kelpo_clear_factor();
                finish(0, "[clear ]");
                return true;
            case 2:
            case 3: {
                const bool set = task_ == 2;
                // Tasks 2 and 3 choose the value by which pointer is present: integer before real,
                // and within each kind the 8-byte or second pointer first. With int_value8 and
                // real_value both given, the real one is ignored.
                if (!a_.code) {
                    st = kelpo_status::missing_argument;
                } else if (a_.int_value8 || a_.int_value) {
                    if (set) {
                        // At most one of the two integer pointers is passed on, so the callee does
                        // not have to choose between them.
                        kelpo_set_int_param(*a_.code, a_.int_value8 ? nullptr : a_.int_value,
                                            a_.int_value8, &st);
                    } else {
                        kelpo_get_int_param(*a_.code, a_.int_value8 ? nullptr : a_.int_value,
                                            a_.int_value8, &st);
                    }
                } else if (a_.real_value2 || a_.real_value) {
                    double* v = a_.real_value2 ? a_.real_value2 : a_.real_value;
                    if (set) {
                        kelpo_set_real_param(*a_.code, *v, &st);
                    } else {
                        kelpo_get_real_param(*a_.code, *v, &st);
                    }
                } else {
                    st = kelpo_status::missing_argument;
                }
                finish(st, "[setpar]");
                return true;
            }
            case 4:
                kelpo_set_all_params(a_.int_params4, a_.real_params, a_.int_params8,
                                     a_.real_params2);
                finish(0, "[setall]");
                return true;
            case 5:
                kelpo_get_all_params(a_.int_params4, a_.real_params, a_.int_params8);
                // The getter takes one real array per call, so the second one is filled by a call
                // of its own.
                if (a_.real_params2) kelpo_get_all_params(nullptr, a_.real_params2, nullptr);
                finish(0, "[getall]");
                return true;
            case 6:
                // The array may be longer than n but not shorter: 9 entries for n = 10 give
                // bad_arguments, and nothing is stored.
                if (!a_.n || !a_.set_constraints) {
                    st = kelpo_status::missing_argument;
                } else if (static_cast<int64_t>(a_.set_constraints->size()) < *a_.n) {
                    st = kelpo_status::bad_arguments;
                } else {
                    kelpo_set_constraints(*a_.n, a_.set_constraints->data(), st);
                }
                finish(st, "[setc  ]");
                return true;
            case 7:
                // Same rule as for setting: the output must have room for n entries before
                // anything is written to it.
                if (!a_.n || !a_.get_constraints) {
                    st = kelpo_status::missing_argument;
                } else if (static_cast<int64_t>(a_.get_constraints->size()) < *a_.n) {
                    st = kelpo_status::bad_arguments;
                } else {
                    kelpo_get_constraints(*a_.n, a_.get_constraints->data(), st);
                }
                finish(st, "[getc  ]");
                return true;
            case 12: {
                const sx2_factor& f = kelpo_module().factor;
                // Copies one permutation if the caller asked for it. A missing one sets st, which
                // is not reset, so the failure survives a successful copy of the other.
                auto give = [&](Vec<int32_t>* out, const sx2_array<int32_t>& have) {
                    if (!out) return;
                    if (!have.allocated()) {
                        st = kelpo_status::invalid_step;
                        return;
                    }
                    // Copies no more than both sides hold: 10 stored entries and room for 6 give
                    // the first 6.
                    const int64_t k = std::min<int64_t>(have.size(), out->size());
                    std::copy(have.data(), have.data() + k, out->data());
                };
                give(a_.perm, f.perm);
                give(a_.iperm, f.iperm);
                // Writes the status without a report, so this task prints no result line and does
                // not end the run on failure.
                write(st);
                return true;
            }
            case 71:
                if (a_.state) kelpo_init_state(*a_.state);
                finish(a_.state ? 0 : kelpo_status::missing_argument, "[initst]");
                return true;
            case 72:
            case 73:
                if (!a_.state) {
                    st = kelpo_status::missing_argument;
                } else if (task_ == 72) {
                    kelpo_save_state(*a_.state, st);
                } else {
                    kelpo_load_state(*a_.state, st);
                }
                finish(st, task_ == 72 ? "[save  ]" : "[load ]");
                return true;
            case 74:
            case 75:
                // The same argument has two roles: here it is the file unit going in, while for
                // the factorisation and task 56 it receives the rank.
                if (!a_.unit_or_rank) {
                    st = kelpo_status::missing_argument;
                } else if (task_ == 74) {
                    kelpo_save_state_file(*a_.unit_or_rank, st);
                } else {
                    kelpo_load_state_file(*a_.unit_or_rank, st);
                }
                finish(st, task_ == 74 ? "[savef ]" : "[loadf ]");
                return true;
            case 80:
                // Passing the width makes the report include its line on the row pointers.
                kelpo_statistics(&ia_bytes_);
                finish(0, "[stat  ]");
                return true;
            default:
                return false;
        }
    }

    // The new-matrix rule: a task asking for an earlier step than the state has passed, or for
    // the factor while it holds the inverse.
    void new_matrix_rule() {
        const int64_t s = state();
        const char* note = nullptr;
        bool reset = false;
        // Strictly greater: a state of exactly STAT_ORD is kept, and road() then finds the
        // ordering done and does not repeat it. Task 20 follows the same pattern one stage later.
        if ((task_ == 10 || task_ == 11) && s > STAT_ORD) {
            note = task_ == 10 ? "<order>  new matrix: all previous results are deleted (init)."
                               : "<setord>  new matrix: all previous results are deleted (init).";
            reset = true;
        } else if (task_ == 20 && s > STAT_SYMFAC) {
            note = "<sumfac> new matrix: all previous results are deleted (init).";
            // Here the comparison includes equality, so asking for task 40 twice factorises twice.
            // That lets new values be used with the same pattern without repeating the earlier
            // steps.
            reset = true;
        } else if (task_ == 40 && s >= STAT_NUMFAC) {
            note = "<numfac> new matrix: previous factor is cleared (zero-filled).";
        } else if (s > STAT_NUMFAC) {
            if (task_ == 50)
                note = "<solve>  new matrix: previous factor is cleared (zero-filled).";
            if (task_ == 55)
                note = "<logdet> new matrix: previous factor is cleared (zero-filled).";
            if (task_ == 56)
                note = "<rank>   new matrix: previous factor is cleared (zero-filled).";
            if (task_ == 100)
                note = "<mulfac> new matrix: previous factor is cleared (zero-filled).";
            // Task 100 counts as a product too; leaving it out keeps the note it was given above.
            if (is_product(task_) && task_ != 100) {
                note = "<mulinv> new matrix: previous factor is cleared (zero-filled).";
            }
            if (task_ == 60 || task_ == 61) {
                note = "<spinv>  new matrix: previous factor is cleared (zero-filled).";
            }
        }
        if (!note) return;
        kelpopak_log_task(l_, note);
        if (reset) {
            kelpo_set_defaults();
            kelpopak_report(0, l_, "[init  ]");
        } else {
            kelpo_clear_factor();
            kelpopak_report(0, l_, "[clear ]");
        }
    }

    // Works out which steps are about to run and asks for what they will dereference. Below
    // STAT_ORD, task 50 needs n, ia, ja, a and the right-hand sides; at STAT_NUMFAC the right-hand
    // sides and solutions are enough. The caller must pass the state as it is after the new-matrix
    // rule.
    int32_t check_arguments(int64_t s) {
        const bool matrix = a_.n && a_.ia && a_.ja;
        bool ok = true;
        const bool ord = task_ == 10 || task_ == 11 || s < STAT_ORD;
        const bool sym = task_ != 10 && task_ != 11 && (task_ == 20 || s < STAT_SYMFAC);
        // Tasks 60 and 61 need the matrix at any state, since the inversion itself is given ia, ja
        // and a.
        const bool num = task_ == 40 || task_ == 60 || task_ == 61 ||
                         (task_ != 10 && task_ != 11 && task_ != 20 && s < STAT_NUMFAC);
        if ((ord || sym) && !matrix) ok = false;
        if (task_ == 11 && (!a_.perm || !a_.iperm)) ok = false;
        if (num && (!matrix || !a_.a)) ok = false;
        // Either the single pair or the complete set for several right-hand sides will do.
        if (task_ == 50 && !((a_.rhs && a_.sol) || (a_.nrhs && a_.rhs_matrix && a_.sol_matrix))) {
            ok = false;
        }
        if ((task_ == 54 || task_ == 55) && !a_.det) ok = false;
        if (task_ == 56 && !a_.unit_or_rank) ok = false;
        if (is_product(task_) && !(a_.rhs && a_.sol)) ok = false;
        // n is the length the constraint arrays are compared with, so it is needed even when no
        // step will run.
        if ((a_.set_constraints || a_.get_constraints) && !a_.n) ok = false;
        return ok ? 0 : kelpo_status::missing_argument;
    }

    void road() {
        // Must come before the argument check: it can lower the state, and a lower state means
        // more steps and more arguments needed.
        new_matrix_rule();
        int32_t st = check_arguments(state());
        // On success this also sets the caller's status to 0, which the later returns that write
        // nothing rely on.
        finish(st, "[chkarg]");
        if (st != 0) return;
        if (state() < STAT_ORD) {
            if (task_ == 11) {
                // The stored parameter and the copy taken in run() both have to change, as the
                // step is given the copy.
                ip()(IP_ORDERING) = 9;
                method_ = 9;
            }
            kelpopak_log_task(l_, "[order ] Computing...");
            st = 0;
            // An empty table entry is reported as invalid_step instead of being called.
            if (steps_.ordering) {
                steps_.ordering(*a_.n, *a_.ia, *a_.ja, method_, st, a_.perm, a_.iperm, l_);
            } else {
                st = kelpo_status::invalid_step;
            }
            finish(st, "[order ]");
            if (st != 0) return;
        }
        if (task_ == 10 || task_ == 11) {
            write(0);
            return;
        }
        // The state is read again here, so a step that has moved it on is not followed by needless
        // work.
        if (state() < STAT_SYMFAC) {
            kelpopak_log_task(l_, "[symfac] Computing...");
            st = 0;
            if (steps_.symfac) {
                steps_.symfac(*a_.n, *a_.ia, *a_.ja, st, l_);
            } else {
                st = kelpo_status::invalid_step;
            }
            finish(st, "[symfac]");
            if (st != 0) return;
        }
        if (task_ == 20) return;
        // Placed before the numerical step so that the constraints are in the module when it runs.
        // The result is kept in sc, apart from st: a failure is reported but does not change the
        // caller's status.
        if (a_.set_constraints) {
            int32_t sc = 0;
            if (static_cast<int64_t>(a_.set_constraints->size()) < *a_.n) {
                sc = kelpo_status::bad_arguments;
            } else {
                kelpo_set_constraints(*a_.n, a_.set_constraints->data(), sc);
            }
            kelpopak_report(sc, l_, "[setc  ]");
            kelpopak_log_task(l_, "Constraints are supplied.");
            kelpopak_log_task(l_, "Kachman modification will be turned off in the factorization.");
        }
        if (state() < STAT_NUMFAC) {
            kelpopak_log_task(l_, "[numfac] Computing...");
            st = 0;
            int32_t rank = 0;
            if (steps_.numfac) {
                steps_.numfac(*a_.n, *a_.ia, *a_.ja, *a_.a, rank, st, l_);
            } else {
                st = kelpo_status::invalid_step;
            }
            kelpopak_report(st, l_, "[numfac]");
            // Set even when the step failed, and between report and status, which is why finish()
            // is not used here.
            if (a_.unit_or_rank) *a_.unit_or_rank = rank;
            write(st);
            if (st != 0) return;
        }
        if (task_ == 40) return;
        // Done once a factor exists. As with setting, the outcome is reported but not written to
        // the caller's status.
        if (a_.get_constraints) {
            int32_t gc = 0;
            if (static_cast<int64_t>(a_.get_constraints->size()) < *a_.n) {
                gc = kelpo_status::bad_arguments;
            } else {
                kelpo_get_constraints(*a_.n, a_.get_constraints->data(), gc);
            }
            kelpopak_report(gc, l_, "[getc  ]");
        }
        the_task();
    }

    void the_task() {
        int32_t st = 0;
        switch (task_) {
            case 50:
                // If both forms are given, the single pair is the one solved.
                if (a_.rhs && a_.sol) {
                    kelpopak_log_task(l_, "[solve ] Computing...");
                    kelpo_solve(*a_.rhs, *a_.sol, st);
                    finish(st, "[solve ]");
                } else {
                    kelpopak_note("NOTE: Solution with multiple-rhs is experimental.");
                    kelpopak_log_task(l_, "[msolve] Computing...");
                    several_rhs(st);
                    finish(st, "[msolve]");
                }
                return;
            case 54:
            case 55: {
                kelpopak_log_task(l_,
                                  task_ == 54 ? "[det   ] Computing..." : "[logdet] Computing...");
                double x = 0;
                kelpo_logdet(x, st);
                // The determinant is the exponential of its logarithm, so task 54 can overflow
                // where 55 does not: a logarithm of 800 is returned as such by 55 but becomes
                // infinity in 54. On failure the caller's value is left untouched.
                if (st == 0) *a_.det = task_ == 54 ? std::exp(x) : x;
                finish(st, task_ == 54 ? "[det   ]" : "[logdet]");
                return;
            }
            // Takes the rank from the stored parameters, so it also works when the factor was made
            // by an earlier call and no step ran in this one.
            case 56:
                *a_.unit_or_rank = low32(ip()(IP_RANK));
                finish(0, "[rank  ]");
                return;
            case 60:
            case 61:
                kelpopak_log_task(l_, "[spinv ] Computing...");
                // Decided at compile time: only the routine matching the row pointer width is
                // instantiated, as the spans would not fit the other.
                if constexpr (sizeof(IA) == 8) {
                    kelpo_spinv_ia8(*a_.n, span(*a_.ia), span(*a_.ja), span(*a_.a), st, l_);
                } else {
                    kelpo_spinv(*a_.n, span(*a_.ia), span(*a_.ja), span(*a_.a), st, l_);
                }
                finish(st, "[spinv ]");
                return;
            case 100:
                kelpopak_log_task(l_, "[mulfac] Computing...");
                kelpo_mult_factor_vector(*a_.rhs, *a_.sol, st, false);
                finish(st, "[mulfac]");
                return;
            // Of the known tasks, just the inverse products 90 to 93 and 95 to 98 get here; the
            // others have been handled above or have already returned.
            default:
                product(st);
                finish(st, "[mulinv]");
                return;
        }
    }

    void product(int32_t& st) {
        // Indexed by task - 90. The null entry stands for 94, which known_task refuses, and keeps
        // the later labels in place.
        static const char* const labels[] = {"[mulinv] Trans perm - perm",
                                             "[mulinv] Trans perm - noperm",
                                             "[mulinv] Trans noperm - perm",
                                             "[mulinv] Trans noperm - noperm",
                                             nullptr,
                                             "[mulinv] Nontrans perm - perm",
                                             "[mulinv] Nontrans perm - noperm",
                                             "[mulinv] Nontrans noperm - perm",
                                             "[mulinv] Nontrans noperm - noperm"};
        const int k = static_cast<int>(task_ - 90);
        const bool transposed = task_ <= 93;
        // Task 96 gives k = 6 and v = 1: the label is "Nontrans perm - noperm", pre is true and
        // post is false.
        const int v = transposed ? k : k - 5;  // 0 .. 3: perm-perm, perm-noperm, ...
        kelpopak_log_task(l_, "[mulinv] Computing...");
        kelpopak_log_task(l_, labels[k]);
        std::optional<bool> pre, post;
        // For v = 0 both choices stay absent and the callee's defaults apply; v = 3 sets both to
        // false.
        if (v != 0) {
            pre = v == 1;
            post = v == 2;
        }
        kelpo_mult_factor_vector(*a_.rhs, *a_.sol, st, true, transposed, pre, post);
    }

    // The right-hand-side matrix copied into the solution matrix, solved in place there.
    void several_rhs(int32_t& st) {
        const MatRef<const double>& B = *a_.rhs_matrix;
        const MatRef<double>& X = *a_.sol_matrix;
        const int32_t nrhs = *a_.nrhs;
        const bool trans = a_.trans.value_or(false);
        // Taken from the module and not from the caller's n, which may be absent when the factor
        // already exists.
        const int64_t neq = ip()(IP_NEQ);
        // Extents that do not fit would make the copy and the solve leave the arrays.
        const int64_t rows = trans ? nrhs : neq, cols = trans ? neq : nrhs;
        // The solution must match exactly, while the right-hand side may be larger. With 5
        // equations and 2 right-hand sides X is 5 by 2, or 2 by 5 when trans is set.
        if (state() == STAT_NUMFAC &&
            (X.nrow != rows || X.ncol != cols || B.nrow < rows || B.ncol < cols)) {
            st = kelpo_status::size_mismatch;
            return;
        }
        // A contiguous column-major copy: with 5 rows, element (2, 3) lies at index 11. The solver
        // overwrites this block, so the caller's const right-hand sides are not used as work
        // space.
        std::vector<double> block(static_cast<size_t>(X.nrow * X.ncol));
        for (int64_t j = 1; j <= X.ncol; ++j) {
            for (int64_t i = 1; i <= X.nrow; ++i) block[(j - 1) * X.nrow + (i - 1)] = B(i, j);
        }
        kelpo_msolve(trans, nrhs, block, st, std::nullopt, std::nullopt, l_);
        for (int64_t j = 1; j <= X.ncol; ++j) {
            for (int64_t i = 1; i <= X.nrow; ++i) X(i, j) = block[(j - 1) * X.nrow + (i - 1)];
        }
    }

    int64_t task_;
    const kelpopak_args_t<IA>& a_;
    kelpopak_step_table<IA>& steps_;
    int32_t ia_bytes_;
    int32_t l_;
    int32_t method_ = 0;
};

}  // namespace

// The 4 is the size in bytes of a row pointer and is used for the statistics report.
void KELPOPAK(int32_t task, const kelpopak_args& args) {
    dispatcher<int32_t>(task, args, kelpopak_steps(), 4).run();
}

// Differs from KELPOPAK in the widths of the task code and row pointers. Both work on the same
// module state, so steps done through one count as done for the other.
void KELPOPAK_IA8(int64_t task, const kelpopak_args_ia8& args) {
    dispatcher<int64_t>(task, args, kelpopak_steps_ia8(), 8).run();
}

}  // namespace quarnel
