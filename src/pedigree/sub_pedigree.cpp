// Sub-pedigree extraction: numbering of the list and its ancestors, the renumbered pedigree and
// its maps, and the printed record.
#include "pedigree/sub_pedigree.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "pedigree/ancestor_numbering.h"
#include "pedigree/pedigree_view.h"

namespace quarnel {

// Both public extractors go through extract, which keeps a strict order. number_sub_pedigree fills
// iperm, its positive entries are counted to get nsub, the arrays are sized from that count, and
// only then does fill_sub_pedigree run, since it reads its sizes from them. Group codes can be
// dropped only after the fill, when they stand just above nsub. The record holds a pointer to the
// caller's list instead of a copy, so the list must outlive any later print of the record.
void free_sub_pedigree(sub_pedigree& subp) { subp = sub_pedigree{}; }

// The walk gives parents-first numbers, and list_first then replaces them. With 3 = (1, 2) and the
// list {3}, the walk numbers 1, 2, 3 as 1, 2, 3; list_first turns that into 3 -> 1, 1 -> 2, 2 ->
// 3.
int32_t number_sub_pedigree(const Vec<int32_t>& genid, MatRef<const int32_t> ped,
                            Vec<int32_t>& iperm, bool list_first, bool all_animals) {
    const int32_t nanim = static_cast<int32_t>(ped.ncol);
    iperm.assign(nanim, 0);
    int32_t counter = 0;
    const pedigree_view v = view_of(ped, nanim);
    ancestor_walk walk;
    // counter and walk are shared by all the calls, so numbers run on from one listed animal to
    // the next and a loop found early is still known at the end.
    for (int32_t a : genid) number_ancestors(a, v, nanim, iperm, counter, walk);
    if (all_animals) {
        for (int32_t i = 1; i <= nanim; ++i) number_ancestors(i, v, nanim, iperm, counter, walk);
    }
    clear_numbering_marks(iperm);
    if (list_first) {
        Vec<int32_t> first(nanim, 0);
        int32_t next = 0;
        for (int32_t a : genid) {
            // A repeat keeps its first number and an animal without a walk number gets none: the
            // list {5, 9, 5} gives 5 -> 1 and 9 -> 2, and the next included animal takes 3.
            if (a >= 1 && a <= nanim && iperm(a) > 0 && first(a) == 0) first(a) = ++next;
        }
        for (int32_t i = 1; i <= nanim; ++i) {
            if (iperm(i) > 0 && first(i) == 0) first(i) = ++next;
        }
        iperm = std::move(first);
    }
    return walk.loop_animal;
}

void fill_sub_pedigree(const Vec<int32_t>& genid, MatRef<const int32_t> ped,
                       const Vec<int32_t>& iperm, Vec<int32_t>& rgenid, Mat<int32_t>& rped,
                       Vec<int32_t>& ped2gen) {
    const int32_t nanim = static_cast<int32_t>(ped.ncol);
    const int32_t nlist = static_cast<int32_t>(genid.size());
    // The column count of rped is taken as nsub, so it must equal the largest number in iperm, or
    // the writes to column j fall outside.
    const int32_t nsub = static_cast<int32_t>(rped.cols());
    Vec<int32_t> pos(nanim, 0);
    for (int32_t k = 1; k <= nlist; ++k) {
        const int32_t a = genid(k);
        // A later repeat overwrites the earlier place: for {7, 4, 7} pos(7) is 3, so rgenid(1)
        // stays 0.
        if (a >= 1 && a <= nanim) pos(a) = k;  // entries outside the pedigree have no place
    }
    rgenid.fill(0);
    rped.fill(0);
    ped2gen.fill(0);
    for (int32_t i = 1; i <= nanim; ++i) {
        const int32_t j = iperm(i);
        if (j <= 0) continue;
        for (int r = 1; r <= 2; ++r) {
            const int32_t p = ped(r, i);
            // Groups keep their distance from the last animal: with nanim = 10 and nsub = 4, code
            // 12 (group 2) becomes 12 + 4 - 10 = 6 = nsub + 2. An animal parent that has no number
            // in iperm would turn into an unknown one.
            rped(r, j) = p < 1 ? 0 : p > nanim ? p + nsub - nanim : iperm(p);
        }
        const int32_t k = pos(i);
        if (k > 0) {
            rgenid(k) = j;
            ped2gen(j) = k;
        }
    }
    // Listed animals hold positions 1..nlist, so counting on from nlist cannot collide. With nlist
    // = 2, (0, 1, 0, 2) becomes (3, 1, 4, 2). The group entries past nsub are still 0 here and
    // take the last numbers.
    int32_t next = nlist;
    for (int32_t& e : ped2gen) {
        if (e == 0) e = ++next;
    }
}

namespace {

// F.data() null: no coefficients (rf stays 0).
void extract(const Vec<int32_t>& genid, MatRef<const int32_t> ped, std::span<const double> F,
             sub_pedigree& subp, bool drop_groups, bool all_animals, int32_t verbosity,
             bool list_first) {
    const int32_t nanim = static_cast<int32_t>(ped.ncol);
    const int32_t nlist = static_cast<int32_t>(genid.size());
    int32_t ngroups = 0;
    if (!drop_groups) {
        // The scan covers the full pedigree, so ngroups may count groups that no included animal
        // refers to.
        for (int64_t j = 1; j <= nanim; ++j) {
            ngroups = std::max({ngroups, ped(1, j) - nanim, ped(2, j) - nanim});
        }
    }
    // The extra 1 is for F[0]: 10 animals and 2 groups need 13 entries.
    if (F.data() && static_cast<int64_t>(F.size()) < int64_t{nanim} + ngroups + 1) {
        stop_with("extract_sub_pedigree: inbreeding vector of", static_cast<int64_t>(F.size()),
                  "entries for", nanim, "animals and", ngroups, "groups");
    }
    // This empties subp before genid and ped are read again, so neither may be a part of subp
    // itself.
    free_sub_pedigree(subp);
    subp.ped = ped;
    subp.genid = &genid;
    const int32_t loop = number_sub_pedigree(genid, ped, subp.iperm, list_first, all_animals);
    if (loop != 0) {
        stop_with("extract_sub_pedigree: the pedigree has a loop; animal", loop,
                  "is among its own ancestors");
    }
    int32_t nsub = 0;
    for (int32_t v : subp.iperm) nsub += v > 0;
    subp.rped.resize(2, nsub, 0);
    subp.rgenid.assign(nlist, 0);
    subp.ped2gen.assign(int64_t{nsub} + ngroups, 0);
    subp.rf.assign(static_cast<size_t>(nsub) + ngroups + 1, 0.0);
    fill_sub_pedigree(genid, ped, subp.iperm, subp.rgenid, subp.rped, subp.ped2gen);
    if (drop_groups) {
        // After the fill animal codes are at most nsub, so anything larger is a group. The 2 x
        // nsub entries are visited as one flat run.
        int32_t* p = subp.rped.data();
        for (int64_t k = 0; k < subp.rped.size(); ++k) {
            if (p[k] > nsub) p[k] = 0;
        }
    }
    if (F.data()) {
        for (int32_t i = 1; i <= nanim; ++i) {
            // rf[0] is not written here and keeps the 0 of the unknown parent.
            if (subp.iperm(i) > 0) subp.rf[subp.iperm(i)] = F[i];
        }
        for (int32_t g = 1; g <= ngroups; ++g) subp.rf[nsub + g] = F[nanim + g];
    }
    subp.nanim = nanim;
    subp.ngroups = ngroups;
    subp.nlist = nlist;
    subp.nsub = nsub;
    if (verbosity >= 3) print_sub_pedigree(subp);
}

void print_labelled(const char* label, const Vec<int32_t>& v) {
    const auto fmt = compile_format("(a,20i3)");
    int64_t k = 1;
    // The body runs before the test, so an empty vector still prints its label. 45 entries give
    // three lines of 20, 20 and 5, each with the label.
    do {
        fmt_list items(label);
        for (int64_t c = 0; c < 20 && k <= v.size(); ++c, ++k) items << v(k);
        write_format(6, *fmt, items);
    } while (k <= v.size());
}

}  // namespace

void extract_sub_pedigree(const Vec<int32_t>& genid, MatRef<const int32_t> ped,
                          std::span<const double> F, sub_pedigree& subp, bool drop_groups,
                          bool all_animals, int32_t verbosity, bool list_first) {
    static const double unknown_only[1] = {0.0};  // a null span still means "coefficients"
    // The replacement span has a non-null pointer and length 0, so a null F meets the length check
    // in extract, which asks for at least one entry and stops the run.
    extract(genid, ped, F.data() ? F : std::span<const double>(unknown_only, 0), subp, drop_groups,
            all_animals, verbosity, list_first);
}

void extract_sub_pedigree_nof(const Vec<int32_t>& genid, MatRef<const int32_t> ped,
                              sub_pedigree& subp, bool drop_groups, int32_t verbosity) {
    extract(genid, ped, {}, subp, drop_groups, false, verbosity, false);
}

void print_sub_pedigree(const sub_pedigree& subp) {
    static const Vec<int32_t> none;
    print_labelled("genid  ", subp.genid ? *subp.genid : none);
    print_labelled("iperm  ", subp.iperm);
    print_labelled("rgenid ", subp.rgenid);
    print_labelled("ped2gen", subp.ped2gen);
    console_line("rped");
    const auto two = compile_format("(2i4)");
    for (int64_t j = 1; j <= subp.rped.cols(); ++j) {
        write_format(6, *two, fmt_list(subp.rped(1, j), subp.rped(2, j)));
    }
    console_line("rf");
    const auto rf = compile_format("(i3,f8.4)");
    for (size_t i = 0; i < subp.rf.size(); ++i) {
        write_format(6, *rf, fmt_list(static_cast<int32_t>(i), subp.rf[i]));
    }
}

}  // namespace quarnel
