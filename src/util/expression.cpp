// Expression parsing: text checks and substitutions, tokens, and the recursive-descent
// translation into postfix code kept in the module state or in a caller's record.
#include "util/expression.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quarnel {

// Turns a formula text into postfix codes, with one shared state for names, tokens, codes and
// constants, so two parses cannot run at the same time. parse_expression checks and rewrites the
// text before it is tokenised; the raw entries go straight to the tokeniser. The parser is a
// ladder from sum through term, sign, power and factor down to a leaf: each level calls the next,
// consumes tokens and emits its operator after the operands. A finished or failed parse stays in
// the state until it is released.
expression_parse_state expression_state;

namespace {

constexpr std::string_view operator_chars = "+-*/^()";

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position (1-based) of the last non-blank character, 0 for an all-blank text.
int text_length(const std::string& t) {
    auto k = t.find_last_not_of(' ');
    return k == std::string::npos ? 0 : static_cast<int>(k) + 1;
}

std::string trim_right(std::string_view s) {
    auto k = s.find_last_not_of(' ');
    return k == std::string_view::npos ? std::string() : std::string(s.substr(0, k + 1));
}

// Replaces `n` characters at 0-based position i by `with` on a fixed-width text: what no longer
// fits is cut, what is freed is padded with blanks.
void replace_fixed(std::string& t, std::size_t i, std::size_t n, std::string_view with) {
    // The width stays the same: in a six-character field, a^b becomes a**b with one blank less
    // behind it, and on a full text the last characters fall off.
    const std::size_t width = t.size();
    t.replace(i, n, with);
    if (t.size() > width) {
        t.resize(width);
    } else {
        t.append(width - t.size(), ' ');
    }
}

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

// A failure is recorded while parsing goes on, so a later failure replaces an earlier one.
void set_status(std::string s) { expression_state.status = cut(s, expression_status_length); }

// code_length counts the codes in use and can be less than code.size(), which starts at the token
// count: (a) is three tokens but one code.
void emit(int32_t c) {
    auto& s = expression_state;
    s.code_length += 1;
    if (static_cast<std::size_t>(s.code_length) > s.code.size()) s.code.resize(s.code_length);
    s.code[s.code_length - 1] = c;
}

// Past the last token the current one becomes empty, which matches no operator and so ends the
// loops of parse_term and parse_sum.
void advance() {
    auto& s = expression_state;
    s.token_index += 1;
    s.token = s.token_index <= static_cast<int>(s.tokens.size()) ? s.tokens[s.token_index - 1]
                                                                 : std::string();
}

bool token_is(std::string_view t) { return expression_state.token == t; }

// An unsigned decimal number with an optional e/d exponent, the whole token.
bool read_number(const std::string& t, double& value) {
    std::size_t i = 0, n = t.size();
    int digits = 0;
    while (i < n && is_digit(t[i])) ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && is_digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    std::string s = t.substr(0, i);
    if (i < n) {
        char e = to_lower(t[i]);
        if (e != 'e' && e != 'd') return false;
        ++i;
        // strtod does not know the exponent letter d, so it is replaced: 1.5d3 is read as 1.5e3,
        // which is 1500.
        std::string ex = "e";
        if (i < n && (t[i] == '+' || t[i] == '-')) ex += t[i++];
        int ed = 0;
        while (i < n && is_digit(t[i])) ex += t[i++], ++ed;
        if (ed == 0 || i != n) return false;
        s += ex;
    }
    value = std::strtod(s.c_str(), nullptr);
    return true;
}

void parse_sum();

void parse_leaf() {
    auto& s = expression_state;
    const std::string& t = s.token;
    if (t.empty() || (t.size() == 1 && operator_chars.find(t[0]) != std::string_view::npos)) {
        set_status("error4");
        return;
    }
    // Names are tried before numbers, and with duplicates the first one wins; the first name gets
    // code 29.
    for (std::size_t k = 0; k < s.names.size(); ++k) {
        if (s.names[k] == t) {
            emit(xc_first_variable - 1 + static_cast<int32_t>(k + 1));
            advance();
            return;
        }
    }
    double v = 0.0;
    if (read_number(t, v)) {
        // The push code carries no index, so constants have to be stored in the same order as
        // their codes.
        s.constant_count += 1;
        if (static_cast<std::size_t>(s.constant_count) > s.constants.size())
            s.constants.resize(s.constant_count);
        s.constants[s.constant_count - 1] = v;
        emit(xc_push_constant);
        advance();
        return;
    }
    // The prefix is 20 characters long, so 16 more fill the 36 of the status. The token is not
    // consumed.
    set_status("Variable not found: " + cut(t, 16));
}

// "(" sum ")" not followed by "(": false when a failure status was set.
bool parse_group() {
    advance();
    parse_sum();
    if (!token_is(")")) {
        set_status("error2");
        return false;
    }
    advance();
    if (token_is("(")) {
        set_status("error3");
        return false;
    }
    return true;
}

void parse_operand() {
    if (token_is("(")) {
        parse_group();
    } else {
        parse_leaf();
    }
}

struct function_entry {
    std::string_view name;
    int32_t code;
    bool takes_group;  // a parenthesised sum after the name, else one operand
};
constexpr function_entry functions[] = {
    {"sin", xc_sin, true},      {"cos", xc_cos, true},      {"tan", xc_tan, true},
    {"asin", xc_asin, true},    {"acos", xc_acos, true},    {"atan", xc_atan, true},
    {"sinh", xc_sinh, true},    {"cosh", xc_cosh, true},    {"tanh", xc_tanh, true},
    {"sind", xc_sind, true},    {"cosd", xc_cosd, true},    {"tand", xc_tand, true},
    {"log", xc_log, false},     {"log10", xc_log10, false}, {"nint", xc_nint, false},
    {"anint", xc_anint, false}, {"aint", xc_aint, false},   {"exp", xc_exp, false},
    {"sqrt", xc_sqrt, false},   {"abs", xc_abs, false},     {"floor", xc_floor, false},
};

// The function code follows its operand, so sin(x) gives the code of x and then xc_sin. Functions
// are looked up before variables, so a variable of the same name cannot start a factor.
void parse_factor() {
    for (const auto& f : functions) {
        if (!token_is(f.name)) continue;
        advance();
        if (!f.takes_group) {
            parse_operand();
        } else if (token_is("(")) {
            if (!parse_group()) return;
        } else {
            parse_leaf();
        }
        emit(f.code);
        return;
    }
    parse_operand();
}

// The exponent is read by parse_factor, which takes no sign: a^-b ends in error4, while a^(-b) is
// accepted.
void parse_power() {
    parse_factor();
    if (token_is("^")) {
        advance();
        parse_factor();
        emit(xc_power);
    }
}

// The sign is applied after the power, so -3^2 gives -9; a leading plus emits nothing.
void parse_signed() {
    if (token_is("-")) {
        advance();
        parse_power();
        emit(xc_negate);
    } else {
        if (token_is("+")) advance();
        parse_power();
    }
}

void parse_term() {
    auto& s = expression_state;
    parse_signed();
    while (token_is("*") || token_is("/")) {
        // The operator is saved before advance() replaces the token, and on a stack because a
        // parenthesised right operand can run this loop again. Emitting inside the loop makes
        // chains left-associative: 8/4/2 becomes 8 4 / 2 /, which is 1.
        s.product_ops.push_back(s.token[0]);
        advance();
        parse_signed();
        char op = s.product_ops.back();
        s.product_ops.pop_back();
        emit(op == '*' ? xc_multiply : xc_divide);
    }
}

// The operands are whole terms, so a-b*c becomes a b c * -, and 10-4-3 is worked from the left to
// 3.
void parse_sum() {
    auto& s = expression_state;
    parse_term();
    while (token_is("+") || token_is("-")) {
        s.sum_ops.push_back(s.token[0]);
        advance();
        parse_term();
        char op = s.sum_ops.back();
        s.sum_ops.pop_back();
        emit(op == '+' ? xc_add : xc_subtract);
    }
}

// Splits the text up to its last non-blank character into tokens.
std::vector<std::string> tokenise(std::string_view text, int32_t& opens, int32_t& closes) {
    std::vector<std::string> tokens;
    opens = closes = 0;
    const std::size_t n =
        text.find_last_not_of(' ') == std::string_view::npos ? 0 : text.find_last_not_of(' ') + 1;
    auto ends_token = [&](char c) {
        return c == ' ' || operator_chars.find(c) != std::string_view::npos;
    };
    std::size_t i = 0;
    while (i < n) {
        char c = text[i];
        std::size_t j = i + 1;
        if (is_lower(c)) {
            while (j < n && !ends_token(text[j])) ++j;
        } else if (is_digit(c) || c == '.') {
            while (j < n) {
                // The character after e or d is taken even if it is an operator, which keeps the
                // exponent sign: 1e-3*x splits into 1e-3, * and x.
                if (text[j - 1] == 'e' || text[j - 1] == 'd' || !ends_token(text[j])) {
                    ++j;
                } else {
                    break;
                }
            }
        }
        if (c == '(') ++opens;
        if (c == ')') ++closes;
        tokens.push_back(cut(trim_right(text.substr(i, j - i)), expression_token_length));
        i = j;
    }
    return tokens;
}

// Tokenises and parses into the module state; the names are already registered.
void tokenise_and_parse(std::string_view text) {
    auto& s = expression_state;
    if (s.filled) {
        set_status(expression_status_not_released);
        return;
    }
    // Set before any check, so a failed parse also blocks the next one until it is released.
    s.filled = true;
    s.tokens = tokenise(text, s.open_count, s.close_count);
    // Totals are compared, not nesting: )a( passes here and gets error4 in parse_leaf.
    if (s.open_count != s.close_count) {
        set_status("error1");
        return;
    }
    // Each token yields at most one code, so the token count is enough for code, constants and
    // stack; the minimum of 1 covers an empty text.
    const std::size_t n = std::max<std::size_t>(s.tokens.size(), 1);
    s.code.assign(n, 0);
    s.constants.assign(n, 0.0);
    s.work_stack.assign(n, 0.0);
    s.product_ops.clear();
    s.product_ops.reserve(2);
    s.sum_ops.clear();
    s.sum_ops.reserve(2);
    s.code_length = 0;
    s.constant_count = 0;
    s.token_index = 0;
    advance();
    parse_sum();
}

void save_compiled_expression(compiled_expression& record, const std::string& text) {
    const auto& s = expression_state;
    record.text = cut(trim_right(text), expression_token_length);
    record.names = s.names;
    record.status = s.status;
    if (s.status == "error1") {
        record.code.clear();
        record.code_length = 0;
        record.constants.clear();
        record.work_stack.assign(1, 0.0);
        return;
    }
    record.code = s.code;
    record.code_length = s.code_length;
    record.constants = s.constants;
    record.work_stack.assign(std::max<std::size_t>(s.work_stack.size(), 1), 0.0);
}

}  // namespace

