// The output side of the format interpreter: walks a compiled format over the values of one
// statement, builds each record with column positioning and hands finished lines to a sink.
#include <string>
#include <type_traits>

#include "base/format_program.h"
#include "base/units.h"

namespace quarnel {

namespace {

// The index order 0 to 5 stands for int32_t, int64_t, float, double, bool and string, as the
// std::get calls in edit_value show. A reordered variant would need this switch, edit_value and
// field_bound changed together.
const char* type_name(const fmt_value& v) {
    switch (v.index()) {
        case 0:
        case 1:
            return "INTEGER";
        case 2:
        case 3:
            return "REAL";
        case 4:
            return "LOGICAL";
        default:
            return "CHARACTER";
    }
}

// The item number is counted from 1, since run_output passes next + 1. It does not return, so
// edit_value can go on to std::get without testing the type again.
[[noreturn]] void wrong_type(const format_program& p, const fmt_node& n, std::size_t item,
                             const char* want, const fmt_value& v) {
    format_fail(p.source, n.at,
                std::string("Expected ") + want + " for item " + std::to_string(item) +
                    " in formatted transfer, got " + type_name(v));
}

// Appends the field of one value under data descriptor n.
void edit_value(std::string& out, const format_program& p, const fmt_node& n, const fmt_value& v,
                std::size_t item) {
    const std::size_t k = v.index();
    const bool is_int = k <= 1;
    const bool is_real = k == 2 || k == 3;
    // Checks the value against the descriptor only; the editing below is chosen by the value's own
    // type. G reaches the default and so takes a value of any type.
    switch (n.op) {
        case fmt_op::op_I:
            if (!is_int) wrong_type(p, n, item, "INTEGER", v);
            break;
        case fmt_op::op_F:
        case fmt_op::op_E:
        case fmt_op::op_ES:
        case fmt_op::op_D:
            if (!is_real) wrong_type(p, n, item, "REAL", v);
            break;
        case fmt_op::op_A:
            if (k != 5) wrong_type(p, n, item, "CHARACTER", v);
            break;
        case fmt_op::op_L:
            if (k != 4) wrong_type(p, n, item, "LOGICAL", v);
            break;
        default:
            break;
    }
    if (is_int) {
        const int64_t x = k == 0 ? std::get<int32_t>(v) : std::get<int64_t>(v);
        // G edits an integer as I: Gw.d as Iw, G0 as I0
        edit_int(out, x, n.w, n.op == fmt_op::op_I ? n.d : -1);
    } else if (is_real) {
        // A float widens to double without loss, and the last argument of edit_real still tells it
        // that the value was single precision.
        const double x = k == 2 ? static_cast<double>(std::get<float>(v)) : std::get<double>(v);
        if (!edit_real(out, x, n.op, n.w, n.d, n.e, k == 2))
            format_fail(p.source, n.at,
                        "Positive number of significant digits required for a real value");
    } else if (k == 4) {
        // Without a positive width a logical takes one character, while text below gets -1 in
        // place of a width.
        edit_logical(out, std::get<bool>(v), n.w <= 0 ? 1 : n.w);
    } else {
        edit_text(out, std::get<std::string>(v), n.w <= 0 ? -1 : n.w);
    }
}

// The record under way: text written so far and the column where the next field goes. Moving
// past the end writes nothing until a field lands there, so blanks of a trailing X never appear.
struct record_builder {
    std::string line;
    // Counted from 0, one less than the column of a T descriptor. It may lie beyond the end of
    // line, or inside it after T or TL.
    std::size_t pos = 0;

