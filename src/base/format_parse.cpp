// Parsing of format texts into a format_program: descriptors, repeat counts, nested groups,
// the unlimited group, the reversion point; a malformed text stops with a marked copy of it.
#include <climits>

#include "base/format_program.h"
#include "base/listout.h"

namespace quarnel {

// The caret lands under the offending character because `at` counts from 0: at = 3 gives three
// blanks and then the mark. A negative position is clamped to 0, since as an unsigned blank count
// it would become huge.
void format_fail(std::string_view source, int32_t at, std::string_view what) {
    list_write("Format error: " + std::string(what));
    list_write(source);
    std::string mark(static_cast<std::size_t>(at < 0 ? 0 : at), ' ');
    mark.push_back('^');
    list_write(mark);
    stop(1);
}

namespace {

// Thrown instead of stopping when a text is only tried.
struct format_syntax_error {};

// Recursive descent with one cursor, i_: parse_list reads items up to a closing parenthesis,
// parse_item chooses the kind, and parse_group calls parse_list again for the inside. Nodes land
// in one flat vector in text order, and nesting survives as `link` indexes. The cursor and
// last_top_group_ are not reset, so an object serves a single parse().
class format_parser {
  public:
    format_parser(std::string_view text, bool quiet) : s_(text), quiet_(quiet) {}

    std::shared_ptr<const format_program> parse() {
        auto prog = std::make_shared<format_program>();
        p_ = prog.get();
        // The copy makes the program independent of the caller's buffer; the `at` of each node is
        // a position in it, used when a later error is marked.
        p_->source.assign(s_);
        skip_blanks();
        if (i_ >= s_.size() || s_[i_] != '(') fail("Missing initial left parenthesis in format");
        ++i_;
        parse_list(1);
        // The closing parenthesis ends the format; anything after it is never read.
        add(fmt_op::op_end, static_cast<int32_t>(i_ - 1));
        finish();
        return prog;
    }

  private:
    [[noreturn]] void fail(std::string_view what) { fail_at(i_, what); }
    // Quiet mode throws before anything is written. In both modes control does not come back, so
    // callers need no return after a failure.
    [[noreturn]] void fail_at(std::size_t at, std::string_view what) {
        if (quiet_) throw format_syntax_error{};
        format_fail(s_, static_cast<int32_t>(at), what);
    }

