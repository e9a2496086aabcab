// Factor image of the sparse core: copies of the record and of the persistent partition, with
// every size checked against the destination before anything is overwritten.
#include "sparsepack/tornix_image.h"

#include <array>

#include "base/units.h"
#include "sparsepack/tornix_vectors.h"

namespace quarnel {

namespace {

// (first position, length) of each array of the partition, in image order.
std::array<std::pair<int64_t, int64_t>, 7> image_arrays(const tornix_layout& L) {
    const int64_t n = L.n;
    return {{{L.perm, n},
             {L.iperm, n},
             {L.lcol_start, n + 1},
             {L.lsub_start, n + 1},
             {L.lsub, L.maxsub},
             {L.dval, 2 * n},
             {L.lval, 2 * L.maxlnz}}};
}

tornix_layout layout_of(int32_t n, const tornix_record& r) {
    return tornix_compute_layout(n, r.get_int(slot_nza), r.get_int(slot_maxsub),
                                 r.get_int(slot_maxlnz));
}

// Checks that the partition described by `r` can be addressed and fits `room` integers
// (the work vector's length, and any second vector's length).
int32_t check_room(int32_t code, const tornix_layout& L, int64_t need,
                   std::initializer_list<int64_t> rooms) {
    if (L.maxsub < 0 || L.maxlnz < 0) return tornix_image_unreadable;
    int32_t status = tornix_check_partition(code, L);
    if (status == 0) status = tornix_check_positions(code, {L.scratch, need});
    if (status != 0) return status;
    for (int64_t room : rooms) {
        if (room < need) return 100 * code + 1;
    }
    return 0;
}

void copy_arrays(const tornix_layout& L, const int32_t* from, int32_t* to) {
    for (auto [pos, len] : image_arrays(L)) COPY_INTS_AT(len, from, to, pos, pos);
}

}  // namespace

int32_t tornix_save_image(int32_t code, int32_t n, const tornix_record& record, const int32_t* work,
                          int32_t maxis, uint64_t* saved, int32_t* aux, int64_t aux_len) {
    const tornix_layout L = layout_of(n, record);
    const int64_t need = tornix_image_need(L);
    const int32_t status = check_room(code, L, need, {maxis, aux_len + 5});
    if (status != 0) return status;
    COPY_WORDS(tornix_record::slots, record.words.data(), saved);
    copy_arrays(L, work, aux);
    return 0;
}

int32_t tornix_restore_image(int32_t code, int32_t n, tornix_record& record, int32_t* work,
                             int32_t maxis, const uint64_t* saved, const int32_t* aux,
                             int64_t aux_len) {
    tornix_record incoming;
    COPY_WORDS(tornix_record::slots, saved, incoming.words.data());
    const tornix_layout L = layout_of(n, incoming);
    const int32_t status = check_room(code, L, L.scratch, {maxis, aux_len + 1});
    if (status != 0) return status;
    record = incoming;
    copy_arrays(L, aux, work);
    return 0;
}

void tornix_write_image(int32_t n, const tornix_record& record, const int32_t* work, int unit) {
    WRITE_WORDS(tornix_record::slots, record.words.data(), unit);
    const tornix_layout L = layout_of(n, record);
    for (auto [pos, len] : image_arrays(L)) WRITE_INTS(len, work + (pos - 1), unit);
}

int32_t tornix_read_image(int32_t code, int32_t n, tornix_record& record, int32_t* work,
                          int32_t maxis, int unit) {
    tornix_record incoming;
    if (READ_WORDS(tornix_record::slots, incoming.words.data(), unit) != iostat_ok) {
        return tornix_image_unreadable;
    }
    const tornix_layout L = layout_of(n, incoming);
    const int32_t status = check_room(code, L, L.scratch, {maxis});
    if (status != 0) return status;
    // Every array value is one record of 4 + 4 + 4 bytes; the file must hold them all.
    int64_t values = 0;
    for (auto [pos, len] : image_arrays(L)) values += len;
    if (unit_file_size(unit) - unit_tell(unit) < 12 * values) return tornix_image_unreadable;
    for (auto [pos, len] : image_arrays(L)) {
        if (READ_INTS(len, work + (pos - 1), unit) != iostat_ok) return tornix_image_unreadable;
    }
    record = incoming;
    return 0;
}

}  // namespace quarnel
