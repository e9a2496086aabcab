// Word-at-a-time work on the one-character genotype codes of a marker line: the check that every
// character is a code "0" to "5", and the packing of checked codes into pack32 words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

// True when each of the n characters at p is one of "0" to "5". cost: n / 8 word operations.
bool qc_all_codes_0_to_5(const char* p, std::size_t n);

// column[0 .. (n-1)/16] := the n codes at p (each "0" to "5", checked by the caller) packed 16 a
// word as pack_genotypes_32 packs them (0 as 10, 1 as 11, 2 as 01, 3 to 5 missing 00), entry k in
// slot k mod 16; spare slots of the last word 00; n <= 0 writes one zero word.
// cost: about two word operations per code. workspace: none.
void qc_pack_code_digits_32(const char* p, int32_t n, int32_t* column);

}  // namespace quarnel
