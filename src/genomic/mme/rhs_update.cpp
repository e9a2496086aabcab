// The right-hand-side update by solving with G and A22, and the file of previous results.
#include "genomic/mme/rhs_update.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/listout.h"
#include "base/records.h"
#include "base/units.h"
#include "genomic/mme/group_columns.h"
#include "genomic/state/genomic_state.h"
#include "model/model.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

// The unit is closed before the message and the stop. Record numbers count from 1, over the Aold
// and Gold records together.
[[noreturn]] void damaged(int64_t record) {
    close_unit(aold_gold_unit);
    list_write("ERROR: reading the file ", aold_gold_file, " failed at record", record);
    stop(1);
}

// Status old needs an existing file, so both callers ask inquire_file first.
void open_for_reading() {
    open_options o;
    o.status = file_status::old;
    o.action = file_action::read;
    o.form = file_form::unformatted;
    open_unit(aold_gold_unit, aold_gold_file, o);
}

// Reads the next record into v; false at the end of the file.
bool read_values(Vec<double>& v, int64_t record) {
    // Only the end of the file is an ordinary outcome here; any other status that is not ok stops
    // the run.
    const int st = read_record(aold_gold_unit, {record_slot(v.data(), v.size())});
    if (st == iostat_end) return false;
    if (st != iostat_ok) damaged(record);
    return true;
}

// Raw bytes let save_aold_gold carry records of differing lengths unchanged. The test for an empty
// vector keeps memcpy from being handed a null pointer.
std::vector<char> bytes_of(const Vec<double>& v) {
    std::vector<char> b(sizeof(double) * static_cast<size_t>(v.size()));
    if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

}  // namespace

void read_aold_gold(Vec<double>& Aold, Vec<double>* Gold, int32_t block) {
    // Both vectors are cleared first, so the return for an absent file leaves zeros rather than
    // the caller's old values.
    Aold.fill(0.0);
    if (Gold) Gold->fill(0.0);
    list_write("Reading Aold, Gold");
    if (!inquire_file(aold_gold_file).exists) {
        list_write("Reading Aold, Gold NOT EXIST quick return");
        return;
    }
    open_for_reading();
    int64_t record = 0;
    // Two records go by for each earlier block: block 3 skips four, and record reaches 4 only if
    // all four were there. A smaller count afterwards means that the file ended early.
    for (; record < 2 * static_cast<int64_t>(block - 1); ++record) {
        const int st = skip_record(aold_gold_unit);
        if (st == iostat_end) break;
        if (st != iostat_ok) damaged(record + 1);
    }
    // A file of fewer blocks has no previous results for this one: zeros.
    if (record == 2 * static_cast<int64_t>(block - 1) && read_values(Aold, record + 1)) {
        // When the file ends right after Aold, the Aold values just read are kept and only Gold
        // becomes zero.
        if (Gold && !read_values(*Gold, record + 2)) Gold->fill(0.0);
    } else {
        Aold.fill(0.0);
    }
    close_unit(aold_gold_unit);
}

// The whole file is held in memory, one pair is exchanged, and everything is written again in the
// old order.
void save_aold_gold(const Vec<double>& Aold, const Vec<double>* Gold, int32_t block) {
    list_write("Saving Aold, Gold");
    std::vector<std::vector<char>> records;
    if (inquire_file(aold_gold_file).exists) {
        open_for_reading();
        std::vector<char> r;
        while (true) {
            const int st = read_record(aold_gold_unit, r);
            if (st == iostat_end) break;
            if (st != iostat_ok) damaged(static_cast<int64_t>(records.size()) + 1);
            records.push_back(r);
        }
        close_unit(aold_gold_unit);
    }
    // Index from 0 of the block's Aold record, with Gold right behind it: block 2 has records[2]
    // and records[3].
    const size_t a = 2 * static_cast<size_t>(block - 1);
    const std::vector<char> zeros(sizeof(double) * static_cast<size_t>(Aold.size()), 0);
    if (records.size() < a + 1) records.resize(a + 1, zeros);
    records[a] = bytes_of(Aold);
    // Without Gold, a Gold record already in the file at this place stays as it was read.
    if (Gold) {
        if (records.size() < a + 2) records.resize(a + 2);
        records[a + 1] = bytes_of(*Gold);
    }
    open_options o;
    o.status = file_status::replace;
    o.action = file_action::write;
    o.form = file_form::unformatted;
    o.atomic = true;
    open_unit(aold_gold_unit, aold_gold_file, o);
    for (const auto& r : records) write_record(aold_gold_unit, {record_piece(r.data(), r.size())});
    close_unit(aold_gold_unit);
}

