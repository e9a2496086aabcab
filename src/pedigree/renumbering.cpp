// Progeny lists, generations and the parents-first renumberings.
#include "pedigree/renumbering.h"

#include <algorithm>
#include <utility>

#include "pedigree/ancestor_numbering.h"
#include "sparse/sort_utils.h"

namespace quarnel {

namespace {

// Turns a pedigree in arbitrary order into numbers that put parents before progeny. Progeny lists
// come first, the generation pass follows them down from the founders, and the generations then
// steer either a plain count or a walk that numbers ancestors ahead of the animal; one family-wise
// rule needs no generations. The resulting newid drives the writers, which build a new pedigree
// and leave the input unchanged. An animal with newid 0 is unnumbered, and the writers skip it.
// The depth marking at the end works on its own.
bool known(int32_t p, int32_t n) { return p >= 1 && p <= n; }

}  // namespace

// Two passes over the links: the first counts the progeny of each parent, the second places them.
// With founders 1 and 2 and 3 = (1, 2), ptr becomes 1, 2, 3, 3 and prog holds 3, 3.
void make_progeny_list(int32_t n, MatRef<const int32_t> ped, std::vector<int32_t>& ptr,
                       Vec<int32_t>& prog) {
    std::vector<int32_t> count(static_cast<size_t>(n) + 1, 0);
    for (int32_t j = 1; j <= n; ++j) {
        for (int r = 1; r <= 2; ++r) {
            const int32_t p = ped(r, j);
            if (known(p, n)) ++count[p];
        }
    }
    ptr.assign(static_cast<size_t>(n) + 1, 0);
    ptr[0] = 1;
    for (int32_t p = 1; p <= n; ++p) ptr[p] = ptr[p - 1] + count[p];
    prog.assign(ptr[n] - 1, 0);
    // From here count holds the progeny already placed for each parent, so it has to restart at
    // zero.
    std::fill(count.begin(), count.end(), 0);
    for (int32_t j = 1; j <= n; ++j) {
        for (int r = 1; r <= 2; ++r) {
            const int32_t p = ped(r, j);
            if (known(p, n)) prog(ptr[p - 1] + count[p]++) = j;
        }
    }
}

void assign_generations(int32_t n, MatRef<const int32_t> ped, const std::vector<int32_t>& ptr,
                        const Vec<int32_t>& prog, Vec<int32_t>& gen, int32_t& status,
                        std::vector<uint8_t>* complete) {
    gen.assign(n, -1);
    std::vector<uint8_t> done(static_cast<size_t>(n) + 1, 0);
    // Slot 0 stands for the unknown parent; having it complete from the start lets founders
    // complete in pass 0.
    done[0] = 1;
    status = 0;
    for (int32_t i = 1; i <= n; ++i) {
        if (!known(ped(1, i), n) && !known(ped(2, i), n)) gen(i) = 0;
    }
    std::vector<int32_t> batch;
    batch.reserve(static_cast<size_t>(n));
    int64_t previous = 0;
    for (int32_t g = 0;; ++g) {
        batch.clear();
        for (int32_t i = 1; i <= n; ++i) {
            if (gen(i) == g) batch.push_back(i);
        }
        if (batch.empty()) break;
        for (int32_t a : batch) {
            const int32_t s = known(ped(1, a), n) ? ped(1, a) : 0;
            const int32_t d = known(ped(2, a), n) ? ped(2, a) : 0;
            if (done[s] && done[d]) done[a] = 1;
        }
        int64_t incomplete = 0;
        for (uint8_t f : done) incomplete += !f;
        // Pass 0 cannot stop here, since previous starts at 0. Without this test a loop reached by
        // founders would keep raising its own generations and the batches would never run empty.
        if (incomplete > 0 && incomplete == previous) {
            status = g;
            break;
        }
        previous = incomplete;
        for (int32_t a : batch) {
            // A later pass overwrites an earlier value: with founders 1 and 2, 3 = (1, 2) and 4 =
            // (1, 3), pass 0 puts 4 in generation 1 and pass 1 raises it to 2.
            for (int32_t k = ptr[a - 1]; k < ptr[a]; ++k) gen(prog(k)) = g + 1;
        }
    }
    if (complete) *complete = std::move(done);
}

void renumber_by_generation(int32_t n, const Vec<int32_t>& gen, Vec<int32_t>& newid,
                            int32_t& count) {
    newid.assign(n, 0);
    count = 0;
    // Stays -1 when no animal has a generation, and the numbering loop then does nothing.
    int32_t maxgen = -1;
    for (int32_t g : gen) maxgen = std::max(maxgen, g);
    for (int32_t g = 0; g <= maxgen; ++g) {
        for (int32_t i = 1; i <= n; ++i) {
            if (gen(i) == g) newid(i) = ++count;
        }
    }
}

void renumber_within_family(int32_t n, MatRef<const int32_t> ped, Vec<int32_t>& newid,
                            int32_t& count) {
    newid.assign(n, 0);
    count = 0;
    const pedigree_view v = view_of(ped, n);
    ancestor_walk walk;
    for (int32_t i = 1; i <= n; ++i) number_ancestors(i, v, n, newid, count, walk);
    clear_numbering_marks(newid);
}

void renumber_within_family_lap(int32_t n, MatRef<const int32_t> ped, const Vec<int32_t>& gen,
                                Vec<int32_t>& newid, int32_t& count) {
    Vec<int32_t> key(n), companion(n);
    for (int32_t i = 1; i <= n; ++i) {
        key(i) = gen(i);
        companion(i) = i;
    }
    newid.assign(n, 0);
    count = 0;
    quicksort_with_companion(1, n, key, companion);
    const pedigree_view v = view_of(ped, n);
    ancestor_walk walk;
    // companion(q) is the animal at sorted position q, so the latest animals and their ancestors
    // take the lowest numbers.
    for (int32_t q = n; q >= 1; --q) number_ancestors(companion(q), v, n, newid, count, walk);
    clear_numbering_marks(newid);
}

void renumber_within_family_by_generation(int32_t n, MatRef<const int32_t> ped,
                                          const Vec<int32_t>& gen, Vec<int32_t>& newid,
                                          int32_t& count) {
    newid.assign(n, 0);
    count = 0;
    int32_t maxgen = -1;
    for (int32_t g : gen) maxgen = std::max(maxgen, g);
    // Animals bucketed by generation in ascending number, so that each generation costs its size.
    std::vector<int32_t> start(static_cast<size_t>(maxgen) + 2, 0), order(static_cast<size_t>(n));
    // Counting into slot g + 1 lets the running sum turn start[g] into the first place of
    // generation g: for gen = 0, 0, 1, start goes from 0, 2, 1 to 0, 2, 3.
    for (int32_t g : gen) {
        if (g >= 0) ++start[g + 1];
    }
    for (int32_t g = 0; g <= maxgen; ++g) start[g + 1] += start[g];
    // The cursors need their own copy, because start still supplies the bounds of each generation
    // below.
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (int32_t i = 1; i <= n; ++i) {
        if (gen(i) >= 0) order[fill[gen(i)]++] = i;
    }
    const pedigree_view v = view_of(ped, n);
    ancestor_walk walk;
    for (int32_t g = maxgen; g >= 0; --g) {
        for (int32_t k = start[g]; k < start[g + 1]; ++k) {
            number_ancestors(order[k], v, n, newid, count, walk);
        }
    }
    clear_numbering_marks(newid);
}

void quicksort_with_companion(int32_t lo, int32_t hi, Vec<int32_t>& key, Vec<int32_t>& companion) {
    // Parts of at most 11 entries are left to the closing insertion pass.
    strided_ref<int32_t> comp(companion);
    sort_detail::range_quicksort<strided_ref<int32_t>>(lo, hi, strided_ref<int32_t>(key), &comp,
                                                       10);
}

void insertion_sort_with_companion(int32_t lo, int32_t hi, Vec<int32_t>& keys,
                                   Vec<int32_t>& companion) {
    insertion_sort_i4_with_companion(lo, hi, strided_ref<int32_t>(keys),
                                     strided_ref<int32_t>(companion));
}

void apply_numbering(int32_t n, const Vec<int32_t>& newid, MatRef<const int32_t> ped,
                     Mat<int32_t>& rped) {
    rped.resize(2, n, 0);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t j = newid(i);
        if (j < 1) continue;
        for (int r = 1; r <= 2; ++r) {
            const int32_t p = ped(r, i);
            // A known parent that was left unnumbered becomes 0 here, just like an unknown one.
            if (known(p, n)) rped(r, j) = newid(p);
        }
    }
}

