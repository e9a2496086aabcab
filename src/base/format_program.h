// Compiled form of a run-time format text, shared by the parser, the writer and the reader,
// and the field editors that the writer and the typed shortcuts use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace quarnel {

enum class fmt_op : uint8_t {
    // data descriptors: each takes one value
    op_I,   // Iw, Iw.m (w = 0: I0)
    op_F,   // Fw.d (w = 0: F0.d)
    op_E,   // Ew.d, Ew.dEe
    op_ES,  // ESw.d, ESw.dEe
    op_D,   // Dw.d: Ew.d with the letter D
    op_G,   // Gw.d, Gw.dEe, G0, G0.d
    op_A,   // A, Aw
    op_L,   // Lw
    // control and positioning
    op_X,      // nX: move right n columns
    op_T,      // Tn: move to column n
    op_TL,     // TLn: move left n columns
    op_TR,     // TRn: move right n columns
    op_text,   // quoted text
    op_slash,  // end of record (repeat times)
    op_colon,  // end of the statement when no value is left
    op_P,      // kP: scale factor k (in w) for the real fields that follow
    op_group,  // left parenthesis of a group; `link` is its right parenthesis
    op_end_group,
    op_end,  // the final right parenthesis
};

inline bool fmt_is_data(fmt_op op) { return op <= fmt_op::op_L; }

// One descriptor, group bound or text of a format.
struct fmt_node {
    fmt_op op = fmt_op::op_end;
    int32_t repeat = 1;  // repeat count; groups: 0 for the unlimited group "*(...)"
    int32_t w = -1;      // width (-1 absent); X, T, TL, TR: their column count
    int32_t d = -1;      // digits after the point (I: minimum digits m), -1 absent
    int32_t e = -1;      // exponent digits, -1 absent
    int32_t link = 0;    // group: index of its end; end of group: index of its start
    int32_t text = 0;    // text: offset into format_program::texts
    int32_t len = 0;     // text: length
    int32_t at = 0;      // position in the format text, for messages
};

struct format_program {
    std::string source;           // the format text as given
    std::string texts;            // the quoted texts, undoubled, back to back
    std::vector<fmt_node> nodes;  // ends with op_end
    int32_t reversion = 0;        // node where the format starts again when values are left
    bool reversion_has_data = false;
};

// Stops the run with a message that shows the format and marks position `at` in it.
[[noreturn]] void format_fail(std::string_view source, int32_t at, std::string_view what);

// Field editors: each appends one field to `out`. Values that do not fit become asterisks.
void edit_int(std::string& out, int64_t v, int32_t w, int32_t m);
// `op` is one of F, E, ES, G; `single` tells a 4-byte real (G picks its form and G0 its digits
// by the kind). Returns false when the descriptor asks for zero significant digits (E and G
// with d = 0 for a finite value).
bool edit_real(std::string& out, double x, fmt_op op, int32_t w, int32_t d, int32_t e, bool single);
void edit_logical(std::string& out, bool v, int32_t w);
void edit_text(std::string& out, std::string_view s, int32_t w);

// Longest record the writer builds (as gfortran's default record length for its units).
constexpr std::size_t max_record_length = std::size_t{1} << 30;

// Repeat groups while a statement runs: each open group remembers where it starts and how many
// passes are still to come after the current one (-1 for an unlimited group).
struct format_group_stack {
    struct frame {
        int32_t begin;
        int32_t left;
    };
    std::vector<frame> frames;

    void open(std::size_t pc, int32_t repeat) {
        frames.push_back({static_cast<int32_t>(pc), repeat == 0 ? -1 : repeat - 1});
    }
    // At the group's closing parenthesis: jump back for another pass, or leave the group.
    void close(std::size_t& pc) {
        frame& f = frames.back();
        if (f.left != 0) {
            if (f.left > 0) --f.left;
            pc = static_cast<std::size_t>(f.begin);
        } else {
            frames.pop_back();
        }
    }
    void clear() { frames.clear(); }
};

}  // namespace quarnel
