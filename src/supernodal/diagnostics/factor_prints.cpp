// Tables and listings of the solver's factor on the console.
#include "supernodal/diagnostics/factor_prints.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/text.h"
#include "supernodal/diagnostics/factor_dumps.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

namespace {

// The integer table shared by the positions and supernodes prints: each row built field by
// field and written as one line.
template <class Value>
void print_factor_table(int64_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                        const Vec<int32_t>& BSUB, int32_t ps, const Vec<int32_t>& sol2snode,
                        const Vec<int32_t>& snode, std::optional<std::string_view> title,
                        std::optional<std::string_view> descriptor, Value value) {
    // A descriptor "I5" becomes "(100I5)"; blanks around it are stripped before the parentheses go
    // on.
    const std::string text = descriptor ? "(100" + std::string(strip(*descriptor)) + ")" : "(I4)";
    // The cut at 32 characters counts "(100" and ")" too, which leaves 27 for the descriptor.
    const auto format = compile_format(text.substr(0, 32));
    // Comes before the size test, so a table with neq = 0 still shows its title.
    if (title) console_line(trim(*title));
    if (neq < 1) return;
    for (int64_t i = 1; i <= neq; ++i) {
        std::string line;
        for (int64_t j = 1; j <= neq; ++j) {
            // The whole square is looked up, including the places above the diagonal.
            const int64_t q =
                sx2_element_position(neq, i, j, EXTLNZ, XBSUB, BSUB, ps, sol2snode, snode);
            // Each value is formatted by itself and the fields are joined, so the repeat count of
            // 100 is never used up and a row of 250 columns stays on one line.
            for (const std::string& field : format_lines(*format, fmt_list(value(q, j)))) {
                line += field;
            }
        }
        console_line(line);
    }
}

}  // namespace

void print_sx2_factor_positions(int64_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                const Vec<int32_t>& BSUB, const Vec<double>& /*ELNZ*/, int32_t ps,
                                const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                std::optional<std::string_view> title,
                                std::optional<std::string_view> descriptor) {
    print_factor_table(neq, EXTLNZ, XBSUB, BSUB, ps, sol2snode, snode, title, descriptor,
                       [](int64_t q, int64_t) { return q; });
}

void print_sx2_factor_supernodes(int64_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                 const Vec<int32_t>& BSUB, const Vec<double>& /*ELNZ*/, int32_t ps,
                                 const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                 std::optional<std::string_view> title,
                                 std::optional<std::string_view> descriptor) {
    // A stored (i, j) shows the supernode of its column j, hence the second argument of the
    // lambda. The test on q comes first so that places without storage show 0.
    print_factor_table(neq, EXTLNZ, XBSUB, BSUB, ps, sol2snode, snode, title, descriptor,
                       [&](int64_t q, int64_t j) { return q > 0 ? sol2snode(j) : int32_t{0}; });
}

void kelpo_print_factor(std::optional<std::string_view> title,
                        std::optional<std::string_view> descriptor, std::optional<bool> positions,
                        std::optional<bool> supernodes) {
    kelpo_lazy_init();
    const kelpo_module_state& m = kelpo_module();
    // Returns silently, without even a title, until the numerical factorization has been reached.
    if (low32(m.kelpo_int_params(IP_STATE)) < STAT_NUMFAC) return;
    const sx2_factor& f = m.factor;
    const int64_t neq = low32(m.kelpo_int_params(IP_NEQ));
    // The title is always passed on as a value, so a call without one still prints an empty line
    // ahead of the table.
    const std::string_view t = title.value_or("");
    if (positions.value_or(false)) {
        print_sx2_factor_positions(neq, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size,
                                   f.sol2snode, f.snode, t, descriptor.value_or("I5"));
    } else if (supernodes.value_or(false)) {
        print_sx2_factor_supernodes(neq, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size,
                                    f.sol2snode, f.snode, t, descriptor.value_or("I5"));
    } else {
        print_sx2_factor(neq, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode, f.snode,
                         t, descriptor.value_or("F11.5"));
    }
}

void kelpo_print_permutation(std::optional<std::string_view> /*title*/,
                             std::optional<std::string_view> format) {
    kelpo_lazy_init();
    const kelpo_module_state& m = kelpo_module();
    if (low32(m.kelpo_int_params(IP_STATE)) < STAT_SYMFAC) return;
    // Compiled once and used for both vectors.
    const auto program = compile_format(format.value_or("(30I3)"));
    // Each vector is a statement of its own, so iperm starts on a new line. With "(30I3)" and 40
    // entries, perm fills lines of 30 and 10 before iperm begins.
    for (const Vec<int32_t>* v : {&m.factor.perm, &m.factor.iperm}) {
        for (const std::string& line : format_lines(*program, fmt_list(*v))) console_line(line);
    }
}

void print_supernodes() {
    kelpo_lazy_init();
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    const int32_t ns = low32(m.kelpo_int_params(IP_NS));
    // The allocation test guards the reads of snode below, which go up to entry ns + 1.
    if (!f.snode.allocated() || ns > 20) return;
    console_line("SuperNodes:");
    fmt_list numbers, widths;
    for (int32_t k = 1; k <= ns; ++k) {
        numbers << k;
        // snode(k) is the first column of supernode k, so the difference is its width: entries 1,
        // 4, 6 give widths 3 and 2.
        widths << f.snode(k + 1) - f.snode(k);
    }
    // Both lists go through the same five-wide fields, which puts each width under its supernode
    // number.
    for (const fmt_list* items : {&numbers, &widths}) {
        for (const std::string& line : format_lines("(100I5)", *items)) console_line(line);
    }
}

void kelpo_get_permutation(Vec<int32_t>* perm, Vec<int32_t>* iperm) {
    kelpo_lazy_init();
    const kelpo_module_state& m = kelpo_module();
    // Before the symbolic factorization the caller's arrays are left untouched, and nothing
    // reports this.
    if (low32(m.kelpo_int_params(IP_STATE)) < STAT_SYMFAC) return;
    auto copy = [](const Vec<int32_t>& from, Vec<int32_t>* to) {
        // A null target is skipped, so a caller can ask for just one of the two vectors.
        if (!to) return;
        // The shorter array decides: a target of 6 entries receives the first 6 of 10, and entries
        // of a longer target past the source keep their old contents.
        const int64_t n = std::min(from.size(), to->size());
        std::copy_n(from.data(), n, to->data());
    };
    copy(m.factor.perm, perm);
    copy(m.factor.iperm, iperm);
}

void kelpo_get_sol2snode(Vec<int32_t>& out) {
    const kelpo_module_state& m = kelpo_module();
    const Vec<int32_t>& s = m.factor.sol2snode;
    const int64_t neq = low32(m.kelpo_int_params(IP_NEQ));
    // All or nothing: with neq = 10 and room for 8, out is zero-filled and not partly copied.
    // Supernodes are numbered from 1, so a 0 cannot be mistaken for one.
    if (m.factor.sol2snode.allocated() && neq > 0 && out.size() >= neq && s.size() >= neq) {
        std::copy_n(s.data(), neq, out.data());
    } else {
        std::fill_n(out.data(), out.size(), 0);
    }
}

}  // namespace quarnel
