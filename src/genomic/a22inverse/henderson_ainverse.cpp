// The pedigree inverse by Henderson's rules into three hash blocks, with its log-determinant.
#include "genomic/a22inverse/henderson_ainverse.h"

#include <algorithm>
#include <cmath>

#include "base/console.h"
#include "base/listout.h"
#include "dense/eigen_determinant.h"

namespace quarnel {

namespace {

// Builds A^-1 in one pass over the animals: the two parents are classified, delta follows from
// their weights and inbreeding, and up to nine products go to the hash block picked by the
// partition indices of both members. The sum of ln(delta) from the same pass is the
// log-determinant. One entry point creates the three matrices and can add Gamma^-1 to the group
// block, the other adds into matrices its caller has created. Both refuse mf together with
// remove_upg, since one weights a group as known and the other drops it.
[[noreturn]] void stop_mf_and_remove_upg() {
    stop_with("ERROR: compute_sparse_ainverse() mf and remove_upg are jointly specified.");
}

// Weight, inbreeding and entry (0: none) of a parent code.
struct parent_class {
    double w = 2.0, F = 0.0;
    int32_t id = 0;
};

// Codes above nsub are settled first, so the last two returns see only codes of 0 or below. Groups
// read rf at their own code, so rf must reach the highest group code unless remove_upg drops them.
parent_class classify(int32_t p, int32_t nsub, std::span<const double> rf, bool mf,
                      bool remove_upg) {
    if (p >= 1 && p <= nsub) return {1.0, rf[static_cast<size_t>(p)], p};
    if (p > nsub) {
        if (mf) return {1.0, rf[static_cast<size_t>(p)], p};
        if (remove_upg) return {2.0, 0.0, 0};
        return {2.0, rf[static_cast<size_t>(p)], p};
    }
    if (mf) return {1.0, rf[0], 0};
    return {2.0, 0.0, 0};
}

}  // namespace

double add_henderson_blocks(int32_t nlist, MatRef<const int32_t> rped, const Vec<int32_t>& oldid,
                            std::span<const double> rf, sparse_hashm& H11, sparse_hashm& H21,
                            sparse_hashm& H22, bool mf, bool remove_upg) {
    const int32_t nsub = static_cast<int32_t>(rped.ncol);
    constexpr double c[3] = {1.0, -0.5, -0.5};
    double logdet = 0.0;
    for (int32_t i = 1; i <= nsub; ++i) {
        const parent_class s = classify(rped(1, i), nsub, rf, mf, remove_upg);
        const parent_class d = classify(rped(2, i), nsub, rf, mf, remove_upg);
        // Two known parents without inbreeding give 4 / (1 + 1) = 2, one known parent gives 4 / (1
        // + 2) = 1.33 and none gives 4 / (2 + 2) = 1.
        const double delta = 4.0 / (s.w * (1.0 - s.F) + d.w * (1.0 - d.F));
        logdet += std::log(delta);
        const int32_t id[3] = {i, s.id, d.id};
        int32_t x[3];
        // Groups that keep an entry pass through oldid too, so it must cover their codes above
        // nsub.
        for (int j = 0; j < 3; ++j) x[j] = id[j] != 0 ? oldid(id[j]) : 0;
        for (int j = 0; j < 3; ++j) {
            if (id[j] == 0) continue;
            const bool gj = x[j] >= 1 && x[j] <= nlist;
            for (int k = 0; k < 3; ++k) {
                if (id[k] == 0) continue;
                const bool gk = x[k] >= 1 && x[k] <= nlist;
                // With delta = 2 the animal's own diagonal gets 2, each animal-parent pair -1 and
                // each parent-parent pair 0.5. Every pair comes up in both orders (j, k) and (k,
                // j).
                const double v = c[j] * delta * c[k];
                if (gj && gk) {
                    ADD_ELEMENT_HASHM(v, x[j], x[k], H22);
                } else if (gj || gk) {
                    ADD_ELEMENT_HASHM(v, x[j], x[k], H21);
                } else {
                    ADD_ELEMENT_HASHM(v, x[j], x[k], H11);
                }
            }
        }
    }
    return logdet;
}

void compute_sparse_ainverse(int32_t nlist, MatRef<const int32_t> rped, const Vec<int32_t>& oldid,
                             std::span<const double> rf, sparse_hashm& H11, sparse_hashm& H22,
                             sparse_hashm& H21, double& logdet, std::optional<bool> mf,
                             const Mat<double>* gammainv, std::optional<bool> remove_upg,
                             std::optional<int32_t> verbosity) {
    const int32_t nsub = static_cast<int32_t>(rped.ncol);
    const bool is_mf = mf.value_or(false), drop = remove_upg.value_or(false);
    const int32_t level = verbosity.value_or(0);
    int32_t ngroups = 0;
    if (!drop) {
        int32_t cmax = 0;
        for (int32_t i = 1; i <= nsub; ++i) cmax = std::max({cmax, rped(1, i), rped(2, i)});
        // With nsub = 100 and a highest code of 103 there are 3 groups; without codes above nsub
        // the result is 0.
        ngroups = std::max(cmax, nsub) - nsub;
    }
    NULLIFY_SPARSE_HASHM(H11);
    NULLIFY_SPARSE_HASHM(H22);
    NULLIFY_SPARSE_HASHM(H21);
    INIT_SPARSE_HASHM8(H11, nsub + ngroups);
    INIT_SPARSE_HASHM8(H21, nsub + ngroups);
    INIT_SPARSE_HASHM8(H22, nlist);
    if (is_mf && drop) stop_mf_and_remove_upg();

    // The blocks go in the order H11, H21, H22 here, while this function's own parameters run H11,
    // H22, H21; all share one type, so a swap would compile.
    logdet = add_henderson_blocks(nlist, rped, oldid, rf, H11, H21, H22, is_mf, drop);
    list_write("logdetAinv after Henderson's rules=", logdet);
    if (level >= 2) {
        list_write("Ai11h");
        PRINT_HASHM(H11);
        list_write("Ai21h");
        PRINT_HASHM(H21);
        list_write("Ai22h");
        PRINT_HASHM(H22);
    }
    if (gammainv) {
        const double g = generalized_determinant_r8(*gammainv);
        // The threshold decides only about the log-determinant; the elements of Gamma^-1 are added
        // below in either case.
        if (g > 1e-10) {
            logdet += std::log(g);
            list_write("logdetAinv after Gamma=", logdet);
        } else {
            list_write("det(gammainv)", g, "not included in det(Ainv)");
        }
        for (int32_t l = 1; l <= ngroups; ++l) {
            for (int32_t k = 1; k <= ngroups; ++k) {
                // Groups are addressed directly as nsub + k, without oldid, so these elements meet
                // the Henderson contributions only when oldid maps a group code to itself.
                ADD_ELEMENT_HASHM((*gammainv)(k, l), nsub + k, nsub + l, H11);
            }
        }
        if (level >= 2) {
            console_line("Add Gammainv to Ai11");
            list_write("Ai11h + gammainv");
            PRINT_HASHM(H11);
        }
    }
}

void compute_sparse_ainverse_2(int32_t nlist, MatRef<const int32_t> rped, const Vec<int32_t>& oldid,
                               std::span<const double> rf, sparse_hashm& H11, sparse_hashm& H21,
                               sparse_hashm& H22, double& logdet, bool mf, bool remove_upg) {
    // Checked before anything is added, so the caller's matrices are unchanged when the run stops.
    if (mf && remove_upg) stop_mf_and_remove_upg();
    logdet = add_henderson_blocks(nlist, rped, oldid, rf, H11, H21, H22, mf, remove_upg);
    list_write("logdetAinv after Henderson's rules=", logdet);
}

}  // namespace quarnel