void apply_numbering_mf(int32_t n, const Vec<int32_t>& newid, MatRef<const int32_t> ped,
                        Mat<int32_t>& rped, int32_t m) {
    rped.resize(2, n + m, 0);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t j = newid(i);
        if (j < 1) continue;
        for (int r = 1; r <= 2; ++r) {
            const int32_t p = ped(r, i);
            // With n = 5 and m = 2, code 7 becomes 2, and animal 3 with newid 4 becomes 6. Each
            // animal used as a parent must have a number, because newid 0 would yield m, the last
            // metafounder's code.
            rped(r, m + j) = p == 0 ? 0 : p > n ? p - n : m + newid(p);
        }
    }
}

void apply_numbering_keep_codes(int32_t n, const Vec<int32_t>& newid, MatRef<const int32_t> ped,
                                Mat<int32_t>& rped, int32_t m) {
    rped.resize(2, n + m, 0);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t j = newid(i);
        if (j < 1) continue;
        for (int r = 1; r <= 2; ++r) {
            const int32_t p = ped(r, i);
            // Kept codes cannot clash with animals, whose new numbers stay within 1..n; the last m
            // columns remain 0.
            rped(r, j) = known(p, n) ? newid(p) : p;
        }
    }
}

void apply_numbering_split(int32_t n, const Vec<int32_t>& newid, MatRef<const int32_t> ped,
                           Vec<int32_t>& sires, Vec<int32_t>& dams) {
    Mat<int32_t> rped;
    apply_numbering(n, newid, ped, rped);
    sires.assign(n, 0);
    dams.assign(n, 0);
    for (int32_t j = 1; j <= n; ++j) {
        sires(j) = rped(1, j);
        dams(j) = rped(2, j);
    }
}

