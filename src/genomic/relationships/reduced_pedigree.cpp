// Extraction of the genotyped animals and their ancestors from the genomic pedigree, renumbered
// parents first, and the inbreeding of that reduced pedigree.
#include "genomic/relationships/reduced_pedigree.h"

#include <algorithm>

#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "model/data_lines.h"
#include "pedigree/ancestor_numbering.h"
#include "pedigree/meuwissen_luo.h"
#include "pedigree/pedigree_view.h"

namespace quarnel {

namespace {

// Sire and dam columns of a 4-column pedigree table.
pedigree_view parents_of(Mat<int32_t>& table) {
    const int64_t n = table.rows();
    // An empty table has no element (1, 2) whose address could be taken, so it gets an empty view.
    if (n == 0) return {};
    // The view points into the table itself, so parents changed after it was made are seen by
    // later walks. The table must outlive the view.
    return {
        n, strided_ref<const int32_t>(&table(1, 2)), strided_ref<const int32_t>(&table(1, 3)), {}};
}

// Marks the genotyped animals and all their ancestors (marks(a) > 0). The walk is the
// depth-first numbering with an explicit stack: a loop above a genotyped animal leaves it
// unmarked and is reported as failed. `failed` receives the failing genotyped positions.
Vec<int32_t> mark_genotyped_ancestors(std::vector<int32_t>& failed) {
    auto& g = genomic();
    auto& d = g.data;
    const int32_t nrows = static_cast<int32_t>(d.pedigree_array.rows());
    const pedigree_view view = parents_of(d.pedigree_array);
    // Marks and counter are shared by the walks of all genotyped animals, so the marked set is the
    // union of their ancestries.
    Vec<int32_t> marks(nrows, 0);
    int32_t counter = 0;
    ancestor_walk walk;
    for (int32_t i = 1; i <= d.n_genotyped; ++i) {
        if (g.opt.msg > 150) list_write("Getting ancestors for GenId(i)", i, d.genId(i));
        if (!number_ancestors(d.genId(i), view, nrows, marks, counter, walk)) {
            // The position i among the genotyped is kept, not the animal number.
            failed.push_back(i);
            if (g.opt.msg > 150) list_write("Loop in family of GenId(i)", i, d.genId(i));
        }
    }
    clear_numbering_marks(marks);
    return marks;
}

// The rows of the reduced pedigree from the new number of every animal (0: not included).
void fill_redped(redped& rp, const Vec<int32_t>& newnum, int32_t n) {
    auto& d = genomic().data;
    const auto& pa = d.pedigree_array;
    const int32_t nrows = static_cast<int32_t>(pa.rows());
    rp.n = n;
    // Everything starts at 0, so a parent that is not filled in below reads as unknown, and column
    // 4 stays 0.
    rp.ped = Mat<int32_t>(n, 4, 0);
    rp.oldid = Vec<int32_t>(n, 0);
    rp.genid = Vec<int32_t>(d.n_genotyped, 0);
    for (int32_t a = 1; a <= nrows; ++a) {
        const int32_t k = newnum(a);
        if (k <= 0) continue;
        rp.oldid(k) = a;
        rp.ped(k, 1) = k;
        for (int c = 2; c <= 3; ++c) {
            const int32_t p = pa(a, c);
            // Codes outside the table, including 0, leave the parent unknown in the reduced
            // pedigree.
            if (p < 1 || p > nrows) continue;
            // A parent must be included and must have a smaller new number than its progeny, since
            // the inbreeding pass works upwards from row 1. With k = 5, a parent numbered 7 or 0
            // stops the run.
            if (newnum(p) <= 0 || newnum(p) >= k) stop_with("error parent not renumber");
            rp.ped(k, c) = newnum(p);
        }
        // Column 4 of the pedigree gives the genotyped position of an animal; here it is inverted,
        // so that genid leads from that position to the new number.
        const int32_t gi = pa(a, 4);
        if (gi >= 1 && gi <= d.n_genotyped) rp.genid(gi) = k;
        if (genomic().opt.msg > 150) list_write("id, newid", a, k);
    }
    // The n + 1 entries are what inbreeding_meuwissen_luo_redped checks for before it starts.
    rp.f.assign(static_cast<size_t>(n) + 1, 0.0);
}

void report_extraction(const redped& rp, const char* label, float t0) {
    auto& g = genomic();
    if (g.opt.msg > 150) {
        for (int32_t i = 1; i <= g.data.n_genotyped; ++i) {
            list_write("genId(i) redped%genid(i)", g.data.genId(i), rp.genid(i));
        }
    }
    console_line("    Extracting subset of: " + std::to_string(rp.n) +
                 " pedigrees from: " + std::to_string(g.data.pedigree_array.rows()) + label +
                 fmt_F(cpu_seconds() - t0, 10, 4));
}

}  // namespace

void extract_redped(redped& rp) {
    const float t0 = cpu_seconds();
    std::vector<int32_t> failed;
    const Vec<int32_t> marks = mark_genotyped_ancestors(failed);
    // A parents-first pedigree has no loop; a failed walk shows up as an unnumbered parent.
    Vec<int32_t> newnum(marks.size(), 0);
    int32_t n = 0;
    for (int64_t a = 1; a <= marks.size(); ++a) {
        // Only the sign of a mark is used; the depth-first number is dropped. Marked animals 2, 5
        // and 9 become 1, 2 and 3, which keeps the pedigree's own order and so is parents first
        // only if that order was.
        if (marks(a) > 0) newnum(a) = ++n;
    }
    fill_redped(rp, newnum, n);
    report_extraction(rp, " ...elapsed time: ", t0);
}

void extract_genotyped_ancestors(redped& rp) {
    auto& g = genomic();
    auto& d = g.data;
    const float t0 = cpu_seconds();
    std::vector<int32_t> failed;
    const Vec<int32_t> marks = mark_genotyped_ancestors(failed);
    // One failed genotyped animal is enough to stop, because its ancestry would be incomplete in
    // the reduced pedigree.
    if (!failed.empty()) {
        list_write("Ancestors of genotyped can not be extracted: failed / all genotypes = ",
                   static_cast<int32_t>(failed.size()), "/", d.n_genotyped);
        list_write("There may be loops in the pedigree.");
        list_write("Check YOB between progeny and parents.");
        list_write("And check *all* the sire_id and dam_id appear in the 1st column");
        list_write("in the pedigree file.");
        list_write("If you want to know what animals are failed, please use \"OPTION msg 200\".");
        stop(1);
    }
    if (g.opt.msg >= 1) console_line("   Renumber parents first !!");
    const int32_t nrows = static_cast<int32_t>(d.pedigree_array.rows());
    const pedigree_view view = parents_of(d.pedigree_array);
    // The numbering starts afresh and goes through the marked animals by increasing pedigree
    // number, so the result does not depend on the order of the genotyped animals.
    Vec<int32_t> newnum(nrows, 0);
    int32_t counter = 0;
    ancestor_walk walk;
    for (int32_t a = 1; a <= nrows; ++a) {
        if (marks(a) > 0) number_ancestors(a, view, nrows, newnum, counter, walk);
    }
    for (int32_t a = 1; a <= nrows; ++a) {
        // A marked animal without a number would be dropped silently by fill_redped, so it stops
        // the run here.
        if (marks(a) > 0 && newnum(a) <= 0) {
            const auto& pa = d.pedigree_array;
            stop_with(a, pa(a, 1), pa(a, 2), pa(a, 3), pa(a, 4),
                      "Animal not renumber, possible loop,Check pedigree!!");
        }
    }
    // The counter has risen by one for each numbered animal, so it is also the size of the reduced
    // pedigree.
    fill_redped(rp, newnum, counter);
    report_extraction(rp, " elapsed time: ", t0);
}

void extract_redped_force(redped& rp) {
    auto& g = genomic();
    auto& d = g.data;
    if (!g.opt.force_extract_pedigree) {
        extract_genotyped_ancestors(rp);
        return;
    }
    list_write(
        "Force-extraction mode: Remove the parents if a genotyped animal has looped "
        "pedigree.");
    // The cuts below are made in the module pedigree itself, so a full copy is kept to put back
    // afterwards.
    const Mat<int32_t> saved = d.pedigree_array;
    const int32_t nrows = static_cast<int32_t>(d.pedigree_array.rows());
    const pedigree_view view = parents_of(d.pedigree_array);
    Vec<int32_t> marks(nrows, 0);
    int32_t counter = 0, nfailed = 0;
    ancestor_walk walk;
    for (int32_t i = 1; i <= d.n_genotyped; ++i) {
        const int32_t a = d.genId(i);
        if (number_ancestors(a, view, nrows, marks, counter, walk)) continue;
        ++nfailed;
        list_write("Loop in family of GenId(i)", i, a, "; Its parents will be \"0\".");
        // Only the genotyped animal's own parents are cut, wherever above it the loop lies. The
        // view reads the same storage, so the following walks already see the zeros.
        d.pedigree_array(a, 2) = 0;
        d.pedigree_array(a, 3) = 0;
        // With the loop cut here, animals held back by it may be reached again.
        clear_numbering_marks(marks);
    }
    if (nfailed > 0) {
        list_write("*** WARINING ***");
        list_write("Ancestors of genotyped can not be extracted: failed / all genotypes = ",
                   nfailed, "/", d.n_genotyped);
        list_write("There are loops in the pedigree.");
        list_write(
            "The animals in the loops will have unknown parents. It will result in "
            "incorrect A22.");
    }
    // The original pedigree is restored on both ways out, after a normal return and when an
    // exception passes through.
    try {
        extract_genotyped_ancestors(rp);
    } catch (...) {
        d.pedigree_array = saved;
        throw;
    }
    d.pedigree_array = saved;
}

void inbreeding_meuwissen_luo_redped(redped& rp) {
    auto& g = genomic();
    if (static_cast<int64_t>(rp.f.size()) != static_cast<int64_t>(rp.n) + 1) {
        stop_with("vectors for pedigree and inbreeding not match");
    }
    const float t0 = cpu_seconds();
    const int32_t n = rp.n;
    meuwissen_luo_work work(n);
    Vec<double> dvec(n, 0.0);
    const pedigree_view view = parents_of(rp.ped);
    // With -1 for the unknown parent, the Mendelian variance 0.5 - 0.25 * (f_s + f_d) gives 1 when
    // both parents are unknown, without a special case. The entry goes back to 0 after the loop.
    rp.f[0] = -1.0;
    // The ascending order matters: f of both parents must be final before their progeny is
    // computed.
    for (int32_t i = 1; i <= n; ++i) {
        // The swap is seen through the view, and the rows of all ancestors have already been
        // swapped. Afterwards columns 2 and 3 no longer tell sire from dam.
        if (rp.ped(i, 2) < rp.ped(i, 3)) std::swap(rp.ped(i, 2), rp.ped(i, 3));
        rp.f[i] = meuwissen_luo_animal(i, view, rp.f, work, dvec);
    }
    rp.f[0] = 0.0;
    if (g.opt.msg >= 1) {
        list_write("   Calculating Inbreeding by M&L function.. elapsed time", cpu_seconds() - t0);
    }
}

void read_external_inbreeding(redped& rp, const std::string& file_name) {
    auto& g = genomic();
    int32_t maxold = 0;
    // The largest old number sizes a reverse table from old to new numbers: with oldid = {4, 9},
    // pos has 9 entries, pos(4) = 1 and pos(9) = 2.
    for (int32_t k = 1; k <= rp.n; ++k) maxold = std::max(maxold, rp.oldid(k));
    Vec<int32_t> pos(maxold, 0);
    for (int32_t k = 1; k <= rp.n; ++k) pos(rp.oldid(k)) = k;
    rp.f.assign(static_cast<size_t>(rp.n) + 1, 0.0);
    const std::string name(trim(file_name));
    constexpr int unit = 888;
    int iostat = 0;
    if (!inquire_file(name).exists) stop_with("ERROR: inbreeding file not found.");
    open_unit(unit, name, input_file_options(), &iostat);
    if (iostat != 0) stop_with("ERROR: inbreeding file not found.");
    // The record layout is chosen by the exact trimmed name.
    const bool kaldr = name == "kaldr.inb";
    if (kaldr && g.opt.msg >= 1) console_line("    Read inbreeding from kaldr.inb");
    int32_t count = 0;
    int32_t a = 0;
    double value = 0.0;
    while (read_inbreeding_line(unit, name, kaldr, a, value)) {
        // The range tests come before pos(a) is read, so numbers beyond the table are skipped
        // without an access outside it.
        if (a < 1 || a > maxold || pos(a) == 0) continue;
        // A later record for the same animal replaces the earlier value, and each record used adds
        // to the count.
        rp.f[pos(a)] = value;
        ++count;
    }
    close_unit(unit);
    console_line("    inbreeding coefficients read for" + fmt_I(count, 8) + " animals");
}

}  // namespace quarnel
