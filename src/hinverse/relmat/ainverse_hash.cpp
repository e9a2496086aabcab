// Henderson's rules for the seven pedigree models over a pedigree file, in a hash matrix.
#include "hinverse/relmat/ainverse_hash.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/console.h"
#include "base/files.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "hinverse/relmat/hinverse_module.h"
#include "model/utilities.h"
#include "qctool/checks/qc_pedigree_load.h"
#include "sparse/sort_utils.h"

namespace quarnel {

namespace {

// The fixed coefficients are 4-byte constants widened, as the models have always used them.
constexpr double f43 = double{4.0f / 3.0f};
// Inverse of 1 - w_s^2 - w_d^2 with the add_sire weights -0.5 and -0.25: both parents known leave
// 1 - 1/4 - 1/16 = 11/16, hence 16/11, and the second parent alone leaves 15/16, hence 16/15. The
// first parent alone leaves 3/4, which is f43.
constexpr double f1611 = double{16.0f / 11.0f};
constexpr double f1615 = double{16.0f / 15.0f};

// Per-model constants, settled once before the first line is read. w lines up with the line's
// animal, parent 1 and parent 2; the defaults serve add_animal and add_an_meta unchanged, and the
// other models override what differs.
struct model_rule {
    int values = 3;  // integers read per line
    std::array<double, 3> w{1.0, -0.5, -0.5};
};

// Must list the same codes as the first switch of add_pedigree_contributions: a code accepted here
// but absent there would end the run through stop(1) instead of returning status 3.
bool known_model(int32_t code) {
    switch (code) {
        case add_animal:
        case add_an_upg:
        case add_an_upgi:
        case add_sire:
        case add_an_bees:
        case add_an_bees_inb:
        case add_an_meta:
            return true;
        default:
            return false;
    }
}

void elapsed_line(double seconds) {
    console_line(" elapsed time = " + fmt_F(seconds, 0, 2) + " sec.");
}

}  // namespace

// Each line goes into h as soon as it is read and nothing is rolled back, so after a non-zero
// return h holds a partial sum that the caller has to discard.
int32_t add_pedigree_contributions(int32_t unit, int32_t effect_type, int32_t& max_animal,
                                   int32_t& max_code, sparse_hashm& h,
                                   const metafounders_info* mf) {
    model_rule rule;
    Vec<double> dinv(4, 0.0);
    switch (effect_type) {
        case add_animal:
            break;
        case add_an_upg:
        case add_an_upgi:
            rule.values = 4;
            break;
        case add_sire:
            rule.w = {1.0, -0.5, -0.25};
            break;
        case add_an_bees: {
            const double p = hinverse_module().bees_p;
            // The weight goes through 4-byte precision like the fixed coefficients, while
            // dinv_coefficients receives p in full.
            rule.w = {1.0, -double{static_cast<float>(p)}, -0.5};
            dinv_coefficients(p, 0.0, 0.0, 0.0, dinv);
            list_write("P: ", p);
            list_write("W: ", rule.w[0], rule.w[1], rule.w[2]);
            list_write("Dinv: ", dinv(1), dinv(2), dinv(3), dinv(4));
            break;
        }
        case add_an_bees_inb:
            rule.values = 4;
            rule.w = {1.0, double{-0.367f}, -0.5};
            break;
        case add_an_meta:
            if (mf != nullptr) {
                // The metafounder block does not depend on the file's lines, so it goes in once
                // before the loop. With mf_offset 1000 and m 2 it fills codes 1001 and 1002.
                for (int32_t i = 1; i <= mf->m; ++i)
                    for (int32_t j = 1; j <= mf->m; ++j)
                        ADD_ELEMENT_HASHM(mf->gammainv(i, j), mf->mf_offset + i, mf->mf_offset + j,
                                          h);
            }
            break;
        default:
            console_line("not supported yet");
            stop(1);
    }
    rewind_unit(unit);
    max_animal = 0;
    max_code = 0;
    for (int32_t line = 1;; ++line) {
        std::array<int32_t, 4> v{0, 0, 0, 0};
        std::vector<list_target> targets{&v[0], &v[1], &v[2]};
        if (rule.values == 4) targets.push_back(&v[3]);
        if (list_read(unit, targets) != iostat_ok) return 0;
        if (v[0] < 0 || v[1] < 0 || v[2] < 0) return 0;
        const int32_t a = v[0], s = v[1], d = v[2];
        max_animal = std::max(max_animal, a);
        // max_code also takes in a, so it is never below max_animal and the caller's difference of
        // the two cannot be negative.
        max_code = std::max({max_code, a, s, d});
        double c = 1.0;
        switch (effect_type) {
            case add_animal:
                // This is 1 / (1 - known/4): two known parents give 1/0.5 = 2, one gives 4/3, none
                // gives 1. For animal 7 with parent 3 and the other unknown, the loops below pass
                // 4/3 for (7,7), -2/3 for (7,3) and (3,7), and 1/3 for (3,3).
                c = (s != 0 && d != 0) ? 2.0 : (s != 0 || d != 0) ? f43 : 1.0;
                break;
            case add_an_upg: {
                static constexpr std::array<double, 4> list{2.0, f43, 1.0, 0.0};
                // The fourth integer is a 1-based index into list: 1 gives 2, 2 gives 4/3, 3 gives
                // 1 and 4 gives 0. Another value would index outside the array.
                if (v[3] < 1 || v[3] > 4) return line;
                c = list[v[3] - 1];
                break;
            }
            case add_an_upgi:
                // The fourth integer is the coefficient in thousandths, so 1333 becomes 1.333.
                c = double{static_cast<float>(v[3]) / 1000.0f};
                break;
            case add_sire:
                c = (s != 0 && d != 0) ? f1611 : s != 0 ? f43 : d != 0 ? f1615 : 1.0;
                break;
            case add_an_bees:
                c = (s != 0 && d != 0) ? dinv(1) : s != 0 ? dinv(2) : d != 0 ? dinv(3) : dinv(4);
                break;
            case add_an_bees_inb:
                if (v[3] != 0)
                    c = double{static_cast<float>(v[3]) / 1000.0f};
                else  // no factor given: the add_an_upg list by the known parents
                    c = (s != 0 && d != 0) ? 2.0 : s != 0 ? f43 : d != 0 ? 1.0 : 0.0;
                break;
            case add_an_meta:
                if (s != 0 && d != 0) {
                    // The range test has to come before d_diag is indexed, because a is taken
                    // straight from the file and may be 0 or beyond the vector.
                    if (mf == nullptr || a < 1 || a > mf->d_diag.size()) return line;
                    c = 1.0 / mf->d_diag(a);
                } else {
                    c = 0.0;  // its pairs are still stored, with the value 0
                }
                break;
        }
        for (int i = 0; i < 3; ++i) {
            // Code 0 is an unknown parent and has no row in the matrix. When both parents carry
            // the same code, the four parent pairs fall on one diagonal element: with c = 2 and
            // weights -0.5 that is 4 x 0.5 = 2.
            if (v[i] == 0) continue;
            for (int j = 0; j < 3; ++j) {
                if (v[j] == 0) continue;
                ADD_ELEMENT_HASHM((c * rule.w[i]) * rule.w[j], v[i], v[j], h);
            }
        }
    }
}

void ainverse_from_pedigree_file(std::string_view file_name, int32_t effect_type, sparse_ija& ainv,
                                 int32_t& status, const metafounders_info* mf,
                                 const Mat<double>* sigmainv, std::optional<int32_t> verbosity) {
    const int32_t verb = verbosity.value_or(1);
    const bool talk = verb >= 1;
    // Stays in force up to the pre-read, so a missing file, no free unit and a failed open all
    // return 1.
    status = 1;
    const file_inquiry held = inquire_file(trim(file_name));
    if (!held.exists) {
        if (talk) console_line("ERROR: file not found");
        return;
    }
    int32_t unit = held.unit;
    const bool opened_here = !held.connected;
    if (opened_here) {
        unit = find_free_unit();
        int32_t io = 0;
        if (unit < 0) return;
        open_unit(unit, trim(file_name), input_file_options(), &io);
        if (io != 0) return;
    }
    // Every return from here on goes through leave, which closes the unit when this call opened
    // it.
    const auto leave = [&] {
        if (opened_here) close_unit(unit);
    };
    status = 2;
    if (talk) console_line(" pre-reading the pedigree file");

    double seconds = 0.0;
    hinverse_timer_start("start");
    int32_t largest = 0, lines = 0, pre_status = 0;
    // The pre-read takes the file by name and supplies the largest code, which sizes the hash
    // matrix before the real pass. add_pedigree_contributions rewinds unit itself, so the position
    // left here does not matter.
    qc_pedigree_parse_integer_quick(file_name, pedigree_positions{1, 2, 3}, largest, lines, 0,
                                    pre_status);
    hinverse_timer("end", &seconds);
    if (pre_status != 0) return leave();
    if (talk) {
        console_line(" number of pedigree lines:   " + fmt_I(lines, 0));
        elapsed_line(seconds);
    }

    // Metafounders coded beyond the pedigree's codes still belong to the matrix.
    int32_t order = largest;
    // With largest 1000, mf_offset 1000 and m 3 the order becomes 1003, even if no line of the
    // file names a metafounder. A negative m counts as none.
    if (effect_type == add_an_meta && mf != nullptr)
        order = std::max(order, mf->mf_offset + std::max(mf->m, 0));
    sparse_hashm h;
    NULLIFY_SPARSE_HASHM(h);
    // Computed in 64 bits because 5 times the order passes the 32-bit limit above 429496729 codes;
    // the floor of 2 covers an order of 0.
    const int64_t capacity = std::max<int64_t>(5 * int64_t{order}, 2);
    INIT_SPARSE_HASHM8(h, order, capacity, "u");
    if (talk) {
        console_line(" allocated hash table: " + fmt_I(capacity, 0));
        console_line(" allocated hash size:  " + fmt_F(double(order) * 120.0 / 1073741824.0, 0, 2) +
                     " GB");
        console_line(" reading the file and computing A-inverse");
    }

    hinverse_timer_start("start");
    // The hash matrix already exists here, so each refusal below destroys it before leaving. The
    // model must be settled now, because add_pedigree_contributions ends the whole run on a code
    // it does not know.
    if (effect_type == add_an_meta) {
        if (mf == nullptr) {
            if (talk) console_line("ERROR: metafounders_info not supplied");
            status = ainverse_no_metafounders;
            DESTROY_SPARSE_HASHM(h);
            return leave();
        }
        status = 0;
    } else if (known_model(effect_type)) {
        status = 0;
    } else {
        status = 3;
        if (talk) console_line("ERROR: Unknown effect type");
        DESTROY_SPARSE_HASHM(h);
        return leave();
    }

    int32_t max_animal = 0, max_code = 0;
    const int32_t bad_line = add_pedigree_contributions(unit, effect_type, max_animal, max_code, h,
                                                        effect_type == add_an_meta ? mf : nullptr);
    hinverse_timer("stop", &seconds);
    if (bad_line != 0) {
        if (talk)
            console_line("ERROR: values the model cannot use in line " + fmt_I(bad_line, 0) +
                         " of the pedigree file");
        status = ainverse_bad_line;
        DESTROY_SPARSE_HASHM(h);
        return leave();
    }
    // Codes above the largest animal count as groups: animals up to 500 and parent codes up to 504
    // give g = 4, so sigmainv must be 4 x 4 and lands on codes 501 to 504. The count rests on the
    // codes seen in the file, not on the order of h.
    const int32_t g = max_code - max_animal;
    if (talk) {
        console_line("number of pedigree entries: " + fmt_I(max_animal, 0));
        console_line("maximum pedigree code:      " + fmt_I(max_code, 0));
        console_line("possible number of UPGs:    " + fmt_I(g, 0));
        elapsed_line(seconds);
    }

    if (sigmainv != nullptr) {
        if (sigmainv->rows() != g || sigmainv->cols() != g) {
            status = 4;
            DESTROY_SPARSE_HASHM(h);
            return leave();
        }
        if (talk) {
            console_line("adding sigmainv to A-inverse");
            print_matrix(g, g, sigmainv->ref(), "Sigma inv:");
        }
        for (int32_t i = 1; i <= g; ++i)
            for (int32_t j = 1; j <= g; ++j)
                ADD_ELEMENT_HASHM((*sigmainv)(i, j), max_animal + i, max_animal + j, h);
    }

    if (talk) console_line("converting hash to ija");
    hinverse_timer_start("start");
    // First write to ainv. The refusals have all returned before this line, which is what keeps
    // the caller's matrix intact on a non-zero status.
    CONVERT_HASH_IJA(ainv, h);
    hinverse_timer("stop", &seconds);
    if (talk) {
        elapsed_line(seconds);
        console_line("sorting indix");
    }
    hinverse_timer_start("start");
    sort_ija_columns(ainv.n, ainv.ia, ainv.ja, ainv.a);
    // Raised after the sort, since the flag vouches for the column order within each row.
    ainv.sorted = true;
    hinverse_timer("stop", &seconds);
    if (talk) elapsed_line(seconds);
    status = 0;
    DESTROY_SPARSE_HASHM(h);
    leave();
}

}  // namespace quarnel
