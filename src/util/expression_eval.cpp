// Expression evaluation: one pass of the postfix stack machine over the code of a compiled
// record or of the module state, plain or with domain and range guards.
#include <cmath>
#include <cstdint>
#include <limits>

#include "util/expression.h"

namespace quarnel {

namespace {

// Runs postfix code on a small stack of doubles: constants and variables are pushed, operators
// fold the top two values, functions replace the top one, and the value left at the bottom is the
// result. One template holds the loop for both modes; the guarded form tests each operation before
// it runs and its result afterwards, and gives up with guard_flag_value. The three entry points
// differ in where code, constants and work stack come from: a record, or the shared
// expression_state, which must hold a parsed expression by then. The stack is scratch space,
// overwritten by each evaluation.
constexpr double pi_double = 3.141592653589793;

// Conversion to a 4-byte integer as the processor does it: out of range or NaN gives the
// smallest integer.
double to_int32(double x) {
    // Written as a negated range test so that NaN, which fails both comparisons, also lands here.
    // The cast below is defined only for values inside the range.
    if (!(x >= -2147483648.0 && x < 2147483648.0)) return -2147483648.0;
    return static_cast<double>(static_cast<int32_t>(x));
}

// Replaces the top of the stack for every one-argument code. A code without a case returns its
// argument unchanged.
double apply_function(int32_t c, double x) {
    switch (c) {
        case xc_sin:
            return std::sin(x);
        case xc_cos:
            return std::cos(x);
        case xc_tan:
            return std::tan(x);
        case xc_asin:
            return std::asin(x);
        case xc_acos:
            return std::acos(x);
        case xc_atan:
            return std::atan(x);
        case xc_sinh:
            return std::sinh(x);
        case xc_cosh:
            return std::cosh(x);
        case xc_tanh:
            return std::tanh(x);
        // The degree functions multiply by 180/pi: kept as the formulas in use expect it.
        case xc_sind:
            return std::sin(x * 180.0 / pi_double);
        case xc_cosd:
            return std::cos(x * 180.0 / pi_double);
        case xc_tand:
            return std::tan(x * 180.0 / pi_double);
        case xc_log:
            return std::log(x);
        case xc_log10:
            return std::log10(x);
        case xc_nint:
            // Adding half away from zero and then cutting the fraction rounds halves outward: 2.5
            // becomes 3.0 and cuts to 3, -2.5 becomes -3.0 and gives -3. The result is bound to
            // the 4-byte range, so 3e9 gives -2147483648, while xc_anint below keeps 3e9.
            return to_int32(x >= 0.0 ? x + 0.5 : x - 0.5);
        case xc_anint:
            return std::round(x);
        case xc_aint:
            return std::trunc(x);
        case xc_exp:
            return std::exp(x);
        case xc_sqrt:
            return std::sqrt(x);
        case xc_abs:
            return std::fabs(x);
        case xc_floor:
            // Rounds towards minus infinity, so -1.2 gives -2, then applies the 4-byte range.
            return to_int32(std::floor(x));
        default:
            return x;
    }
}

// Single-precision limits widened to double.
constexpr double tiny_divisor = 1.0000000031710769e-30;
// Serves twice: as the smallest argument refused by the logarithms, and as the shift that keeps
// the power test from taking the logarithm of zero.
constexpr double log_offset = 1.0000000036274937e-15;

// True when the operation `c` on the top values must not run.
bool guard_trips(int32_t c, const double* st, int sp) {
    // The first code runs on an empty stack, where there is no top to read; a push ignores x
    // anyway.
    const double x = sp >= 1 ? st[sp] : 0.0;
    switch (c) {
        case xc_divide:
            return std::fabs(x) < tiny_divisor;
        case xc_power: {
            const double base = st[sp - 1];
            // A negative base needs a whole exponent. to_int32 also makes exponents beyond the
            // 4-byte range fail the comparison, and NaN differs from everything, so both trip.
            if (base < 0.0 && x != to_int32(x)) return true;
            // Estimates the logarithm of the result before computing it. With base 10, exponent 28
            // gives about 64.5 and runs, exponent 29 gives about 66.8 and trips. With base 0,
            // exponent -2 gives about 69 and trips; exponent -1 gives about 34.5 and passes here,
            // but its infinite result is caught by the size test after the operation.
            return x * std::log(std::fabs(base + log_offset)) > 65.0;
        }
        case xc_tan: {
            const double a = std::fabs(x);
            // Windows of about 0.000175 on each side of pi/2 and 3 pi/2, where the tangent grows
            // without bound; fabs covers the negative poles too.
            return (a > 1.5706219673156738 && a < 1.5709710121154785) ||
                   (a > 4.712214946746826 && a < 4.712563991546631);
        }
        case xc_asin:
        case xc_acos:
            return std::fabs(x) > 1.0;
        case xc_atan:
            return std::fabs(x) > 1e10;
        case xc_sinh:
        case xc_cosh:
            return x > 60.0;
        case xc_log:
        case xc_log10:
            return x <= log_offset;
        case xc_exp:
            return x > 55.0;
        case xc_sqrt:
            return x < 0.0;
        default:
            return false;
    }
}

// The stack machine. st is 0-based storage for the 1-based stack (st[sp] is the top).
template <bool guarded>
double run_code(const int32_t* code, int32_t length, const double* constants, double* stack,
                strided_ref<const double> values) {
    double* st = stack - 1;
    // Zero means empty. Pushes raise sp before storing, so the first value goes to st[1]. Depth is
    // not tested here: the work stack must be as deep as the code needs.
    int sp = 0;
    // Constants carry no index in the code. The n-th xc_push_constant takes the n-th constant, so
    // both arrays must keep the same order.
    int next_constant = 0;
    for (int32_t pc = 0; pc < length; ++pc) {
        const int32_t c = code[pc];
        if constexpr (guarded) {
            if (guard_trips(c, st, sp)) return guard_flag_value;
        }
        // The branches rely on the numbering of the codes: the binary operators form one block
        // from xc_add to xc_power, the functions end at xc_floor, and larger codes are variables.
        if (c == xc_push_constant) {
            st[++sp] = constants[next_constant++];
        } else if (c == xc_negate) {
            st[sp] = -st[sp];
        } else if (c >= xc_add && c <= xc_power) {
            // The right operand was pushed last and is on top. For 10 - 3 * 2 the stack goes 10,
            // 3, 2, then 10, 6, then 4.
            const double l = st[sp - 1], r = st[sp];
            double v = 0.0;
            switch (c) {
                case xc_add:
                    v = l + r;
                    break;
                case xc_subtract:
                    v = l - r;
                    break;
                case xc_multiply:
                    v = l * r;
                    break;
                case xc_divide:
                    v = l / r;
                    break;
                default:
                    v = std::pow(l, r);
                    break;
            }
            st[--sp] = v;
        } else if (c <= xc_floor) {
            st[sp] = apply_function(c, st[sp]);
        } else {
            // The code itself carries the variable number: xc_first_variable reads values(1), the
            // next code values(2).
            st[++sp] = values(c - xc_first_variable + 1);
        }
        if constexpr (guarded) {
            // Catches large results that passed the test on the operands, such as a product of two
            // big values. Leaving early needs no cleanup, since the next run starts again from an
            // empty stack.
            if (std::fabs(st[sp]) > 1e60) return guard_flag_value;
        }
    }
    return st[1];
}

}  // namespace

// Works in the record's own stack, which is why the record is not const; two evaluations of one
// record must not overlap.
double evaluate_compiled(strided_ref<const double> values, compiled_expression& record) {
    return run_code<false>(record.code.data(), record.code_length, record.constants.data(),
                           record.work_stack.data(), values);
}

double evaluate_parsed(strided_ref<const double> values) {
    auto& s = expression_state;
    return run_code<false>(s.code.data(), s.code_length, s.constants.data(), s.work_stack.data(),
                           values);
}

double evaluate_parsed_guarded(strided_ref<const double> values) {
    auto& s = expression_state;
    return run_code<true>(s.code.data(), s.code_length, s.constants.data(), s.work_stack.data(),
                          values);
}

}  // namespace quarnel