void check_expression_text(std::string& text) {
    const int len = text_length(text);
    // The failure is passed on through the text itself: erro is later parsed as a name and
    // reported as not found, unless a variable is called that.
    auto fail = [&] { text = std::string("erro").append(std::max<int>(0, text.size() - 4), ' '); };
    for (int i = 0; i < len; ++i) text[i] = to_lower(text[i]);
    if (len == 0) return;
    if (std::string_view("*+-/").find(text[len - 1]) != std::string_view::npos) return fail();
    if (text[0] == '*' || text[0] == '/') return fail();
    static constexpr std::string_view pairs[] = {"--", "-+", "-/", "-*", "+-", "++", "+/", "+*",
                                                 "*-", "*+", "*/", "/-", "/+", "//", "/*"};
    for (int i = 0; i + 1 < len; ++i) {
        std::string_view two(text.data() + i, 2);
        for (auto p : pairs)
            if (two == p) return fail();
    }
    for (int i = 0; i + 1 < len; ++i) {
        if (text[i] == ')' && (is_digit(text[i + 1]) || is_lower(text[i + 1]))) return fail();
    }
    for (int i = 0; i + 1 < len; ++i) {
        // The characters listed below are the last ones of the known function names, so sin(
        // passes and x( is refused.
        char c = text[i];
        if ((is_digit(c) || is_lower(c)) && text[i + 1] == '(' &&
            std::string_view("0dghnprst").find(c) == std::string_view::npos)
            return fail();
    }
    static constexpr std::string_view names[] = {
        "log10", "anint", "floor", "asin", "acos", "atan", "sinh", "cosh", "tanh", "sind", "cosd",
        "tand",  "nint",  "aint",  "sqrt", "sin",  "cos",  "tan",  "log",  "exp",  "abs"};
    // Each function name found must be followed, blanks aside, by ( or by the rest of a longer
    // name. A variable name that contains one is refused too: absent has an e after abs.
    for (auto name : names) {
        std::size_t at = 0;
        while ((at = text.find(name, at)) != std::string::npos && static_cast<int>(at) < len) {
            int p = static_cast<int>(at + name.size()) + 1;  // 1-based position looked at
            for (;;) {
                if (p >= len) return fail();
                if (text[p - 1] != ' ') break;
                ++p;
            }
            char c = text[p - 1];
            bool ok = c == '(';
            if ((name == "sin" || name == "cos" || name == "tan") && (c == 'd' || c == 'h'))
                ok = true;
            if (name == "log" && c == '1' && p <= len - 2 && text[p] == '0') ok = true;
            if (!ok) return fail();
            at += 1;
        }
    }
}

