// Matrix text files: free-form reads through the one list-directed reader, one read per value
// or pair, on a unit found by the diagnostics' free-unit search.
#include "sparse/diagnostics/matrix_text.h"

#include "base/listin.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {

bool read_header(int unit, int32_t& n, int32_t& nnz) {
    int32_t third = 0;
    return list_read(unit, {&n, &nnz, &third}) == iostat_ok;
}

}  // namespace

void kelpo_read_ija_text_size(std::string_view file_name, int32_t& n, int32_t& nnz,
                              int32_t& status) {
    n = 0;
    nnz = 0;
    const int unit = kelpo_open_for_reading(strip(file_name), status);
    if (unit < 0) return;
    if (!read_header(unit, n, nnz)) {
        n = 0;
        nnz = 0;
        close_unit(unit);
        return;
    }
    status = 0;
    close_unit(unit);
}

void kelpo_read_ija_text(std::string_view file_name, Vec<int32_t>& ia, Vec<int32_t>& ja,
                         Vec<double>& a, int32_t* done, Vec<double>& b, int32_t& status) {
    if (done) *done = 0;
    const int unit = kelpo_open_for_reading(strip(file_name), status);
    if (unit < 0) return;
    auto fail = [&](int32_t s) {
        status = s;
        close_unit(unit);
    };
    int32_t n = 0;
    int32_t nnz = 0;
    if (!read_header(unit, n, nnz)) return fail(-3);
    // The header's sizes come from the file: they must fit the caller's arrays.
    if (n < 0 || nnz < 0 || int64_t{n} + 1 > ia.size() || nnz > ja.size() || nnz > a.size() ||
        n > b.size())
        return fail(-5);
    for (int32_t i = 1; i <= n + 1; ++i)
        if (list_read(unit, {&ia(i)}) != iostat_ok) return fail(-4);
    for (int32_t k = 1; k <= nnz; ++k)
        if (list_read(unit, {&ja(k), &a(k)}) != iostat_ok) return fail(-4);
    for (int32_t i = 1; i <= n; ++i)
        if (list_read(unit, {&b(i)}) != iostat_ok) return fail(-4);
    close_unit(unit);
    if (done) *done = 1;
    status = 0;
}

}  // namespace quarnel
