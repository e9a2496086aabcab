// The package's entry for matrices with 8-byte row pointers: task words, the stage, the work
// vectors and the worker steps, each a call of the supernodal solver's 8-byte dispatcher.
#include "sparsepack/tornixer4_ia8.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/runtime.h"
#include "base/units.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixe_worker.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_results.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/driver/kelpopak.h"
#include "supernodal/solve/sx2_products.h"

namespace quarnel {

// Turns a task word into an ordered series of solver calls and remembers between calls how far the
// factorisation has come. The entry wraps its arguments in an ia8_call, each task that needs a
// factor brings the stage up through factorize, and step makes the solver call, tests its status
// and hands out the rank. The stage and the saved solver state live in this one static object,
// shared by all callers without a lock, so calls to the entry must not overlap.
tornixe_ia8_state& tornixe_ia8() {
    static tornixe_ia8_state s;
    return s;
}
// Stage -1 makes the next factorising task begin with the ordering again. Only this entry's own
// record is cleared here; the solver's parameters go back to their defaults through the "res"
// task.
void reset_tornixe_ia8_state() {
    tornixe_ia8_state& s = tornixe_ia8();
    s.last_order = 0;
    s.stage = -1;
    s.saved_stage = -1;
    kelpo_init_state(s.saved);
}

namespace {

// Holds the matrix and the arguments by reference, so it must not outlive the entry call that made
// it. The vectors w and W carry the right-hand sides in and the results out, as the solver works
// on them in place.
struct ia8_call {
    sparse_ija8& A;
    const tornixer4_ia8_args& args;
    int32_t level = 0;
    int32_t unit = 0;
    bool pre = true, post = true;
    Vec<double> w;  // (n) single-vector tasks
    Mat<double> W;  // (nrhs, n) "xni"
    ia8_call(sparse_ija8& m, const tornixer4_ia8_args& g) : A(m), args(g) {}
};

// A vector without elements stays an unset pointer in the arguments. The status is passed by
// address, so s must live until the dispatcher has returned.
kelpopak_args_ia8 matrix(ia8_call& c, int32_t& s) {
    kelpopak_args_ia8 g;
    g.n = c.A.n;
    if (!c.A.ia.empty()) g.ia = &c.A.ia;
    if (!c.A.ja.empty()) g.ja = &c.A.ja;
    if (!c.A.a.empty()) g.a = &c.A.a;
    g.level = -c.level;
    g.status = &s;
    return g;
}

double real_param(int32_t code) {
    double v = 0;
    kelpopak_args_ia8 g;
    g.code = code;
    g.real_value = &v;
    KELPOPAK_IA8(3, g);
    return v;
}

// Gives 0 when the dispatcher writes no value. Pass a status where a failed look-up has to stop
// the step, as the factor export does.
int32_t int_param(int32_t code, int32_t* status = nullptr) {
    int32_t v = 0;
    kelpopak_args_ia8 g;
    g.code = code;
    g.int_value = &v;
    g.status = status;
    KELPOPAK_IA8(3, g);
    return v;
}

// One worker step and its end: a failed step reports and stops; the rank goes out.
void step(ia8_call& c, std::string_view name) {
    // The branches below leave their outcome in s, which is tested once after the chain.
    int32_t s = 0;
    const int32_t n = c.A.n;
    if (name == "ordering" || name == "symbolic_fact" || name == "numeric_fact") {
        kelpopak_args_ia8 g = matrix(c, s);
        if (name == "ordering") {
            KELPOPAK_IA8(10, g);
            if (c.level >= 3) {
                list_write("TORNIXE_IA8 (KELPO): size=", n, "  #nonzeroes=", c.A.nel);
            }
            const double t = real_param(52);
            if (c.level >= 2) list_write("ordering time =", t);
        } else if (name == "symbolic_fact") {
            KELPOPAK_IA8(20, g);
            const double t = real_param(54);
            if (c.level >= 2) list_write("symbolic factorization time=", t);
        } else {
            KELPOPAK_IA8(40, g);
            const double t = real_param(56);
            if (c.level >= 2) list_write("numerical factorization time=", t);
        }
    } else if (name == "solve" || name == "m_inv_fact_t" || name == "m_inv_fact_n" ||
               name == "m_fact") {
        int32_t code = name == "solve"          ? 50
                       : name == "m_fact"       ? 100
                       : name == "m_inv_fact_t" ? 90
                                                : 95;
        // The permutation flags are packed into the code: leaving out the input's permutation adds
        // 2, leaving out the result's adds 1. For "m_inv_fact_n", pre false and post true give 95
        // + 2 = 97, and both false give 98. The solve and the product with the factor take no
        // notice of the flags.
        if (code == 90 || code == 95) code += 2 * (c.pre ? 0 : 1) + (c.post ? 0 : 1);
        kelpopak_args_ia8 g = matrix(c, s);
        // Right-hand side and solution are the same storage, so w must be filled before the step
        // and holds the result after it.
        const std::span<double> w(c.w.data(), static_cast<size_t>(c.w.size()));
        g.rhs = std::span<const double>(w);
        g.sol = w;
        KELPOPAK_IA8(code, g);
    } else if (name == "x_inv_fact_n") {
        if (c.level >= 2) {
            list_write("TORNIXE_IA8_KELPO: kelpo opcode=",
                       115 + 2 * (c.pre ? 0 : 1) + (c.post ? 0 : 1));
        }
        // The opcode above is only printed; the block product is called directly and overwrites W,
        // whose row count is the number of vectors.
        kelpo_mult_factor_matrix(static_cast<int32_t>(c.W.rows()), c.W.ref(), s, true, false, c.pre,
                                 c.post, 0);
    } else if (name == "det" || name == "ldet") {
        kelpopak_args_ia8 g = matrix(c, s);
        g.det = c.args.DET;
        KELPOPAK_IA8(name == "det" ? 54 : 55, g);
    } else if (name == "inverse") {
        kelpopak_args_ia8 g = matrix(c, s);
        KELPOPAK_IA8(61, g);
        const double t = real_param(60);
        if (c.level >= 2) list_write("inversion time=", t);
    } else if (name == "statistics") {
        kelpopak_args_ia8 g = matrix(c, s);
        g.a = nullptr;
        KELPOPAK_IA8(80, g);
    } else if (name == "export_perm" || name == "import_perm") {
        // The entry has checked that PERM is present before it comes here.
        const strided_ref<int32_t> given = *c.args.PERM;
        Vec<int32_t> perm(n), iperm(n);
        kelpopak_args_ia8 g;
        g.perm = &perm;
        g.status = &s;
        if (name == "export_perm") {
            KELPOPAK_IA8(12, g);
            if (s == 0) {
                // Copied only on success, so a failed export leaves the caller's vector as it was.
                for (int32_t k = 1; k <= n; ++k) given(k) = perm(k);
            }
        } else {
            // The ordering step needs the structure and a place for the inverse permutation.
            KELPOPAK_IA8(0, kelpopak_args_ia8{});
            int32_t two = 2;
            kelpopak_args_ia8 p;
            p.code = 23;
            p.int_value = &two;
            KELPOPAK_IA8(2, p);
            for (int32_t k = 1; k <= n; ++k) perm(k) = given(k);
            g = matrix(c, s);
            g.a = nullptr;
            g.level.reset();
            g.perm = &perm;
            g.iperm = &iperm;
            KELPOPAK_IA8(11, g);
        }
    } else if (name == "export_fact") {
        // The count is needed before the arrays can be sized. If the look-up fails, s carries the
        // failure to the test at the end, and the max below keeps a negative count from becoming
        // an array length.
        const int32_t nel = int_param(IP_NL, &s);
        sparse_ija8& F = *c.args.factija;
        DESTROY_IJA8(F);
        F.n = n;
        F.nel = nel;
        F.ia = Vec<int64_t>(n + 1);
        F.ja = Vec<int32_t>(std::max(nel, 0));
        F.a = Vec<double>(std::max(nel, 0));
        const bool zeroed = true;
        kelpo_export_fact_ia8(F.ia, F.ja, F.a, &zeroed);
    } else if (name == "savem" || name == "loadm") {
        kelpopak_args_ia8 g;
        g.state = &tornixe_ia8().saved;
        g.level = -c.level;
        g.status = &s;
        if (name == "savem") {
            KELPOPAK_IA8(72, g);
        } else {
            KELPOPAK_IA8(73, g);
            // The second call goes without a status, so that s still holds the outcome of the
            // first one when it is tested below.
            g.status = nullptr;
            KELPOPAK_IA8(71, g);
        }
    } else if (name == "savef" || name == "loadf") {
        const bool save = name == "savef";
        // With a unit below 1 the file is the package's own, opened and closed here. A caller's
        // unit is taken as open, rewound before and after the transfer, and left open.
        const bool own = c.unit < 1;
        int unit = c.unit;
        if (own) {
            unit = tornixe_package_unit();
            int ios = 0;
            const open_options read = input_file_options(file_form::unformatted);
            open_unit(unit, "tornixe.fac",
                      save ? result_file_options(file_form::unformatted) : read, &ios);
            if (ios != 0) {
                list_write("TORNIXE_IA8: no intermediate results");
                // A failed open returns here with a printed line, so neither the stop below nor
                // the rank is reached.
                return;
            }
        } else {
            rewind_unit(unit);
        }
        int32_t u = unit;
        kelpopak_args_ia8 g;
        g.unit_or_rank = &u;
        g.level = -c.level;
        g.status = &s;
        KELPOPAK_IA8(save ? 74 : 75, g);
        if (own) {
            // A save that failed wrote nothing whole: the earlier file stays. A load uses it up.
            close_unit(unit, save && s == 0 ? close_mode::keep : close_mode::remove);
        } else {
            rewind_unit(unit);
        }
    }
    // Tested before the general failure, because this message also reports the number of nonzeros
    // that was too large.
    if (s == kelpo_status::overflow) {
        list_write("TORNIXE_IA8 (KELPO): Too many non-zero elements in the Cholesky factor.");
        list_write("The index for work vector exceeds the limit of 2**31.");
        stop_with("Non-zeros in the factor:      ", int_param(IP_NLNZ));
    }
    if (s != 0) {
        list_write("TORNIXE_IA8 (KELPO): An error occurred.");
        stop_with(kelpo_status_text(s));
    }
    // Reached only by a step that succeeded. A full factorisation passes here three times, and the
    // caller keeps the value written after the last step.
    if (c.args.rank) *c.args.rank = int_param(IP_RANK);
}

// "dum": the matrix, and its right-hand side when one is passed, on "xx_ija8.bin".
void dump(ia8_call& c) {
    const sparse_ija8& A = c.A;
    const tornixer4_ia8_args& g = c.args;
    // The bytes per element of the right-hand side, 0 for none; double precision wins when both
    // are passed.
    const int32_t code = g.RS8 ? 8 : (g.RS ? 4 : 0);
    const int unit = tornixe_package_unit();
    open_unit(unit, "xx_ija8.bin", result_file_options(file_form::unformatted));
    write_record(unit, {"ija8"});
    // Counted from the vector itself, so that the header agrees with the record of ja written
    // below.
    const int64_t nel = A.ja.size();
    const int32_t widths[4] = {4, 8, 8, code};
    write_record(unit, {record_piece(A.n), record_piece(nel), record_piece(widths, 4)});
    write_record_array(unit, A.ia.data(), static_cast<size_t>(A.ia.size()));
    write_record_array(unit, A.ja.data(), static_cast<size_t>(A.ja.size()));
    write_record_array(unit, A.a.data(), static_cast<size_t>(A.a.size()));
    tornixe_dump_rhs(unit, A.n, g.RS8, g.RS);
    close_unit(unit, close_mode::keep);
}

void factorize(ia8_call& c) {
    // Does only the steps still missing: from stage 0 or -1 all three, from 1 the numeric one,
    // from 2 none. New values in A are therefore not seen at stage 2 until a "fac" task lowers it.
    // A failed step stops the run, so the stage rises only after success.
    tornixe_ia8_state& st = tornixe_ia8();
    if (st.stage <= 0) {
        step(c, "ordering");
        step(c, "symbolic_fact");
        st.stage = 1;
    }
    if (st.stage == 1) {
        step(c, "numeric_fact");
        st.stage = 2;
    }
}

// The single-vector tasks: the right-hand side into w, the step, w into the solution.
void single_vector(ia8_call& c, std::string_view name) {
    const tornixer4_ia8_args& a = c.args;
    const int32_t n = c.A.n;
    // The precision is chosen by complete pairs: with both pairs present the double one is used,
    // while RS8 together with only SOL stops the run.
    const bool wide = a.RS8 && a.SOL8;
    if (!wide && !(a.RS && a.SOL)) stop_with("TORNIXE_IA8: optional parameter SOL or RS missing");
    // A negative length passes the test below unchecked.
    const int64_t have = wide ? a.RS8->n : a.RS->n;
    // A right-hand side shorter than the order would be read beyond its end.
    if (have >= 0 && have < n) {
        stop_with("TORNIXE_IA8: the right-hand side holds", have, " elements;", n, " needed");
    }
    c.w = Vec<double>(n);
    for (int32_t i = 1; i <= n; ++i) c.w(i) = wide ? (*a.RS8)(i) : (*a.RS)(i);
    factorize(c);
    step(c, name);
    const int64_t out = wide ? a.SOL8->n : a.SOL->n;
    // A shorter solution vector receives only the leading elements: with n = 5 and room for 3,
    // elements 1 to 3 are written. A negative length counts as room for all n.
    const int64_t m = out >= 0 ? std::min<int64_t>(out, n) : n;
    for (int64_t i = 1; i <= m; ++i) {
        if (wide) {
            (*a.SOL8)(i) = c.w(i);
        } else {
            (*a.SOL)(i) = static_cast<float>(c.w(i));
        }
    }
}

}  // namespace

void TORNIXER4_IA8(std::string_view task, sparse_ija8& A, const tornixer4_ia8_args& args) {
    tornixe_state& pkg = tornixe();
    if (!pkg.use_kelpo) {
        stop_with("TORNIXE_IA8: IJA8 is supported only in KELPO. Switch from TORNIX to KELPO.");
    }
    tornixe_ia8_state& st = tornixe_ia8();
    // Only the order is compared. A matrix of the same order with another pattern would meet the
    // ordering already held, so run "res" before it.
    if (A.n != st.last_order) {
        st.stage = std::min(st.stage, 0);
        st.last_order = A.n;
    }
    ia8_call c(A, args);
    c.level = args.msg_level.value_or(0);
    c.unit = args.unit.value_or(0);
    c.pre = args.pre_perm.value_or(true);
    c.post = args.post_perm.value_or(true);
    const int default_threads = omp_max_threads();
    if (pkg.kelpo_threads >= 1) omp_set_threads(pkg.kelpo_threads);
    // Its destructor puts the thread count back on every return below, the early ones included,
    // and acts only when the count was changed here.
    struct restore {
        int threads;
        bool on;
        ~restore() {
            if (on) omp_set_threads(threads);
        }
    } put_back{default_threads, pkg.kelpo_threads >= 1};
    if (c.level >= 1) {
        const std::string head = " TORNIXE: number of threads for KELPO =";
        console_line(pkg.kelpo_threads < 1 ? head + fmt_I(default_threads, 3) + " by default."
                                           : head + fmt_I(pkg.kelpo_threads, 3) +
                                                 "; default =" + fmt_I(default_threads, 3));
    }
    const std::string_view p = task.substr(0, 3);
    if (p == "fac") {
        // Stage 2 falls to 1, so the numeric step runs again while ordering and symbolic
        // factorisation are reused; a lower stage stays and gets all the steps.
        st.stage = std::min(st.stage, 1);
        factorize(c);
    } else if (p == "sol") {
        single_vector(c, "solve");
    } else if (p == "m_i" || p == "mti") {
        single_vector(c, "m_inv_fact_t");
    } else if (p == "mni") {
        single_vector(c, "m_inv_fact_n");
    } else if (p == "xni") {
        if (!args.nrhs) stop_with("TORNIXE_IA8: nrhs missing");
        if (!args.MRS8 || !args.MSOL8) {
            stop_with("TORNIXE_IA8: optional parameter MSOL8 or MRS8 missing");
        }
        const int32_t nrhs = *args.nrhs;
        const MatRef<const double>& B = *args.MRS8;
        if (B.nrow < nrhs || B.ncol < A.n) {
            stop_with("TORNIXE_IA8: MRS8 holds", static_cast<int32_t>(B.nrow), " x",
                      static_cast<int32_t>(B.ncol), "; needed", nrhs, " x", A.n);
        }
        // The caller's matrix may have more rows than nrhs, while the product takes its vector
        // count from the rows of W, hence a copy of exactly nrhs rows.
        c.W = Mat<double>(nrhs, A.n);
        for (int32_t j = 1; j <= A.n; ++j) {
            for (int32_t r = 1; r <= nrhs; ++r) c.W(r, j) = B(r, j);
        }
        factorize(c);
        step(c, "x_inv_fact_n");
        const MatRef<double>& X = *args.MSOL8;
        for (int64_t j = 1; j <= std::min<int64_t>(X.ncol, A.n); ++j) {
            for (int64_t r = 1; r <= std::min<int64_t>(X.nrow, nrhs); ++r) X(r, j) = c.W(r, j);
        }
    } else if (p == "m_f") {
        single_vector(c, "m_fact");
    } else if (p == "inv") {
        factorize(c);
        step(c, "inverse");
        // The factor no longer counts as valid after the inversion. The next task that needs it
        // repeats the numeric step on whatever values A holds then, so the caller must refill them
        // first.
        st.stage = 1;
        A.inverted = true;
    } else if (p == "res") {
        kelpo_set_defaults();
        // The saved stage is left alone, so a later "lme" or "lfi" still finds it.
        st.stage = -1;
    } else if (p == "det" || p == "lde") {
        if (!args.DET) {
            list_write("TORNIXE_IA8: optional parameter DET missing");
            return;
        }
        factorize(c);
        step(c, p == "det" ? "det" : "ldet");
    } else if (p == "sta") {
        step(c, "statistics");
    } else if (p == "per" || p == "inp") {
        // No factorize call precedes these tasks or "exp" below: what they export must already be
        // held by the solver.
        if (!args.PERM) {
            list_write("TORNIXE_IA8: optional parameter PERM missing");
            return;
        }
        step(c, p == "per" ? "export_perm" : "import_perm");
    } else if (p == "exp") {
        if (!args.factija) {
            list_write("TORNIXE_IA8: optional parameter factija missing");
            return;
        }
        step(c, "export_fact");
    } else if (p == "sme" || p == "sfi") {
        // Factorising first means that a complete factor is saved and that the stage recorded is
        // 2. Memory and file saves share this one record.
        factorize(c);
        step(c, p == "sme" ? "savem" : "savef");
        st.saved_stage = st.stage;
    } else if (p == "lme" || p == "lfi") {
        // The stage comes from the last save made in this run; it is not read from the file.
        st.stage = st.saved_stage;
        step(c, p == "lme" ? "loadm" : "loadf");
    } else if (p == "dum") {
        dump(c);
    } else {
        list_write("TORNIXE operation ", std::string(task), " unknown");
    }
}

void TORNIXER4_IA8_MULTI(std::string_view task, sparse_ija8& A,
                         std::optional<strided_ref<const double>> RS8,
                         std::optional<strided_ref<double>> SOL8, std::optional<int32_t> unit,
                         std::optional<int32_t> msg_level, std::optional<bool> pre_perm,
                         std::optional<bool> post_perm) {
    // The vectors are handed on as optional, so a missing one stops only the tasks that use it.
    tornixer4_ia8_args a;
    a.RS8 = RS8;
    a.SOL8 = SOL8;
    a.unit = unit;
    a.msg_level = msg_level;
    a.pre_perm = pre_perm.value_or(true);
    a.post_perm = post_perm.value_or(true);
    TORNIXER4_IA8(task, A, a);
}

}  // namespace quarnel
