// The A22-inverse components record: reset, and the driver from a sub-pedigree or a pedigree.
#include "genomic/a22inverse/a22ic.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "genomic/a22inverse/a22ic_blocks.h"
#include "genomic/a22inverse/henderson_ainverse.h"

namespace quarnel {

namespace {

// Fills the components record from a pedigree and a list of genotyped animals. The pedigree entry
// cuts out a sub-pedigree and passes it to the sub-pedigree entry, which builds the partitioned
// inverse in three hash tables, empties the record, then has the blocks converted and Ai11
// factorised. Parent codes above the number of animals count as groups, so both entries derive the
// group count from the largest code and stop before the heavy work if the inbreeding vector is too
// short for it.
int32_t largest_code(MatRef<const int32_t> ped) {
    int32_t c = 0;
    for (int64_t i = 1; i <= ped.ncol; ++i) c = std::max({c, ped(1, i), ped(2, i)});
    return c;
}

[[noreturn]] void stop_missing_group_inbreeding() {
    list_write("ERROR: get_a22_inverse_components: missing inbreeding coefficients for UPG");
    stop_with("       Add inb for UPGs, or remove UPGs from pedigree.");
}

void print_map(const char* label, const int32_t* v, int64_t n) {
    console_line(label);
    std::string line;
    for (int64_t i = 0; i < n; ++i) line += fmt_I(v[i], 4);
    console_line(line);
}

}  // namespace

void reset_a22ic(a22ic& r) {
    r.iperm.clear();
    r.A22iD.clear();
    DESTROY_IJA(r.Ai11f);
    DESTROY_IJA(r.Ai11);
    DESTROY_IJA(r.Ai22);
    DESTROY_IJA(r.Ai21);
    r.ngen = r.nnongen = r.ngroups = 0;
    r.mf = false;
    r.omega = 1.0;
}

void compute_a22_inverse_components(const sub_pedigree& subp, a22ic& r, std::optional<bool> mf,
                                    const Mat<double>* gammainv, std::optional<bool> remove_upg,
                                    std::optional<int32_t> verbosity) {
    // Tested before r is touched, so the record still holds its earlier contents when the run
    // stops here.
    if (mf.value_or(false) && remove_upg.value_or(false)) {
        stop_with("ERROR: compute_a22_inverse_components: mf and remove_upg specified jointly");
    }
    const int32_t level = verbosity.value_or(0);
    const int32_t nlist = static_cast<int32_t>(subp.rgenid.size());
    const int32_t nsub = static_cast<int32_t>(subp.rped.cols());
    // With nsub = 5 and a largest parent code of 7 there are 2 groups. The max keeps the count at
    // 0, not -1, when the largest code is only 4.
    const int32_t ngroups =
        remove_upg.value_or(false) ? 0 : std::max(largest_code(subp.rped.ref()), nsub) - nsub;
    // rf is indexed from 0, so its size less one is the last code it covers: 5 animals and 2
    // groups need 8 entries. The signed cast makes an empty rf give -1 instead of wrapping round.
    if (ngroups > 0 && static_cast<int64_t>(subp.rf.size()) - 1 < nsub + ngroups) {
        stop_missing_group_inbreeding();
    }
    if (level >= 2) {
        std::vector<int32_t> seq(static_cast<size_t>(nsub));
        for (int32_t i = 0; i < nsub; ++i) seq[static_cast<size_t>(i)] = i + 1;
        print_map("oldID", seq.data(), nsub);
        print_map("newID = iperm(oldPedID)", subp.iperm.data(), subp.iperm.size());
        print_map("newGenID", subp.rgenid.data(), subp.rgenid.size());
        print_map("ped2gen(newPedID)=GenID+x", subp.ped2gen.data(), subp.ped2gen.size());
        for (size_t i = 0; i < subp.rf.size(); ++i) {
            console_line(fmt_I(static_cast<int64_t>(i), 4) + fmt_F(subp.rf[i], 9, 6));
        }
    }
    sparse_hashm H11, H22, H21;
    compute_sparse_ainverse(nlist, subp.rped.ref(), subp.ped2gen, subp.rf, H11, H22, H21,
                            r.logdetAinv, mf, gammainv, remove_upg, verbosity);
    // The record is emptied after the hash build. The clearing leaves logdetAinv alone, which the
    // call above has just stored in r.
    r.iperm.clear();
    r.A22iD.clear();
    DESTROY_IJA(r.Ai11f);
    DESTROY_IJA(r.Ai11);
    DESTROY_IJA(r.Ai22);
    DESTROY_IJA(r.Ai21);
    r.ngen = nlist;
    // nsub includes the listed animals: 8 animals with 3 listed leave 5 here, and 2 groups then
    // give block 1 the order 7.
    r.nnongen = nsub - nlist;
    r.ngroups = ngroups;
    r.mf = mf.value_or(false);
    r.omega = 1.0;
    r.iperm = Vec<int32_t>(std::max(r.nnongen + r.ngroups, 0));
    build_a22ic_blocks(nlist, r.nnongen, r.ngroups, H11, H21, H22, r.Ai11, r.Ai21, r.Ai22, r.Ai11f,
                       r.iperm, r.logdetAi11, verbosity);
    list_write("logdetAinv", r.logdetAinv);
    list_write("logdetAi11", r.logdetAi11);
    // det A^-1 = det Ai11 times det A22^-1, so ln det A22 is this difference. Without block 1 it
    // reduces to -logdetAinv.
    list_write("logdetA22", r.logdetAi11 - r.logdetAinv);
}

void get_a22_inverse_components(const Vec<int32_t>& list, MatRef<const int32_t> ped,
                                std::span<const double> F, a22ic& r, std::optional<bool> mf,
                                const Mat<double>* gammainv, std::optional<bool> remove_upg,
                                std::optional<bool> keep_all, std::optional<int32_t> verbosity) {
    const int32_t nanim = static_cast<int32_t>(ped.ncol);
    // This count serves only the check on the full pedigree; the count kept in r is taken again
    // from the renumbered sub-pedigree.
    const int32_t ngroups =
        remove_upg.value_or(false) ? 0 : std::max(largest_code(ped), nanim) - nanim;
    if (ngroups > 0 && static_cast<int64_t>(F.size()) - 1 < nanim + ngroups) {
        stop_missing_group_inbreeding();
    }
    sub_pedigree subp;
    free_sub_pedigree(subp);
    extract_sub_pedigree(list, ped, F, subp, remove_upg.value_or(false), keep_all.value_or(false),
                         verbosity.value_or(0));
    compute_a22_inverse_components(subp, r, mf, gammainv, remove_upg, verbosity);
    free_sub_pedigree(subp);
}

}  // namespace quarnel
