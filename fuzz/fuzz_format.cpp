// libFuzzer target for run-time formats: arbitrary format texts applied to arbitrary values
// and records. A stop (a malformed format, a value that does not suit) is an accepted end;
// a crash, a leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/stop.h"

namespace {

using namespace quarnel;

// Keeps each run small: repeat counts, widths and nested groups multiply the work, and the
// interpreter faithfully writes whatever the format asks for.
bool small_enough(std::string_view f) {
    int run = 0, opens = 0;
    for (char c : f) {
        if (c == ' ') continue;  // blanks do not end a number in a format
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > 2) return false;
        if (c == '(') ++opens;
    }
    return opens <= 3;
}

struct byte_reader {
    const uint8_t* p;
    std::size_t n;
    template <class T>
    T take() {
        T v{};
        const std::size_t k = n < sizeof(T) ? n : sizeof(T);
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
    bool empty() const { return n == 0; }
};

fmt_list make_items(byte_reader& in) {
    fmt_list items;
    for (int i = 0; i < 24 && !in.empty(); ++i) {
        switch (in.take<uint8_t>() % 6) {
            case 0:
                items << in.take<int32_t>();
                break;
            case 1:
                items << in.take<int64_t>();
                break;
            case 2:
                items << in.take<float>();
                break;
            case 3:
                items << in.take<double>();
                break;
            case 4:
                items << static_cast<bool>(in.take<uint8_t>() & 1);
                break;
            default: {
                const std::size_t len = in.take<uint8_t>() % 12;
                std::string s;
                for (std::size_t k = 0; k < len && !in.empty(); ++k) s.push_back(in.take<char>());
                items << s;
            }
        }
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = all.find('\n');
    const std::string_view format = all.substr(0, cut);
    const std::string_view rest =
        cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    if (!small_enough(format)) return 0;

    console_capture quiet;
    std::shared_ptr<const format_program> program;
    try {
        program = compile_format(format);
    } catch (const stop_error&) {
        return 0;
    }

    // Output: the rest of the input as typed values.
    byte_reader in{reinterpret_cast<const uint8_t*>(rest.data()), rest.size()};
    try {
        const auto lines = format_lines(*program, make_items(in));
        if (lines.empty()) __builtin_trap();  // the line under way is always written
    } catch (const stop_error&) {
    }

    // Input: the rest of the input as one record, read into targets of every kind.
    int32_t i4[4] = {};
    int64_t i8[4] = {};
    float r4[4] = {};
    double r8[4] = {};
    std::string a[4];
    std::vector<fmt_target> targets;
    for (std::size_t k = 0; k < 16; ++k) {
        const unsigned pick = k < rest.size() ? static_cast<unsigned char>(rest[k]) % 5 : 3;
        switch (pick) {
            case 0:
                targets.emplace_back(&i4[k % 4]);
                break;
            case 1:
                targets.emplace_back(&i8[k % 4]);
                break;
            case 2:
                targets.emplace_back(&r4[k % 4]);
                break;
            case 3:
                targets.emplace_back(&r8[k % 4]);
                break;
            default:
                targets.emplace_back(&a[k % 4]);
                break;
        }
    }
    try {
        const int st = read_format_text(rest, *program, targets);
        if (st < -1) __builtin_trap();
    } catch (const stop_error&) {
    }

    // Single fields.
    double x = 0;
    int64_t k = 0;
    (void)read_F_field(rest, static_cast<int>(size % 7), x);
    (void)read_I_field(rest, k);
    return 0;
}
