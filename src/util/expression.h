// Arithmetic expressions with named variables: checking and normalising a formula text, splitting
// it into tokens, recursive-descent translation into postfix code, and evaluating that code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/array.h"

namespace quarnel {

// Postfix codes. 28 + k pushes variable k (k from 1).
enum expression_code : int32_t {
    xc_push_constant = 1,
    xc_negate = 2,
    xc_add = 3,
    xc_subtract = 4,
    xc_multiply = 5,
    xc_divide = 6,
    xc_power = 7,
    xc_sin = 8,
    xc_cos,
    xc_tan,
    xc_asin,
    xc_acos,
    xc_atan,
    xc_sinh,
    xc_cosh,
    xc_tanh,
    xc_sind,
    xc_cosd,
    xc_tand,
    xc_log,
    xc_log10,
    xc_nint,
    xc_anint,
    xc_aint,
    xc_exp,
    xc_sqrt,
    xc_abs,
    xc_floor = 28,
    xc_first_variable = 29,
};

constexpr int expression_status_length = 36;
constexpr int expression_name_length = 20;
constexpr int expression_token_length = 500;

// A parsed expression that the caller owns; only a record whose status is "ok" holds usable code.
struct compiled_expression {
    std::string text;                // normalised text, at most 500 characters
    std::vector<std::string> names;  // registered variable names (at most 20 characters each)
    std::vector<int32_t> code;       // (1:n) postfix code, n = token count
    int32_t code_length = 0;         // codes in use
    std::vector<double> work_stack;  // the record's own evaluation stack
    std::vector<double> constants;   // constants in parse order
    std::string status;              // status of the parse, at most 36 characters
};

// The facility's one shared parse: tokens, code, constants and the evaluation stack.
struct expression_parse_state {
    bool filled = false;              // a parse is held and not yet released
    std::vector<std::string> names;   // registered variable names
    std::vector<std::string> tokens;  // tokens of the last parse, 0-based
    std::string token;                // current token, empty past the last one
    int32_t token_index = 0;          // 1-based index of the current token
    std::vector<int32_t> code;
    int32_t code_length = 0;
    std::vector<double> constants;
    int32_t constant_count = 0;
    std::vector<double> work_stack;
    std::vector<char> product_ops;  // pending "*" and "/" (grows with the nesting)
    std::vector<char> sum_ops;      // pending "+" and "-"
    int32_t open_count = 0;
    int32_t close_count = 0;
    std::string status = "ok";
};
extern expression_parse_state expression_state;

// Status of a parse that the state still held: parses are separated by a release.
inline constexpr const char* expression_status_not_released = "error: earlier parse not released";

// Checks, normalises (in place) and parses `text` with the variable `names` into the module
// state, copies the status into `status` and, with `record`, the whole parse into it. The text
// is rewritten on a width of at least 500 characters and handed back without trailing blanks.
// cost: O(L^2) on the text length L for the rewriting, O(tokens x names) for the parse.
void parse_expression(std::string& text, const std::vector<std::string>& names, std::string& status,
                      compiled_expression* record = nullptr);
// Parses into `record` and releases the module state; the outcome is record.status.
void compile_expression(std::string& text, const std::vector<std::string>& names,
                        compiled_expression& record);
// Registers the names and parses the text as it stands (no check, no substitution, no case
// change, blanks are tokens). The outcome is expression_state.status.
void parse_raw_expression(std::string_view text, const std::vector<std::string>& names);
// The same with the names of the last parse that registered names.
void parse_raw_expression_keep_names(std::string_view text);
// Empties the module state and sets its status to "ok".
void release_expression_state();

// Text rewriting steps of parse_expression, on a fixed-width text (exposed for tests).
void check_expression_text(std::string& text);
void substitute_expression_text(std::string& text);
void remove_blanks(std::string& text);

// The single-precision -7.093987e-35 widened: the guarded evaluator's only answer to a tripped
// guard.
constexpr double guard_flag_value = -7.093986725180096e-35;

// Evaluates postfix code with variable k = values(k). One pass over the code, no allocation;
// writes the state's work stack. The code must come from a parse whose status was "ok".
double evaluate_compiled(strided_ref<const double> values, compiled_expression& record);
double evaluate_parsed(strided_ref<const double> values);
// As evaluate_parsed, with domain and range guards; guard_flag_value when one trips.
double evaluate_parsed_guarded(strided_ref<const double> values);

}  // namespace quarnel