void substitute_expression_text(std::string& text) {
    int len = text_length(text);
    for (int i = 0; i < len; ++i) {
        char& c = text[i];
        if (c == '[' || c == '{') c = '(';
        if (c == ']' || c == '}') c = ')';
    }
    // Replacements can push characters past len, which was taken at the start of the pass, so
    // passes repeat until one changes nothing. This ends because no replacement contains a pattern
    // that is searched for.
    for (bool changed = true; changed;) {
        changed = false;
        len = text_length(text);
        for (int i = 0; i + 1 < len; ++i) {
            if (text[i] == '^') replace_fixed(text, i, 1, "**"), changed = true;
            if (i + 1 < static_cast<int>(text.size()) && to_lower(text[i]) == 'l' &&
                to_lower(text[i + 1]) == 'n')
                replace_fixed(text, i, 2, "log"), changed = true;
            if (i + 1 < static_cast<int>(text.size()) && to_lower(text[i]) == 'p' &&
                to_lower(text[i + 1]) == 'i')
                replace_fixed(text, i, 2, "3.14159"), changed = true;
            if (text[i] == ',') text[i] = '.', changed = true;
        }
        len = text_length(text);
        for (int i = std::max(0, len - 2); i < len; ++i) {
            if (text[i] == ',') text[i] = '.', changed = true;
        }
        if (len >= 2 && text[len - 2] == '^') replace_fixed(text, len - 2, 1, "**"), changed = true;
    }
}

