// Parentage verification by the ICAR rules: tables, classes, verdicts, the call-rate test and
// the rule report.
#include "qctool/checks/icar_rules.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"

namespace quarnel {

namespace {

// Grades parentage tests by comparing their conflict counts, or conflict rates on larger panels,
// with two limits that separate accepted, doubtful and excluded. This one shared state holds the
// limits and settings: callers set the report switch and class through icar_module,
// icar_setup_rules fills the tables, and the verdict functions then only read them. Setup
// therefore has to run before the first verdict. An automatic class 4 is resolved per test by
// icar_rule_class, whose result the caller passes on to the verdict. The call-rate test stands
// apart and takes its threshold as an argument.
icar_module_state state;

// One count block: "   One parent" / "   Both parents" and the three limits.
void print_count_block(const char* who, int32_t accepted, int32_t doubtful) {
    console_line(who);
    console_line("     Accepted: 0 - " + fmt_I(accepted, 0));
    console_line("     Doubtful: " + fmt_I(accepted + 1, 0) + " - " + fmt_I(doubtful, 0));
    console_line("     Excluded: > " + fmt_I(doubtful, 0));
}

// The row is 1-based and must be 1 or 2, since it indexes the count tables directly; class 3 has
// no row there.
void print_count_rules(int32_t row) {
    print_count_block("   One parent", state.icar_pair_counts[row - 1][0],
                      state.icar_pair_counts[row - 1][1]);
    console_line("");
    print_count_block("   Both parents", state.icar_trio_counts[row - 1][0],
                      state.icar_trio_counts[row - 1][1]);
}

// One rate block, the limits in percent with one decimal in 3 columns.
void print_rate_block(const char* who, const std::array<float, 2>& rates) {
    // The limits are stored as fractions, so 0.015 prints as 1.5. Both ranges show the shared
    // limit, but verdict_from tests with <=, so a rate exactly on it gets the milder verdict.
    const std::string a = fmt_F(rates[0] * 100.0f, 3, 1);
    const std::string b = fmt_F(rates[1] * 100.0f, 3, 1);
    console_line(who);
    console_line("     Accepted 0.0 - " + a);
    console_line("     Doubtful " + a + " - " + b);
    console_line("     Excluded > " + b);
}

void print_rate_rules() {
    print_rate_block("   One parent", state.icar_pair_rates);
    console_line("");
    print_rate_block("   Both parents", state.icar_trio_rates);
}

// The verdict from one set of tables.
int32_t verdict_from(const std::array<std::array<int32_t, 2>, 2>& counts,
                     const std::array<float, 2>& rates, int32_t conflicts, int32_t snp_compared,
                     int32_t rule_class) {
    if (rule_class < 1) {
        stop_with("ICAR rule class out of range (1 to 3 or 4 resolved by icar_rule_class):",
                  rule_class);
    }
    if (rule_class <= 2) {
        // Both limits are inclusive: with the class 1 pair row {1, 3}, 1 conflict is accepted, 2
        // and 3 are doubtful and 4 is excluded.
        const auto& row = counts[rule_class - 1];
        if (conflicts <= row[0]) return icar_accepted;
        if (conflicts <= row[1]) return icar_doubtful;
        return icar_excluded;
    }
    // Single-precision rate; a not-a-number or infinite rate (no SNP compared) excludes.
    const float x = static_cast<float>(conflicts) / static_cast<float>(snp_compared);
    // Quotient and limits must share single precision for exact boundaries to hold: 3 conflicts in
    // 300 SNPs give 0.01f and are accepted, while a double quotient would lie just above 0.01f.
    if (x <= rates[0]) return icar_accepted;
    if (x <= rates[1]) return icar_doubtful;
    return icar_excluded;
}

}  // namespace

icar_module_state& icar_module() { return state; }
// Also zeroes the rule tables, so icar_setup_rules must run again before the next verdict.
void reset_icar_module() { state = icar_module_state{}; }

void icar_setup_rules(int32_t panel_snp, float& call_rate) {
    state.icar_pair_counts = {{{1, 3}, {2, 5}}};
    state.icar_trio_counts = {{{2, 4}, {3, 7}}};
    state.icar_pair_rates = {0.01f, 0.03f};
    state.icar_trio_rates = {0.015f, 0.04f};
    // The tables are filled before this return because verdicts need them even without a report;
    // call_rate then keeps the caller's value.
    if (!state.icar_report) return;

    // A reference, so a panel size is replaced by its class in the shared state: 200 becomes 2,
    // and 554 gives 5, capped to 3. A repeated call then finds the class already reduced.
    int32_t& k = state.icar_class;
    if (k >= 100) k = std::min(k / 100, 3);
    const int32_t n = panel_snp;
    switch (k) {
        case 0:
            console_line("ICAR 0 !!!");
            stop(1);
        case 1:
            if (n < 95 || n > 105) stop_with("ICAR 1 =  100 SNP", n);
            state.icar_count_rules = true;
            break;
        case 2:
            if (n < 190 || n > 210) stop_with("ICAR 2 =  200 SNP", n);
            state.icar_count_rules = true;
            break;
        case 3:
            if (n < 554) stop_with("ICAR 3 =  554 SNP", n);
            state.icar_count_rules = false;
            break;
        // Class 4 arrives here and has no panel size to match, because its class depends on the
        // SNPs compared in each test.
        default:
            break;
    }
    console_line("");
    console_line(" - ICAR Parameters -");
    console_line("  Call Rate: " + fmt_F(state.icar_call_rate, 4, 2));
    call_rate = state.icar_call_rate;

    if (k == 1 || k == 2) {
        console_line("");
        console_line(k == 1 ? "  ICAR Rules - 100 SNP" : "  ICAR Rules - 200 SNP");
        print_count_rules(k);
    } else if (k == 3) {
        console_line("");
        console_line("  ICAR Rules Parent Verification- >200 SNP (Percentage)");
        print_rate_rules();
    } else if (k == 4) {
        console_line("");
        console_line("  ICAR Rules Parent Verification - 100 SNP");
        print_count_rules(1);
        console_line("");
        console_line("  ICAR Rules Parent Verification - 200 SNP");
        print_count_rules(2);
        console_line("");
        console_line("  ICAR Rules Parent Verification - >200 SNP (Percentage)");
        print_rate_rules();
    }
}

int32_t icar_rule_class(int32_t snp_compared, int32_t rule_class) {
    // Other values pass through unchecked. An unresolved 4 given to a verdict function would be
    // judged by the rates, even for a test of 100 SNPs.
    if (rule_class != 4) return rule_class;
    if (snp_compared <= 120) return 1;
    if (snp_compared <= 220) return 2;
    return 3;
}

int32_t icar_verdict(int32_t conflicts, int32_t unused1, int32_t unused2, int32_t snp_compared,
                     std::string_view type, int32_t rule_class) {
    if (type == "pair") {
        return icar_verdict_pair(conflicts, unused1, unused2, snp_compared, rule_class);
    }
    if (type == "trio") {
        return icar_verdict_trio(conflicts, unused1, unused2, snp_compared, rule_class);
    }
    stop_with("wrong type", std::string(type));
}

int32_t icar_verdict_pair(int32_t conflicts, int32_t, int32_t, int32_t snp_compared,
                          int32_t rule_class) {
    return verdict_from(state.icar_pair_counts, state.icar_pair_rates, conflicts, snp_compared,
                        rule_class);
}

int32_t icar_verdict_trio(int32_t conflicts, int32_t, int32_t, int32_t snp_compared,
                          int32_t rule_class) {
    return verdict_from(state.icar_trio_counts, state.icar_trio_rates, conflicts, snp_compared,
                        rule_class);
}

// The mode letter is case-sensitive: 'V' or 'D' rejects nothing.
bool icar_is_rejected(int32_t verdict, char mode) {
    if (mode == 'v') return verdict == icar_excluded;
    if (mode == 'd') return verdict == icar_doubtful || verdict == icar_excluded;
    return false;
}

int32_t icar_verdict_of_switch(bool on) { return on ? icar_excluded : icar_accepted; }

std::string icar_select_text(std::string_view when_off, std::string_view when_on, bool on) {
    return fit(on ? when_on : when_off, 10);
}

void icar_call_rate_test(int32_t n, int32_t calls, float threshold, int32_t animals,
                         int32_t& result, int32_t& min_calls, int32_t print_level) {
    result = 2;
    // The product is rounded in single precision before the floor: 100 SNPs at 0.95f give 95,
    // where a double product would fall just short and give 94.
    const int32_t each = static_cast<int32_t>(std::floor(static_cast<float>(n) * threshold));
    // Each animal may miss n - each calls and the misses add up: with n = 100 and each = 95, a
    // pair needs 100 - 2 * 5 = 90 calls and a trio 85. A low threshold can make the minimum zero
    // or negative, which a count of zero calls then passes.
    min_calls = n - animals * (n - each);
    if (print_level > 0) {
        list_write("Number total SNP:", n);
        list_write("Call Rate thr:", threshold);
        list_write("Number of call (by thr):", each);
        list_write("Number of min call in test (pair or trio)", animals, min_calls);
        list_write("Number of call rate test:", calls);
    }
    if (calls >= min_calls) result = 1;
}

}  // namespace quarnel
