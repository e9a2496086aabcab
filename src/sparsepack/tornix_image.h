// Save and restore of a factorisation of the sparse core: the 50 slots of the state record and
// the persistent partition of the work vector, in memory or as one-value records on a unit.
#pragma once

#include <cstdint>

#include "sparsepack/tornix_core.h"

namespace quarnel {

// The image is the record's 50 slots followed by perm (n), iperm (n), lcol_start (n+1),
// lsub_start (n+1), lsub (maxsub), dval (2n integers) and lval (2 maxlnz integers), the
// positions following from n and the slots maxsub and maxlnz.

// Status of an image that cannot be read back (a short or malformed file, negative sizes).
constexpr int32_t tornix_image_unreadable = -2;

// In memory: the slots into `saved` (50 words) and the arrays into `aux` at their positions in
// the work vector. Needs maxis >= pW + 4 and aux_len >= pW - 1; otherwise status 100*code+1
// and nothing is copied (slot 3 unchanged). 10*code+1 when the positions pass 2^31-1.
int32_t tornix_save_image(int32_t code, int32_t n, const tornix_record& record, const int32_t* work,
                          int32_t maxis, uint64_t* saved, int32_t* aux, int64_t aux_len);
// Restores from `saved` and `aux`; the sizes carried by the saved slots are checked against
// maxis and aux_len before anything is copied (100*code+1, or 10*code+1 past 2^31-1); on a
// failure the record and the work vector are unchanged.
int32_t tornix_restore_image(int32_t code, int32_t n, tornix_record& record, int32_t* work,
                             int32_t maxis, const uint64_t* saved, const int32_t* aux,
                             int64_t aux_len);

// On an unformatted sequential unit the caller has opened: WRITE_WORDS of the slots, then
// WRITE_INTS of each array.
void tornix_write_image(int32_t n, const tornix_record& record, const int32_t* work, int unit);
// Reads an image back: the slots first, then, when the work vector holds the partition they
// describe (100*code+1 otherwise; 10*code+1 past 2^31-1) and the unit holds all the records
// (tornix_image_unreadable otherwise), the arrays. Record and work vector change only on success
// (a malformed array record found while reading leaves the work vector partly overwritten).
int32_t tornix_read_image(int32_t code, int32_t n, tornix_record& record, int32_t* work,
                          int32_t maxis, int unit);

}  // namespace quarnel
