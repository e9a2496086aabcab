// Word-at-a-time checks and packing of one-character genotype codes.
#include "qctool/checks/genotype_digits.h"

#include <bit>
#include <cstring>

namespace quarnel {

namespace {

constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t zeros_text = 0x3030303030303030ull;  // eight "0"

// The pack32 code of each value 0..5 (and 6, 7, which the caller never passes).
constexpr uint32_t code_of_value[8] = {2, 3, 1, 0, 0, 0, 0, 0};

uint64_t load8(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}

// Eight checked codes as 16 bits, code k in bits 2k and 2k + 1.
uint32_t pack8(const char* p) {
    const uint64_t t = load8(p) ^ zeros_text;  // one value 0..5 a byte
    const uint64_t b1 = (t >> 1) & ones, b2 = (t >> 2) & ones;
    // low bit: the values 1 and 2; high bit: the values 0 and 1
    const uint64_t lo = (t ^ (t >> 1)) & ~b2 & ones;
    const uint64_t hi = ~(b1 | b2) & ones;
    uint64_t v = lo | (hi << 1);  // the code in the two low bits of each byte
    v = (v | (v >> 6)) & 0x000F000F000F000Full;
    v = (v | (v >> 12)) & 0x000000FF000000FFull;
    v = (v | (v >> 24)) & 0xFFFFull;
    return static_cast<uint32_t>(v);
}

}  // namespace

bool qc_all_codes_0_to_5(const char* p, std::size_t n) {
    uint64_t bad = 0;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const uint64_t t = load8(p + k) ^ zeros_text;
        // a byte is bad when it is not 0..7 after the xor, or when adding 2 reaches 8
        bad |= (t & 0xF8F8F8F8F8F8F8F8ull) | ((t + 2 * ones) & 0x0808080808080808ull);
    }
    for (; k < n; ++k) bad |= static_cast<unsigned char>(p[k] - '0') > 5u;
    return bad == 0;
}

void qc_pack_code_digits_32(const char* p, int32_t n, int32_t* column) {
    const int32_t full = n > 0 ? n / 16 : 0;
    for (int32_t w = 0; w < full; ++w) {
        const char* q = p + 16 * static_cast<std::ptrdiff_t>(w);
        column[w] = static_cast<int32_t>(pack8(q) | (pack8(q + 8) << 16));
    }
    if (n > 0 && n % 16 == 0) return;
    uint32_t last = 0;
    for (int32_t k = full * 16; k < n; ++k) {
        last |= code_of_value[static_cast<unsigned char>(p[k] - '0') & 7u] << (2 * (k % 16));
    }
    column[full] = static_cast<int32_t>(last);
}

}  // namespace quarnel