    // An end equal to max_record_length is still accepted. The callers test before they move or
    // write, so a refused record never grows.
    void check(const format_program& p, const fmt_node& n, std::size_t end) const {
        if (end > max_record_length) format_fail(p.source, n.at, "End of record");
    }
    // Fills the gap up to pos with blanks, then overwrites. With line "AB" and pos 4, the field
    // "xyz" gives "AB  xyz" and pos 7; with line "abcdef" and pos 1, the field "XY" gives "aXYdef"
    // and pos 3, the tail being kept.
    void put(std::string_view field) {
        const std::size_t end = pos + field.size();
        if (line.size() < pos) line.append(pos - line.size(), ' ');
        if (line.size() < end) line.resize(end);
        line.replace(pos, field.size(), field);
        pos = end;
    }
};

// Upper bound of a field's length, to refuse absurd records before building them.
std::size_t field_bound(const fmt_node& n, const fmt_value& v) {
    // A positive width is the bound itself. Otherwise text counts its own size, and other values
    // get d + e + 400, more than the 309 integer digits the largest double can need: F0.3 is
    // bounded by 403 when e is not positive.
    if (n.w > 0) return static_cast<std::size_t>(n.w);
    if (v.index() == 5) return std::get<std::string>(v).size();
    return static_cast<std::size_t>(n.d > 0 ? n.d : 0) +
           static_cast<std::size_t>(n.e > 0 ? n.e : 0) + 400;
}

// Runs the nodes by index pc until the values are used up at a data descriptor, a colon or the end
// of the format. The view handed to emit points into rec.line, which is cleared and reused, so a
// sink must copy what it keeps.
template <class Sink>
void run_output(const format_program& p, const std::vector<fmt_value>& items, Sink&& emit) {
    format_group_stack stack;
    record_builder rec;
    std::string field;
    std::size_t next = 0;
    const std::size_t count = items.size();
    const auto& nodes = p.nodes;
    std::size_t pc = 0;
    for (;;) {
        const fmt_node& n = nodes[pc];
        switch (n.op) {
            case fmt_op::op_I:
            case fmt_op::op_F:
            case fmt_op::op_E:
            case fmt_op::op_ES:
            case fmt_op::op_D:
            case fmt_op::op_G:
            case fmt_op::op_A:
            case fmt_op::op_L:
                for (int32_t r = 0; r < n.repeat; ++r) {
                    // Tested before each repetition, so 3I5 with two values writes two fields.
                    // Text ahead of the first unserved descriptor has already been written:
                    // ('a=',I2,' b=',I2) with the single value 7 gives "a= 7 b=".
                    if (next == count) goto done;
                    const fmt_value& v = items[next];
                    rec.check(p, n, rec.pos + field_bound(n, v));
                    // edit_value appends, so the buffer must be emptied before each field.
                    field.clear();
                    edit_value(field, p, n, v, next + 1);
                    rec.put(field);
                    ++next;
                }
                break;
            case fmt_op::op_X:
            case fmt_op::op_TR:
                rec.check(p, n, rec.pos + static_cast<std::size_t>(n.w));
                rec.pos += static_cast<std::size_t>(n.w);
                break;
            case fmt_op::op_T:
                // T1 is position 0. The line is not cut, so a later field overwrites what stands
                // there, and the length check is left to that field.
                rec.pos = static_cast<std::size_t>(n.w - 1);
                break;
            case fmt_op::op_TL:
                // Stops at the first column: TL10 at position 4 gives 0, where the unsigned
                // subtraction would wrap to a huge position.
                rec.pos = rec.pos > static_cast<std::size_t>(n.w)
                              ? rec.pos - static_cast<std::size_t>(n.w)
                              : 0;
                break;
            case fmt_op::op_text:
                rec.check(p, n, rec.pos + static_cast<std::size_t>(n.len));
                rec.put(std::string_view(p.texts).substr(static_cast<std::size_t>(n.text),
                                                         static_cast<std::size_t>(n.len)));
                break;
            case fmt_op::op_slash:
                // A repeat of 2 emits the current line and then an empty one.
                for (int32_t r = 0; r < n.repeat; ++r) {
                    emit(std::string_view(rec.line));
                    rec.line.clear();
                    rec.pos = 0;
                }
                break;
            case fmt_op::op_colon:
                // Unlike a data descriptor, this stops before any text that follows: ('a=',I2,:,'
                // b=',I2) with the single value 7 ends at "a= 7".
                if (next == count) goto done;
                break;
            case fmt_op::op_P:
                // Scale factors serve the readers of files; no output format of ours asks for
                // one, so a nonzero factor is refused rather than ignored.
                if (n.w != 0)
                    format_fail(p.source, n.at, "Nonzero scale factor in an output format");
                break;
            case fmt_op::op_group:
                stack.open(pc, n.repeat);
                break;
            case fmt_op::op_end_group:
                stack.close(pc);
                break;
            case fmt_op::op_end:
                if (next == count) goto done;
                // Going back to a part without data descriptors would use up no value, and the
                // loop would emit records without end.
                if (!p.reversion_has_data)
                    format_fail(p.source, n.at,
                                "Insufficient data descriptors in format after reversion");
                emit(std::string_view(rec.line));
                rec.line.clear();
                rec.pos = 0;
                stack.clear();
                pc = static_cast<std::size_t>(p.reversion);
                // Skips the ++pc below, since pc already names the node to run next.
                continue;
        }
        ++pc;
    }
done:
    // The last record goes out even when empty, so a format without values still gives at least
    // one line, and a slash just before the end gives an empty last line.
    emit(std::string_view(rec.line));
}

}  // namespace

// Each record is copied into its own string, so the result depends neither on the record buffer
// nor on the compiled format.
std::vector<std::string> format_lines(const format_program& format, const fmt_list& items) {
    std::vector<std::string> lines;
    run_output(format, items.items(), [&](std::string_view l) { lines.emplace_back(l); });
    return lines;
}

std::vector<std::string> format_lines(std::string_view format, const fmt_list& items) {
    return format_lines(*compile_format(format), items);
}

// Lines go to the unit as they are finished. If a later value fails its type check, the records
// before it have already been handed over.
void write_format(int unit, const format_program& format, const fmt_list& items) {
    run_output(format, items.items(), [&](std::string_view l) { write_line(unit, l); });
}

// The whole format is compiled before the first line is written.
void write_format(int unit, std::string_view format, const fmt_list& items) {
    write_format(unit, *compile_format(format), items);
}

}  // namespace quarnel
