// The timed form of the inverse multifrontal sweep and its report lines.
#include "supernodal/solve/invmf_variants.h"

#include "base/console.h"
#include "base/format.h"
#include "base/units.h"

namespace quarnel {

// Runs the serial sweep with a report callback that turns each supernode's step times into output
// and sums them for a closing table. The callback runs within the sweep, writing one record per
// call and, for some large supernodes, an extra console line on the gather and product times. The
// totals are printed only after the sweep has returned.
std::string invmf_product_line(int32_t s, int64_t nb, const invmf_step_times& times) {
    // Exactly 5000 rows still gives an empty string, which the caller takes as no line to print.
    if (nb <= 5000) return {};
    const char* head = times.path == invmf_step_times::full        ? "FullC "
                       : times.path == invmf_step_times::panel_spd ? "PanelC"
                                                                   : nullptr;
    // The other paths, none and panel_mem, give no line either.
    if (head == nullptr) return {};
    return head + fmt_I(s, 6) + fmt_F(times.gather, 10, 2) + fmt_F(times.product, 10, 2);
}

void supernodal_sx2_invmf_omp(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                              const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode,
                              bool ldl, const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz,
                              int64_t spdopt, const invmf_sizes& sizes, const kelpo_routines& rt,
                              int32_t& flag) {
    console_line("start supernodal_sx2_invmf_omp()");
    double totals[invmf_step_times::count] = {};
    const invmf_supernode_report report = [&](int32_t s, const invmf_step_times& t) {
        // Both sizes are those of s alone, so for a chain's top the record shows the top's own
        // columns beside the times of the whole chain.
        const int64_t nt = snode(s + 1) - snode(s), nb = XBSUB(s + 1) - XBSUB(s);
        const std::string product = nb > 0 ? invmf_product_line(s, nb, t) : std::string();
        if (!product.empty()) console_line(product);
        std::string record = fmt_I(s, 10) + fmt_I(nt, 7) + fmt_I(nb, 7);
        for (int k = 0; k < invmf_step_times::count; ++k) {
            record += fmt_F(t.seconds[k], 10, 2);
            totals[k] += t.seconds[k];
        }
        // The record holds s, its columns, its rows below and then the step times in enum order.
        write_line(100, record);
    };
    supernodal_sx2_invmf_serial(neq, EXTLNZ, XBSUB, BSUB, ELNZ, ps, iszero, ns, snode, ldl,
                                sol2snode, limC, blksz, spdopt, sizes, rt, nullptr, &report, flag);
    // With flag 1 or 2 the totals are dropped, though records already written stay.
    if (flag == 1 || flag == 2) return;
    // Labels are matched to the totals by position, so their order must follow the step enum.
    static const char* const labels[invmf_step_times::count] = {
        "tpanel  (root panel potri)   ", "troot   (root normal potri)  ",
        "tstep0  (preparations)       ", "tstep1  (Z2 <- C * T2)       ",
        "tstep1a (extract diag)       ", "tstep2  (adjust Z2)          ",
        "tstep3  (Z1 <- (Z2)**T * T2) ", "tstep4  (Z1 <- Z1 + inv(D))  ",
        "tstep5  (adjust Z1 )         "};
    for (int k = 0; k < invmf_step_times::count; ++k) {
        console_line(labels[k] + fmt_F(totals[k], 10, 1));
    }
}

}  // namespace quarnel