    void skip_blanks() {
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    }
    // Next significant character in upper case, or 0 at the end of the text.
    char peek() {
        // Skipping moves i_ itself: after a peek, i_ is the position of the character returned,
        // which is not yet consumed, and s_[i_] still has its original case.
        skip_blanks();
        if (i_ >= s_.size()) return 0;
        const char c = s_[i_];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // An unsigned number whose digits may be separated by blanks; -1 when none is there.
    int32_t number() {
        if (!is_digit(peek())) return -1;
        const std::size_t start = i_;
        int64_t v = 0;
        while (is_digit(peek())) {
            v = v * 10 + (s_[i_] - '0');
            // Checked after every digit, so v is at most INT32_MAX before the next multiplication
            // and the 64-bit arithmetic cannot overflow. The mark goes to the first digit rather
            // than to the one that went too far.
            if (v > INT32_MAX) fail_at(start, "Value too large in format");
            ++i_;
        }
        return static_cast<int32_t>(v);
    }

    // The returned reference holds only until the next add, because growing the vector may move
    // the nodes.
    fmt_node& add(fmt_op op, int32_t at) {
        fmt_node n;
        n.op = op;
        n.at = at;
        p_->nodes.push_back(n);
        return p_->nodes.back();
    }

    void parse_list(int depth) {
        bool need_item = true;  // right after "(" or ","; a comma there is an error
        for (;;) {
            const char c = peek();
            if (c == 0) fail("Unexpected end of format string");
            if (c == ')') {
                ++i_;
                return;
            }
            if (c == ',') {
                // Commas between items are optional, so "(I5F6.2)" gives two items, but "(,I5)"
                // and "(I5,,F6.2)" fail at the comma that has no item before it.
                if (need_item) fail("Unexpected element ',' in format");
                ++i_;
                need_item = true;
                continue;
            }
            parse_item(depth);
            need_item = false;
        }
    }

    void parse_item(int depth) {
        // Taken before number() moves the cursor, so messages about a count can point at its first
        // digit.
        const std::size_t start = (skip_blanks(), i_);
        // A missing count is -1, which keeps it distinct from a written 0: a scale factor may be
        // 0, a repeat count may not.
        const int32_t r = number();
        const char c = peek();
        if (c == 0) fail("Unexpected end of format string");
        const auto at = static_cast<int32_t>(i_);
        if (c == '*' && r < 0) {
            ++i_;
            if (peek() != '(') fail("Left parenthesis required after '*'");
            parse_group(0, depth, start);
            return;
        }
        // Must come before the zero check, because 0P is valid and sets the scale back to none. A
        // sign belongs to a scale factor only when no number precedes it, as in "-2P".
        if (c == 'P' || ((c == '-' || c == '+') && r < 0)) {
            parse_scale(r, c);
            return;
        }
        if (r == 0) fail_at(start, "Zero repeat count in format");
        if (c == '(') {
            parse_group(r < 0 ? 1 : r, depth, start);
            return;
        }
        if (c == '\'' || c == '"') {
            if (r >= 0) fail_at(start, "Repeat count before a quoted text in format");
            parse_text(c);
            return;
        }
        if (c == '/') {
            ++i_;
            add(fmt_op::op_slash, at).repeat = r < 0 ? 1 : r;
            return;
        }
        if (c == ':') {
            if (r >= 0) fail("Unexpected element ':' in format");
            ++i_;
            add(fmt_op::op_colon, at);
            return;
        }
        if (c == 'X') {
            ++i_;
            // The count goes into w and repeat stays 1: 3X is one move of three columns, not three
            // descriptors.
            add(fmt_op::op_X, at).w = r < 0 ? 1 : r;
            return;
        }
        if (c == 'T') {
            if (r >= 0) fail("Unexpected element 'T' in format");
            ++i_;
            fmt_op op = fmt_op::op_T;
            const char n = peek();
            if (n == 'L' || n == 'R') {
                op = n == 'L' ? fmt_op::op_TL : fmt_op::op_TR;
                ++i_;
            }
            const int32_t k = number();
            // Catches both a missing number (-1) and 0. The reader computes the column of T as w -
            // 1, so T1 gives position 0 and the subtraction must not go below that.
            if (k <= 0) fail("Positive integer required in format");
            add(op, at).w = k;
            return;
        }
        parse_data(c, r < 0 ? 1 : r, at);
    }

    // kP with k an optionally signed integer; a data descriptor may follow without a comma.
    void parse_scale(int32_t r, char c) {
        const auto at = static_cast<int32_t>(i_);
        int32_t k = r;
        if (c != 'P') {
            ++i_;  // the sign
            k = number();
            if (k < 0 || peek() != 'P') fail("Expected P edit descriptor");
            if (c == '-') k = -k;
        } else if (r < 0) {
            fail("Expected scale factor before P");
        }
        // Both branches arrive with the cursor on the P. In "1P2E12.4" the loop in parse_list then
        // reads 2E12.4 as an item of its own.
        ++i_;  // "P"
        // In this node w = -1 is a real scale factor, from "-1P", and does not mean absent.
        add(fmt_op::op_P, at).w = k;
    }

    void parse_group(int32_t repeat, int depth, std::size_t start) {
        const std::size_t open = p_->nodes.size();
        fmt_node& g = add(fmt_op::op_group, static_cast<int32_t>(start));
        g.repeat = repeat;
        ++i_;  // "("
        // Each group directly inside the outer parentheses overwrites this, so the last one
        // remains as the reversion point; deeper groups leave it alone.
        if (depth == 1) last_top_group_ = static_cast<int32_t>(open);
        parse_list(depth + 1);
        const auto close = static_cast<int32_t>(p_->nodes.size());
        add(fmt_op::op_end_group, static_cast<int32_t>(i_ - 1)).link = static_cast<int32_t>(open);
        // Goes through the index because the nodes added by parse_list may have moved the vector
        // and left `g` dangling.
        p_->nodes[open].link = close;
        // A repeat of 0 comes only from "*(". The reader leaves such a group when a data
        // descriptor finds no value left, so a group like "*(1X)" would loop forever.
        if (repeat == 0 && !has_data(static_cast<int32_t>(open), close))
            fail_at(i_ - 1, "'*' requires at least one associated data descriptor");
    }

    void parse_text(char quote) {
        const std::size_t at = i_;
        ++i_;
        const auto off = static_cast<int32_t>(p_->texts.size());
        for (;;) {
            if (i_ >= s_.size()) fail("Unterminated character constant in format");
            // Reads the text directly instead of through peek(), which would drop blanks and
            // change case inside the quotes.
            const char c = s_[i_++];
            if (c == quote) {
                // A doubled quote stands for one: 'it''s' is stored as it's with len 4.
                if (i_ < s_.size() && s_[i_] == quote) {
                    p_->texts.push_back(quote);
                    ++i_;
                    continue;
                }
                break;
            }
            p_->texts.push_back(c);
        }
        fmt_node& n = add(fmt_op::op_text, static_cast<int32_t>(at));
        n.text = off;
        n.len = static_cast<int32_t>(p_->texts.size()) - off;
    }

    // w of a data descriptor: required, 0 allowed where `zero_ok`.
    int32_t width(bool zero_ok) {
        const int32_t w = number();
        if (w < 0) fail("Nonnegative width required in format");
        if (w == 0 && !zero_ok) fail("Positive width required in format");
        return w;
    }
    int32_t digits_after_period() {
        if (peek() != '.') fail("Period required in format");
        ++i_;
        const int32_t d = number();
        if (d < 0) fail("Nonnegative number of digits required in format");
        return d;
    }
    int32_t exponent_digits() {
        if (peek() != 'E') return -1;
        ++i_;
        const int32_t e = number();
        if (e < 0) fail("Positive exponent width required in format");
        return e;
    }

    void parse_data(char c, int32_t repeat, int32_t at) {
        fmt_node n;
        n.repeat = repeat;
        n.at = at;
        switch (c) {
            case 'I':
                ++i_;
                n.op = fmt_op::op_I;
                n.w = width(true);
                if (peek() == '.') {
                    ++i_;
                    n.d = number();
                    if (n.d < 0) fail("Nonnegative number of digits required in format");
                    // Applies only to a positive width: I3.5 fails, while I0.5 passes because the
                    // field grows as needed.
                    if (n.w > 0 && n.d > n.w) fail("Minimum digits exceeds field width");
                }
                break;
            case 'F':
                ++i_;
                n.op = fmt_op::op_F;
                n.w = width(true);
                n.d = digits_after_period();
                break;
            case 'E':
                ++i_;
                n.op = fmt_op::op_E;
                if (peek() == 'S') {
                    ++i_;
                    n.op = fmt_op::op_ES;
                }
                n.w = width(false);
                n.d = digits_after_period();
                n.e = exponent_digits();
                break;
            case 'D':
                ++i_;
                n.op = fmt_op::op_D;
                n.w = width(false);
                n.d = digits_after_period();
                break;
            case 'G':
                ++i_;
                n.op = fmt_op::op_G;
                n.w = width(true);
                // G0 alone leaves d and e at -1; G0.4 and any positive width go on to read the
                // digits.
                if (n.w > 0 || peek() == '.') {
                    n.d = digits_after_period();
                    n.e = exponent_digits();
                }
                break;
            case 'A':
                ++i_;
                n.op = fmt_op::op_A;
                // A plain A keeps w = -1, which the reader takes as the rest of the record.
                n.w = number();
                if (n.w == 0) fail("Zero width in format descriptor");
                break;
            case 'L':
                ++i_;
                n.op = fmt_op::op_L;
                n.w = number();
                if (n.w <= 0) n.w = 1;  // L and L0 write one column, as gfortran does
                break;
            default: {
                std::string what = "Unexpected element '";
                // Shows the character as the user typed it, not the upper-case c.
                what.push_back(s_[i_]);
                what += "' in format";
                fail(what);
            }
        }
        p_->nodes.push_back(n);
    }

    bool has_data(int32_t from, int32_t to) const {
        for (int32_t k = from; k < to; ++k)
            if (fmt_is_data(p_->nodes[static_cast<std::size_t>(k)].op)) return true;
        return false;
    }

    void finish() {
        p_->reversion = last_top_group_;
        // The range runs from the reversion point to the end of the format. For "(I5,(1X))"
        // reversion is node 1 and no data descriptor follows, so the reader stops with a message
        // when values are left instead of cycling without using any.
        p_->reversion_has_data = has_data(last_top_group_, static_cast<int32_t>(p_->nodes.size()));
    }

    std::string_view s_;
    std::size_t i_ = 0;
    format_program* p_ = nullptr;
    int32_t last_top_group_ = 0;
    bool quiet_ = false;
};

}  // namespace

// Does not return on a malformed text, so callers may dereference the result at once.
std::shared_ptr<const format_program> compile_format(std::string_view format) {
    return format_parser(format, false).parse();
}

// Gives null for a malformed text, with no output and without stopping the run.
std::shared_ptr<const format_program> try_compile_format(std::string_view format) {
    try {
        return format_parser(format, true).parse();
    } catch (const format_syntax_error&) {
        return nullptr;
    }
}

// True when there is at least one data descriptor and each is of the wanted kind with a positive
// width. "(1X,I5)" passes for integers; "(1X)" has no data, and "(I5,I0)" fails because reading
// numbers needs a width. Control descriptors are ignored.
bool format_reads_numbers(const format_program& format, bool integers) {
    bool any = false;
    for (const fmt_node& n : format.nodes) {
        if (!fmt_is_data(n.op)) continue;
        const bool fits =
            integers ? n.op == fmt_op::op_I
                     : (n.op == fmt_op::op_F || n.op == fmt_op::op_E || n.op == fmt_op::op_ES ||
                        n.op == fmt_op::op_D || n.op == fmt_op::op_G);
        if (!fits || n.w <= 0) return false;
        any = true;
    }
    return any;
}

}  // namespace quarnel