void mark_ancestor_depth(int32_t a, MatRef<const int32_t> ped, int32_t depth, int32_t maxdepth,
                         Vec<int32_t>& dist) {
    struct frame {
        int32_t animal, depth;
        int stage;
    };
    std::vector<frame> st;
    // Entering an animal: the checks of one visit; true when its parents are to be visited.
    auto enter = [&](int32_t b, int32_t d) {
        if (d > maxdepth || b < 1) return false;
        // An animal is entered again only over a strictly shorter path, and its parents are then
        // walked again so that their distances can shrink too.
        if (dist(b) >= 0 && dist(b) <= d) return false;
        dist(b) = d;
        return b <= ped.ncol;  // group codes have no parents to follow
    };
    if (enter(a, depth)) st.push_back({a, depth, 0});
    while (!st.empty()) {
        // Stage 0 takes the sire, 1 the dam, and 2 means both are done. The push below may move
        // the stack and invalidate f, so p, d and the new stage are settled before it.
        frame& f = st.back();
        if (f.stage == 2) {
            st.pop_back();
            continue;
        }
        const int32_t p = ped(f.stage == 0 ? 1 : 2, f.animal);
        const int32_t d = f.depth + 1;
        ++f.stage;
        if (enter(p, d)) st.push_back({p, d, 0});
    }
}

}  // namespace quarnel
