// Statistics report of the supernodal solver.
#include "supernodal/driver/kelpo_statistics.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/units.h"
#include "supernodal/diagnostics/status_error.h"
#include "supernodal/driver/kelpo_module.h"

namespace quarnel {

// Prints the solver's settings, sizes and times on the console. Nearly everything comes straight
// from the module's integer and real parameter tables; the one factor array read is snode, from
// which kelpo_frequent_width finds the commonest supernode width. Small helpers print one labelled
// line each, and codes without a name are shown as "Unknown". While the state slot is below 2 the
// report ends after its heading and a short notice.
void kelpo_frequent_width(int32_t ns, const Vec<int32_t>& snode, int32_t& width, int32_t& count) {
    width = 0;
    count = 0;
    if (ns <= 0) return;
    std::vector<int32_t> w(static_cast<size_t>(ns));
    // The width of supernode s is the distance to the next start, so snode must hold ns + 1
    // entries, the last one being the end of the partition.
    for (int32_t s = 1; s <= ns; ++s) w[s - 1] = snode(s + 1) - snode(s);
    std::sort(w.begin(), w.end());
    // After the sort equal widths lie side by side, so each pass takes one run, from a up to but
    // not including b, and the next pass starts at b.
    for (size_t a = 0; a < w.size();) {
        size_t b = a;
        while (b < w.size() && w[b] == w[a]) ++b;
        // The strict comparison lets the smallest width win a tie: widths 3, 1, 3, 2, 1 sort to 1,
        // 1, 2, 3, 3, and the run of two 3s does not replace the run of two 1s, so the result is
        // width 1, count 2.
        if (static_cast<int32_t>(b - a) > count) {
            width = w[a];
            count = static_cast<int32_t>(b - a);
        }
        a = b;
    }
}

namespace {

const char* ordering_name(int64_t code) {
    // The codes have gaps: 6, 7 and 10 have no case and fall to the default, as does a negative
    // code.
    switch (code) {
        case 0:
            return "METIS";
        case 1:
            return "AMD";
        case 2:
            return "QAMD";
        case 3:
            return "AMF";
        case 4:
            return "MMD";
        case 5:
            return "AMDPRE";
        case 8:
            return "No ordering";
        case 9:
            return "User";
        case 11:
            return "AMDpre0";
        default:
            return "Unknown";
    }
}

const char* named(int64_t code, int64_t first, std::initializer_list<const char*> names) {
    // The list names consecutive codes starting at first: with first = 2, code 4 gives k = 2 and
    // the third name, while code 1 gives k = -1 and "Unknown". The pointer returned stays valid
    // after the list is gone, because the names passed in are string literals.
    const int64_t k = code - first;
    if (k < 0 || k >= static_cast<int64_t>(names.size())) return "Unknown";
    return names.begin()[k];
}

void int_line(const char* label, int64_t v) {
    write_format(console_unit, "(A,I14)", fmt_list(label, v));
}
void text_line(const char* label, const char* v) {
    write_format(console_unit, "(A,A14)", fmt_list(label, v));
}
void mb_line(const char* label, double count, double bytes) {
    // One MB is 1048576 bytes here, so 1000000 entries of 8 bytes show as 7.6. The count comes in
    // as a double, which keeps the product clear of integer overflow.
    write_format(console_unit, "(A,F14.1)", fmt_list(label, count * bytes / 1048576.0));
}
void time_line(const char* label, const Vec<double>& rp, int slot) {
    // Each phase keeps its two times in neighbouring slots, so the slot passed in must be the
    // first of the pair.
    write_format(console_unit, "(A,2F14.1)", fmt_list(label, rp(slot), rp(slot + 1)));
}

}  // namespace

void kelpo_statistics(const int32_t* ia_bytes) {
    kelpo_lazy_init();
    const kelpo_module_state& m = kelpo_module();
    const Vec<int64_t>& ip = m.kelpo_int_params;
    const Vec<double>& rp = m.kelpo_real_params;
    console_line("");
    console_line(" KELPO:  Version " + kelpo_version());
    console_line(std::string(62, '-'));
    if (ip(IP_STATE) < 2) {
        console_line("  No sparse matrix is given.");
        return;
    }
    console_line(" Original MME:");
    int_line("   No. of Equations                =", ip(IP_NEQ));
    int_line("   No. of Nonzeros                 =", ip(IP_NNZ));
    // The width of the caller's row pointers is not read from the tables; without the argument the
    // line is left out.
    if (ia_bytes) int_line("   IA byte type                    =", *ia_bytes);
    text_line("   Ordering Method                 =", ordering_name(ip(IP_ORDERING_USED)));
    text_line("   Factor Type                     =",
              named(ip(IP_FACTOR_TYPE), 1, {"Cholesky", "LDL"}));
    text_line("   Algorithm for Factorization     =",
              named(ip(IP_FACT_ALGORITHM), 2, {"SN LL", "SN MF", "SN MF w/OpenMP"}));
    text_line("   Algorithm for Inversion         =",
              named(ip(IP_INV_ALGORITHM), 2, {"SELINV", "INVMF", "INVMF w/OpenMP"}));
    console_line(" Supernodes (SNs):");
    int_line("   No. of SNs.                     =", ip(IP_NS));
    const sx2_array<int32_t>& snode = m.factor.snode;
    const int32_t ns = low32(ip(IP_NS));
    // Without supernodes (or with a partition that does not cover them) there is no last
    // supernode and no ratio to show.
    if (snode.allocated() && ns >= 1 && snode.size() >= int64_t{ns} + 1) {
        int32_t width = 0, count = 0;
        kelpo_frequent_width(ns, snode, width, count);
        int_line("   No. of Cols. in the Last SN.    =", snode(ns + 1) - snode(ns));
        int_line("   Frequent No. of Cols.           =", width);
        int_line("   Its Count                       =", count);
        // The share of supernodes that have the commonest width: 30 out of 120 print as 25.00000.
        // The guard above ensures that ns is not zero in this division.
        write_format(console_unit, "(A,F14.5)",
                     fmt_list("   Its Ratio (%)                   =",
                              static_cast<double>(count) * 100.0 / ns));
    }
    int_line("   Threshold of Split              =", ip(IP_NSPLIT));
    console_line(" Factor (L):");
    int_line("   User-defined Constraint         =", ip(IP_CONSTRAINTS));
    int_line("   Rank                            =", ip(IP_RANK));
    // Derived, not stored: 1000 equations of rank 997 show 3 constraints. The user-defined
    // constraints above come from a slot of their own and do not enter this figure.
    int_line("   No. of Constraints              =", ip(IP_NEQ) - ip(IP_RANK));
    int_line("   Panel Size                      =", ip(IP_PANEL_SIZE));
    write_format(console_unit, "(A,2ES14.3)",
                 fmt_list("   Tolerances for Kachman mod.     =", rp(RP_TOL_REL), rp(RP_TOL_ABS)));
    int_line("   Detection of Panel Size (1:YES) =", ip(IP_DETECT_PANEL));
    console_line(" Memory:");
    int_line("   No. of Effective Entries in L   =", ip(IP_NL));
    int_line("   No. of Allocated Entries in L   =", ip(IP_NLNZ));
    mb_line("   Storage for L              (MB) =", static_cast<double>(ip(IP_NLNZ)), 8.0);
    mb_line("   Storage for Integer Arrays (MB) =",
            static_cast<double>(3 * ip(IP_NS) + 3 + 3 * ip(IP_NEQ) + ip(IP_NBSUB)), 4.0);
    mb_line("   Temp. Mem. for FACT.       (MB) =", static_cast<double>(ip(IP_MAXMEM)), 8.0);
    mb_line("   Temp. Mem. for INV.        (MB) =", static_cast<double>(ip(IP_MAXTMP)), 8.0);
    console_line(" CPU & System Time in the last call:");
    time_line("   Ordering                  (sec) =", rp, RP_TIME_ORDERING);
    time_line("   Symbolic Fact.            (sec) =", rp, RP_TIME_SYMFAC);
    time_line("   Numerical Fact.           (sec) =", rp, RP_TIME_NUMFAC);
    time_line("   Sparse Inversion          (sec) =", rp, RP_TIME_SPINV);
    time_line("   Solution                  (sec) =", rp, RP_TIME_SOLVE);
    console_line("");
}

}  // namespace quarnel