void update_rhs_solving_g_a22(Vec<double>& rhs, const Vec<double>& x, const Mat<double>& Gold,
                              const Mat<double>& Aold, int32_t e, const Vec<int32_t>& offsets,
                              int32_t s, int32_t ntrait, const densem& G, const densem& A22,
                              Vec<double>& d, std::optional<bool> by_gima22i) {
    const auto& gd = genomic().data;
    const int32_t n = gd.n_genotyped;
    const double wld = genomic().opt.wld;
    Vec<int32_t> idx(n);
    Vec<double> v(n), sG(n), sA(n);
    d.fill(0.0);
    // The test follows the clearing of d, so the early return hands back a zero d. It also holds
    // for an empty x.
    if (std::all_of(x.begin(), x.end(), [](double a) { return a == 0.0; })) {
        list_write("all solutions zero, quick return");
        return;
    }
    SET_SPARSEM_OPTIONS(1.0e-20f);
    const group_layout g = make_group_layout(e, s, ntrait, model_desc.G);
    int32_t block = 0;
    for (int32_t j = 1; j <= s; ++j) {
        for (int32_t t = 1; t <= ntrait; ++t) {
            const int32_t c = g.comb(j, t);
            const double gv = g.g(c, c);
            // Skipped combinations take no block number. With s = 1, ntrait = 3 and a zero
            // diagonal for trait 2, traits 1 and 3 are blocks 1 and 2, and the columns of Gold and
            // Aold and the pairs in the file must be counted the same way.
            if (gv == 0.0) continue;
            ++block;
            genotyped_equations(e + j - 1, t, ntrait, offsets, idx);
            for (int32_t l = 1; l <= n; ++l) v(l) = x(idx(l));
            if (by_gima22i) {
                list_write("doing update rhs by GimA22i not implemented");
                stop(1);
            }
            if (Gold.cols() < block || Aold.cols() < block) {
                list_write("ERROR: update_rhs_solving_g_a22: no previous results for block", block);
                stop(1);
            }
            list_write("solving for G");
            genomic_pcg_solve(G, v, sG, 0);
            // Damping: with wld = 0.7, a new solution of 2.0 and a previous one of 1.0 give 1.7.
            // With wld = 1 the previous results have no effect.
            for (int32_t l = 1; l <= n; ++l) sG(l) = wld * sG(l) + (1.0 - wld) * Gold(l, block);
            list_write("solving for G done");
            list_write("solving for A");
            genomic_pcg_solve(A22, v, sA, 0);
            list_write("solving for A done");
            for (int32_t l = 1; l <= n; ++l) sA(l) = wld * sA(l) + (1.0 - wld) * Aold(l, block);
            // The damped vectors are saved before the factor gv is applied, so the file holds
            // unscaled results, which is the scale on which Gold and Aold are mixed in above.
            save_aold_gold(sA, &sG, block);
            // Only this block's entries go to the right-hand side.
            for (int32_t l = 1; l <= n; ++l) {
                // The A22 part enters with plus and the G part with minus: sA = 1.5, sG = 1.2 and
                // gv = 2 add 0.6. The value is assigned to d but added to rhs, which keeps what it
                // already held.
                const double u = (sA(l) - sG(l)) * gv;
                d(idx(l)) = u;
                rhs(idx(l)) += u;
            }
        }
    }
}

}  // namespace quarnel
