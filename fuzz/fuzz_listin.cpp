// Fuzzes the free-format reader and the binary record reader: arbitrary bytes become a file read
// with mixed targets, as one text read internally, and as a record file. Nothing may crash,
// stop or read out of bounds, and every status must be one the readers document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/listin.h"
#include "base/records.h"
#include "base/units.h"
#include "fuzz_support.h"

namespace {

using namespace quarnel;

void check(int status) {
    if (status != iostat_ok && status != iostat_end && status != iostat_bad_value &&
        status != iostat_short_record && status != iostat_corrupt_file) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The first byte picks the shapes of the reads; the rest is the file.
    const uint8_t shape = size > 0 ? data[0] : 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + (size > 0),
                                 size > 0 ? size - 1 : 0);
    reset_units();
    reset_records();
    const std::string file = fuzz::write_file("listin.txt", bytes);

    int32_t i = 0;
    int64_t l = 0;
    float f = 0;
    double d = 0;
    std::string s;
    std::vector<float> fa(1 + shape % 13);
    std::vector<int64_t> la(1 + shape % 5);

    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    open_unit(50, file, opt);
    for (int round = 0; round < 6; ++round) {
        int st;
        switch ((shape >> (round % 4)) % 5) {
            case 0:
                st = list_read(50, {&s, &i, &f, &d, &l});
                break;
            case 1:
                st = list_read_array(50, fa.data(), static_cast<int64_t>(fa.size()));
                break;
            case 2:
                st = list_read_array(50, la.data(), static_cast<int64_t>(la.size()));
                break;
            case 3:
                st = list_read(50, {&d, &d, &s});
                break;
            default:
                st = list_read(50, {});
                break;
        }
        check(st);
        if (st == iostat_end) break;
    }
    close_unit(50);

    check(list_read_text(bytes, {&i, &s, &f, &l, &d, &s}));
    list_parse_real(bytes, d);
    list_parse_real(bytes, f);
    list_parse_int(bytes, l);

    opt.form = file_form::unformatted;
    open_unit(51, file, opt);
    std::vector<char> rec;
    for (int round = 0; round < 8; ++round) {
        const int st = (shape + round) % 3 == 0   ? read_record(51, rec)
                       : (shape + round) % 3 == 1 ? read_record(51, {i, d, record_slot(&f, 1)})
                                                  : skip_record(51);
        check(st);
        if (st != iostat_ok && st != iostat_short_record) break;
    }
    close_unit(51);
    return 0;
}
