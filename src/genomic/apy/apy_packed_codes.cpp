// Packed genotype columns of the APY module over the shared packing kernel, and the centring
// decoders that turn one packed column into a centred, scaled real column.
#include "genomic/apy/apy_packed_codes.h"

#include <string>

#include "base/console.h"
#include "genotypes/kernels/packed_column.h"

namespace quarnel {

namespace {

// Value of each code before centring: 00 missing reads 0, 01 two copies, 10 none, 11 one.
constexpr std::array<double, 4> centring_values = {0.0, 2.0, 0.0, 1.0};
// Indexed by the same codes as centring_values, but 00 reads 5, so a missing genotype stays
// distinguishable from genotype 0. This table is for values handed back uncentred; a 5 fed into
// the centring would count as a real genotype.
constexpr std::array<double, 4> real_values = {5.0, 2.0, 0.0, 1.0};

// A contiguous vector behind the same 1-based call as strided_ref, so that one kernel body
// serves the unit-stride path (which the compiler unrolls) and the general one.
template <class T>
struct unit_ref {
    // Address of entry 1, hence the i - 1 in the call below. No stride is kept, so the caller must
    // have checked that it is 1.
    T* p;
    T& operator()(int64_t i) const { return p[i - 1]; }
};

// z(j) := (d(code_j) - c(j)) f(code_j) [times w(j)], s := sum in marker order. Full words are
// taken 16 (32) codes at a time, the last word only for its entries.
template <bool Weighted, class U, class P, class C, class Wt, class Z>
double centred_columns(int32_t n, P packed, const code_factors& f, C c, Wt w, Z z) {
    // Two bits per code make four codes per byte: 16 for a 4-byte word, 32 for an 8-byte word.
    constexpr int32_t K = int32_t(4 * sizeof(U));
    double s = 0.0;
    // Must come before the word count: for n = 0 the truncating division would give nw = 1, and a
    // word would be read.
    if (n <= 0) return s;
    // Rounds up to whole words: with K = 16, n = 32 gives 31/16 + 1 = 2 and n = 35 gives 3.
    const int64_t nw = (int64_t(n) - 1) / K + 1;
    auto one = [&](int64_t j, uint32_t code) {
        // For code 00 this is (0 - c(j)) f[0], so a missing genotype ends at zero only when f[0]
        // is 0, as missing_code_factors sets it.
        const double v = (centring_values[code] - c(j)) * f[code];
        // Resolved at compile time, so the unweighted form does not touch w. The unweighted
        // entries rely on this when they pass c in its place.
        if constexpr (Weighted) {
            const double wj = w(j);
            z(j) = wj * v;
            s += wj * (wj * (v * v));
        } else {
            z(j) = v;
            s += v * v;
        }
    };
    // Stops before word nw even when that word is full, so the inner loop can run through all K
    // slots without testing against n.
    for (int64_t k = 1; k < nw; ++k) {
        const U word = packed(k);
        // Markers held by the words before word k: for K = 16 and k = 3, j0 = 32 and the slots are
        // markers 33 to 48.
        const int64_t j0 = (k - 1) * K;
        for (int32_t t = 0; t < K; ++t) one(j0 + t + 1, uint32_t(word >> (2 * t)) & 3u);
    }
    // Shifting this copy brings the next code into the two low bits. With n = 35 and K = 16 the
    // loop starts at marker 33 and takes three codes; the 13 spare slots are not decoded.
    U word = packed(nw);
    for (int64_t j = (nw - 1) * K + 1; j <= n; ++j, word >>= 2) one(j, uint32_t(word) & 3u);
    return s;
}

// Chooses the view type for the shared body; both branches do the same operations in the same
// marker order. s is assigned, not added to, so the caller's old value is lost.
template <bool Weighted, class U>
void centred(strided_ref<const U> packed, int32_t n, const code_factors& f,
             strided_ref<const double> c, strided_ref<const double> w, strided_ref<double> z,
             double& s) {
    // A single stride other than 1 sends the call to the general branch. The weight stride is
    // tested only for weighted calls, where w is read.
    if (packed.stride == 1 && c.stride == 1 && z.stride == 1 && (!Weighted || w.stride == 1)) {
        s = centred_columns<Weighted, U>(n, unit_ref<const U>{packed.p}, f,
                                         unit_ref<const double>{c.p}, unit_ref<const double>{w.p},
                                         unit_ref<double>{z.p});
    } else {
        s = centred_columns<Weighted, U>(n, packed, f, c, w, z);
    }
}

}  // namespace

void encode_packed_genotypes32(strided_ref<uint32_t> packed, int32_t,
                               strided_ref<const int32_t> genotypes, int32_t n) {
    // The encoders share builtin_codes and the integer decoders builtin_values. centring_values,
    // real_values and the digits in print_packed_genotypes32 restate the same code order by hand,
    // so a change of coding must reach all of them.
    packed::pack_codes(n, genotypes, packed, packed::builtin_codes);
}
void encode_packed_genotypes32_i1(strided_ref<uint32_t> packed, int32_t,
                                  strided_ref<const int8_t> genotypes, int32_t n) {
    packed::pack_codes(n, genotypes, packed, packed::builtin_codes);
}
void encode_packed_genotypes64(strided_ref<uint64_t> packed, int32_t,
                               strided_ref<const int32_t> genotypes, int32_t n) {
    packed::pack_codes(n, genotypes, packed, packed::builtin_codes);
}
void encode_packed_genotypes64_i1(strided_ref<uint64_t> packed, int32_t,
                                  strided_ref<const int8_t> genotypes, int32_t n) {
    packed::pack_codes(n, genotypes, packed, packed::builtin_codes);
}

void decode_packed_genotypes32(strided_ref<const uint32_t> packed, int32_t,
                               strided_ref<int32_t> out, int32_t n) {
    packed::unpack_codes(n, packed, out, packed::builtin_values);
}
void decode_packed_genotypes64(strided_ref<const uint64_t> packed, int32_t,
                               strided_ref<int32_t> out, int32_t n) {
    packed::unpack_codes(n, packed, out, packed::builtin_values);
}
void decode_packed_genotypes64_i1(strided_ref<const uint64_t> packed, int32_t,
                                  strided_ref<int8_t> out, int32_t n) {
    packed::unpack_codes(n, packed, out, packed::builtin_values);
}
void decode_packed_genotypes32_i1(strided_ref<const uint32_t> packed, int32_t,
                                  strided_ref<int8_t> out, int32_t n) {
    packed::unpack_codes(n, packed, out, packed::builtin_values);
}
void decode_packed_genotypes32_r8(strided_ref<const uint32_t> packed, int32_t words,
                                  strided_ref<double> out, int32_t n) {
    // Visiting `words` words and stopping at entry n is decoding min(n, 16 words) entries.
    if (words <= 0) return;
    // With words = 2 and n = 40 this is 32, and entries 33 to 40 of out keep their old values. The
    // product is formed in 64 bits, and the minimum with n makes the narrowing below lossless.
    const int64_t m = std::min<int64_t>(n, int64_t(words) * 16);
    packed::unpack_codes(static_cast<int32_t>(m), packed, out, real_values);
}

code_factors missing_code_factors(double w) { return {0.0, w, w, w}; }

int32_t packed_words32(int32_t n) { return (n - 1) / 16 + 1; }

void decode_centred_genotypes32(strided_ref<const uint32_t> packed, int32_t, int32_t n,
                                const code_factors& f, strided_ref<const double> c,
                                strided_ref<double> z, double& s) {
    centred<false>(packed, n, f, c, c, z, s);
}
void decode_centred_weighted_genotypes32(strided_ref<const uint32_t> packed, int32_t, int32_t n,
                                         const code_factors& f, strided_ref<const double> c,
                                         strided_ref<const double> w, strided_ref<double> z,
                                         double& s) {
    centred<true>(packed, n, f, c, w, z, s);
}
void decode_centred_genotypes64(strided_ref<const uint64_t> packed, int32_t, int32_t n,
                                const code_factors& f, strided_ref<const double> c,
                                strided_ref<double> z, double& s) {
    centred<false>(packed, n, f, c, c, z, s);
}
void decode_centred_weighted_genotypes64(strided_ref<const uint64_t> packed, int32_t, int32_t n,
                                         const code_factors& f, strided_ref<const double> c,
                                         strided_ref<const double> w, strided_ref<double> z,
                                         double& s) {
    centred<true>(packed, n, f, c, w, z, s);
}

void print_packed_genotypes32(strided_ref<const uint32_t> packed, int32_t n) {
    std::string line(" ");
    if (n > 0) {
        // Sized before decoding, because unpack_codes writes through a view of this buffer. The
        // test on n keeps a negative count from turning into a huge unsigned size.
        std::string digits(static_cast<std::size_t>(n), '5');
        packed::unpack_codes(n, packed, strided_ref<char>(digits.data()),
                             std::array<char, 4>{'5', '2', '0', '1'});
        line += digits;
    }
    console_line(line);
}

void centred_genotype_table(int32_t n, strided_ref<const double> p, strided_ref<double> table) {
    for (int64_t j = 1; j <= n; ++j) {
        const double pj = p(j);
        // j is 64-bit, so the offset does not overflow for large n. Marker 3 has r = 8 and fills
        // entries 9 to 12.
        const int64_t r = 4 * (j - 1);
        // For p(j) = 0.25 the four entries are -0.5, 0.5, 1.5 and 0. The zero places a missing
        // genotype at the marker's mean.
        table(r + 1) = -pj - pj;
        table(r + 2) = (1.0 - pj) - pj;
        table(r + 3) = (2.0 - pj) - pj;
        table(r + 4) = 0.0;
    }
}

}  // namespace quarnel
