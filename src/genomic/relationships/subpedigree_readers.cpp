// Sub-pedigree readers for metafounders and A22star.
#include "genomic/relationships/subpedigree_readers.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/stop.h"
#include "base/units.h"

namespace quarnel {

namespace {

// Builds the sub-pedigree of a list of animals straight from a pedigree file on an open unit. The
// records go into a zeroed parent table indexed by animal number, the largest parent code tells
// how many groups there are, and the table is then handed to the extraction. Bad records and a bad
// group count stop the run before subp is touched.
[[noreturn]] void invalid_record(const std::string& why, int unit) {
    console_line("ERROR: Invalid pedigree file");
    console_line("  " + why + " on line " + fmt_I(unit_line_number(unit), 0));
    stop(1);
}

}  // namespace

void read_pedigree_subp_mf(int unit, int32_t nanim, const Vec<int32_t>& list,
                           std::span<const double> F, sub_pedigree& subp, const Mat<double>* Gamma,
                           bool list_first) {
    // An animal without a record keeps the zero parents set here. The column is chosen by the
    // number read, so records may come in any order, and of two for one animal the later stands.
    Mat<int32_t> table(2, std::max(nanim, 0), 0);
    rewind_unit(unit);
    for (int32_t k = 1; k <= nanim; ++k) {
        int32_t a = 0, s = 0, d = 0;
        const int io = list_read(unit, {&a, &s, &d});
        if (io != iostat_ok) {
            console_line("ERROR: Invalid pedigree file");
            console_line("  record " + fmt_I(k, 0) + " of " + fmt_I(nanim, 0) +
                         " cannot be read as animal, sire and dam");
            stop(1);
        }
        if (a > nanim) invalid_record("animal " + fmt_I(a, 0) + " above " + fmt_I(nanim, 0), unit);
        // Such a record has no column to go to.
        if (a < 1) invalid_record("animal " + fmt_I(a, 0) + " below 1", unit);
        table(1, a) = s;
        table(2, a) = d;
    }
    int32_t e = 0;
    for (int32_t a = 1; a <= nanim; ++a) e = std::max({e, table(1, a), table(2, a)});
    const int64_t allowed = Gamma ? Gamma->rows() : 0;
    // With nanim = 100 and a Gamma of order 3, a largest code of 100 to 103 passes as 0 to 3
    // groups, while 99 and 104 stop.
    if (e - nanim < 0 || e - nanim > allowed) {
        console_line("ERROR: Invalid pedigree file: no UPG/MF or too many UPG/MF");
        stop(1);
    }
    free_sub_pedigree(subp);
    extract_sub_pedigree(list, table.ref(), F, subp, false, false, 0, list_first);
    // The table goes with this call.
    subp.ped = {};
}

void read_pedigree_subp_a22star(int unit, int32_t nanim, const Vec<int32_t>& list,
                                std::span<const double> F, sub_pedigree& subp,
                                const Mat<double>* Gamma, bool list_first) {
    read_pedigree_subp_mf(unit, nanim, list, F, subp, Gamma, list_first);
}

}  // namespace quarnel