void remove_blanks(std::string& text) {
    const std::size_t width = text.size();
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    text.append(width - text.size(), ' ');
}

void parse_expression(std::string& text, const std::vector<std::string>& names, std::string& status,
                      compiled_expression* record) {
    std::string t = text;
    // Padding gives the replacements room to grow; without it replace_fixed would cut the end of a
    // short formula.
    if (t.size() < static_cast<std::size_t>(expression_token_length))
        t.append(expression_token_length - t.size(), ' ');
    check_expression_text(t);
    substitute_expression_text(t);
    for (char& c : t) c = to_lower(c);
    const int len = text_length(t);
    // Folds ** back into the one-character ^ that the tokeniser knows; each pass handles one, so
    // len passes are enough.
    for (int k = 0; k < len; ++k) {
        auto at = t.find("**");
        if (at == std::string::npos) break;
        replace_fixed(t, at, 2, "^");
    }
    // The tokeniser makes a blank a token of its own, so blanks have to be gone before it runs.
    remove_blanks(t);
    text = trim_right(t);
    // While a parse is held its names stay, because its variable codes are positions in that list.
    if (!expression_state.filled) {
        expression_state.names.clear();
        for (const auto& n : names)
            expression_state.names.push_back(trim_right(cut(n, expression_name_length)));
    }
    tokenise_and_parse(text);
    status = expression_state.status;
    if (record) save_compiled_expression(*record, text);
}

void compile_expression(std::string& text, const std::vector<std::string>& names,
                        compiled_expression& record) {
    std::string status;
    parse_expression(text, names, status, &record);
    // Runs on success and failure alike, so a parse that was already held is dropped as well, and
    // the record then carries the not-released status.
    release_expression_state();
}

void parse_raw_expression(std::string_view text, const std::vector<std::string>& names) {
    if (!expression_state.filled) {
        expression_state.names.clear();
        for (const auto& n : names)
            expression_state.names.push_back(trim_right(cut(n, expression_name_length)));
    }
    tokenise_and_parse(text);
}

void parse_raw_expression_keep_names(std::string_view text) { tokenise_and_parse(text); }

// The fresh state also clears the names and restores the "ok" status that the next parse starts
// from.
void release_expression_state() { expression_state = expression_parse_state(); }

}  // namespace quarnel
