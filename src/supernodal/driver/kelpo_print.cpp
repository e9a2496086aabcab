// Block prints of the supernodal solver and the dense block record.
#include "supernodal/driver/kelpo_print.h"

#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "supernodal/diagnostics/factor_dumps.h"
#include "supernodal/driver/kelpo_module.h"

namespace quarnel {

// Prints dense blocks and the solver's factor, and fills the parts of a dense block record. The
// dense print builds one format, then sends each row or column to the console as a record. The two
// factor prints share a state check, pad their texts to a fixed width and pass the factor's arrays
// to the dump routines. The record filler stands apart and works only on its arguments.
void kelpo_print_block(int32_t m, int32_t n, const double* A, int32_t lda,
                       std::optional<std::string_view> title,
                       std::optional<std::string_view> format, std::optional<bool> transposed) {
    // The caller gives just the descriptor for one value: "F8.3" becomes "(100F8.3)", so up to 100
    // values share a record.
    const std::string text =
        format ? fit("(100" + std::string(strip(*format)) + ")", 32) : fit("(100F10.5)", 32);
    if (title) console_line(trim(*title));
    const auto program = compile_format(trim(text));
    if (transposed && *transposed) {
        for (int32_t j = 1; j <= n; ++j) {
            fmt_list values;
            // Widening lda to 64 bits keeps the offset from overflowing in large blocks. With lda
            // = 5, element (2, 3) is A[11].
            for (int32_t i = 1; i <= m; ++i) values << A[(j - 1) * int64_t{lda} + (i - 1)];
            write_format(console_unit, *program, values);
        }
        return;
    }
    for (int32_t i = 1; i <= m; ++i) {
        fmt_list values;
        for (int32_t j = 1; j <= n; ++j) values << A[(j - 1) * int64_t{lda} + (i - 1)];
        write_format(console_unit, *program, values);
    }
}

namespace {

// The solver's factor is printed only once it holds numerical values.
bool factor_printable() {
    // Without this, the state slot would still be 0 before first use; either way the test below
    // fails and nothing is printed.
    kelpo_lazy_init();
    return kelpo_module().kelpo_int_params(IP_STATE) >= STAT_NUMFAC;
}

}  // namespace

void kelpo_print_supernode_blocks(int32_t unit, std::optional<std::string_view> title,
                                  std::optional<std::string_view> format) {
    // Too early a call returns without output or any status.
    if (!factor_printable()) return;
    const std::string t = fit(title ? *title : "", 80);
    const std::string v = fit(format ? *format : "F11.5", 80);
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    kelpo_dump_supernode_blocks(unit, low32(m.kelpo_int_params(IP_NEQ)), f.EXTLNZ, f.XBSUB, f.BSUB,
                                f.ELNZ, f.panel_size, f.sol2snode, f.snode, t, v);
}

void kelpo_print_factor_entries(int32_t unit, std::optional<std::string_view> title,
                                std::optional<std::string_view> format, int32_t unformatted) {
    if (!factor_printable()) return;
    const std::string t = fit(title ? *title : "", 80);
    const std::string v = fit(format ? *format : "F11.5", 80);
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    kelpo_dump_factor_entries(unit, low32(m.kelpo_int_params(IP_NEQ)), f.EXTLNZ, f.XBSUB, f.BSUB,
                              f.ELNZ, f.panel_size, f.sol2snode, f.snode, t, v, unformatted != 0);
}

// The arrays are filled, not allocated: P and Q must already hold ncol elements, RA lenA and RB
// lenB.
void init_panel_block_record(int32_t lenB, int32_t ncol, int32_t npanel, int32_t ps, int32_t lenA,
                             bool& panelled, int32_t& sizeA, int32_t& sizeB, int32_t& sizeC,
                             Vec<block_pos>& P, Vec<int32_t>& Q, Vec<double>& RA, Vec<double>& RB) {
    sizeA = lenA;
    sizeB = lenB;
    sizeC = ncol;
    panelled = npanel > 0;
    for (int32_t h = 1; h <= ncol; ++h) P(h) = 0;
    if (npanel > 0) {
        // panel_diag_place takes a column counted from 0, while P is 1-based, hence the shift by
        // one.
        for (int32_t h = 0; h < ncol; ++h) P(h + 1) = panel_diag_place(h, npanel, ps);
    }
    for (int32_t h = 1; h <= ncol; ++h) Q(h) = 0;
    for (int32_t k = 1; k <= lenA; ++k) RA(k) = 0.0;
    for (int32_t k = 1; k <= lenB; ++k) RB(k) = 0.0;
}

}  // namespace quarnel
