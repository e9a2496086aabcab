// Fuzzes the readers of the data and pedigree files: arbitrary bytes become a data file read
// record by record, and a pedigree file of one of the pedigree types read into a small model
// (identifiers 0..20), with its line, identifier and loop checks. A normal end or a clean stop
// is all that may happen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "fuzz_support.h"
#include "model/data_lines.h"
#include "model/model.h"
#include "model/record_design.h"
#include "model/structures.h"
#include "sparse/hashm.h"

namespace {

using namespace quarnel;

constexpr int32_t levels = 20;
constexpr int32_t pedigree_types[] = {rt_add_animal, rt_add_sire, rt_add_an_upg, rt_add_an_upgi,
                                      rt_par_domin};

void run_data(std::string_view bytes, int32_t reclen) {
    const std::string file = fuzz::write_file("data.txt", bytes);
    open_unit(50, file);
    record_values r;
    r.record.assign(reclen, 0.0f);
    try {
        int32_t records = 0;
        while (read_data_record(50, "data.txt", r) && records < 100000) ++records;
    } catch (const stop_error& e) {
        if (e.status != 1) std::abort();
    }
    close_unit(50);
}

void run_pedigree(std::string_view bytes, int32_t code) {
    model_description m;
    allocate_model_arrays(m, 2, 1);
    m.pos_obs(1) = 1;
    m.pos_obs(2) = 2;
    m.pos_eff(1, 1) = m.pos_eff(1, 2) = 3;
    m.nlev(1) = levels;
    m.effect_type(1) = 0;
    m.random_type(1) = code;
    m.group_size(1) = 1;
    m.G(1)(1, 1) = m.G(1)(2, 2) = 1.0;
    m.random_file(1) = fit(fuzz::write_file("pedigree.txt", bytes), file_name_length);
    open_unit(51, trim(m.random_file(1)));
    const Vec<int32_t> offsets = level_offsets(m);
    sparse_hashm lhs;
    INIT_SPARSE_HASHM(lhs, 2 * levels, 1000);
    try {
        if (code == rt_par_domin) {
            add_dominance_pedigree(m, 1, 51, offsets, lhs);
        } else {
            add_additive_pedigree(m, code, 1, 51, offsets, lhs);
        }
    } catch (const stop_error& e) {
        if (e.status != 1) std::abort();
    }
    close_unit(51);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The first byte picks the record length and the pedigree type; the rest is the two files.
    const uint8_t shape = size > 0 ? data[0] : 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + (size > 0),
                                 size > 0 ? size - 1 : 0);
    const auto parts = fuzz::split_parts(bytes, 2);
    reset_units();
    console_capture quiet;
    run_data(parts[0], 1 + shape % 8);
    run_pedigree(parts[1], pedigree_types[(shape >> 3) % 5]);
    return 0;
}
