// Parentage verification by the ICAR rules for SNP panels: the rule tables, the rule class of a
// test, the verdict from its conflicts, the call-rate test and the printed rule report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// Verdict codes.
inline constexpr int32_t icar_accepted = 1;
inline constexpr int32_t icar_doubtful = 2;
inline constexpr int32_t icar_excluded = 3;

// Rule tables and settings, one set for the whole program. Count tables: row = class 1 or 2,
// column 1 = most conflicts still accepted, column 2 = most still doubtful. Rate tables: highest
// rate still accepted, highest still doubtful.
struct icar_module_state {
    std::array<std::array<int32_t, 2>, 2> icar_pair_counts{};
    std::array<std::array<int32_t, 2>, 2> icar_trio_counts{};
    std::array<float, 2> icar_pair_rates{};
    std::array<float, 2> icar_trio_rates{};
    bool icar_report = false;
    int32_t icar_class = 0;  // 1-3, 4 automatic, or a panel size (>= 100)
    bool icar_count_rules = false;
    float icar_call_rate = 0.95f;
};
icar_module_state& icar_module();
void reset_icar_module();

// Builds the rule tables; with icar_report on also checks the class against the panel size
// (stopping on a mismatch), prints the parameters and rules and sets call_rate. cost: O(1).
void icar_setup_rules(int32_t panel_snp, float& call_rate);

// The class of a test: `rule_class` unless it is 4 (automatic), then 1 up to 120 SNPs compared,
// 2 up to 220, else 3.
int32_t icar_rule_class(int32_t snp_compared, int32_t rule_class);

// Verdict of a test with `conflicts` in `snp_compared` SNPs; type "pair" or "trio" (any other
// stops). The two unused arguments are accepted and ignored. A class below 1 stops (outside the
// rule tables); classes above 2 use the rates. cost: O(1).
int32_t icar_verdict(int32_t conflicts, int32_t unused1, int32_t unused2, int32_t snp_compared,
                     std::string_view type, int32_t rule_class);
int32_t icar_verdict_pair(int32_t conflicts, int32_t unused1, int32_t unused2, int32_t snp_compared,
                          int32_t rule_class);
int32_t icar_verdict_trio(int32_t conflicts, int32_t unused1, int32_t unused2, int32_t snp_compared,
                          int32_t rule_class);

// Mode "v": on for verdict 3; "d": on for 2 and 3; any other letter: off.
bool icar_is_rejected(int32_t verdict, char mode = 'v');
// 3 when on, 1 when off.
int32_t icar_verdict_of_switch(bool on);
// A 10-character copy of `when_on` when the switch is on, else of `when_off`.
std::string icar_select_text(std::string_view when_off, std::string_view when_on, bool on);

// Call-rate test of `animals` animals (2 a pair, 3 a trio) over n SNPs with `calls` called
// genotypes in the test: result 1 passed, 2 failed; min_calls = n - animals (n - floor(n r)).
// With print_level > 0 prints the five lines of the figures. cost: O(1).
void icar_call_rate_test(int32_t n, int32_t calls, float threshold, int32_t animals,
                         int32_t& result, int32_t& min_calls, int32_t print_level = 0);

}  // namespace quarnel
